#include "engine/log_clock.h"

#include <cmath>

#include "core/numbers.h"
#include "core/strings.h"
#include "engine/tracker.h"

namespace vantorel::engine {

namespace {

constexpr std::string_view kInsightStart = "Your insight to ";
constexpr std::string_view kInsightEnd = " reveals the following:";
constexpr std::string_view kCombatMitigation = "Combat Mitigation:";
constexpr std::string_view kStatMonMarker = "\"DarqUI_StatMon:";
constexpr std::string_view kYouTell = " You tell ";

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

void LogClock::Saw(core::Time log_time) {
  if (log_time.IsZero() || log_time.UnixNano() == shown_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mu_);
  if (log_time == log_) return;
  log_ = log_time;
  shown_.store(log_time.UnixNano(), std::memory_order_release);
  wall_at_ = wall_->Now();
}

core::Time LogClock::Now() const {
  const core::Time wall = wall_->Now();
  std::lock_guard lock(mu_);
  if (log_.IsZero()) return wall;
  const double speed = speed_ > 0 ? speed_ : 1;
  const auto elapsed = static_cast<double>((wall - wall_at_).count());
  return log_ + core::Duration(static_cast<int64_t>(std::llround(elapsed * speed)));
}

void LogClock::SetSpeed(double x) {
  std::lock_guard lock(mu_);
  speed_ = x;
}

void LiveGate::Ended(core::Time start, const std::function<void()>& action) {
  std::lock_guard lock(mu_);
  ended_ = start;
  if (action) action();
}

bool LiveGate::Progress(core::Time start, const std::function<void()>& action) {
  std::lock_guard lock(mu_);
  if (!ended_.IsZero() && ended_ == start) return false;
  if (action) action();
  return true;
}

std::string_view uncolored(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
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
    if (c == ',') continue;
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return std::nullopt;
    digits.push_back(c);
  }
  core::Result<double> v = core::ParseFloat(digits);
  if (!v) return std::nullopt;
  return *v;
}

insightClaim insightReader::line(std::string_view raw) {
  // Outside a reading only a header line can be claimed, and it holds the
  // header's opening words: most lines are let go at this search.
  if (target_.empty() && raw.find(kInsightStart) == std::string_view::npos) return {};
  const size_t bracket = raw.find(']');
  if (!raw.starts_with('(') || bracket == std::string_view::npos) {
    target_.clear();
    return {};
  }
  const std::string_view msg = core::TrimSpace(uncolored(raw.substr(bracket + 1)));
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
  insightClaim claim{.Claimed = true};
  const std::string_view rest = core::TrimSpace(msg.substr(1));
  if (!rest.starts_with(kCombatMitigation)) return claim;
  const std::optional<double> value = statValue(core::TrimSpace(rest.substr(kCombatMitigation.size())));
  const std::optional<core::Time> at = lineTime(raw);
  if (value && at) claim.Reading = insightReading{*at, target_, head_, *value};
  return claim;
}

std::optional<statMonReading> statMonLine(std::string_view raw) {
  if (!raw.starts_with('(')) return std::nullopt;
  const size_t marker = raw.find(kStatMonMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  const size_t bracket = raw.find(']');
  if (bracket == std::string_view::npos || marker < bracket) return std::nullopt;
  if (!raw.substr(bracket + 1).starts_with(kYouTell)) return std::nullopt;

  std::string_view told = raw.substr(marker + kStatMonMarker.size());
  told = told.substr(0, told.find('"'));
  const size_t colon = told.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view name = told.substr(0, colon);
  std::string_view value_text = told.substr(colon + 1);
  value_text = value_text.substr(0, value_text.find(':'));
  const std::optional<double> value = statValue(value_text);
  if (!value) return std::nullopt;
  const std::optional<core::Time> at = lineTime(raw);
  if (!at) return std::nullopt;
  return statMonReading{std::string(name), *at, *value};
}

}  // namespace vantorel::engine
