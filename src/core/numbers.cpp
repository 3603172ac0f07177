/*
 * Turns text into numbers and numbers into text. Both parsers refuse leftover characters and
 * report failures through NumError, which quotes the input with its sign. Except for 'f' and 'e'
 * with a given precision, finite values are formatted in two steps: ShortestDigits splits the
 * value into digits and a decimal point position, then FixedForm or ExpForm lays them out.
 * FormatFloat and FormatFloatJSON differ in where they switch between those two layouts.
 */
#include "core/numbers.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

#include "core/strings.h"

namespace vantorel::core {

namespace {

Error NumError(std::string_view fn, std::string_view s, std::string_view what) {
  return Error(fmt::format("strconv.{}: parsing {}: {}", fn, Quote(s), what));
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Decimal digits and exponent of the shortest round-trip form of |x|:
// x = 0.DIGITS * 10^dp.
struct Digits {
  std::string d;
  int dp = 0;
};

// Takes the digits from the shortest scientific form that reads back as |x|: 1234.5 is written
// 1.2345e+03, which gives d = "12345" and dp = 4. The sign is dropped here, so callers pass it to
// the layout functions themselves.
Digits ShortestDigits(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = s.find('e');
  Digits out;
  for (char c : s.substr(0, e)) {
    if (c != '.') out.d += c;
  }
  int exp = 0;
  // from_chars accepts a minus sign but no plus, so a '+' is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  // The scientific form has one digit before the point and 0.DIGITS has none, hence the one added.
  out.dp = exp + 1;
  while (out.d.size() > 1 && out.d.back() == '0') out.d.pop_back();
  if (out.d == "0") out.dp = 1;
  return out;
}

// With two_digit_exp a one-digit exponent is padded, 1e+06; without it the same value reads 1e+6.
std::string ExpForm(bool neg, const Digits& dg, bool two_digit_exp) {
  std::string out;
  if (neg) out += '-';
  out += dg.d[0];
  if (dg.d.size() > 1) {
    out += '.';
    out.append(dg.d, 1);
  }
  int exp = dg.d == "0" ? 0 : dg.dp - 1;
  out += 'e';
  out += exp < 0 ? '-' : '+';
  int a = std::abs(exp);
  if (two_digit_exp && a < 10) out += '0';
  out += std::to_string(a);
  return out;
}

// The point falls before, after or inside the digits: "15" with dp -6 gives 0.00000015, "12" with
// dp 4 gives 1200, and "25" with dp 1 gives 2.5.
std::string FixedForm(bool neg, const Digits& dg) {
  std::string out;
  if (neg) out += '-';
  if (dg.dp <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-dg.dp), '0');
    out += dg.d;
  } else if (static_cast<size_t>(dg.dp) >= dg.d.size()) {
    out += dg.d;
    out.append(static_cast<size_t>(dg.dp) - dg.d.size(), '0');
  } else {
    out.append(dg.d, 0, static_cast<size_t>(dg.dp));
    out += '.';
    out.append(dg.d, static_cast<size_t>(dg.dp));
  }
  return out;
}

std::string Special(double x) {
  if (std::isnan(x)) return "NaN";
  return x > 0 ? "+Inf" : "-Inf";
}

}  // namespace

Result<int64_t> ParseInt(std::string_view s) {
  if (s.empty()) return Fail(NumError("ParseInt", s, "invalid syntax"));
  std::string_view body = s;
  bool neg = false;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return Fail(NumError("ParseInt", s, "invalid syntax"));
  uint64_t v = 0;
  bool range = false;
  for (char c : body) {
    if (c < '0' || c > '9') return Fail(NumError("ParseInt", s, "invalid syntax"));
    // Up to this bound v * 10 + 9 still fits in 64 bits. Past it the loop goes on without adding,
    // so that a bad character later in the text is still reported as invalid syntax rather than as
    // out of range.
    if (v > (std::numeric_limits<uint64_t>::max() - 9) / 10) range = true;
    if (!range) v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // A negative number may reach 2^63, one more than a positive one.
  const uint64_t lim = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (range || v > lim) return Fail(NumError("ParseInt", s, "value out of range"));
  // Negating while unsigned lets 2^63 become the smallest int64_t without a signed overflow.
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

Result<double> ParseFloat(std::string_view s) {
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (EqualFoldASCII(body, "inf") || EqualFoldASCII(body, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (EqualFoldASCII(body, "nan") && s.size() == body.size()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  auto syntax = [&] { return Fail(NumError("ParseFloat", s, "invalid syntax")); };
  if (body.empty()) return syntax();
  std::chars_format fmt = std::chars_format::general;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    // Hexadecimal floats must carry a 'p' exponent.
    if (body.find_first_of("pP") == std::string_view::npos) return syntax();
    // from_chars wants hexadecimal digits without their 0x. The size check above leaves at least
    // one character, so body[0] below stays valid.
    body.remove_prefix(2);
    fmt = std::chars_format::hex;
  }
  // from_chars takes no sign here and nothing but the number itself.
  if (body[0] == '+' || body[0] == '-') return syntax();
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, fmt);
  // A range error still sets ptr to the end of the number, so this test comes first: "1e400x" is
  // invalid syntax, not out of range.
  if (r.ptr != body.data() + body.size()) return syntax();
  if (r.ec == std::errc::result_out_of_range) {
    // Either overflow (an error) or underflow (reads as 0 or a subnormal).
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // from_chars leaves v unset on a range error, so strtod has to tell too large from too small.
    // It needs a terminated string and reads the sign too, which fabs removes because the return
    // applies it.
    std::string copy(s);
    v = std::fabs(strtod_l(copy.c_str(), nullptr, c_locale));
    if (std::isinf(v)) {
      return Fail(NumError("ParseFloat", s, "value out of range"));
    }
  } else if (r.ec != std::errc()) {
    return syntax();
  }
  return neg ? -v : v;
}

std::string FormatFloat(double x, char fmt, int prec) {
  if (std::isnan(x) || std::isinf(x)) return Special(x);
  if (prec >= 0) {
    switch (fmt) {
      case 'f': return fmt::format("{:.{}f}", x, prec);
      case 'e': return fmt::format("{:.{}e}", x, prec);
      default: break;
    }
  }
  // signbit also sees the sign of negative zero, which x < 0 would miss.
  const bool neg = std::signbit(x);
  Digits dg = ShortestDigits(x);
  switch (fmt) {
    case 'f':
      return FixedForm(neg, dg);
    case 'e':
      return ExpForm(neg, dg, true);
    default: {
      int eprec = 6;
      if (prec >= 0) {
        // Round to prec significant digits first, then apply the same rule
        // with the precision as the threshold.
        const int p = prec == 0 ? 1 : prec;
        std::string r = fmt::format("{:.{}e}", std::fabs(x), p - 1);
        dg = ShortestDigits(std::strtod(r.c_str(), nullptr));
        eprec = p;
        if (eprec > static_cast<int>(dg.d.size()) && static_cast<int>(dg.d.size()) >= dg.dp) {
          eprec = static_cast<int>(dg.d.size());
        }
      }
      // 1234.5678 with prec 3 has the digits "123" and dp 4, so exp is 3, reaches the threshold of
      // 3 and gives 1.23e+03. With prec -1 the threshold is 6: 123456 has exp 5 and stays plain.
      const int exp = dg.dp - 1;
      if (dg.d != "0" && (exp < -4 || exp >= eprec)) return ExpForm(neg, dg, true);
      return FixedForm(neg, dg);
    }
  }
}

std::string FormatFloatJSON(double x) {
  // JSON has no spelling for these values; 0 keeps the output parseable.
  if (std::isnan(x) || std::isinf(x)) return "0";
  const bool neg = std::signbit(x);
  const double a = std::fabs(x);
  Digits dg = ShortestDigits(x);
  // Zero is below 1e-6 too, so it is excluded by name and prints as 0.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) return ExpForm(neg, dg, false);
  return FixedForm(neg, dg);
}

}  // namespace vantorel::core
