/*
 * Converts trigger records into guide files with timeline sections. writeFiles groups the records
 * by place with groupFor and writes each file in turn: records without a mob share one section
 * that always runs, while a record with a mob gets a section of its own. Each record's lines are
 * parsed before they are written, and lines that don't parse go in commented out.
 * ConvertTriggersWith then has the text fixed and only afterwards lets markOff put "#off" under
 * the headings of disabled records. The timers and line counts in FileWork belong to one file, so
 * records must be written in file order.
 */
#include "triggers/convert.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/guide.h"
#include "timeline/guide_edit.h"
#include "timeline/lint.h"
#include "timeline/parser.h"
#include "timeline/tags.h"
#include "triggers/describe.h"

namespace vantorel::triggers {

namespace internal {

namespace {

// lastLine is the text after the last line feed, trailing ones dropped.
std::string lastLine(std::string_view lines) {
  while (lines.ends_with('\n')) lines.remove_suffix(1);
  // With no line feed left, the whole text is the last line.
  const size_t at = lines.rfind('\n');
  return std::string(at == std::string_view::npos ? lines : lines.substr(at + 1));
}

// A group: a place with its records, those without a mob apart from those
// with one.
struct Group {
  // The key tells groups apart, not files: several groups may share one place.file. The pointers
  // refer to the caller's vector, which must stay unchanged while groups exist.
  Place place;
  std::string key;
  std::vector<const Trigger*> trig;
  std::vector<const Trigger*> mobs;
};

// sectionName names a record's section of its own: by the record's name,
// or, when that leaves the heading empty, by its timer, else its mob.
std::string sectionName(const Trigger& t) {
  // Tested on the name as a heading, not on the raw name, since a name may hold only characters
  // that HeadingName drops. A timer name with a "$" is passed over.
  if (!timeline::HeadingName(t.Name).empty()) return t.Name;
  if (t.TimerDuration > 0) {
    const std::string_view timer = core::TrimSpace(t.TimerName);
    if (!timer.empty() && timer.find('$') == std::string_view::npos) return std::string(timer);
  }
  return std::string(core::TrimSpace(t.Mob));
}

}  // namespace

// Gives a record's place and the key of its group. The key holds the full category, version
// included, so two versions of a zone become two sections even where they share a file.
std::pair<Place, std::string> groupFor(const Trigger& t) {
  const std::string category = CleanZoneName(t.Category);
  Place p;
  // A record goes to a zone guide only if it is bound to its zone; one that merely has a zone's
  // name as category goes under general/.
  if (t.ZoneRestricted && !category.empty() && !core::EqualFold(category, "general")) {
    const timeline::ZoneParts z = timeline::SplitZone(category);
    std::string base = timeline::FileName(z.Name);
    p.title = z.Name;
    // Each Untold version gets a guide of its own.
    if (core::ToLowerText(z.Version).starts_with("untold")) {
      base += " (Untold)";
      p.title += " (Untold)";
    }
    p.file = "zones/" + (base.empty() ? std::string("zone") : base) + ".md";
    p.family = z.Name;
    p.name = "Triggers";
    if (!z.Version.empty()) {
      // A known version becomes the tag of the heading. With any other, such as "Odd One", the
      // section is called "Triggers (Odd One)" and p.zone holds the full category, which parts
      // writes as a zone line.
      if (timeline::KnownTag(z.Version)) {
        p.tag = z.Version;
      } else {
        p.name = "Triggers (" + z.Version + ")";
        p.zone = category;
      }
    }
    // The "z" and "g" prefixes keep a bound and an unbound group apart when their category is the
    // same.
    return {std::move(p), "z\n" + category};
  }
  // "General" and no category at all are the one general section.
  const std::string name = category.empty() ? std::string("General") : category;
  const std::string base = timeline::FileName(name);
  p.file = "general/" + (base.empty() ? std::string("General") : base) + ".md";
  p.title = name;
  p.name = name;
  return {std::move(p), "g\n" + name};
}

// Builds the opening of a section twice: checkHead for parsing a record by itself, heading and
// fenceOpen for the guide. Both must say the same, or a record could pass the check and fail in
// the file.
SectionParts parts(const Place& p, std::string_view name, bool off) {
  const std::string tag = p.tag.empty() ? "" : " [" + p.tag + "]";
  SectionParts s;
  s.checkHead = "timeline " + quote(name) + tag + "\n";
  // The check always names the zone if there is one, because it has no front matter to take it
  // from. The guide's fence needs the line only when p.zone narrows the zone of the front matter.
  if (const std::string& zone = p.zone.empty() ? p.family : p.zone; !zone.empty()) {
    s.checkHead += "zone " + quote(zone) + "\n";
  }
  if (off) s.checkHead += "off\n";
  s.heading = "\n## " + timeline::HeadingName(name) + tag + "\n";
  if (off) s.heading += "#off\n";
  s.fenceOpen = "\n```timeline\n";
  if (!p.zone.empty()) s.fenceOpen += "zone " + quote(p.zone) + "\n";
  return s;
}

std::string guideHead(const Place& p, std::string_view source) {
  std::string head;
  if (!p.family.empty()) head = "---\nzone: " + p.family + "\n---\n\n";
  return head + "# " + p.title + "\n\nConverted from " + std::string(source) + ".\n";
}

// Collects what the timeline lines don't carry over, so that writeTrigger can keep it as comments
// beside the record.
std::vector<std::string> notes(const Trigger& t) {
  std::vector<std::string> n;
  if (t.StartOn == "ability" && t.AbilityBy == "list") {
    n.push_back("was: only when used by " + core::Join(t.AbilityPlayers, ", ") + " (now: anyone)");
  }
  // Without a duration no timer is written, so its name and its targets are not worth a note.
  if (t.TimerDuration > 0) {
    if (t.TimerPerTarget && t.StartOn != "ability") n.emplace_back("was: a timer per target (now: one timer)");
    if (t.TimerName.find('$') != std::string::npos) n.push_back("was: timer named " + quote(t.TimerName));
  }
  if (t.TimerDisplay == "hud") n.emplace_back("was: shown on the meter only");
  if (t.TimerDisplay == "strip") n.emplace_back("was: shown on the timer strip only");
  const auto broken = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
  if (broken(t.Pattern) || broken(t.CancelPattern)) {
    n.emplace_back("was: a line break in its pattern, so it never matched (taken out)");
  }
  if (!t.SharedBy.empty()) n.push_back("shared by " + t.SharedBy);
  if (!t.Source.empty()) n.push_back("from " + t.Source);
  return n;
}

// Picks a name under which the record's timer can stand in this file, and its line. Nothing is
// reserved here: triggerLines enters the timer once its lines have parsed.
std::pair<std::string, std::string> timerFor(const Trigger& t, const TimerMap& timers) {
  std::string base(core::TrimSpace(t.TimerName));
  if (base.empty() || base.find('$') != std::string::npos) base = t.Name;
  // A name is free if no timer has it, in any case of letters, or if the timer that has it reads
  // exactly the same, so that equal timers share one line.
  const auto free = [&](const std::string& name, const std::string& line) {
    auto it = timers.find(core::ToLowerText(name));
    return it == timers.end() || it->second == line;
  };
  std::vector<std::string> tries = {base};
  if (!core::EqualFold(t.Name, base)) tries.push_back(t.Name);
  for (const std::string& name : tries) {
    std::string line = timerLine(t, name);
    if (free(name, line)) return {name, std::move(line)};
  }
  // Numbers start at 2. If "Clock" and the record's own name "Run" are both taken by other timers,
  // the next tries are "Clock 2" and "Clock 3". The map is finite, so the loop ends.
  for (int n = 2;; ++n) {
    std::string name = fmt::format("{} {}", base, n);
    std::string line = timerLine(t, name);
    if (free(name, line)) return {std::move(name), std::move(line)};
  }
}

// Gives the lines of one record in one of three forms: empty when there is nothing to write,
// starting with "#" when they didn't parse, else ready to use. Callers tell these apart by the
// first character. The context must end in a line feed, as lines are put right behind it.
std::string triggerLines(const Trigger& t, std::string_view context, TimerMap& timers) {
  std::string name;
  std::string timer;
  if (t.TimerDuration > 0) {
    std::tie(name, timer) = timerFor(t, timers);
    const std::string key = core::ToLowerText(name);
    // A timer on its own ability's use, with nothing else to do, starts
    // from the timer line itself.
    if (t.StartOn == "ability" && core::EqualFold(t.Ability, name) && t.AbilityTarget.empty() &&
        alertWhat(t).empty() && !timers.contains(key)) {
      std::string lines = checkedLine(context, timer + (t.AbilityBy == "me" ? " use by me" : " use"));
      if (!lines.starts_with('#')) timers[key] = timer;
      return lines;
    }
  }
  const std::string trigger = triggerLine(t, name);
  // The timer line is dropped along with the trigger, and its name stays free for later records.
  if (trigger.empty()) return "";
  if (timer.empty()) return checkedLine(context, trigger);
  const std::string key = core::ToLowerText(name);
  // The file has this very timer already, so only the trigger is written. The parser sees no
  // earlier records, though, so the timer line goes into the context of the check.
  if (auto it = timers.find(key); it != timers.end() && it->second == timer) {
    return checkedLine(std::string(context) + timer + "\n", trigger);
  }
  std::string lines = checkedLine(context, timer + "\n" + trigger);
  // Lines that were commented out declare nothing; entering their timer would make a later record
  // rely on a line that isn't there.
  if (!lines.starts_with('#')) timers[key] = timer;
  return lines;
}

std::string checkedLine(std::string_view context, std::string_view lines) {
  if (lines.empty()) return "";
  auto parsed = timeline::Parse(std::string(context) + std::string(lines) + "\n");
  // The lines come back as they were, without the context they were parsed in.
  if (parsed) return std::string(lines);
  return commentedOut(parsed.error().String(), lines);
}

std::string commentedOut(std::string_view reason, std::string_view lines) {
  std::string out = "#   Couldn't convert this (" + std::string(reason) + "): fix it and take out the #s.\n";
  // Each line gets its own "#", so a timer and its trigger come out as three lines with the reason
  // on top. The last line feed is then taken off because writeTrigger adds one.
  for (std::string_view line : core::Split(lines, "\n")) out += "# " + std::string(line) + "\n";
  out.pop_back();
  return out;
}

std::string writeTrigger(const Trigger& t, std::string_view lines, const std::vector<std::string>& notes) {
  std::string out = "# " + oneLine(t.Name) + "\n";
  for (const std::string& n : notes) out += "#   " + n + "\n";
  if (lines.empty()) return out + "#   (nothing to say, sound or show: left out)\n";
  return out + std::string(lines) + "\n";
}

// Finds disabled records again by the text of their last line, as positions noted during writing
// may not hold after FixAll.
std::string markOff(std::string_view text, const std::vector<OffLine>& offs) {
  if (offs.empty()) return std::string(text);
  auto guide = timeline::ParseGuide(text);
  if (!guide) return std::string(text);
  // Pointers into guide, which must outlive them and stay unchanged.
  std::vector<const timeline::Trigger*> items;
  std::vector<std::vector<std::string>> itemLines;
  for (const timeline::Section& s : guide->Sections) {
    for (const timeline::Trigger& item : s.Triggers) {
      items.push_back(&item);
      std::vector<std::string> lines;
      const std::string fence = item.FenceText("timeline");
      for (std::string_view l : core::Split(fence, "\n")) lines.emplace_back(l);
      itemLines.push_back(std::move(lines));
    }
  }
  std::set<int64_t> marked;  // heading lines, 1-based
  for (const OffLine& off : offs) {
    int seen = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (std::find(itemLines[i].begin(), itemLines[i].end(), off.line) == itemLines[i].end()) continue;
      // nth counts from 0 among the items that hold the line, so nth 1 marks the second of them.
      if (seen++ == off.nth) {
        marked.insert(items[i]->Line);
        break;
      }
    }
  }
  bool crlf = false;
  std::vector<std::string> lines = timeline::internal::splitLines(text, &crlf);
  // From the bottom up, so that an insertion doesn't shift the headings still to come. As a set,
  // marked gives a heading one "#off" even if two records lead to it.
  for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
    if (*it < 1 || static_cast<size_t>(*it) > lines.size()) continue;
    lines.insert(lines.begin() + *it, "#off");
  }
  return timeline::internal::joinLines(lines, crlf);
}

std::vector<FileWork> writeFiles(const std::vector<Trigger>& triggers, std::string_view source) {
  // Groups in the order of their first record, then gathered by file.
  std::vector<Group> groups;
  std::map<std::string, size_t> byKey;
  for (const Trigger& t : triggers) {
    auto [place, key] = groupFor(t);
    auto [it, added] = byKey.try_emplace(key, groups.size());
    if (added) groups.push_back(Group{.place = std::move(place), .key = key});
    // Taken only after the push_back above, which may move the groups.
    Group& g = groups[it->second];
    (core::TrimSpace(t.Mob).empty() ? g.trig : g.mobs).push_back(&t);
  }
  std::map<std::string, size_t> fileOrder;
  for (const Group& g : groups) fileOrder.try_emplace(g.place.file, fileOrder.size());
  // Brings the groups of one file together, as the loop below starts a new file whenever the path
  // changes. Being stable, it keeps groups within a file in the order of their first records.
  std::stable_sort(groups.begin(), groups.end(),
                   [&](const Group& a, const Group& b) { return fileOrder[a.place.file] < fileOrder[b.place.file]; });

  std::vector<FileWork> files;
  for (const Group& g : groups) {
    if (files.empty() || files.back().out.Path != g.place.file) {
      FileWork w;
      w.out.Path = g.place.file;
      // The head comes from the first group of the file; later groups only add sections.
      w.out.Text = guideHead(g.place, source);
      files.push_back(std::move(w));
    }
    FileWork& w = files.back();
    std::string& text = w.out.Text;
    if (!g.trig.empty()) {
      const SectionParts s = parts(g.place, g.place.name, false);
      text += s.heading + s.fenceOpen + "start always\n";
      // Repeats the "start always" of the guide's fence, so that each record is checked under the
      // start it will have.
      const std::string context = s.checkHead + "start always\n";
      for (const Trigger* t : g.trig) {
        const std::string lines = triggerLines(*t, context, w.timers);
        text += "\n" + writeTrigger(*t, lines, notes(*t));
        // Left out or commented out records leave no live line for markOff to find, so they must
        // not be counted.
        if (lines.empty() || lines.starts_with('#')) continue;
        const std::string last = lastLine(lines);
        // Read before it is raised, so it is the number of earlier records here with the same last
        // line. If three end alike and the second is disabled, its OffLine gets nth 1. Enabled
        // records count too.
        int& ended = w.ended[last];
        if (!t->Enabled) w.offs.push_back(OffLine{last, ended});
        ++ended;
      }
      text += "```\n";
    }
    for (const Trigger* t : g.mobs) {
      const std::string name = sectionName(*t);
      // A disabled record with a mob has the section to itself, so "#off" goes straight into its
      // heading and no OffLine is needed.
      const SectionParts s = parts(g.place, name, !t->Enabled);
      std::string start = "start engage " + quote(core::TrimSpace(t->Mob)) + "\n";
      // These stop lines are part of the start text, so they reach both the check and the guide.
      if (t->MobState == "alive") start += "stop death boss\nstop idle 30\n";
      const std::string lines = triggerLines(*t, s.checkHead + start, w.timers);
      const std::vector<std::string> n = notes(*t);
      // No section is written, as it would be empty; a sentence in the guide names the record and
      // keeps its notes.
      if (lines.empty()) {
        text += "\nLeft out, " + timeline::HeadingName(name) +
                ": no pattern or ability, or nothing to say, sound, show or start";
        if (!n.empty()) text += "; " + core::Join(n, "; ");
        text += ".\n";
        continue;
      }
      text += s.heading + s.fenceOpen + start + writeTrigger(*t, lines, n) + "```\n";
    }
    // Counts all records of the group, including those left out or commented out.
    w.out.Triggers += static_cast<int>(g.trig.size() + g.mobs.size());
  }
  return files;
}

}  // namespace internal

std::vector<ConvertedFile> ConvertTriggersWith(const std::vector<Trigger>& triggers, std::string_view source) {
  using namespace internal;
  std::vector<FileWork> files = writeFiles(triggers, source);
  std::vector<ConvertedFile> out;
  out.reserve(files.size());
  for (FileWork& w : files) {
    // The order matters: FixAll works on the text first, and the headings are looked up in its
    // result.
    w.out.Text = markOff(timeline::FixAll(w.out.Path, w.out.Text).Text, w.offs);
    out.push_back(std::move(w.out));
  }
  // Files were made in the order of their first records; the result is sorted by path instead.
  std::sort(out.begin(), out.end(), [](const ConvertedFile& a, const ConvertedFile& b) { return a.Path < b.Path; });
  return out;
}

}  // namespace vantorel::triggers
