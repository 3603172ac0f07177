#include "regex/numbers.h"

#include <cmath>
#include <optional>

#include "core/numbers.h"
#include "core/strings.h"
#include "regex/ascii.h"

namespace vantorel::regex {

namespace {

struct Suffix {
  double threshold;
  const char* text;
};

constexpr Suffix kSuffixes[] = {{1e21, "Sx"}, {1e18, "Qi"}, {1e15, "Q"}, {1e12, "T"},
                                {1e9, "B"},   {1e6, "M"},   {1e3, "K"}};

std::string TrimZeros(std::string s) {
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// multiplierOf reads the suffix at the end of the lower-cased amount and
// gives how many bytes it takes.
double multiplierOf(std::string_view lower, size_t& cut) {
  struct ReadSuffix {
    std::string_view text;
    double mult;
  };
  static constexpr ReadSuffix kRead[] = {{"sx", 1e21}, {"qi", 1e18}, {"q", 1e15}, {"t", 1e12},
                                     {"b", 1e9},   {"m", 1e6},   {"k", 1e3}};
  for (const ReadSuffix& x : kRead) {
    if (lower.ends_with(x.text)) {
      cut = x.text.size();
      return x.mult;
    }
  }
  cut = 0;
  return 1;
}

// kExact are the powers of ten that a double holds exactly.
constexpr double kExact[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// quickDecimal reads "123" or "12.5" (digits on both sides of the point,
// at most 15 in all) as ParseFloat would: the digits form an exact integer
// and the power of ten is exact, so the one rounding of the division is the
// correctly rounded value. Anything else gives nullopt.
std::optional<double> quickDecimal(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t m = 0;
  size_t digits = 0, point = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      m = m * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
    } else if (c == '.' && point == std::string_view::npos && i > 0 && i + 1 < text.size()) {
      point = i;
    } else {
      return std::nullopt;
    }
  }
  if (digits > 15) return std::nullopt;
  if (point == std::string_view::npos) return static_cast<double>(m);
  return static_cast<double>(m) / kExact[text.size() - point - 1];
}

// letterMultiplier is the worth of a one-letter suffix, or 0 for another
// byte.
double letterMultiplier(char c) {
  switch (c) {
    case 'k': case 'K': return 1e3;
    case 'm': case 'M': return 1e6;
    case 'b': case 'B': return 1e9;
    case 't': case 'T': return 1e12;
    case 'q': case 'Q': return 1e15;
    default: return 0;
  }
}

// finish reads the number left once the suffix is cut off.
core::Result<double> finish(std::string_view text, double mult) {
  if (auto q = quickDecimal(text)) {
    if (mult > 1) return std::round(*q * mult);
    return *q;
  }
  auto v = core::ParseFloat(core::TrimSpace(text));
  if (!v) {
    return core::Fail(core::Wrap(fmt::format("failed to parse number {}: ", core::Quote(text)), v.error()));
  }
  if (mult > 1) return std::round(*v * mult);
  return *v;
}

}  // namespace

namespace internal {

bool quickNumber(std::string_view t, double& value) {
  // Digits and commas, then a point and more of them when a digit came
  // before it, then what is left: a text of more than 15 digits fails
  // whatever follows them, so they are counted rather than watched for.
  const char* d = t.data();
  const size_t n = t.size();
  uint64_t m = 0;
  size_t digits = 0, i = 0;
  auto run = [&] {
    for (; i < n; ++i) {
      const auto v = static_cast<unsigned char>(d[i] - '0');
      if (v <= 9) {
        m = m * 10 + v;
        ++digits;
      } else if (d[i] != ',') {
        break;
      }
    }
  };
  run();
  size_t frac = 0;
  bool point = false;
  if (i < n && d[i] == '.' && digits > 0) {
    point = true;
    ++i;
    const size_t whole = digits;
    run();
    frac = digits - whole;
  }
  double mult = 1;
  if (i + 1 == n) mult = letterMultiplier(d[i]);
  if ((i != n && mult <= 1) || digits < 1 || digits > 15 || (point && frac == 0)) return false;
  // Up to 15 digits make an exact integer and the power of ten is exact, so
  // the one rounding of the division is the correctly rounded value.
  const double q = static_cast<double>(m) / kExact[frac];
  value = mult > 1 ? std::round(q * mult) : q;
  return true;
}

}  // namespace internal

core::Result<double> ParseEQ2Number(std::string_view s) {
  std::string_view t = internal::trimSpace(s);
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  if (t.empty()) return core::Fail("empty number string");

  // Most amounts are digits with thousands commas, some with a point and a
  // one-letter suffix ("12,345", "1.5K"): read at once.
  if (double quick; internal::quickNumber(t, quick)) return quick;

  // Amounts of the log are short ASCII: read them in a buffer on the stack,
  // without their commas.
  constexpr size_t kShort = 64;
  if (t.size() <= kShort) {
    char buf[kShort];
    size_t n = 0;
    bool ascii = true;
    for (char c : t) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        ascii = false;
        break;
      }
      if (c != ',') buf[n++] = c;
    }
    if (ascii) {
      char low[2] = {};
      for (size_t i = 0; i < 2 && i < n; ++i) {
        const char c = buf[n - 1 - i];
        low[1 - i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      }
      const std::string_view lower = n >= 2 ? std::string_view(low, 2) : std::string_view(low + 1, n);
      size_t cut = 0;
      const double mult = multiplierOf(lower, cut);
      return finish(std::string_view(buf, n - cut), mult);
    }
  }

  std::string text = core::ReplaceAll(t, ",", "");
  size_t cut = 0;
  const double mult = multiplierOf(core::ToLowerText(text), cut);
  text.resize(text.size() - cut);
  return finish(text, mult);
}

std::string FormatEQ2Number(double x) {
  const double a = std::fabs(x);
  for (const Suffix& s : kSuffixes) {
    if (a >= s.threshold) return TrimZeros(fmt::format("{:.2f}", x / s.threshold)) + s.text;
  }
  if (std::trunc(x) == x) return FormatWithCommas(static_cast<int64_t>(x));
  return TrimZeros(fmt::format("{:.2f}", x));
}

std::string FormatWithCommas(int64_t n) {
  const uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = std::to_string(mag);
  std::string out;
  if (n < 0) out += '-';
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace vantorel::regex
