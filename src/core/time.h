#ifndef VANTOREL_CORE_TIME_H_
#define VANTOREL_CORE_TIME_H_

#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <ctime>
#include <string>

namespace vantorel::core {

using Duration = std::chrono::nanoseconds;

// Time is a point in time as nanoseconds since the Unix epoch. The zero
// value means "unset" (no log line carries the epoch itself).
class Time {
 public:
  constexpr Time() = default;

  static constexpr Time FromUnixNano(int64_t ns) { return Time(ns); }
  // FromUnix needs sec inside [kMinUnix, kMaxUnix]; a count from outside
  // (a log line's epoch) is checked with UnixInRange first.
  static constexpr Time FromUnix(int64_t sec) { return Time(sec * 1'000'000'000); }
  static constexpr int64_t kMaxUnix = INT64_MAX / 1'000'000'000;
  static constexpr int64_t kMinUnix = INT64_MIN / 1'000'000'000;
  static constexpr bool UnixInRange(int64_t sec) { return sec >= kMinUnix && sec <= kMaxUnix; }
  static constexpr Time FromUnixMilli(int64_t ms) { return Time(ms * 1'000'000); }
  static Time Now();

  constexpr bool IsZero() const { return ns_ == 0; }
  constexpr int64_t UnixNano() const { return ns_; }
  // Unix and UnixMilli round toward negative infinity, as clocks count.
  constexpr int64_t Unix() const { return FloorDiv(ns_, 1'000'000'000); }
  constexpr int64_t UnixMilli() const { return FloorDiv(ns_, 1'000'000); }

  constexpr Time Add(Duration d) const { return Time(ns_ + d.count()); }
  constexpr Duration Sub(Time other) const { return Duration(ns_ - other.ns_); }
  constexpr bool Before(Time o) const { return ns_ < o.ns_; }
  constexpr bool After(Time o) const { return ns_ > o.ns_; }

  // Local breaks the time down in the process's local time zone.
  std::tm Local() const;

  // Format writes the local time with strftime codes.
  std::string Format(const char* strftime_format) const;

  constexpr auto operator<=>(const Time&) const = default;
  constexpr Time operator+(Duration d) const { return Add(d); }
  constexpr Duration operator-(Time o) const { return Sub(o); }

 private:
  constexpr explicit Time(int64_t ns) : ns_(ns) {}
  static constexpr int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
  }
  int64_t ns_ = 0;
};

// Seconds converts a duration to floating-point seconds.
inline double Seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// Clock reads the wall clock; code that measures idle time takes one so
// tests can move time by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() const = 0;
};

// SystemClock is the real wall clock. SystemClock::Get() is shared.
class SystemClock final : public Clock {
 public:
  Time Now() const override { return Time::Now(); }
  static const SystemClock& Get();
};

// BootClock reads the time since the machine started, time asleep
// included (CLOCK_BOOTTIME), as a Time: only the difference of two readings
// means anything. Estimates that must move on while the machine is
// suspended read it; the steady clock stops then. BootClock::Get() is
// shared.
class BootClock final : public Clock {
 public:
  Time Now() const override;
  static const BootClock& Get();
};

// ManualClock moves only when told: tests drive idle time-outs and waits
// with it. Safe to read from any thread.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Time start = Time::FromUnix(1800000000)) : ns_(start.UnixNano()) {}
  Time Now() const override { return Time::FromUnixNano(ns_.load()); }
  void Advance(Duration d) { ns_ += d.count(); }
  void Set(Time t) { ns_.store(t.UnixNano()); }

 private:
  std::atomic<int64_t> ns_;
};

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_TIME_H_
