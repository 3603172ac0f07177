/*
 * Writes the message before aborting, since abort runs no destructors or exit handlers.
 */
#include "core/check.h"

#include <cstdlib>

#include "core/log.h"

namespace vantorel::core {

void Fatal(std::string_view message) {
  Console(LogLevel::Error, message);
  std::abort();
}

}  // namespace vantorel::core
