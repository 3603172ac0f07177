#ifndef VANTOREL_TESTSUPPORT_PATIENCE_H_
#define VANTOREL_TESTSUPPORT_PATIENCE_H_

// How long a test waits for what another thread, another process or the X
// server does. A test waits for a condition the program shows, never for a
// fixed time: the limit only ends a test that would otherwise hang, so it
// is generous enough for a machine loaded to several times its cores.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace vantorel::testsupport {

// Patience is one minute, times VANTOREL_TEST_TIMEOUT_SCALE when that is a
// number above 1 (for a machine slower still). The browser tests' harness
// reads the same variable.
inline std::chrono::milliseconds Patience() {
  double scale = 1;
  if (const char* s = std::getenv("VANTOREL_TEST_TIMEOUT_SCALE"); s != nullptr && *s != 0) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end != s && *end == 0 && v > 1 && v < 1000) scale = v;
  }
  return std::chrono::milliseconds(static_cast<int64_t>(60000 * scale));
}

// WaitUntil asks cond every `every` until it holds (true) or Patience has
// passed (false, after a last ask).
template <class Cond>
bool WaitUntil(Cond&& cond, std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + Patience();
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return cond();
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_PATIENCE_H_
