/*
 * Turns triggers into the items of a guide's text and later tells whether such an item was
 * changed. addToGuide leads the work: it reads the guide, collects keys for what the guide holds,
 * has importItem write each new trigger under the place importPlace chose, then puts the items
 * into matching sections or new ones at the end. The fingerprint that importItem stores is
 * computed again by Edited, and GuideACTXML relies on that answer to choose between the kept XML
 * and a fresh export. Nothing here keeps state between calls; timer names travel in the TimerMap
 * the caller passes.
 */
#include "triggers/import_guide.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <map>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/strings.h"
#include "timeline/guide_edit.h"
#include "timeline/tags.h"
#include "triggers/act_xml.h"
#include "triggers/describe.h"

namespace vantorel::triggers {

namespace internal {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The cast and the remainder keep the index inside the table whatever tm_mon holds; for the usual
// 0 to 11 they change nothing.
std::string_view month(const std::tm& tm) { return kMonths[static_cast<size_t>(tm.tm_mon) % kMonths.size()]; }

// collapse makes every run of white space one blank and trims.
std::string collapse(std::string_view s) { return core::Join(core::Fields(s), " "); }

}  // namespace

std::string dayText(core::Time t) {
  const std::tm tm = t.Local();
  return fmt::format("{} {} {}", month(tm), tm.tm_mday, tm.tm_year + 1900);
}

std::string minuteText(core::Time t) {
  const std::tm tm = t.Local();
  return fmt::format("{} {} {} {:02}:{:02}", month(tm), tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
}

std::string isoDay(core::Time t) {
  const std::tm tm = t.Local();
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The result is stored in guides and compared again by Edited, so changing what is cut, dropped or
// joined here would make untouched items look edited.
std::string fingerprint(std::string_view text) {
  std::vector<std::string_view> kept;
  for (std::string_view line : core::Split(text, "\n")) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    // Tested after the cut, so a line of blanks alone is dropped too: "a \r\n \n  b" is hashed as
    // "a\n  b".
    if (!line.empty()) kept.push_back(line);
  }
  const std::string joined = core::Join(kept, "\n");
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_Digest(joined.data(), joined.size(), digest.data(), &len, EVP_sha256(), nullptr);
  std::string out;
  for (size_t i = 0; i < 8; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::string normXML(std::string_view xml) { return collapse(xml); }

std::string blockKey(std::string_view heading, std::string_view block) {
  // The NUL is made by count, since adding the literal "\0" would append an empty string and let
  // heading and block run together.
  return collapse(heading) + std::string(1, '\0') + collapse(block);
}

// The mob names the section before the zone does, and "General" is the last resort. Category "Keep
// [Heroic]" with mob "Gorak" gives the name "Gorak", the tag "Heroic" and a block that opens with
// zone "Keep".
ImportPlace importPlace(const Trigger& t) {
  const std::string category = CleanZoneName(t.Category);
  std::string zone;
  std::string tag;
  // The category counts as a zone only for a restricted trigger; otherwise zone and tag stay empty
  // whatever the category says.
  if (t.ZoneRestricted && !category.empty() && !core::EqualFold(category, "general")) {
    const timeline::ZoneParts z = timeline::SplitZone(category);
    zone = z.Name;
    if (!z.Version.empty()) {
      if (timeline::KnownTag(z.Version)) {
        tag = z.Version;
      } else {
        // A version that is no known tag stays part of the zone's name, so the whole category is
        // used and no tag is set.
        zone = category;
      }
    }
  }
  const std::string mob(core::TrimSpace(t.Mob));
  ImportPlace p;
  p.name = !mob.empty() ? mob : !zone.empty() ? zone : "General";
  p.tag = tag;
  if (!zone.empty()) p.block = "zone " + quote(zone) + "\n";
  // Without a mob this line goes into checkHead alone. The block then holds just the zone line, or
  // nothing, so it must not be expected in the guide's section.
  std::string start = "start always\n";
  if (!mob.empty()) {
    start = "start engage " + quote(mob) + "\n";
    if (t.MobState == "alive") start += "stop death boss\nstop idle 30\n";
    p.block += start;
  }
  p.checkHead = "timeline " + quote(p.name) + (tag.empty() ? "" : " [" + tag + "]") + "\n";
  if (!zone.empty()) p.checkHead += "zone " + quote(zone) + "\n";
  p.checkHead += start;
  return p;
}

// Gives an empty item when the trigger converts to no lines; callers test text or fp for that.
ImportItem importItem(const Trigger& t, std::string_view from, std::string_view note, TimerMap& timers) {
  const ImportPlace p = importPlace(t);
  const std::string lines = triggerLines(t, p.checkHead, timers);
  if (lines.empty()) return {};
  ImportItem out;
  // Taken before the fence adds its closing line feed, which fingerprint ignores, so reading the
  // fence back gives the same value.
  out.fp = fingerprint(lines);
  timeline::TriggerItem item;
  item.Name = t.Name;
  if (!t.Enabled) item.Flags.emplace_back("off");
  if (!note.empty()) item.Notes.emplace_back(note);
  for (std::string& n : notes(t)) item.Notes.push_back(std::move(n));
  item.VL["fp"] = out.fp;
  if (!from.empty()) item.VL["from"] = std::string(from);
  item.Fences.push_back(timeline::Fence{.Lang = "timeline", .Text = lines + "\n"});
  if (const std::string_view xml = core::TrimSpace(t.XML); !xml.empty()) {
    item.Fences.push_back(timeline::Fence{.Lang = "xml", .Text = std::string(xml) + "\n"});
  }
  out.text = core::Join(item.Lines(), "\n");
  out.heading = "## " + timeline::HeadingName(p.name) + (p.tag.empty() ? "" : " [" + p.tag + "]");
  out.block = p.block;
  return out;
}

core::Result<AddedToGuide> addToGuide(std::string_view text, std::string_view title, std::string_view from,
                                      std::string_view note, const std::set<std::string>& known,
                                      const std::vector<Trigger>& triggers) {
  std::string guideText(text);
  if (core::TrimSpace(guideText).empty()) guideText = "# " + std::string(title) + "\n";
  auto guide = timeline::ParseGuide(guideText);
  if (!guide) return core::Fail(guide.error().String());

  // Holds two kinds of keys: "x:" with normalized XML, and "f:" with a section's key, a NUL and a
  // fingerprint. The prefixes keep them apart.
  std::set<std::string> have;
  for (const std::string& x : known) have.insert("x:" + x);
  std::map<std::string, size_t> sections;  // section key to its first section
  // A section's text starts with its heading line; taking the line from
  // the text read once spares a reading of the guide per section.
  const std::vector<std::string> lines = timeline::internal::splitLines(guideText);
  for (size_t i = 0; i < guide->Sections.size(); ++i) {
    const timeline::Section& s = guide->Sections[i];
    // Line counts from 1. A line past the end gives an empty heading instead of a read outside the
    // list.
    const size_t at = static_cast<size_t>(s.Line - 1);
    const std::string_view heading = at < lines.size() ? std::string_view(lines[at]) : std::string_view();
    const std::string key = blockKey(heading, s.FenceText("timeline"));
    sections.try_emplace(key, i);
    // XML matches anywhere in the guide, but a fingerprint only together with its section's key,
    // so equal lines under another heading or block are not taken for the same trigger.
    const auto remember = [&](const timeline::Part& part) {
      if (const std::string x = normXML(KeptXML(part)); !x.empty()) have.insert("x:" + x);
      if (part.VL) {
        if (auto fp = part.VL->find("fp"); fp != part.VL->end()) have.insert("f:" + key + '\0' + fp->second);
      }
    };
    remember(s);
    for (const timeline::Trigger& item : s.Triggers) remember(item);
  }
  TimerMap timers;
  for (const timeline::Section& s : guide->Sections) {
    for (const auto& tl : s.Timelines) {
      // The guide's own timers are avoided: no new timer line equals "".
      if (tl->Timer) timers.try_emplace(core::ToLowerText(tl->Name), "");
    }
  }

  struct Pending {
    std::string heading;
    std::string block;
    std::vector<std::string> items;
  };
  std::vector<Pending> groups;
  std::map<std::string, size_t> groupOf;
  std::set<std::string> done;
  AddedToGuide out;
  for (const Trigger& t : triggers) {
    // The probe is converted against an empty timer map, so its fingerprint doesn't depend on the
    // timer names the guide or earlier triggers have taken.
    TimerMap fresh;
    const ImportItem probe = importItem(t, from, note, fresh);
    std::vector<std::string> keys;
    if (const std::string x = normXML(t.XML); !x.empty()) keys.push_back("x:" + x);
    if (!probe.fp.empty()) keys.push_back("f:" + blockKey(probe.heading, probe.block) + '\0' + probe.fp);
    const auto in = [&](const std::set<std::string>& set) {
      return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return set.contains(k); });
    };
    // Asked before the repeats, so a trigger the guide holds counts as already there each time it
    // is listed, never as twice.
    if (in(have)) {
      out.notes.push_back(t.Name + " (already in it)");
      ++out.already;
      continue;
    }
    if (in(done)) {
      out.notes.push_back(t.Name + " (twice in the list)");
      ++out.twice;
      continue;
    }
    // Converted again with the shared map only now, so a trigger skipped above never touches it.
    const ImportItem item = importItem(t, from, note, timers);
    // Counted in neither total, and its keys aren't put in done, so a repeat of it gets this same
    // note again.
    if (item.text.empty()) {
      out.notes.push_back(t.Name + " (nothing to say, show or start)");
      continue;
    }
    const std::string key = blockKey(item.heading, item.block);
    // The size is read before the push, so it is the index the new group gets. The vector keeps
    // the order of first use, which the map would lose.
    auto [it, added] = groupOf.try_emplace(key, groups.size());
    if (added) groups.push_back(Pending{item.heading, item.block, {}});
    groups[it->second].items.push_back(item.text);
    done.insert(keys.begin(), keys.end());
    ++out.added;
  }

  std::string tail;
  for (const Pending& g : groups) {
    const std::string items = core::Join(g.items, "\n\n");
    // Section numbers from the first reading stay right throughout: replacing adds items inside a
    // section, and new sections wait in tail until the loop is over.
    if (auto s = sections.find(blockKey(g.heading, g.block)); s != sections.end()) {
      auto current = timeline::SectionText(guideText, static_cast<int64_t>(s->second));
      if (!current) return core::Fail(current.error());
      auto replaced = timeline::ReplaceSection(guideText, static_cast<int64_t>(s->second), *current + "\n\n" + items);
      if (!replaced) return core::Fail("the guide wouldn't load: " + replaced.error().String());
      guideText = std::move(replaced->Text);
      continue;
    }
    tail += "\n" + g.heading + "\n";
    if (!g.block.empty()) tail += "\n```timeline\n" + g.block + "```\n";
    tail += "\n" + items + "\n";
  }
  while (!guideText.empty() && (guideText.back() == '\r' || guideText.back() == '\n')) guideText.pop_back();
  // The text has lost its line ends and tail opens with a line feed, so exactly one blank line
  // parts the old text from a new section.
  guideText += "\n" + tail;
  // The new sections in tail are first parsed here, so a text that wouldn't load is returned as an
  // error and not as a guide.
  if (auto again = timeline::ParseGuide(guideText); !again) {
    return core::Fail("the guide wouldn't load: " + again.error().String());
  }
  out.text = std::move(guideText);
  return out;
}

}  // namespace internal

std::string ImportedNote(std::string_view source, core::Time at) {
  return fmt::format("Imported from {}, {}.", source, internal::dayText(at));
}

std::string SharedNote(std::string_view sender, std::string_view channel, core::Time at) {
  return fmt::format("Shared by {}{}, {}.", sender, channel.empty() ? "" : " in " + std::string(channel) + " chat",
                     internal::dayText(at));
}

bool Edited(const timeline::Part& part) {
  std::string want;
  if (part.VL && part.VL->contains("fp")) {
    // The vl key wins; the older comment is looked at only when there is no "fp".
    want = part.VL->at("fp");
  } else {
    const auto block = std::find_if(part.Hidden.begin(), part.Hidden.end(),
                                    [](const std::string& h) { return h.starts_with("block "); });
    if (block == part.Hidden.end()) return false;
    want = std::string(core::TrimSpace(std::string_view(*block).substr(6)));
  }
  return internal::fingerprint(part.FenceText("timeline")) != want;
}

std::string KeptXML(const timeline::Part& part) { return std::string(core::TrimSpace(part.FenceText("xml"))); }

std::string GuideACTXML(const timeline::Trigger& item) {
  // Kept XML of an edited item no longer matches its lines, so it is passed over and the XML is
  // rebuilt from them. An unedited item without XML takes that way too.
  if (std::string kept = KeptXML(item); !kept.empty() && !Edited(item)) return kept;
  if (auto t = FromGuide(item)) return ExportACTXML(*t);
  return "";
}

// The engine's import guide operations.

}  // namespace vantorel::triggers
