/*
 * Converts between duration text and a signed 64-bit count of nanoseconds. Parsing takes one
 * number and its unit at a time, adds them up as an unsigned magnitude and applies the sign only
 * at the end. Printing goes the other way and builds the text from its last character to its
 * first. Both work on unsigned magnitudes because the most negative value has the magnitude 2^63,
 * which a signed 64-bit integer cannot hold.
 */
#include "core/duration.h"

#include <cstdint>
#include <utility>

#include "core/strings.h"

namespace vantorel::core {

namespace {

constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

bool IsDigitASCII(char c) { return c >= '0' && c <= '9'; }

// Zero stands for an unknown unit. The parser divides by the result, so it has to test for zero
// first.
uint64_t UnitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1'000;
  if (u == "ms") return 1'000'000;
  if (u == "s") return 1'000'000'000;
  if (u == "m") return 60'000'000'000;
  if (u == "h") return 3'600'000'000'000;
  return 0;
}

// Writes the fraction v / 10^prec at the front of out without trailing
// zeros (nothing, not even the point, when it is zero); returns v / 10^prec.
uint64_t FracInto(std::string& out, uint64_t v, int prec) {
  std::string digits;
  bool print = false;
  // Digits come off lowest first, so zeros met before any other digit are the trailing ones: v =
  // 1500 with prec 3 drops two zeros, writes ".5" and returns 1.
  for (int i = 0; i < prec; ++i) {
    const uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out.insert(0, "." + digits);
  return v;
}

void IntInto(std::string& out, uint64_t v) { out.insert(0, std::to_string(v)); }

}  // namespace

Result<Duration> ParseDuration(std::string_view s) {
  const std::string_view orig = s;
  auto invalid = [&] { return Fail(Errorf("time: invalid duration {}", Quote(orig))); };
  uint64_t total = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigitASCII(s[0]))) return invalid();
    // The whole part; more than 2^63 is an overflow.
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && IsDigitASCII(s[i]); ++i) {
      // Tested before multiplying, so that v * 10 plus a digit cannot wrap past 64 bits; the test
      // after it then catches what lies just above 2^63.
      if (v > kMaxMagnitude / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kMaxMagnitude) return invalid();
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    // The fraction stops gaining precision where it would overflow.
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      size_t j = 0;
      for (; j < s.size() && IsDigitASCII(s[j]); ++j) {
        // Surplus digits are still consumed, so that the unit is found behind them, but they
        // change neither f nor scale, which must grow together.
        if (overflow) continue;
        if (f > (kMaxMagnitude - 1) / 10) {
          overflow = true;
          continue;
        }
        const uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kMaxMagnitude) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) return invalid();
    // The unit runs up to the next digit or point, so a space becomes part of it: "1s " has the
    // unit "s ".
    size_t k = 0;
    while (k < s.size() && s[k] != '.' && !IsDigitASCII(s[k])) ++k;
    if (k == 0) return Fail(Errorf("time: missing unit in duration {}", Quote(orig)));
    const std::string_view u = s.substr(0, k);
    s.remove_prefix(k);
    const uint64_t unit = UnitNanos(u);
    if (unit == 0) {
      return Fail(Errorf("time: unknown unit {} in duration {}", Quote(u), Quote(orig)));
    }
    // Dividing keeps the product below from wrapping. For hours the limit is 2562047, so
    // "3000000h" stops here.
    if (v > kMaxMagnitude / unit) return invalid();
    v *= unit;
    if (f > 0) {
      // For "1.5h", f is 5 and scale is 10, which adds 1'800'000'000'000 ns, or 30 minutes.
      // Anything below a nanosecond is cut off.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kMaxMagnitude) return invalid();
    }
    total += v;
    if (total > kMaxMagnitude) return invalid();
  }
  // Unsigned negation is defined even for 2^63, which becomes the int64_t minimum.
  if (neg) return Duration(static_cast<int64_t>(0 - total));
  if (total > kMaxMagnitude - 1) return invalid();
  return Duration(static_cast<int64_t>(total));
}

std::string DurationText(Duration d) {
  const int64_t n = d.count();
  const bool neg = n < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  if (u < 1'000'000'000) {
    // Under a second: the largest small unit that fits.
    int prec = 0;
    if (u == 0) return "0s";
    if (u < 1'000) {
      out = "ns";
    } else if (u < 1'000'000) {
      prec = 3;
      out = "\xC2\xB5s";
    } else {
      prec = 6;
      out = "ms";
    }
    u = FracInto(out, u, prec);
    IntInto(out, u);
  } else {
    out = "s";
    // 90s leaves u = 90 here: 30 goes before the "s", then the remaining minute gives "1m30s".
    // Lower units are written even when zero, as in "1h0m0s".
    u = FracInto(out, u, 9);
    IntInto(out, u % 60);
    u /= 60;
    if (u > 0) {
      out.insert(out.begin(), 'm');
      IntInto(out, u % 60);
      u /= 60;
      // Hours are the largest unit: days differ in length.
      if (u > 0) {
        out.insert(out.begin(), 'h');
        IntInto(out, u);
      }
    }
  }
  if (neg) out.insert(out.begin(), '-');
  return out;
}

}  // namespace vantorel::core
