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

const std::string_view kSearchPlayerPattern =
    R"re(^\[(\d+)\s+([A-Za-z ]+?)\]\s+([A-Za-z0-9_]+)(?:\s+\((.*?)\))?$)re";

namespace {

// RE2's \s: blank, tab, line feed, form feed, carriage return.
bool reSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool reDigit(char c) { return c >= '0' && c <= '9'; }
bool reLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// spaces is where the run of \s that begins at i ends.
size_t spaces(std::string_view m, size_t i) {
  while (i < m.size() && reSpace(m[i])) ++i;
  return i;
}

}  // namespace

ScanResult scanSearchPlayer(std::string_view m, GroupTexts& g) {
  g = {};
  if (m.empty() || m[0] != '[') return ScanResult::NoMatch;
  size_t i = 1;
  while (i < m.size() && reDigit(m[i])) ++i;
  const size_t levelEnd = i;
  if (levelEnd == 1) return ScanResult::NoMatch;
  // \s+ takes every blank it can; the lazy class then runs to the first
  // "]", which it cannot hold. Only when nothing is left for the class
  // does \s+ give it its last blank.
  size_t cls = spaces(m, levelEnd);
  if (cls == levelEnd) return ScanResult::NoMatch;
  const size_t close = m.find(']', cls);
  if (close == std::string_view::npos) return ScanResult::NoMatch;
  for (size_t k = cls; k < close; ++k) {
    if (!reLetter(m[k]) && m[k] != ' ') return ScanResult::NoMatch;
  }
  if (close == cls) {
    if (cls - levelEnd < 2 || m[cls - 1] != ' ') return ScanResult::NoMatch;
    --cls;
  }
  const size_t name = spaces(m, close + 1);
  if (name == close + 1) return ScanResult::NoMatch;
  size_t nameEnd = name;
  while (nameEnd < m.size() && (reLetter(m[nameEnd]) || reDigit(m[nameEnd]) || m[nameEnd] == '_')) ++nameEnd;
  if (nameEnd == name) return ScanResult::NoMatch;
  std::string_view extra;
  if (nameEnd < m.size()) {
    // Only the bracketed text can follow, closing the message.
    const size_t open = spaces(m, nameEnd);
    if (open == nameEnd || open + 1 >= m.size() || m[open] != '(' || m.back() != ')') return ScanResult::NoMatch;
    extra = m.substr(open + 1, m.size() - open - 2);
    if (extra.find('\n') != std::string_view::npos) return ScanResult::NoMatch;  // "." stops at a line feed
    g[4] = extra;
  }
  g[0] = m;
  g[1] = m.substr(1, levelEnd - 1);
  g[2] = m.substr(cls, close - cls);
  g[3] = m.substr(name, nameEnd - name);
  return ScanResult::Matched;
}

namespace {

struct RosterPatterns {
  prefilter::Regexp command = prefilter::MustCompile(R"re((?i)^Unknown command:\s*'([^']+)'(?:\s+(.*))?$)re");
  prefilter::Regexp member =
      prefilter::MustCompile(R"re(^([A-Za-z0-9_'\- ]+?)\s+Lvl\s+(\d+)\s+([A-Za-z ]+)$)re");
  prefilter::Regexp searchHead =
      prefilter::MustCompile(R"re((?i)^/(?:whogroup|whoraid)\s+search results(?:\s+for\s+(.*?))?:?$)re");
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
  if (GroupTexts g; c0 == '[' && scanSearchPlayer(message, g) == ScanResult::Matched) {
    auto member = std::make_shared<models::GroupRosterMember>();
    member->Level = intOrZero(g[1]);
    member->Class = std::string(core::TrimSpace(g[2]));
    member->Name = std::string(core::TrimSpace(g[3]));
    member->CombatName = member->Name;
    member->Race = std::string(core::TrimSpace(g[4]));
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
