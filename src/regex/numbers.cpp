#include "regex/numbers.h"

#include <cmath>

#include "core/numbers.h"
#include "core/strings.h"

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

}  // namespace

core::Result<double> ParseEQ2Number(std::string_view s) {
  std::string_view t = core::TrimSpace(s);
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  if (t.empty()) return core::Fail("empty number string");
  std::string text = core::ReplaceAll(t, ",", "");

  double mult = 1;
  std::string lower = core::ToLowerText(text);
  auto drop = [&](size_t n, double m) {
    text.resize(text.size() - n);
    mult = m;
  };
  if (lower.ends_with("sx")) {
    drop(2, 1e21);
  } else if (lower.ends_with("qi")) {
    drop(2, 1e18);
  } else if (lower.ends_with("q")) {
    drop(1, 1e15);
  } else if (lower.ends_with("t")) {
    drop(1, 1e12);
  } else if (lower.ends_with("b")) {
    drop(1, 1e9);
  } else if (lower.ends_with("m")) {
    drop(1, 1e6);
  } else if (lower.ends_with("k")) {
    drop(1, 1e3);
  }

  auto v = core::ParseFloat(core::TrimSpace(text));
  if (!v) {
    return core::Fail(core::Wrap(fmt::format("failed to parse number {}: ", core::Quote(text)), v.error()));
  }
  if (mult > 1) return std::round(*v * mult);
  return *v;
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
