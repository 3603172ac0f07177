// Lines that are not combat: the game's reply to an unknown slash command
// (how the player drives the overlays from inside the game), group and raid
// listings with their closing count, and the messages about being alone,
// leaving and joining a group.

#include <memory>

#include "core/numbers.h"
#include "core/strings.h"
#include "models/archetype.h"
#include "regex/shapes.h"

namespace vantorel::regex::internal {

namespace {

struct RosterPatterns {
  prefilter::Regexp command = prefilter::MustCompile(R"re((?i)^Unknown command:\s*'([^']+)'(?:\s+(.*))?$)re");
  prefilter::Regexp member =
      prefilter::MustCompile(R"re(^([A-Za-z0-9_'\- ]+?)\s+Lvl\s+(\d+)\s+([A-Za-z ]+)$)re");
  prefilter::Regexp searchHead =
      prefilter::MustCompile(R"re((?i)^/(?:whogroup|whoraid)\s+search results(?:\s+for\s+(.*?))?:?$)re");
  prefilter::Regexp searchPlayer =
      prefilter::MustCompile(R"re(^\[(\d+)\s+([A-Za-z ]+?)\]\s+([A-Za-z0-9_]+)(?:\s+\((.*?)\))?$)re");
  prefilter::Regexp searchCount = prefilter::MustCompile(R"re(^(\d+)\s+players?\s+found\.?$)re");
  prefilter::Regexp solo = prefilter::MustCompile(R"re((?i)^Not in a group\.?$)re");
  prefilter::Regexp disband = prefilter::MustCompile(
      R"re((?i)^(?:The group has disbanded|You have left the group|You have been removed from the group)\.?$)re");
  prefilter::Regexp joined = prefilter::MustCompile(R"re((?i)^You have joined the group\.?$)re");
};

const RosterPatterns& patterns() {
  static const RosterPatterns p;
  return p;
}

struct Command {
  std::string_view word;
  models::EventType type;
};

constexpr Command kCommands[] = {
    {"overlay", models::EventType::OverlayToggle},
    {"toggleoverlay", models::EventType::OverlayToggle},
    {"lockoverlay", models::EventType::OverlayLockToggle},
    {"dps", models::EventType::OverlayMeterDPS},
    {"livedps", models::EventType::OverlayMeterDPS},
    {"hudmode", models::EventType::OverlayModeSwitch},
    {"togglemode", models::EventType::OverlayModeSwitch},
    {"switchoverlay", models::EventType::OverlayModeSwitch},
    {"hps", models::EventType::OverlayMeterHPS},
    {"livehps", models::EventType::OverlayMeterHPS},
    {"meter", models::EventType::OverlayMeterCycle},
    {"hudmeter", models::EventType::OverlayMeterCycle},
    {"curses", models::EventType::OverlayMeterCurses},
    {"curecurse", models::EventType::OverlayMeterCurses},
};

// capture runs the plain match first and cuts the groups only on a match.
std::optional<core::RegexMatch> capture(const prefilter::Regexp& re, std::string_view message) {
  if (!re.Possible(message) || !re.Re().Match(message)) return std::nullopt;
  return re.Re().FindSubmatch(message);
}

int64_t intOrZero(std::string_view s) { return core::ParseInt(s).value_or(0); }

models::CombatEvent eventOf(const models::CombatEvent& base, models::EventType t) {
  models::CombatEvent e = base;
  e.Type = t;
  return e;
}

}  // namespace

void compileRosterPatterns() { patterns(); }

std::optional<models::CombatEvent> parseMisc(std::string_view message, const models::CombatEvent& base) {
  using models::EventType;
  const RosterPatterns& p = patterns();
  if (message.empty()) return std::nullopt;
  // Every pattern but the member line's is anchored at a fixed first
  // character; only ASCII letters other than k and s have no non-ASCII case
  // partner, so under (?i) these first bytes are exact tests too, and most
  // lines skip the patterns.
  const char c0 = message[0];
  const bool digit = c0 >= '0' && c0 <= '9';

  if (auto m = c0 == 'U' || c0 == 'u' ? capture(p.command, message) : std::nullopt) {
    const std::string word = core::ToLowerText(core::TrimSpace(m->Group(1)));
    for (const Command& c : kCommands) {
      if (c.word == word) return eventOf(base, c.type);
    }
  }
  // A member line ends in its class name, a letter or blank.
  const char last = message.back();
  const bool may_member = (last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z') || last == ' ';
  if (auto m = may_member ? capture(p.member, message) : std::nullopt) {
    auto member = std::make_shared<models::GroupRosterMember>();
    member->Name = std::string(core::TrimSpace(m->Group(1)));
    auto words = core::Fields(member->Name);
    member->CombatName = words.empty() ? member->Name : std::string(words[0]);
    member->Level = intOrZero(m->Group(2));
    member->Class = std::string(core::TrimSpace(m->Group(3)));
    member->Archetype = models::ResolveArchetype(member->Class);
    models::CombatEvent e = eventOf(base, EventType::WhoGroupMember);
    e.Source = member->CombatName;
    e.WhoMember = std::move(member);
    return e;
  }
  if (auto m = c0 == '/' ? capture(p.searchHead, message) : std::nullopt) {
    models::CombatEvent e = eventOf(base, EventType::WhoGroupStart);
    if (!m->Group(1).empty()) e.Target = std::string(core::TrimSpace(m->Group(1)));
    return e;
  }
  if (auto m = c0 == '[' ? capture(p.searchPlayer, message) : std::nullopt) {
    auto member = std::make_shared<models::GroupRosterMember>();
    member->Level = intOrZero(m->Group(1));
    member->Class = std::string(core::TrimSpace(m->Group(2)));
    member->Name = std::string(core::TrimSpace(m->Group(3)));
    member->CombatName = member->Name;
    member->Race = std::string(core::TrimSpace(m->Group(4)));
    member->Archetype = models::ResolveArchetype(member->Class);
    models::CombatEvent e = eventOf(base, EventType::WhoGroupMember);
    e.Source = member->Name;
    e.WhoMember = std::move(member);
    return e;
  }
  if (auto m = digit ? capture(p.searchCount, message) : std::nullopt) {
    models::CombatEvent e = eventOf(base, EventType::WhoGroupEnd);
    e.WhoCount = intOrZero(m->Group(1));
    return e;
  }
  const bool y = c0 == 'Y' || c0 == 'y';
  if ((c0 == 'N' || c0 == 'n') && p.solo.MatchString(message)) return eventOf(base, EventType::WhoSolo);
  if ((y || c0 == 'T' || c0 == 't') && p.disband.MatchString(message)) {
    return eventOf(base, EventType::GroupDisband);
  }
  if (y && p.joined.MatchString(message)) return eventOf(base, EventType::GroupJoin);
  return std::nullopt;
}

}  // namespace vantorel::regex::internal
