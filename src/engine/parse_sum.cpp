/*
 * Sums up a fight and writes it as a short text for chat. ParseSumOf gathers the allies' totals,
 * the biggest hits and an owner lookup from the fight; Chat then works from that sum alone,
 * putting damage under the owner's name and sorting the rows. FormatChatParse runs both steps.
 */
#include "engine/parse_sum.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "core/strings.h"

namespace vantorel::engine {

namespace {

struct Suffix {
  double threshold;
  std::string_view text;
};

// Must stay in falling order, as chatNumber takes the first threshold reached.
constexpr std::array<Suffix, 7> kSuffixes = {{
    {1e21, "Sx"},
    {1e18, "Qi"},
    {1e15, "Q"},
    {1e12, "T"},
    {1e9, "B"},
    {1e6, "M"},
    {1e3, "K"},
}};

// wholeSeconds cuts seconds toward zero; what is not a number counts as 0.
int64_t wholeSeconds(double seconds) { return std::isfinite(seconds) ? static_cast<int64_t>(seconds) : 0; }

}  // namespace

namespace internal {

// The size is compared without its sign but printed with it: 1500000 gives "1.50M", -2500 gives
// "-2.50K", 999 stays "999".
std::string chatNumber(double x) {
  const double a = std::fabs(x);
  for (const Suffix& s : kSuffixes) {
    if (a >= s.threshold) return fmt::format("{:.2f}{}", x / s.threshold, s.text);
  }
  return fmt::format("{:.0f}", x);
}

// Hours show up from 3600 seconds on: 125 gives "02:05", 3725 gives "1:02:05".
std::string chatClock(double seconds) {
  const int64_t s = wholeSeconds(seconds);
  if (s < 3600) return fmt::format("{:02}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s % 3600 / 60, s % 60);
}

}  // namespace internal

OwnerLookup ParseOwner(sides::Roles roles) {
  return [roles = std::move(roles)](std::string_view name) {
    std::string owner = roles.Owner(name);
    // A name without an owner stands for itself, so callers can group by the result directly.
    return owner.empty() ? std::string(name) : owner;
  };
}

ParseSum ParseSumOf(const models::Encounter& fight) {
  ParseSum p;
  p.Title = fight.Title;
  p.Zone = fight.Zone;
  p.Duration = fight.Duration();
  p.End = fight.EndTime;
  for (const auto& [name, c] : fight.Combatants) {
    if (c.IsAlly) p.Allies.push_back({name, c.Damage, c.Heal});
  }
  p.Owner = ParseOwner(sides::Of(fight));
  for (const models::EventView e : fight.Events.Views()) {
    if (e.Fail != models::FailKind::Landed || !fight.IsAlly(e.Source)) continue;
    // The strict comparison keeps the earlier of two equal hits. This one goes by the swing and
    // may lack an ability name, while the named hit below goes by the event type and needs one.
    if (models::IsDamage(e.Swing) && e.Amount > p.MaxHit.Amount) {
      p.MaxHit = {std::string(e.Source), std::string(e.Ability), e.Amount};
    }
    if (e.Type == models::EventType::Damage && !e.Ability.empty() && e.Amount > p.MaxNamedHit.Amount) {
      p.MaxNamedHit = {std::string(e.Source), std::string(e.Ability), e.Amount};
    }
  }
  return p;
}

std::string ParseSum::Chat() const {
  // A fight without length counts as one second, which keeps the per-second divisions below
  // defined.
  const double d = Duration > 0 ? Duration : 1;
  auto owner = [this](std::string_view name) { return Owner ? Owner(name) : std::string(name); };

  std::map<std::string, double, std::less<>> by_owner;
  double total = 0;
  for (const ParseAlly& a : Allies) {
    if (!(a.Damage > 0)) continue;
    // Names with the same owner add up in one row: 700 of an owner and 300 of a pet become 1000.
    by_owner[owner(a.Name)] += a.Damage;
    total += a.Damage;
  }
  std::vector<std::pair<std::string, double>> rows(by_owner.begin(), by_owner.end());
  // The map delivers the rows by name and the sort is stable, so equal damage stays in name order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  std::vector<std::string> lines;
  lines.push_back(
      fmt::format("({}) {}: {}", internal::chatClock(d), Title.empty() ? "Unknown Encounter" : Title, internal::chatNumber(total / d)));
  if (MaxNamedHit.Amount > 0) {
    lines.push_back(
        fmt::format("{}-{}-{}", owner(MaxNamedHit.Source), MaxNamedHit.Ability, internal::chatNumber(MaxNamedHit.Amount)));
  }
  // An empty entry sets the heading apart from the rows as a blank line.
  lines.emplace_back();
  for (const auto& [name, damage] : rows) {
    // The total can't be zero here: a row exists only if some damage above zero was added.
    lines.push_back(fmt::format("{:.0f}% | {} | {}", damage / total * 100, internal::chatNumber(damage / d), name));
  }
  return core::Join(lines, "\r\n");
}

std::string FormatChatParse(const models::Encounter* fight) {
  if (fight == nullptr) return "";
  return ParseSumOf(*fight).Chat();
}

}  // namespace vantorel::engine
