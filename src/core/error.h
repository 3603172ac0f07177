#ifndef VANTOREL_CORE_ERROR_H_
#define VANTOREL_CORE_ERROR_H_

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace vantorel::core {

// Error is the failure half of every fallible operation: a short message,
// plus the operating-system error code when the failure came from one (so a
// caller can still ask "was it a missing file?" after the message has been
// wrapped several times).
class Error {
 public:
  Error() = default;
  explicit Error(std::string message, std::error_code code = {})
      : message_(std::move(message)), code_(code) {}

  const std::string& message() const { return message_; }
  std::error_code code() const { return code_; }

  // True when the error (or a cause it wrapped) came from the given OS error.
  bool Is(std::errc e) const { return code_ == std::make_error_condition(e); }

 private:
  std::string message_;
  std::error_code code_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Status is the result of an operation that returns nothing but may fail.
using Status = Result<void>;

// Errorf builds an error from a {fmt} format.
template <typename... Args>
Error Errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}

// Wrap appends the cause's text to the message, as "what went wrong: cause"
// is written by the caller: Wrap("invalid epoch: ", cause). The cause's OS
// code is kept.
inline Error Wrap(std::string_view prefix, const Error& cause) {
  std::string m(prefix);
  m += cause.message();
  return Error(std::move(m), cause.code());
}

// WrapOS is Wrap for a prefix that names the operation and the file
// already ("failed to open file X: "): a cause that carries an OS error
// gives only that error's text, so the path is not said twice.
inline Error WrapOS(std::string_view prefix, const Error& cause) {
  if (!cause.code()) return Wrap(prefix, cause);
  return Error(std::string(prefix) + cause.code().message(), cause.code());
}

// Fail is shorthand for returning an error from a function returning Result.
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

// OSError makes an error from an OS error code, worded as the C library
// words it ("open config.json: No such file or directory").
Error OSError(std::string_view op, std::string_view path, std::error_code code);
Error OSError(std::string_view op, std::string_view path, int errnum);

}  // namespace vantorel::core

template <>
struct fmt::formatter<vantorel::core::Error> : fmt::formatter<std::string_view> {
  auto format(const vantorel::core::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};

#endif  // VANTOREL_CORE_ERROR_H_
