#include "core/time.h"

#include <time.h>

namespace vantorel::core {

Time Time::Now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return Time::FromUnixNano(ns.count());
}

std::tm Time::Local() const {
  std::time_t t = static_cast<std::time_t>(Unix());
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

std::string Time::Format(const char* strftime_format) const {
  std::tm tm = Local();
  char buf[256];
  size_t n = std::strftime(buf, sizeof buf, strftime_format, &tm);
  return std::string(buf, n);
}

const SystemClock& SystemClock::Get() {
  // Never destroyed: threads still running while the program exits (the
  // desktop shell's) read it after static objects are torn down.
  static const SystemClock* const clock = new SystemClock;
  return *clock;
}

Time BootClock::Now() const {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return Time::FromUnixNano(static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec);
}

const BootClock& BootClock::Get() {
  static const BootClock* const clock = new BootClock;  // never destroyed, as above
  return *clock;
}

}  // namespace vantorel::core
