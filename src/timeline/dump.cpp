/*
 * Turns parsed timelines into plain text that can be compared, and compares two lists of them that
 * way. Small helpers write values, conditions, actions and matches; blockSig strings them together
 * for one timeline, blockSigs does so for a list and sorts, and SameBlocks walks two sorted lists
 * side by side. Differences that are not to count are removed while writing, by sorting, folding
 * case or leaving a part out, so the comparison itself is plain string equality. A new field in
 * the model goes unnoticed by SameBlocks until it is written here.
 */
#include "timeline/dump.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/duration.h"
#include "core/numbers.h"
#include "core/strings.h"

namespace vantorel::timeline {

namespace {

// Quoting keeps a name with blanks or quotes in it from running into the field that follows.
std::string q(std::string_view s) { return core::Quote(s); }
std::string dur(core::Duration d) { return core::DurationText(d); }
std::string flag(bool b) { return b ? "true" : "false"; }

// valueText is {"text" quoted}.
std::string valueText(const Value& v) { return fmt::format("{{{} {}}}", q(v.Text), flag(v.Quoted)); }

// mapText is the pairs in key order: map["key":"answer" ...].
std::string mapText(const std::map<std::string, std::string>& m) {
  std::vector<std::string> pairs;
  pairs.reserve(m.size());
  // std::map walks its keys in order, so the order in which a guide lists a map's lines leaves no
  // trace.
  for (const auto& [k, v] : m) pairs.push_back(q(k) + ":" + q(v));
  return "map[" + core::Join(pairs, " ") + "]";
}

// Serves a timeline's own entries and those inside its loops alike. The tags come last, so an
// entry without any ends in a blank before the LF.
std::string entryLine(const Entry& e) {
  return fmt::format("entry {} {} {} once={} {}/{} opt={} seen={} {}\n", q(e.Name), dur(e.At),
                     internal::matcherSig(e.Sync), dur(e.Once), dur(e.Early), dur(e.Late), flag(e.Optional),
                     flag(e.SeenOnly), e.Tags.String());
}

std::string alertLine(const Alert& a) {
  std::vector<std::string> actions;
  actions.reserve(a.Actions.size());
  for (const Action& act : a.Actions) actions.push_back(internal::actionText(act));
  // The conditions go through liveIfs first, so one that changes nothing is not written. The card
  // is lower-cased, so "Boss" and "boss" dump alike, while the other texts keep their case. No LF
  // is added, as blockSig joins the alert lines.
  return fmt::format(
      "alert {} {} {} {} tts={} bar={} for={} color={} sound={} if={} do={} when={} timer={} tags={} off={} "
      "card={}",
      AlertKindName(a.Kind), q(a.Target), dur(a.Offset), internal::matcherSig(a.On), q(a.TTS), q(a.Bar), dur(a.BarFor), q(a.Color),
      q(a.Sound), internal::condsText(internal::liveIfs(a)), internal::textsText(actions), flag(a.When), q(a.Timer),
      a.Tags.String(), flag(a.Off), q(core::ToLowerText(a.Card)));
}

}  // namespace

namespace internal {

std::string matcherSig(const Matcher* m) {
  if (m == nullptr) return "-";
  // The marker is removed wherever it stands in the source, so /(?i)Adds/ and /Adds/ both end in
  // "|Adds". Without a valid regex the match's text takes that place.
  const std::string pattern = m->Re.valid() ? core::ReplaceAll(m->Re.pattern(), "(?i)", "") : m->Text;
  return fmt::format("{}|{}|{}|{}|{}", MatchKindName(m->Kind), q(m->Name), m->By, m->On, pattern);
}

std::vector<Cond> liveIfs(const Alert& a) {
  if (!a.On || !a.On->Re.valid()) return a.If;
  const auto& names = a.On->Re.GroupNames();
  // The group name is compared exactly: a group named "you" leaves every condition in place.
  if (std::ranges::find(names, "YOU") == names.end()) return a.If;
  std::vector<Cond> out;
  for (const Cond& c : a.If) {
    // Case is ignored for "$you" and "me", but the sides are not swapped: "if me is $you" stays.
    // Quoted values stay as well.
    const bool repeatsYou = c.Op == "is" && core::EqualFold(c.A.Text, "$you") && core::EqualFold(c.B.Text, "me") &&
                            !c.A.Quoted && !c.B.Quoted;
    if (!repeatsYou) out.push_back(c);
  }
  return out;
}

std::string condsText(const std::vector<Cond>& conds) {
  std::vector<std::string> parts;
  parts.reserve(conds.size());
  for (const Cond& c : conds) parts.push_back(fmt::format("{{{} {} {}}}", valueText(c.A), valueText(c.B), c.Op));
  return "[" + core::Join(parts, " ") + "]";
}

std::string actionText(const Action& a) {
  return fmt::format("{} {} {} {} {}", ActionKindName(a.Kind), q(a.Target), q(a.Field), valueText(a.Value),
                     core::FormatFloat(a.N, 'g', -1));
}

std::string textsText(const std::vector<std::string>& texts) {
  std::vector<std::string> parts;
  parts.reserve(texts.size());
  for (const std::string& t : texts) parts.push_back(q(t));
  return "[" + core::Join(parts, " ") + "]";
}

std::string blockSig(const Timeline& t) {
  std::string out = fmt::format(
      "{} zone={} start={} always={} fight={} class={} idle={} after={} per={} boss={} color={} tags={} off={} "
      "timer={} keep={} warn={} linger={}\n",
      q(t.Name), q(t.Zone), matcherSig(t.Start), flag(t.Always), flag(t.Fight), textsText(t.Class), dur(t.Idle),
      dur(t.After), q(t.Per), q(t.Boss), q(t.Color), t.Tags.String(), flag(t.Off), flag(t.Timer), flag(t.Keep),
      dur(t.Warn), dur(t.Linger));
  // Stops, entries, loops, resets, tracks, statics and maps are written in the order the timeline
  // holds them, so swapping two entries counts as a difference. Alerts alone are sorted, below.
  for (const Matcher& m : t.Stops) out += "stop " + matcherSig(&m) + "\n";
  for (const Entry& e : t.Entries) out += entryLine(e);
  for (const Loop& l : t.Loops) {
    out += fmt::format("loop {} {} {} {}\n", dur(l.From), dur(l.Every), l.Times, l.Tags.String());
    for (const Entry& e : l.Entries) out += entryLine(e);
  }
  for (const Reset& r : t.Resets) out += fmt::format("reset {} {}\n", matcherSig(&r.Match), q(r.To));
  for (const Track& k : t.Tracks) {
    // The begin and end lines go in as counts, so their patterns do not show in the dump.
    out += fmt::format("track {} {} {} {} {} {} {} {} {} {} {} {}\n", q(k.Name), q(k.Key), q(k.KeyText),
                       k.Begin.size(), k.End.size(), dur(k.Timeout), dur(k.Idle), flag(k.SortByKey), q(k.Show),
                       flag(k.Countdown), flag(k.Replace), q(k.Color));
  }
  for (const Static& s : t.Statics) out += fmt::format("static {} {} {}\n", q(s.Name), q(s.Show), q(s.Color));
  for (const Map& m : t.Maps) out += fmt::format("map {} {}\n", q(m.Name), mapText(m.Entries));
  std::vector<std::string> alerts;
  alerts.reserve(t.Alerts.size());
  for (const Alert& a : t.Alerts) alerts.push_back(alertLine(a));
  std::ranges::sort(alerts);
  out += core::Join(alerts, "\n");
  return out;
}

std::vector<std::string> blockSigs(const Timelines& ts) {
  std::vector<std::string> out;
  out.reserve(ts.size());
  for (const auto& t : ts) out.push_back(blockSig(*t));
  // Sorting makes the order of blocks in a guide irrelevant to the comparison.
  std::ranges::sort(out);
  return out;
}

}  // namespace internal

core::Status SameBlocks(const Timelines& before, const Timelines& after) {
  const std::vector<std::string> a = internal::blockSigs(before);
  const std::vector<std::string> b = internal::blockSigs(after);
  // Must come before the loop, which indexes both lists by the length of the first.
  if (a.size() != b.size()) return core::Fail(core::Errorf("{} blocks before, {} after", a.size(), b.size()));
  for (size_t i = 0; i < a.size(); ++i) {
    // Pairs are matched by place in the sorted lists, not by name. With blocks A and B before and
    // B and C after, the message sets A against B, though B itself did not change.
    if (a[i] != b[i]) return core::Fail(core::Errorf("a block differs:\n{}\nnow:\n{}", a[i], b[i]));
  }
  return {};
}

}  // namespace vantorel::timeline
