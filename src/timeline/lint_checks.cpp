/*
 * Turns a loaded guide into findings by reading two views of one text: the parsed guide, which
 * says what a section or block does, and the lines with their LineInfo, which say where that is
 * written. Each check returns early where it doesn't apply, else adds findings to the shared list,
 * some with edits that count lines as they stand now; the text itself isn't changed here. The line
 * map must be filled first, since at() and inBlock() index it. checkTimer and checkSamePattern
 * also carry state from call to call, so a block's alerts must be passed together.
 */
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/re.h"
#include "core/strings.h"
#include "timeline/dump.h"
#include "timeline/guide_edit.h"
#include "timeline/lint.h"
#include "timeline/tokens.h"
#include "timeline/vl_line.h"

// The checks that Linter::run calls in their fixed order: the shape of
// sections and items, the hashtags, hidden line and folder, then what the
// triggers and timers do.
namespace vantorel::timeline::internal {

namespace {

// The only hashtags that mean something, in the order a near miss is
// matched against them.
constexpr std::array<std::string_view, 2> kKnownHashtags = {"off", "ordered"};
// The keys the program writes in a vl line.
constexpr std::array<std::string_view, 4> kKnownVLKeys = {"id", "from", "fp", "theirs"};

// Fix and Move stay unset; a check that has one fills it in before it calls add.
Finding finding(int64_t line, std::string_view level, std::string_view check, std::string msg) {
  Finding f;
  f.Line = line;
  f.Level = level;
  f.Check = check;
  f.Msg = std::move(msg);
  return f;
}

Fix fix(std::string label, std::vector<Edit> edits) { return Fix{std::move(label), std::move(edits)}; }

// withoutCaseFlag is the text with every "(?i)" taken out.
std::string withoutCaseFlag(std::string_view s) { return core::ReplaceAll(s, "(?i)", ""); }

// Counts matches that don't overlap, since the search resumes behind the whole match: "aaa" holds
// "aa" once. sub must not be empty, or the search would never move on.
size_t countOf(std::string_view s, std::string_view sub) {
  size_t n = 0;
  for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + sub.size())) ++n;
  return n;
}

// editDistance counts the single-byte insertions, deletions and
// replacements that turn a into b.
size_t editDistance(std::string_view a, std::string_view b) {
  // After round i, row[j] is the distance from a's first i bytes to b's first j. One row is enough
  // because diag keeps the value from the round before, one column to the left, which row[j - 1]
  // has already overwritten. "of" to "off" gives 1, "ordrd" to "ordered" gives 2.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// The alerts the per-alert trigger checks look at: trigger lines with a
// match.
bool onMatch(const Alert& a) { return a.Kind == AlertKind::kOn && a.On.has_value(); }

bool blankText(std::string_view s) { return core::TrimSpace(s).empty(); }

// cleanFolders is the folders of a slash path's directory, cleaned as a
// path is ("." and empty parts dropped, ".." resolved); a bare file name
// gives {"."}.
std::vector<std::string> cleanFolders(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"."};
  const bool rooted = path.starts_with('/');
  std::vector<std::string> out;
  for (std::string_view part : core::Split(path.substr(0, slash), "/")) {
    if (part.empty() || part == ".") continue;
    // A ".." takes back the folder before it, unless that is itself a ".." that was kept:
    // "zones/a/../b/x.md" gives {"zones", "b"}. With nothing to take back, a relative path keeps
    // it ("../x.md" gives {".."}) and a rooted one drops it, as nothing lies above the root.
    if (part == ".." && !out.empty() && out.back() != "..") {
      out.pop_back();
    } else if (part != ".." || !rooted) {
      out.emplace_back(part);
    }
  }
  if (out.empty()) return {"."};
  return out;
}

}  // namespace

std::vector<std::string> matcherCaptures(const Matcher* m) {
  if (m == nullptr) return {};
  if (m->Kind == MatchKind::kChat || m->Kind == MatchKind::kLine || m->Kind == MatchKind::kEmote) {
    std::vector<std::string> out;
    if (m->Kind == MatchKind::kChat) out.emplace_back("speaker");
    if (m->Re.valid()) {
      const std::vector<std::string>& names = m->Re.GroupNames();
      // Group 0 is the whole match, so counting starts at 1. A named group can be used by number
      // or by name: a chat pattern (?<msg>.+) gives "speaker", "1" and "msg". Names are
      // lower-cased because checkCapture lower-cases the $name it looks up.
      for (int i = 1; i <= m->Re.NumGroups(); ++i) {
        out.push_back(std::to_string(i));
        const auto at = static_cast<size_t>(i);
        if (at < names.size() && !names[at].empty()) out.push_back(core::ToLowerText(names[at]));
      }
    }
    return out;
  }
  return {"caster", "target", "amount", "left", "ability", "affliction"};
}

// ---- The shape of sections and items.

std::vector<Item> Linter::items(int64_t s) const {
  const Section& sec = guide.Sections[static_cast<size_t>(s)];
  // Alerts of the section's first block by their line. A section without a block leaves this
  // empty, so no run gets an alert and the result is empty.
  std::map<int64_t, const Alert*> byLine;
  if (!sec.Timelines.empty()) {
    for (const Alert& a : sec.Timelines.front()->Alerts) byLine.emplace(a.Line, &a);
  }
  std::vector<Item> out;
  std::optional<Item> cur;
  bool onlyTriggers = false;
  // Ends the current run. It becomes an item only if its statements were all trigger or timer
  // lines and at least one of them carries an alert; a run of comments alone or of other
  // statements is forgotten and so stays where it is.
  auto close = [&] {
    if (cur && onlyTriggers && !cur->alerts.empty()) out.push_back(*std::move(cur));
    cur.reset();
    onlyTriggers = false;
  };
  const int64_t end = bodyEnd(s);
  for (int64_t n = sec.Line; n < end; ++n) {
    if (!inBlock(n)) {
      close();
      continue;
    }
    const std::string& text = line(n);
    if (blank(n)) {
      close();
    } else if (std::string_view t = core::TrimSpace(text); t.starts_with('#')) {
      // A comment belongs to what follows it, so one that comes after code starts a new run.
      // Comments in a row stay together.
      if (cur && !cur->code.empty()) close();
      if (!cur) {
        cur.emplace();
        cur->from = n;
        // A run that so far has only comments counts as triggers until its first statement
        // decides.
        onlyTriggers = true;
      }
      while (t.starts_with('#')) t.remove_prefix(1);
      cur->comments.emplace_back(core::TrimSpace(t));
    } else {
      const std::string word = statement(n);
      bool trig = word == "trigger" || word == "timer";
      // A run never mixes triggers with other statements. With "# the pull", a start line, a show
      // line and then a trigger, the comment stays with the start line and the trigger opens a run
      // of its own.
      if (cur && !cur->code.empty() && onlyTriggers != trig) close();
      if (cur) {
        trig = trig && onlyTriggers;
      } else {
        cur.emplace();
        cur->from = n;
      }
      if (word == "trigger" || word == "timer") {
        if (auto it = byLine.find(n); it != byLine.end()) cur->alerts.push_back(it->second);
      }
      cur->code.push_back(text);
      onlyTriggers = trig;
    }
    // Moves on with each line taken, so to is always one past the run's last line.
    if (cur) cur->to = n + 1;
  }
  close();
  return out;
}

std::string Linter::itemName(const Item& it) {
  const std::string first = it.comments.empty() ? "" : it.comments.front();
  const Alert* a = it.alerts.empty() ? nullptr : it.alerts.front();
  bool fromAlert = first.empty();
  // A comment ending in "..." may be just the start of the pattern, which makes a poor name.
  // "(?i)Boss gathers ..." is cut to "Boss gathers", the pattern /(?i)Boss gathers power/ starts
  // with that, and so the alert's own text names the item. The flag is taken out on both sides so
  // that it can't spoil the comparison.
  if (!fromAlert && first.ends_with("...") && a != nullptr && a->On && a->On->Re.valid()) {
    const std::string cut(core::TrimSpace(withoutCaseFlag(std::string_view(first).substr(0, first.size() - 3))));
    fromAlert = withoutCaseFlag(a->On->Re.pattern()).starts_with(cut);
  }
  if (fromAlert && a != nullptr) {
    for (const std::string* name : {&a->TTS, &a->Bar, &a->Timer}) {
      if (!blankText(*name)) return *name;
    }
  }
  // Also reached when the alert's tts, bar and timer are all blank; the name may then be empty.
  return first;
}

void Linter::checkOneBlock(int64_t s) {
  const Section& sec = guide.Sections[static_cast<size_t>(s)];
  // Sections with text in an xml fence or with a filled fp key are left as they are. An fp without
  // a value doesn't count.
  if (!sec.FenceText("xml").empty()) return;
  if (sec.VL) {
    if (auto fp = sec.VL->find("fp"); fp != sec.VL->end() && !fp->second.empty()) return;
  }
  const std::vector<Item> found = items(s);
  if (found.empty()) return;
  const int64_t end = bodyEnd(s);
  std::set<int64_t> drop;
  for (const Item& it : found) {
    for (int64_t n = it.from; n < it.to; ++n) drop.insert(n);
    // The blank line below a moved run goes with it, or the block would keep a gap where the run
    // stood.
    if (it.to < end && blank(it.to) && inBlock(it.to)) drop.insert(it.to);
  }
  auto trimBlankTail = [this](std::vector<std::string>& kept) {
    int64_t k = 0;
    while (!kept.empty() && core::TrimSpace(kept.back()).empty()) {
      kept.pop_back();
      ++k;
    }
    return k;
  };
  std::vector<std::string> kept;
  for (int64_t n = sec.Line + 1; n < end; ++n) {
    if (drop.contains(n)) continue;
    const LineInfo& li = at(n);
    // An opening line carries its own number in open, while a closing line carries the opener's,
    // so this test holds for openers alone.
    if (li.edge && li.fence.empty() && li.open == n) {
      // A fence left with nothing but blank lines goes whole.
      int64_t close = n + 1;
      bool dropped = false, other = false;
      for (; close < end && !at(close).edge; ++close) {
        if (drop.contains(close)) {
          dropped = true;
        } else if (!blank(close)) {
          other = true;
        }
      }
      // A fence goes whole only when it lost a moved line and has nothing but blank lines left.
      // One that was empty before stays.
      if (dropped && !other) {
        n = close;  // past the closing line (or the body's end)
        // The loop's own step then passes the closing line, or this blank line below it, so the
        // gap doesn't double.
        if (n + 1 < end && blank(n + 1)) ++n;
        continue;
      }
    } else if (li.edge) {
      // Takes off blank lines that now stand just above a closing line, such as the one between
      // "start always" and the first moved comment.
      trimBlankTail(kept);
    }
    kept.push_back(line(n));
  }
  // Blank lines at the end of the body are counted here and put back below the items, which keeps
  // the distance to what follows and the text's final line feed. With none to put back and more
  // text below, one is added so the last item doesn't touch the next heading.
  int64_t k = trimBlankTail(kept);
  if (k == 0 && end <= lineCount()) k = 1;
  size_t alerts = 0;
  for (const Item& it : found) {
    kept.emplace_back();
    TriggerItem item;
    item.Name = itemName(it);
    // The first comment isn't repeated as a note: it is the name, or the alert's text took its
    // place. The others become notes in their order.
    item.Notes.assign(it.comments.size() > 1 ? it.comments.begin() + 1 : it.comments.end(), it.comments.end());
    item.Fences.push_back(Fence{"timeline", core::Join(it.code, "\n"), 0});
    for (std::string& l : item.Lines()) kept.push_back(std::move(l));
    alerts += it.alerts.size();
  }
  kept.insert(kept.end(), static_cast<size_t>(k), std::string());
  const std::string count = alerts == 1 ? "1 trigger is" : fmt::format("{} triggers are", alerts);
  Finding f = finding(found.front().from, kLevelTidy, "one-block",
                      fmt::format("{} written in the ## {} block. As ### items each has its own name, notes and #off.",
                                  count, sec.Name));
  // One edit replaces the section's whole body. It stops at bodyEnd, so ### items already there
  // aren't touched and come after the new ones.
  f.Fix = fix("Make them ### triggers", {Edit{sec.Line + 1, end, std::move(kept)}});
  add(std::move(f));
}

void Linter::checkOffLine(int64_t s) {
  const Section& sec = guide.Sections[static_cast<size_t>(s)];
  const int64_t end = bodyEnd(s);
  for (int64_t n = sec.Line; n < end; ++n) {
    if (!inBlock(n) || statement(n) != "off") continue;
    Finding f = finding(n, kLevelTidy, "off-line",
                        fmt::format("## {} is turned off with an off line: #off under its heading says it now.",
                                    sec.Name));
    f.Fix = fix("Use #off", {Edit{sec.Line + 1, sec.Line + 1, {"#off"}}, Edit{n, n + 1, {}}});
    add(std::move(f));
  }
}

void Linter::checkStartAlways(int64_t s) {
  const Section& sec = guide.Sections[static_cast<size_t>(s)];
  if (sec.Triggers.empty() || sec.Timelines.empty()) return;
  const Timeline& t = *sec.Timelines.front();
  // Any of these parts in the block ends the check. A single entry such as 0:10 "Slam" below start
  // always is enough.
  if (!t.Always || !t.Entries.empty() || !t.Loops.empty() || !t.Tracks.empty() || !t.Statics.empty() ||
      !t.Maps.empty() || !t.Resets.empty() || !t.Stops.empty() || t.Idle.count() > 0 || t.After.count() > 0 ||
      !t.Per.empty()) {
    return;
  }
  const int64_t end = bodyEnd(s);
  int64_t start = 0;
  for (int64_t n = sec.Line; n < end && start == 0; ++n) {
    if (inBlock(n) && statement(n) == "start") start = n;
  }
  if (start == 0) return;
  const int64_t open = at(start).open;
  Edit e{start, start + 1, {}};
  // When the start line is the first in its fence, a blank line below it goes too, so the fence
  // doesn't begin with a gap.
  if (start == open + 1 && start + 1 <= lineCount() && blank(start + 1)) e.To = start + 2;
  int64_t close = open + 1;
  bool othersBlank = true;
  for (; close <= lineCount() && !at(close).edge; ++close) {
    if (close != start && !blank(close)) othersBlank = false;
  }
  // With only blank lines besides the start line, the fence goes from its opening to its closing
  // line, and dropLines sees to the blank line around it.
  if (othersBlank) e = dropLines(open, close + 1);
  Finding f = finding(start, kLevelTidy, "start-always",
                      fmt::format("## {} has only ### triggers, so it listens wherever the guide applies: start "
                                  "always isn't needed.",
                                  sec.Name));
  f.Fix = fix("Remove start always", {std::move(e)});
  add(std::move(f));
}

void Linter::checkWipeStop(int64_t s) {
  const Section& sec = guide.Sections[static_cast<size_t>(s)];
  if (sec.Timelines.empty()) return;
  const Timeline& t = *sec.Timelines.front();
  // Only a block that starts on engage and has a stop, but neither an idle nor an after limit, is
  // reported. Timer blocks are passed over.
  if (t.Timer || !t.Start || t.Start->Kind != MatchKind::kEngage || t.Stops.empty() || t.Idle.count() > 0 ||
      t.After.count() > 0) {
    return;
  }
  int64_t stop = 0;
  const int64_t end = bodyEnd(s);
  // The loop doesn't end at the first hit, so stop becomes the last stop line and the new line
  // goes below all of them.
  for (int64_t n = sec.Line; n < end; ++n) {
    if (inBlock(n) && statement(n) == "stop") stop = n;
  }
  if (stop == 0) return;
  std::string_view text = line(stop);
  std::string gap = " ";
  // The added line copies the spaces behind "stop", so "stop   death boss" gives "stop   idle 30".
  // Written with a capital or a tab, the line gets the single space set above.
  if (text.starts_with("stop ")) {
    text.remove_prefix(4);
    gap = std::string(text.substr(0, text.find_first_not_of(' ')));
  }
  Finding f = finding(stop, kLevelWarning, "wipe-stop",
                      fmt::format("## {} stops only on a line, such as the boss's death. After a wipe that line never "
                                  "comes, so the block stays on until the next pull: stop idle 30 ends it 30 seconds "
                                  "after the fight goes quiet.",
                                  sec.Name));
  f.Fix = fix("Add stop idle 30", {Edit{stop + 1, stop + 1, {"stop" + gap + "idle 30"}}});
  add(std::move(f));
}

void Linter::checkEmptyItem(int64_t s, int64_t item) {
  const Trigger& t = guide.Sections[static_cast<size_t>(s)].Triggers[static_cast<size_t>(item)];
  // Anything under the heading counts as content, even a fence with no lines in it or a hidden
  // comment.
  if (!t.Info.empty() || !t.Fences.empty() || !t.Flags.empty() || !t.Hidden.empty() || !t.Bullets.empty()) return;
  Finding f = finding(t.Line, kLevelTidy, "empty-item", fmt::format("### {} is empty: no trigger and no notes.", t.Name));
  f.Fix = fix("Remove it", {dropLine(t.Line)});
  add(std::move(f));
}

// ---- Hashtags, the hidden vl line and the folder.

void Linter::checkHashtag(int64_t n) {
  if (!at(n).flags) return;
  const std::string& text = line(n);
  for (std::string_view word : core::Fields(text)) {
    std::string_view bare = word;
    if (bare.starts_with('#')) bare.remove_prefix(1);
    const std::string lower = core::ToLowerText(bare);
    if (std::ranges::find(kKnownHashtags, lower) != kKnownHashtags.end()) continue;
    // The allowed distance grows with the name: 1 for off, 2 for ordered. So "#of" and "#ordrd"
    // are near misses, while "#o" is 2 away from off and passes. The first name in the list that
    // is near enough wins.
    const auto near = std::ranges::find_if(kKnownHashtags, [&lower](std::string_view known) {
      const size_t d = editDistance(lower, known);
      return d > 0 && d <= (known.size() > 4 ? 2u : 1u);
    });
    if (near == kKnownHashtags.end()) continue;
    // Each fix starts from the line as it stands and mends one word. Two near misses on a line
    // give two findings, and each fix leaves the other word wrong.
    std::string fixed = text;
    fixed.replace(fixed.find(word), word.size(), fmt::format("#{}", *near));
    Finding f = finding(n, kLevelWarning, "hashtag",
                        fmt::format("{} isn't a hashtag Vantorel knows: did you mean #{}?", word, *near));
    f.Fix = fix(fmt::format("Make it #{}", *near), {Edit{n, n + 1, {std::move(fixed)}}});
    add(std::move(f));
  }
}

void Linter::checkVLKey(int64_t n) {
  const LineInfo& li = at(n);
  // A vl line shown inside a fence, or found among hashtags or front matter, isn't looked at.
  if (li.flags || !li.fence.empty() || li.edge || li.front) return;
  const auto inner = hiddenText(line(n));
  if (!inner) return;
  const auto vl = readVL(*inner);
  if (!vl) return;
  std::vector<std::string> known(kKnownVLKeys.begin(), kKnownVLKeys.end());
  for (const auto& [key, value] : *vl) {
    if (std::ranges::find(kKnownVLKeys, key) != kKnownVLKeys.end()) continue;
    add(finding(n, kLevelWarning, "vl-key",
                fmt::format("The hidden vl line has {}=, which Vantorel doesn't use (it knows {}). The app writes "
                            "this line; it's best left alone.",
                            key, core::Join(known, ", "))));
  }
}

void Linter::checkFolder() {
  const std::string slashed = core::ReplaceAll(path, "\\", "/");
  const std::vector<std::string> folders = cleanFolders(slashed);
  std::string wanted, about;
  // The zone decides before the class, so a guide with both belongs in zones.
  if (!guide.Zone.empty()) {
    wanted = "zones";
    about = "is for " + guide.Zone + " (its zone: line)";
  } else if (!guide.Class.empty()) {
    wanted = "classes";
    about = "is for " + guide.Class + " (its class: line)";
  } else {
    wanted = "general";
    about = "runs everywhere (no zone: or class: line)";
  }
  const std::string top = folders.front() == "." ? "" : core::ToLowerText(folders.front());
  std::string move;
  // A move is proposed only out of one of the three usual folders; a folder of the player's own is
  // left alone. Just the first part of the path changes: "Zones/sub/x.md" becomes
  // "general/sub/x.md".
  if ((top == "zones" || top == "classes" || top == "general") && top != wanted) {
    move = wanted + "/" + slashed.substr(slashed.find('/') + 1);
  }
  // Looks at every depth, so "general/zones/x.md" gets the warning too, though without a move
  // because its top folder already fits.
  const bool inZones =
      std::ranges::any_of(folders, [](const std::string& f) { return core::EqualFold(f, "zones"); });
  if (wanted == "general" && inZones) {
    Finding f = finding(1, kLevelWarning, "zone",
                        fmt::format("This guide is in a zones folder but has no zone: line at the top, so it runs "
                                    "everywhere. Folders don't decide where a guide runs; add zone: if it's for one "
                                    "zone{}.",
                                    move.empty() ? "" : ", or move it to general/"));
    f.Move = std::move(move);
    add(std::move(f));
  } else if (!move.empty()) {
    Finding f = finding(1, kLevelTidy, "folder",
                        fmt::format("This guide {} but sits in {}/; those usually go in {}/. Moving it doesn't change "
                                    "where it runs.",
                                    about, top, wanted));
    f.Move = std::move(move);
    add(std::move(f));
  }
}

// ---- Triggers and patterns.

void Linter::checkTimer(const Timeline& block) {
  // Filled once from the whole guide, since a trigger in one section may start a timer written in
  // another. Names are compared lower-cased.
  if (!startedTimers) {
    startedTimers.emplace();
    for (const auto& t : guide.Timelines()) {
      for (const Alert& a : t->Alerts) {
        if (!a.Timer.empty()) startedTimers->insert(core::ToLowerText(a.Timer));
      }
    }
  }
  if (!block.Timer || startedTimers->contains(core::ToLowerText(block.Name))) return;
  add(finding(block.Line, kLevelWarning, "timer",
              fmt::format("Nothing starts the timer {}: no trigger line names it (timer {} at its end).",
                          core::Quote(block.Name), core::Quote(block.Name))));
}

void Linter::checkDoesNothing(const Timeline&, const Alert& a) {
  if (!onMatch(a)) return;
  // Blank tts or bar text counts as empty. Actions count as an effect, so a line that only adds to
  // a track isn't reported.
  if (!blankText(a.TTS) || !blankText(a.Bar) || !a.Sound.empty() || !a.Timer.empty() || !a.Actions.empty()) return;
  add(finding(a.Line, kLevelWarning, "does-nothing",
              "This trigger does nothing: its tts and bar are empty, and it has no sound or timer."));
}

void Linter::checkCapture(const Timeline& block, const Alert& a) {
  if (!onMatch(a)) return;
  // Local statics are compiled on first use, and the language makes that step happen once even
  // when several checks run at the same time.
  static const core::Regex braced = core::Regex::MustCompile(R"re(\$\{([^}]+)\})re");
  static const core::Regex dollar = core::Regex::MustCompile(R"re(\$(\w+))re");
  std::set<std::string> known{"me"};
  for (std::string& c : matcherCaptures(&*a.On)) known.insert(std::move(c));
  // What the block's start line captured can be used in its triggers too.
  for (std::string& c : matcherCaptures(block.Start ? &*block.Start : nullptr)) known.insert(std::move(c));
  std::vector<std::string_view> texts{a.TTS, a.Bar, a.Color};
  for (const Cond& c : a.If) {
    texts.push_back(c.A.Text);
    texts.push_back(c.B.Text);
  }
  std::set<std::string> told;
  for (std::string_view text : texts) {
    if (!core::Contains(text, "$")) continue;
    const std::string plain = braced.ReplaceAll(text, "");
    for (const core::RegexMatch& m : dollar.FindAll(plain)) {
      const std::string_view word = m.Group(1);
      std::string name = core::ToLowerText(word);
      // Names are told once per alert whatever their case: "$Player and $player" gives one
      // finding, spelled as it first appears.
      if (known.contains(name) || !told.insert(std::move(name)).second) continue;
      add(finding(a.Line, kLevelWarning, "capture",
                  fmt::format("${} isn't captured by this trigger's pattern, so it's said as written. Name a group "
                              "in the pattern: (?<{}>...).",
                              word, word)));
    }
  }
}

void Linter::checkYou(const Timeline&, const Alert& a) {
  if (!onMatch(a) || !a.On->Re.valid() || a.Line < 1 || a.Line > lineCount()) return;
  static const core::Regex youGroup = core::Regex::MustCompile(R"re(\(\?P?<(?i:you)>)re");
  static const core::Regex youIsMe = core::Regex::MustCompile(R"re((?i)\s+if\s+\$you\s+is\s+me\b)re");
  const std::string& text = line(a.Line);
  // youGroup takes you in any case, so the exact <YOU> has to be ruled out here. The line is
  // searched rather than the pattern, because the fix rewrites the line at these offsets.
  if (auto m = youGroup.FindSubmatch(text); m && !core::Contains(text.substr(m->begin, m->end - m->begin), "<YOU>")) {
    const std::string_view opening(text.data() + m->begin, m->end - m->begin);
    std::string fixed = text;
    fixed.replace(m->begin, opening.size(), opening.starts_with("(?P<") ? "(?P<YOU>" : "(?<YOU>");
    Finding f = finding(a.Line, kLevelWarning, "you-group",
                        "A group named you fires for everyone; (?<YOU>...) in capitals is the one that means your "
                        "own name.");
    f.Fix = fix("Make it (?<YOU>...)", {Edit{a.Line, a.Line + 1, {std::move(fixed)}}});
    add(std::move(f));
    // A line gets one of the two findings at most.
    return;
  }
  const std::vector<std::string>& names = a.On->Re.GroupNames();
  if (std::ranges::find(names, "YOU") == names.end() || !youIsMe.Match(text)) return;
  Finding f = finding(a.Line, kLevelTidy, "you-if",
                      "(?<YOU>...) already fires only when the line names you: if $you is me isn't needed.");
  // The blanks before if are part of the match, so none are left behind. The \b at its end keeps a
  // longer word that begins with "me" from matching.
  f.Fix = fix("Remove if $you is me", {Edit{a.Line, a.Line + 1, {youIsMe.ReplaceAll(text, "")}}});
  add(std::move(f));
}

void Linter::checkSamePattern(const Timeline& block, const Alert& a) {
  // A block is told apart by its address, and a new one empties the table. Coming back to an
  // earlier block would start it afresh.
  if (patternBlock != &block) {
    patternBlock = &block;
    patterns.clear();
  }
  if (!onMatch(a) || a.When || a.Off) return;
  std::string key = matcherSig(a.On) + "|" + a.Tags.String() + "|" + condsText(a.If);
  // emplace keeps the first line seen, so a third trigger with the same key also names the first.
  auto [it, added] = patterns.emplace(std::move(key), a.Line);
  if (added) return;
  add(finding(a.Line, kLevelWarning, "same-pattern",
              fmt::format("Another trigger in this block (line {}) has the same pattern, so both go off on the same "
                          "line.",
                          it->second)));
}

void Linter::checkCase(int64_t n) {
  if (at(n).fence != "timeline") return;
  const std::string& text = line(n);
  const size_t inLine = countOf(text, "(?i)");
  if (inLine == 0) return;
  auto tokens = tokenize(text, n);
  if (!tokens) return;
  size_t inPatterns = 0;
  for (const Token& t : *tokens) {
    if (t.kind == Token::kRegex && !core::Contains(t.text, "(?-i)")) inPatterns += countOf(t.text, "(?i)");
  }
  // The fix takes every (?i) off the line, so each must be in a pattern without (?-i). A line with
  // /(?i)a/ and tts "(?i)" counts 2 on the line but 1 in patterns and gets no finding, since the
  // spoken text would change.
  if (inPatterns != inLine) return;
  Finding f = finding(n, kLevelTidy, "case", "(?i) isn't needed: patterns ignore case already.");
  f.Fix = fix("Remove (?i)", {Edit{n, n + 1, {withoutCaseFlag(text)}}});
  add(std::move(f));
}

}  // namespace vantorel::timeline::internal
