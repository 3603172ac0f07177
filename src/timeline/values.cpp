/*
 * Converts between the text that timelines hold and doubles, leaving the digit syntax to
 * readDecimal and adding the sign here. Shortening reads, scales and writes through the other two
 * functions.
 */
#include "timeline/values.h"

#include <cmath>

#include "core/numbers.h"
#include "timeline/tokens.h"

namespace vantorel::timeline {

namespace internal {

std::optional<double> readNumber(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    // One sign is taken off, so "--1" still fails in readDecimal.
    s.remove_prefix(1);
  }
  const std::optional<double> v = readDecimal(s);
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

std::string plainNumber(double x) { return core::FormatFloat(x, 'f', -1); }

std::string shortNumber(std::string_view text) {
  std::string digits(text);
  std::erase(digits, ',');
  const std::optional<double> n = readNumber(digits);
  if (!n) return std::string(text);
  static constexpr struct {
    double at;
    char letter;
  } kSteps[] = {{1e15, 'Q'}, {1e12, 'T'}, {1e9, 'B'}, {1e6, 'M'}, {1e3, 'K'}};
  for (const auto& step : kSteps) {
    // For 198652870656, 198.65 times 10 rounds to 1987, giving 198.7B.
    if (std::fabs(*n) >= step.at) return plainNumber(std::round(*n / step.at * 10) / 10) + step.letter;
  }
  return plainNumber(*n);
}

}  // namespace internal

}  // namespace vantorel::timeline
