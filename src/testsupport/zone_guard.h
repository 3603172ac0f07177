#ifndef VANTOREL_TESTSUPPORT_ZONE_GUARD_H_
#define VANTOREL_TESTSUPPORT_ZONE_GUARD_H_

#include <cstdlib>
#include <ctime>
#include <string>

namespace vantorel::testsupport {

// ZoneGuard runs the rest of a scope in another time zone ("CET-1",
// "XYZ-2") and restores the previous one when it goes.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    had_ = std::getenv("TZ") != nullptr;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_ZONE_GUARD_H_
