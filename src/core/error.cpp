/*
 * Words operating-system failures as operation, path and system text, dropping an empty path, and
 * keeps the code so that callers can test for it.
 */
#include "core/error.h"

#include <cerrno>

namespace vantorel::core {

Error OSError(std::string_view op, std::string_view path, std::error_code code) {
  std::string m(op);
  if (!path.empty()) {
    m += ' ';
    m += path;
  }
  m += ": ";
  m += code.message();
  return Error(std::move(m), code);
}

Error OSError(std::string_view op, std::string_view path, int errnum) {
  return OSError(op, path, std::error_code(errnum, std::generic_category()));
}

}  // namespace vantorel::core
