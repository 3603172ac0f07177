/*
 * Turns a trigger record into an English sentence or into lines of the timeline language, and
 * reads a guide item back into a record. GuideFence settles the timer's name, lets timerLine
 * define the timer and passes the same name to triggerLine, which starts it. triggerLine joins
 * what matchFor and alertWhat return, and an empty string from a helper means there is nothing to
 * write. Describe goes through the record's fields separately, for readers rather than the parser.
 * FromGuide works in the other direction and gives up as soon as it meets something it can't carry
 * into a record. Nothing is kept between calls.
 */
#include "triggers/describe.h"

#include <fmt/format.h>

#include <chrono>

#include "core/numbers.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "timeline/card.h"
#include "timeline/colors.h"

namespace vantorel::triggers {

namespace {

constexpr std::string_view kOpen = "“";
constexpr std::string_view kClose = "”";

// shortest writes a number in its shortest decimal form: 10, 2.5.
std::string shortest(double x) { return core::FormatFloat(x, 'f', -1); }

std::string secs(double x) { return shortest(x) + "s"; }

std::string curly(std::string_view s) { return fmt::format("{}{}{}", kOpen, s, kClose); }

// Fractions survive whatever unit the duration counts in: 1500 ms gives 1.5.
double seconds(core::Duration d) { return std::chrono::duration<double>(d).count(); }

// An empty result means the timer isn't limited to one display, and Describe then says nothing
// about it.
std::string_view displayName(std::string_view display) {
  if (display == "hud") return "meter";
  if (display == "strip") return "timer strip";
  return "";
}

// A record can say "no tone" in two ways, empty or "none"; both must be caught or "sound none"
// would be written.
bool hasTone(std::string_view sound) { return !sound.empty() && sound != "none"; }

// Drops the flag at the very start and nowhere else: "(?i)boom" gives "boom". It is used both when
// writing a pattern and when reading one back, so the two directions agree.
std::string withoutCaseFlag(std::string_view pattern) {
  return std::string(pattern.starts_with("(?i)") ? pattern.substr(4) : pattern);
}

}  // namespace

namespace internal {

std::string joinAnd(const std::vector<std::string>& items) {
  if (items.size() == 1) return items[0];
  // Stepping back from end() needs at least one item, so callers check for an empty list first.
  // Two items leave one in head, which gives "a and b".
  const std::vector<std::string> head(items.begin(), items.end() - 1);
  return core::Join(head, ", ") + " and " + items.back();
}

std::string joinOr(const std::vector<std::string>& items) {
  // Lists of up to two items go straight to Join, which also covers the empty list.
  if (items.size() <= 2) return core::Join(items, " or ");
  const std::vector<std::string> head(items.begin(), items.end() - 1);
  return core::Join(head, ", ") + " or " + items.back();
}

std::string oneLine(std::string_view s) { return core::Join(core::Fields(s), " "); }

// The guide language's strings know one escape, \", so a text ending in a
// backslash would swallow its closing quote and the whole guide would fail
// to load: such trailing backslashes are left out.
std::string quote(std::string_view s) {
  std::string line = oneLine(s);
  while (!line.empty() && line.back() == '\\') line.pop_back();
  // Removing the backslashes can bare a blank before them: "Run \" becomes "Run " and, here,
  // "Run". Inner quotes are escaped last, so the loop above never meets a backslash added by this
  // function.
  line = oneLine(line);
  return "\"" + core::ReplaceAll(line, "\"", "\\\"") + "\"";
}

std::string text(std::string_view s) {
  std::string out;
  size_t i = 0;
  // Copies the text between references and rewrites each one: "Run ${who} now" becomes "Run $who
  // now". A "${" without a closing brace ends the loop, and the rest is copied unchanged.
  for (size_t at; (at = s.find("${", i)) != std::string_view::npos;) {
    const size_t close = s.find('}', at + 2);
    if (close == std::string_view::npos) break;
    out += s.substr(i, at - i);
    out += '$';
    out += s.substr(at + 2, close - at - 2);
    i = close + 1;
  }
  out += s.substr(i);
  return out;
}

std::string oneRegexLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Breaks are taken out, not replaced by a blank, since a blank would become part of the
    // pattern: "bo\nom" gives "boom".
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string regexInLine(std::string_view pattern) {
  // Line breaks go first so that a flag behind one is still found at the start. Slashes are
  // escaped because a bare one would end the pattern: "a/b" is written /a\/b/.
  return "/" + core::ReplaceAll(withoutCaseFlag(oneRegexLine(pattern)), "/", "\\/") + "/";
}

std::string matchFor(const Trigger& t) {
  if (t.StartOn == "ability" || t.StartOn == "hit") {
    if (t.Ability.empty()) return "";
    std::string m = (t.StartOn == "ability" ? "use " : "hit ") + quote(t.Ability);
    // "list" adds nothing here, so such a line matches any user of the ability.
    if (t.AbilityBy == "me") m += " by me";
    if (!t.AbilityTarget.empty()) m += " on " + quote(t.AbilityTarget);
    return m;
  }
  if (t.Pattern.empty()) return "";
  // The string_view cast matters: without it the conditional would build a temporary std::string,
  // and kind would point into it after it was gone. An unlisted StartOn, the empty one included,
  // is written as "line".
  const std::string_view kind = t.StartOn == "emote" || t.StartOn == "chat" ? std::string_view(t.StartOn) : "line";
  return std::string(kind) + " " + regexInLine(t.Pattern);
}

std::string alertWhat(const Trigger& t) {
  // The parts keep a fixed order, and duration, color and card belong to the bar, so they appear
  // only with bar text: tts "Run" bar "Move" 5s.
  std::vector<std::string> parts;
  if (!t.TTS.empty()) parts.push_back("tts " + quote(text(t.TTS)));
  if (hasTone(t.Sound)) parts.push_back("sound " + t.Sound);
  if (!t.BarText.empty()) {
    std::string bar = "bar " + quote(text(t.BarText));
    if (t.BarSeconds > 0) bar += " " + secs(t.BarSeconds);
    if (auto color = timeline::ColorHex(t.BarBackground)) bar += " color " + quote(*color);
    if (const std::string card = timeline::CleanCard(t.BarCard); !card.empty()) bar += " card " + quote(text(card));
    parts.push_back(std::move(bar));
  }
  return core::Join(parts, " ");
}

std::string timerLine(const Trigger& t, std::string_view name) {
  std::vector<std::string> w = {"timer", quote(name), shortest(t.TimerDuration)};
  // A warning must fall before the end, so 30 on a 30-second timer writes none. Zero is written if
  // a warning speech or sound is set, and then means the moment the timer runs out.
  if (t.TimerWarning < t.TimerDuration &&
      (t.TimerWarning > 0 || !t.TimerWarningTTS.empty() || !t.TimerWarningSound.empty())) {
    w.push_back("warn");
    w.push_back(shortest(t.TimerWarning));
    if (!t.TimerWarningTTS.empty()) {
      w.push_back("tts");
      w.push_back(quote(text(t.TimerWarningTTS)));
    }
    if (hasTone(t.TimerWarningSound)) {
      w.push_back("sound");
      w.push_back(t.TimerWarningSound);
    }
  }
  if (auto color = timeline::ColorHex(t.TimerColor)) {
    w.push_back("color");
    w.push_back(quote(*color));
  }
  if (t.TimerLinger > 0) {
    w.push_back("linger");
    w.push_back(shortest(t.TimerLinger));
  }
  if (t.TimerRestart == "keep") w.push_back("keep");
  // Other starts get no "per", even with TimerPerTarget set.
  if (t.TimerPerTarget && t.StartOn == "ability") {
    w.push_back("per");
    w.push_back("$target");
  }
  if (!t.CancelPattern.empty()) {
    w.push_back("cancel");
    w.push_back("line");
    w.push_back(regexInLine(t.CancelPattern));
  }
  return core::Join(w, " ");
}

std::string triggerLine(const Trigger& t, std::string_view name) {
  const std::string what = alertWhat(t);
  // Starting a timer is reason enough for a line, so alertWhat may be empty as long as a name is
  // given.
  if (what.empty() && name.empty()) return "";
  const std::string match = matchFor(t);
  if (match.empty()) return "";
  std::string line = "trigger " + match;
  if (!what.empty()) line += " " + what;
  if (!name.empty()) line += " timer " + quote(name);
  return line;
}

}  // namespace internal

std::string Describe(const Trigger& t) {
  using internal::joinAnd;
  std::string s;
  if (t.StartOn == "hit") {
    s = fmt::format("When {} {} hits {}", t.AbilityBy == "me" ? "my" : "anyone's",
                    t.Ability.empty() ? "(an ability)" : t.Ability,
                    t.AbilityTarget.empty() ? "anything" : t.AbilityTarget);
  } else if (t.StartOn == "ability") {
    std::string who = "anyone uses";
    if (t.AbilityBy == "me") {
      // A list without players falls through to "anyone uses".
      who = "I use";
    } else if (t.AbilityBy == "list" && !t.AbilityPlayers.empty()) {
      who = internal::joinOr(t.AbilityPlayers) + " uses";
    }
    s = fmt::format("When {} {} {}", who, t.Ability.empty() ? "(an ability)" : t.Ability,
                    t.AbilityTarget.empty() ? "on anything" : "on " + t.AbilityTarget);
  } else {
    const std::string_view where = t.StartOn == "chat"    ? "raid or group chat"
                                   : t.StartOn == "emote" ? "an emote"
                                                          : "a log line";
    // The limit counts bytes: a pattern of more than 70 is cut to at most 67, and "…" takes three
    // in UTF-8, so the result is at most 70 again.
    std::string pattern = t.Pattern.empty() ? "(a pattern)" : t.Pattern;
    // Cut where a character starts, so the sentence stays text.
    if (pattern.size() > 70) pattern = std::string(core::utf8::Truncate(pattern, 67)) + "…";
    s = fmt::format("When {} matches {}", where, curly(pattern));
  }

  if (const std::string_view mob = core::TrimSpace(t.Mob); !mob.empty()) {
    s += t.MobState == "alive" ? fmt::format(" while {} is alive", mob) : fmt::format(" while {} is in the fight", mob);
  }
  // "general" in any case is no zone, so a restriction to it isn't mentioned.
  if (t.ZoneRestricted && !t.Category.empty() && !core::EqualFold(t.Category, "general")) s += " in " + t.Category;

  std::vector<std::string> actions;
  if (!t.TTS.empty()) actions.push_back("say " + curly(t.TTS));
  if (hasTone(t.Sound)) actions.push_back("play the " + t.Sound);
  if (!t.BarText.empty()) {
    if (!t.BarCard.empty()) {
      actions.push_back(fmt::format("show {} on the Live page card {}", curly(t.BarText), curly(t.BarCard)));
    } else {
      std::string bar = fmt::format("show {} on the info bar", curly(t.BarText));
      if (t.BarSeconds > 0) bar += " for " + secs(t.BarSeconds);
      actions.push_back(std::move(bar));
    }
  }
  if (t.TimerDuration > 0) {
    std::string timer = "start a " + secs(t.TimerDuration) + " timer";
    if (t.TimerPerTarget) timer += " per target";
    std::vector<std::string> warning;
    if (!t.TimerWarningTTS.empty()) warning.push_back("saying " + curly(t.TimerWarningTTS));
    if (hasTone(t.TimerWarningSound)) warning.push_back("playing the " + t.TimerWarningSound);
    std::vector<std::string> details;
    // A 10-second timer warning at 3 with speech reads "start a 10s timer (warning at 3s, saying
    // “Move”)". With no warning time, the speech or tone is told as happening when it runs out.
    if (t.TimerWarning > 0) {
      std::string d = "warning at " + secs(t.TimerWarning);
      if (!warning.empty()) d += ", " + joinAnd(warning);
      details.push_back(std::move(d));
    } else if (!warning.empty()) {
      details.push_back(joinAnd(warning) + " when it runs out");
    }
    if (t.TimerRestart == "keep") details.push_back("left running, and quiet, if it fires again");
    if (const std::string_view place = displayName(t.TimerDisplay); !place.empty()) {
      details.push_back(fmt::format("on the {} only", place));
    }
    if (!details.empty()) timer += " (" + core::Join(details, ", ") + ")";
    actions.push_back(std::move(timer));
  }
  // Returning here also keeps the empty list away from joinAnd.
  if (actions.empty()) return s + ", do nothing yet.";
  return s + ", " + joinAnd(actions) + ".";
}

std::string GuideFence(const Trigger& t) {
  // Both stay empty without a timer, and an empty name tells triggerLine to leave out its timer
  // clause.
  std::string name;
  std::string timer;
  if (t.TimerDuration > 0) {
    name = std::string(core::TrimSpace(t.TimerName));
    if (name.empty()) name = t.Name;
    timer = internal::timerLine(t, name);
    // A timer on its own ability's use, with nothing else to do, starts
    // from the timer line itself.
    if (t.StartOn == "ability" && core::EqualFold(t.Ability, name) && t.AbilityTarget.empty() &&
        internal::alertWhat(t).empty()) {
      return timer + (t.AbilityBy == "me" ? " use by me" : " use") + "\n";
    }
  }
  const std::string trigger = internal::triggerLine(t, name);
  // The timer line is dropped too, as no trigger line would start it.
  if (trigger.empty()) return "";
  return (timer.empty() ? "" : timer + "\n") + trigger + "\n";
}

std::optional<Trigger> FromGuide(const timeline::Trigger& item) {
  using timeline::MatchKind;
  if (item.Alerts.size() != 1) return std::nullopt;
  const timeline::Fence* fence = nullptr;
  for (const timeline::Fence& f : item.Fences) {
    if (f.Lang != "timeline") continue;
    // Blocks in other languages are skipped, but a second timeline block can't be merged into one
    // record.
    if (fence != nullptr) return std::nullopt;
    fence = &f;
  }
  if (fence == nullptr) return std::nullopt;
  for (std::string_view line : core::Split(fence->Text, "\n")) {
    // The record built below takes nothing from comments, so an item holding one is refused rather
    // than losing it.
    if (core::TrimSpace(line).starts_with('#')) return std::nullopt;
  }

  const timeline::Alert& a = *item.Alerts[0];
  // Conditions and extra actions are refused for the same reason: nothing below copies them, and
  // the result would fire differently from the guide.
  if (a.Kind != timeline::AlertKind::kOn || !a.On || a.When || !a.Actions.empty() || !a.If.empty()) {
    return std::nullopt;
  }
  Trigger t;
  const timeline::Matcher& m = *a.On;
  if (m.Kind == MatchKind::kUse || m.Kind == MatchKind::kHit) {
    // Just the plain and "me" forms of By are accepted, and a target that is a "$" reference is
    // refused, as AbilityTarget is written back as quoted text.
    if (m.Name.empty() || (!m.By.empty() && m.By != "me") || m.On.starts_with('$')) return std::nullopt;
    t.StartOn = m.Kind == MatchKind::kUse ? "ability" : "hit";
    t.Ability = m.Name;
    t.AbilityTarget = m.On;
    if (m.By == "me") t.AbilityBy = "me";
  } else if (m.Kind == MatchKind::kLine || m.Kind == MatchKind::kChat || m.Kind == MatchKind::kEmote) {
    if (!m.Re.valid()) return std::nullopt;
    t.Pattern = withoutCaseFlag(m.Re.pattern());
    if (m.Kind != MatchKind::kLine) t.StartOn = std::string(timeline::MatchKindName(m.Kind));
  } else {
    return std::nullopt;
  }

  if (a.Timer.empty()) {
    // A timer that the alert doesn't start would vanish from the record.
    if (!item.Timers.empty()) return std::nullopt;
  } else {
    if (item.Timers.size() != 1) return std::nullopt;
    const timeline::Timeline& timer = *item.Timers[0];
    // TimerDuration and CancelPattern each hold one value, so one entry and at most one stop are
    // allowed. This check also makes the Entries[0] and Stops[0] reads below valid.
    if (timer.Name != a.Timer || timer.Entries.size() != 1 || timer.Stops.size() > 1) return std::nullopt;
    if (!timer.Stops.empty() && (timer.Stops[0].Kind != MatchKind::kLine || !timer.Stops[0].Re.valid())) {
      return std::nullopt;
    }
    if (!timer.Per.empty() && timer.Per != "target") return std::nullopt;
    t.TimerName = a.Timer;
    t.TimerDuration = seconds(timer.Entries[0].At);
    t.TimerWarning = seconds(timer.Warn);
    t.TimerLinger = seconds(timer.Linger);
    t.TimerColor = timer.Color;
    if (timer.Keep) t.TimerRestart = "keep";
    t.TimerPerTarget = timer.Per == "target";
    for (const timeline::Alert& w : timer.Alerts) {
      // Other alerts of the timer are passed over; if several are of this kind, the last one's
      // speech and sound stay.
      if (w.Kind != timeline::AlertKind::kBefore) continue;
      t.TimerWarningTTS = w.TTS;
      t.TimerWarningSound = w.Sound;
    }
    if (!timer.Stops.empty()) t.CancelPattern = withoutCaseFlag(timer.Stops[0].Re.pattern());
  }

  t.Name = item.Name;
  t.TTS = a.TTS;
  t.BarText = a.Bar;
  t.BarBackground = a.Color;
  t.BarCard = a.Card;
  t.BarSeconds = seconds(a.BarFor);
  // Silence is stored as "none", which hasTone treats like an empty sound.
  t.Sound = a.Sound.empty() ? "none" : a.Sound;
  t.Enabled = !item.Off();
  return t;
}

}  // namespace vantorel::triggers
