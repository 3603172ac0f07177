#ifndef VANTOREL_CORE_CHECK_H_
#define VANTOREL_CORE_CHECK_H_

#include <string_view>
#include <utility>

#include <fmt/format.h>

// The one way a library stops the program on a broken promise of its
// caller (an index out of range, a built-in pattern that does not
// compile): VANTOREL_CHECK(cond, "format", args...) writes one fatal line
// and aborts when cond is false; VANTOREL_DCHECK does the same in builds
// with assertions on and nothing otherwise (it replaces assert).
//
// The fatal line goes straight to standard error, not through core::Log:
// the process ends on the spot, and a sink that queues, records or shows
// messages elsewhere would lose the one line that says why.
namespace vantorel::core {

// Fatal writes the message and a line end to standard error (Console) and
// aborts.
[[noreturn]] void Fatal(std::string_view message);

namespace internal {
template <typename... Args>
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void CheckFailed(fmt::format_string<Args...> format, Args&&... args) {
  Fatal(fmt::format(format, std::forward<Args>(args)...));
}
}  // namespace internal

}  // namespace vantorel::core

#define VANTOREL_CHECK(cond, ...)                                  \
  do {                                                             \
    if (!(cond)) [[unlikely]] {                                    \
      ::vantorel::core::internal::CheckFailed(__VA_ARGS__);        \
    }                                                              \
  } while (false)

#ifdef NDEBUG
#define VANTOREL_DCHECK(cond, ...) \
  do {                             \
    if (false) {                   \
      static_cast<void>(cond);     \
    }                              \
  } while (false)
#else
#define VANTOREL_DCHECK(cond, ...) VANTOREL_CHECK(cond, __VA_ARGS__)
#endif

#endif  // VANTOREL_CORE_CHECK_H_
