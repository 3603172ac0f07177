/*
 * Turns single log lines and kill events into story entries. A raw line passes the cheap filter
 * first, then is split into time and message, and its opening decides whether it is told as
 * speech, a warning or a change of control. Whom an entry may name depends on two sets passed in
 * by the caller: raid names in lower case, and enemies exactly as written. The smaller helpers
 * decide what counts as an ability use and when a mob has arrived anew.
 */
#include "story/lines.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/strings.h"

namespace vantorel::story {

namespace {

constexpr std::string_view kNPCLinkStart = "\\aNPC ";
// The blanks at both ends are part of the test, so a line cut off after "of" does not match.
constexpr std::string_view kControl = " gains control of ";
// Warnings that tell nothing about the fight.
constexpr std::array<std::string_view, 1> kNoise = {" is now ready for use!"};
// How long before a fight's start a kept line still belongs to its story.
constexpr double kBeforeStart = 15;
// A mob unseen this long has left; its next sighting is a new arrival.
constexpr core::Duration kAway = std::chrono::seconds(20);

// Each pattern is a function-local static: compiled once, at first use, with the initialization
// guarded by the language against concurrent callers.
const core::Regex& colourCode() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\\#[0-9A-Fa-f]{6}|\\/c)re");
  return re;
}

// Group 1 is the name before the colon; the display text after it is dropped. The id may be
// negative.
const core::Regex& npcLink() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\\aNPC -?\d+ ([^:\\]+):[^\\]*\\/a)re");
  return re;
}

const core::Regex& pcLink() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\\aPC -?\d+ ([^:\\]+):[^\\]*\\/a)re");
  return re;
}

// The lazy first group ends at the earliest " gains control of ", and a final "!" stays out of the
// second group.
const core::Regex& controlPattern() {
  static const core::Regex re = core::Regex::MustCompile(R"re(^(.+?) gains control of (.+?)!?$)re");
  return re;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// colourStart is the pattern ^\\#[0-9A-Fa-f]{6} as a byte test: a backslash,
// "#" and six hex digits at the very start.
bool colourStart(std::string_view text) {
  // The size test comes first, so the fixed range of six digits below never runs past the end.
  if (text.size() < 8 || text[0] != '\\' || text[1] != '#') return false;
  return std::all_of(text.begin() + 2, text.begin() + 8, isHex);
}

// The raid set holds lower-case names, so "You" or "YOU" must be lowered to find "you".
bool isRaidName(const NameSet& raid, std::string_view name) { return raid.contains(core::ToLowerText(name)); }

// isPetOf reports whether a name is the pet of a raid member ("Ann's wolf").
bool isPetOf(const NameSet& raid, std::string_view name) {
  return !models::PetOwner(name, [&raid](std::string_view owner) { return isRaidName(raid, owner); }).empty();
}

// namesIf is a list of the one name when the test holds, else no names.
std::vector<std::string> namesIf(bool ok, std::string_view name) {
  if (!ok) return {};
  return {std::string(name)};
}

}  // namespace

// The match is greedy and takes trailing punctuation along: in "for 1,234." it is "1,234." with
// the final point.
const core::Regex& numberPattern() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\d[\d,.]*)re");
  return re;
}

bool Keep(const regex::Header& line) {
  // The head ends in "] ": the text starts one byte into the body.
  if (!line.Body || line.Body->size() < 2) return false;
  const std::string_view text = line.Body->substr(1);
  return text.starts_with(kNPCLinkStart) || colourStart(text) || core::Contains(text, kControl);
}

// Message is a view, so the text the header was read from must outlive the result.
std::optional<SplitLine> split(const regex::Header& line) {
  const std::optional<core::Time> at = line.At();
  if (!at || !line.Body || line.Body->empty()) return std::nullopt;
  return SplitLine{*at, core::TrimSpace(*line.Body)};
}

std::string clean(std::string_view text) {
  std::string out = npcLink().ReplaceAll(text, "${1}");
  out = pcLink().ReplaceAll(out, "${1}");
  out = colourCode().ReplaceAll(out, "");
  // Trimming comes last because a deleted code can leave blanks at either end.
  return std::string(core::TrimSpace(out));
}

bool hasNoise(std::string_view text) {
  if (text.starts_with("Your insight to ") || text.starts_with('*')) return true;
  return std::any_of(kNoise.begin(), kNoise.end(),
                     [text](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

std::vector<std::string> mentioned(std::string_view text, const NameSet& enemies) {
  std::vector<std::string> out;
  for (const std::string& name : enemies) {
    // This is a plain substring test, so a text with "Gorak the Vile" also yields "Gorak" if both
    // are enemies.
    if (name.size() > 3 && text.find(name) != std::string_view::npos) out.push_back(name);
  }
  // The set iterates in sorted order and the sort is stable, so names of equal length stay
  // alphabetical.
  std::stable_sort(out.begin(), out.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return out;
}

std::optional<Entry> lineEntry(const regex::Header& line, const StoryClock& clock, const NameSet& raid,
                               const NameSet& enemies) {
  if (!Keep(line)) return std::nullopt;
  std::optional<SplitLine> sl = split(line);
  if (!sl) return std::nullopt;
  Entry e;
  e.T = clock(sl->At);
  // Exactly 15 s before the start is still told; -16 is not.
  if (e.T < -kBeforeStart) return std::nullopt;
  const std::string_view msg = sl->Message;

  if (msg.starts_with(kNPCLinkStart)) {
    std::optional<core::RegexMatch> link = npcLink().FindSubmatch(msg);
    if (!link) return std::nullopt;
    const std::string_view speaker = link->Group(1);
    // Speech is dropped only for the raid and its pets, so a speaker not yet known as an enemy is
    // still told.
    if (isRaidName(raid, speaker) || isPetOf(raid, speaker)) return std::nullopt;
    e.Kind = "says";
    e.Names = {std::string(speaker)};
    e.Text = clean(msg);
    return e;
  }

  const bool warning = colourStart(msg);
  e.Kind = warning ? "warning" : "control";
  e.Text = clean(msg);
  if (warning) {
    // Noise is judged on the cleaned text, since its prefixes stand behind the colour code in the
    // raw message.
    if (hasNoise(e.Text)) return std::nullopt;
    e.Names = mentioned(e.Text, enemies);
    return e;
  }
  std::optional<core::RegexMatch> m = controlPattern().FindSubmatch(e.Text);
  if (!m) return std::nullopt;
  const std::string_view controller = m->Group(1);
  // The raid test wins for a name in both sets. The enemy test is case-sensitive: "gorak" does not
  // find "Gorak".
  if (isRaidName(raid, controller) || !enemies.contains(controller)) return std::nullopt;
  e.Names = {std::string(controller)};
  return e;
}

std::optional<Entry> killEntry(const models::NameTest& is_player, const NameSet& enemies, double t,
                               const models::EventView& kill) {
  Entry e;
  // The player test goes first, so a name that is both player and enemy is told as a death. With
  // an empty test only enemy deaths are told.
  if (is_player && is_player(kill.Target)) {
    e.Kind = "death";
    e.Names = namesIf(enemies.contains(kill.Source), kill.Source);
  } else if (enemies.contains(kill.Target)) {
    e.Kind = "killed";
    e.Names = {std::string(kill.Target)};
  } else {
    return std::nullopt;
  }
  e.T = t;
  e.Text = std::string(kill.Target) + " was killed";
  if (!kill.Source.empty()) {
    e.Text += " by ";
    e.Text += kill.Source;
  }
  return e;
}

Entry joinEntry(std::string_view name, double t) {
  Entry e;
  e.T = t;
  e.Kind = "joins";
  e.Text = std::string(name) + " joins the fight";
  e.Names = {std::string(name)};
  return e;
}

NameSet raidNames(const models::Encounter& fight) {
  NameSet out = {"you"};
  for (const auto& [name, c] : fight.Combatants) {
    // Names with a blank, such as the pet "Bob's wolf", stay out; lineEntry recognizes pets
    // through their owner instead.
    if (c.IsAlly && name.find(' ') == std::string::npos) out.insert(core::ToLowerText(name));
  }
  return out;
}

StoryClock clockFrom(core::Time start) {
  // The start is captured by value, so the clock may outlive this call.
  return [start](core::Time t) { return core::Seconds(t - start); };
}

bool abilityUse(const models::EventView& e) {
  using models::EventType;
  if (e.Ability.empty() || e.Swing == models::SwingType::AutoAttack) return false;
  return e.Type == EventType::Damage || e.Type == EventType::Heal || e.Type == EventType::Miss ||
         e.Type == EventType::Status;
}

bool mobUse(const models::EventView& e, const NameSet& enemies) {
  return abilityUse(e) && enemies.contains(e.Source);
}

// The count is tested first because last means nothing before the first sighting. A gap of exactly
// 20 s already counts as a new arrival.
bool newAppearance(int64_t n, core::Time last, core::Time t) { return n == 0 || t - last >= kAway; }

}  // namespace vantorel::story
