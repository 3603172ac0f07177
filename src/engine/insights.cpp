/*
 * Takes numbers out of log lines that carry no combat: mitigation values in insight blocks and
 * stats in stat-monitor tells. The block reader keeps state between lines, so it must be fed in
 * log order: a header sets the mob and the kept header line, star lines draw on both, and a line
 * of another kind ends the block. The stat-monitor reader keeps no state. Both hand their number
 * text to statValue and give a reading only when the line's time can be read too.
 */
#include "engine/insights.h"

#include "core/numbers.h"
#include "core/strings.h"

namespace vantorel::engine {

namespace {

constexpr std::string_view kInsightEnd = " reveals the following:";
constexpr std::string_view kCombatMitigation = "Combat Mitigation:";
constexpr std::string_view kYouTell = " You tell ";

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

namespace internal {

std::string_view uncolored(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // The length test comes first, as it keeps the reads of all eight characters of the code within
  // the text.
  if (text.size() - i < 8 || text[i] != '\\' || text[i + 1] != '#') return text;
  for (size_t k = i + 2; k < i + 8; ++k) {
    if (!isHex(text[k])) return text;
  }
  return text.substr(i + 8);
}

std::optional<double> statValue(std::string_view text) {
  if (text.ends_with('%')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    // Commas are skipped and a second '%' fails below: "1,234.5%" gives 1234.5, "12%%" gives
    // nothing.
    if (c == ',') continue;
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return std::nullopt;
    digits.push_back(c);
  }
  // The loop lets through shapes such as "1.2.3" and "-"; ParseFloat turns them down.
  core::Result<double> v = core::ParseFloat(digits);
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace internal

bool InsightReader::MayOpen(const regex::Header& line) {
  return line.Line.find(kInsightStart) != std::string_view::npos;
}

InsightClaim InsightReader::Line(const regex::Header& line) { return Line(line, MayOpen(line)); }

InsightClaim InsightReader::Line(const regex::Header& line, bool may_open) {
  const std::string_view raw = line.Line;
  // Outside a reading only a header line can be claimed, and it holds the
  // header's opening words: most lines are let go at this search.
  if (target_.empty() && !may_open) return {};
  // The message is what follows the line's first ']'.
  if (!line.Body) {
    target_.clear();
    return {};
  }
  const std::string_view msg = core::TrimSpace(internal::uncolored(*line.Body));
  // The size test stops both texts from sharing one blank: "Your insight to reveals the
  // following:" has 38 characters, less than 16 + 23, and the length passed to substr would wrap
  // around.
  if (msg.size() >= kInsightStart.size() + kInsightEnd.size() && msg.starts_with(kInsightStart) &&
      msg.ends_with(kInsightEnd)) {
    target_ = msg.substr(kInsightStart.size(), msg.size() - kInsightStart.size() - kInsightEnd.size());
    head_ = raw;
    return {.Claimed = true};
  }
  if (target_.empty()) return {};
  if (!msg.starts_with('*')) {
    target_.clear();
    return {};
  }
  InsightClaim claim{.Claimed = true};
  const std::string_view rest = core::TrimSpace(msg.substr(1));
  if (!rest.starts_with(kCombatMitigation)) return claim;
  const std::optional<double> value = internal::statValue(core::TrimSpace(rest.substr(kCombatMitigation.size())));
  if (!value) return claim;
  // Target and head are copied, not moved, so a later value line of the same block can give
  // another reading.
  if (const std::optional<core::Time> at = line.At()) claim.Reading = InsightReading{*at, target_, head_, *value};
  return claim;
}

std::optional<StatMonReading> ReadStatMon(const regex::Header& line) {
  const std::string_view raw = line.Line;
  if (!line.Body) return std::nullopt;
  const size_t marker = raw.find(kStatMonMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  // The body starts right after the line's first ']'.
  const size_t body = static_cast<size_t>(line.Body->data() - raw.data());
  // body - 1 is the place of the ']', so a marker inside the head is turned down. A ']' precedes
  // the body, so the subtraction can't wrap.
  if (marker < body - 1) return std::nullopt;
  if (!line.Body->starts_with(kYouTell)) return std::nullopt;

  std::string_view told = raw.substr(marker + kStatMonMarker.size());
  told = told.substr(0, told.find('"'));
  const size_t colon = told.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view name = told.substr(0, colon);
  std::string_view value_text = told.substr(colon + 1);
  // A further colon ends the value: "Crit Bonus:250:extra" reads as 250.
  value_text = value_text.substr(0, value_text.find(':'));
  const std::optional<double> value = internal::statValue(value_text);
  if (!value) return std::nullopt;
  const std::optional<core::Time> at = line.At();
  if (!at) return std::nullopt;
  return StatMonReading{std::string(name), *at, *value};
}

}  // namespace vantorel::engine
