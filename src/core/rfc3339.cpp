/*
 * Converts between Time values and RFC 3339 text. Writing asks the C library for the local
 * calendar fields and offset, while reading does its own calendar arithmetic, so the process time
 * zone has no effect on the parsed instant. The parser takes fields from a cursor that moves
 * forward, checks their ranges, and then computes a Unix second. Both directions handle the zero
 * Time apart from the ordinary conversion.
 */
#include "core/rfc3339.h"

#include <cstdint>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "core/strings.h"

namespace vantorel::core {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day last. For 2024-03-01, era is 5, yoe 24,
  // doy 0 and doe 8766, so the result is 730485 + 8766 - 719468 = 19783.
  y -= m <= 2 ? 1 : 0;
  // Integer division truncates toward zero, so the shift by 399 makes a negative y round down;
  // January of year 0000 arrives here as -1.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool daysIn(int64_t y, int64_t m, int64_t d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// The Unix second of 0001-01-01T00:00:00Z.
constexpr int64_t kZeroSecond = -62135596800;

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  bool Digits(int n, int64_t& out) {
    if (pos_ + static_cast<size_t>(n) > s_.size()) return false;
    int64_t v = 0;
    for (int i = 0; i < n; ++i) {
      const char c = s_[pos_ + static_cast<size_t>(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    // The cursor moves only once all n digits have matched. The fraction loop in ParseRFC3339
    // relies on this to stop at the zone without consuming it.
    pos_ += static_cast<size_t>(n);
    out = v;
    return true;
  }
  bool Char(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool CharOf(std::string_view any, char& got) {
    if (pos_ < s_.size() && any.find(s_[pos_]) != std::string_view::npos) {
      got = s_[pos_++];
      return true;
    }
    return false;
  }
  bool Done() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

std::string FormatRFC3339(Time t) {
  if (t.IsZero()) return "0001-01-01T00:00:00Z";
  const std::time_t sec = static_cast<std::time_t>(t.Unix());
  int64_t nanos = t.UnixNano() - static_cast<int64_t>(sec) * 1'000'000'000;
  std::tm tm{};
  localtime_r(&sec, &tm);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    // Padding to nine digits keeps leading zeros, so 7 becomes "000000007"; as nanos is not 0, the
    // trimming loop meets a digit to stop at.
    std::string frac = fmt::format("{:09d}", nanos);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  const long off = tm.tm_gmtoff;
  if (off == 0) {
    out += 'Z';
  } else {
    const long a = off < 0 ? -off : off;
    out += fmt::format("{}{:02d}:{:02d}", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  }
  return out;
}

Result<Time> ParseRFC3339(std::string_view s) {
  const auto bad = [&] { return Fail(Errorf("cannot parse {} as an RFC 3339 time", Quote(s))); };
  Scanner sc(s);
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char sep = 0;
  if (!sc.Digits(4, year) || !sc.Char('-') || !sc.Digits(2, month) || !sc.Char('-') || !sc.Digits(2, day) ||
      !sc.CharOf("Tt", sep) || !sc.Digits(2, hour) || !sc.Char(':') || !sc.Digits(2, minute) || !sc.Char(':') ||
      !sc.Digits(2, second)) {
    return bad();
  }
  if (!daysIn(year, month, day) || hour > 23 || minute > 59 || second > 59) return bad();
  int64_t nanos = 0;
  if (sc.Char('.')) {
    int n = 0;
    int64_t digit = 0;
    while (sc.Digits(1, digit)) {
      // Digits after the ninth are consumed but dropped. Shorter fractions are scaled up below, so
      // ".5" gives 500000000.
      if (n < 9) nanos = nanos * 10 + digit;
      ++n;
    }
    if (n == 0) return bad();
    for (int i = n; i < 9; ++i) nanos *= 10;
  }
  int64_t offset = 0;
  char zone = 0;
  if (!sc.CharOf("Zz+-", zone)) return bad();
  if (zone == '+' || zone == '-') {
    int64_t oh = 0, om = 0;
    if (!sc.Digits(2, oh) || !sc.Char(':') || !sc.Digits(2, om) || oh > 23 || om > 59) return bad();
    offset = (oh * 3600 + om * 60) * (zone == '-' ? -1 : 1);
  }
  if (!sc.Done()) return bad();
  // Local time minus its offset is UTC: 20:15:04+01:00 becomes 19:15:04Z.
  const int64_t unix = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  // This must precede the range check, because year 1 lies far below -kMax.
  if (unix == kZeroSecond && nanos == 0) return Time();
  // The spare second leaves room to add nanos without overflow.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  if (unix > kMax || unix < -kMax) return Fail(Errorf("time {} out of range", Quote(s)));
  return Time::FromUnixNano(unix * 1'000'000'000 + nanos);
}

}  // namespace vantorel::core
