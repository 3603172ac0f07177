// Merging a received guide into the player's guides: the plan that tells
// beforehand what accepting it does, and carrying the plan out.
#include "triggers/guide_merge.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/boss.h"
#include "timeline/guide.h"
#include "timeline/guide_edit.h"
#include "timeline/guide_keys.h"
#include "timeline/same_triggers.h"
#include "timeline/tags.h"
#include "triggers/guide_names.h"
#include "triggers/guide_store.h"
#include "triggers/guide_plan.h"
#include "triggers/import_guide.h"

namespace vantorel::triggers {

namespace fs = std::filesystem;

namespace internal {

namespace {

std::string lineAt(const std::vector<std::string>& lines, int64_t line) {
  const size_t at = static_cast<size_t>(line - 1);
  return line >= 1 && at < lines.size() ? lines[at] : std::string();
}

core::Error fail(const timeline::EditError& e) { return core::Error(e.String()); }

}  // namespace

std::string guideTitle(const timeline::Guide& guide) {
  if (!guide.Title.empty()) return guide.Title;
  if (!guide.Zone.empty()) return guide.Zone;
  return "Shared guide";
}

// Stamps each part with a fingerprint of its own fence text, under "fp". A later merge needs it:
// yours() takes a part without the stamp for the player's own work. A null item means the section
// itself, otherwise the stamp is for that trigger.
core::Result<std::string> stampShared(std::string_view text) {
  return setPartsVL(text, false, [](const timeline::Section* section, const timeline::Trigger* item) {
    const timeline::Part& part = item != nullptr ? static_cast<const timeline::Part&>(*item) : *section;
    return timeline::VLValues{{"fp", fingerprint(part.FenceText("timeline"))}};
  });
}

// Compares cleaned forms, not raw text. A section that can't be cleaned equals nothing, so the
// merge then treats the two as different.
bool sameSection(std::string_view a, std::string_view b) {
  auto ca = cleanGuide(a, false, true);
  auto cb = cleanGuide(b, false, true);
  return ca && cb && guideFingerprint(*ca) == guideFingerprint(*cb);
}

// One part without a stamp, or edited since it was stamped, makes the whole section the player's.
// With four triggers as received and a fifth added by hand, the merge must not overwrite any of
// them.
bool yours(const timeline::Section& section) {
  const auto mine = [](const timeline::Part& p) { return !p.VL || !p.VL->contains("fp") || Edited(p); };
  return mine(section) || std::any_of(section.Triggers.begin(), section.Triggers.end(), mine);
}

// Finds sections by heading key. The numbers in the result hold for this text only: after an edit
// that adds a section they can point at the wrong one, so mergeGuide builds the index anew.
core::Result<SectionIndex> sectionIndex(std::string_view text) {
  auto guide = timeline::ParseGuide(text);
  if (!guide) return core::Fail(guide.error().String());
  SectionIndex out;
  const std::vector<std::string> lines = timeline::internal::splitLines(text);
  for (size_t i = 0; i < guide->Sections.size(); ++i) {
    const timeline::Section& s = guide->Sections[i];
    const std::string key = headingKey(lineAt(lines, s.Line));
    // A section marked "theirs" is a copy an earlier merge put beside the player's own. Kept
    // apart, it can't be mistaken for the player's section of the same heading.
    auto& index = s.VL && s.VL->contains("theirs") ? out.theirs : out.own;
    // Of several sections with one key the first wins: keys A, B, A give A 0 and B 1.
    index.try_emplace(key, static_cast<int64_t>(i));
  }
  // Moved only after the loop, which still refers to the guide's sections.
  out.guide = std::move(*guide);
  return out;
}

// Gives their section the player's on/off choices, so that an update doesn't turn on what the
// player turned off. Triggers are matched by name, ignoring case.
core::Result<std::string> keepOnOff(std::string_view theirs, const timeline::Section& mine) {
  const auto unread = [](std::string_view why) {
    return core::Fail(fmt::format("their section doesn't read on its own: {}", why));
  };
  auto set = timeline::SetOff(theirs, 1, mine.Flag("off"));
  if (!set) return unread(set.error().message());
  std::string text = std::move(*set);
  auto guide = timeline::ParseGuide(text);
  if (!guide) return unread(guide.error().String());
  // The edits below address section 0, so the text must hold exactly one.
  if (guide->Sections.size() != 1) return unread(fmt::format("it holds {} sections", guide->Sections.size()));
  const std::vector<timeline::Trigger>& items = guide->Sections[0].Triggers;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto same = std::find_if(mine.Triggers.begin(), mine.Triggers.end(), [&](const timeline::Trigger& t) {
      return core::EqualFold(t.Name, items[i].Name);
    });
    // A trigger the player doesn't have keeps the sender's setting.
    if (same == mine.Triggers.end() || same->Off() == items[i].Off()) continue;
    // The guide was parsed once, before these edits; index i stays right because turning a trigger
    // on or off moves none.
    auto edited = timeline::SetTriggerOff(text, 0, static_cast<int64_t>(i), same->Off());
    if (!edited) return core::Fail(fail(edited.error()));
    text = std::move(edited->Text);
  }
  return text;
}

// Takes their sections one by one into a copy of the player's text and notes in plan what became
// of each. A section with a new heading is added, an untouched one replaced, and one the player
// worked on stays with theirs beside it. On an error the plan may be partly filled, so the caller
// must drop it.
core::Result<std::string> mergeGuide(std::string_view mine, std::string_view theirs, std::string_view sender,
                                     GuidePlan& plan) {
  auto their = timeline::ParseGuide(theirs);
  if (!their) return core::Fail(their.error().String());
  const std::vector<std::string> theirLines = timeline::internal::splitLines(theirs);
  std::set<std::string> seen;
  std::string merged(mine);
  int64_t point = -1;  // where a section new to the player goes; -1 is the end
  for (size_t i = 0; i < their->Sections.size(); ++i) {
    auto text = timeline::SectionText(theirs, static_cast<int64_t>(i));
    if (!text) return core::Fail(text.error());
    const std::string heading = lineAt(theirLines, their->Sections[i].Line);
    const std::string key = headingKey(heading);
    const std::string label = headingLabel(heading);
    seen.insert(key);
    // Read again for each section, since the turn before may have shifted the numbers.
    auto index = sectionIndex(merged);
    if (!index) return core::Fail(index.error());
    // Stays empty when this section changes nothing.
    std::string next;
    if (auto own = index->own.find(key); own != index->own.end()) {
      const timeline::Section& section = index->guide.Sections[static_cast<size_t>(own->second)];
      auto current = timeline::SectionText(merged, own->second);
      if (!current) return core::Fail(current.error());
      if (sameSection(*current, *text)) {
        ++plan.Unchanged;
      } else if (yours(section)) {
        // The player's own work stays; theirs goes beside it, off, for
        // the player to compare.
        auto marked = timeline::SetVL(*text, 1, timeline::VLValues{{"theirs", std::string(sender)}});
        if (!marked) return core::Fail(marked.error());
        auto off = timeline::SetOff(*marked, 1, true);
        if (!off) return core::Fail(off.error());
        // A copy from an earlier merge is replaced, so repeated merges don't pile up copies under
        // one heading.
        if (auto copy = index->theirs.find(key); copy != index->theirs.end()) {
          auto was = timeline::SectionText(merged, copy->second);
          if (!was) return core::Fail(was.error());
          if (sameSection(*was, *off)) {
            ++plan.Unchanged;
          } else {
            auto replaced = timeline::ReplaceSection(merged, copy->second, *off);
            if (!replaced) return core::Fail(fail(replaced.error()));
            next = std::move(replaced->Text);
            plan.Kept.push_back(label);
          }
        } else {
          auto added = timeline::AddSection(merged, own->second, *off);
          if (!added) return core::Fail(added.error());
          next = std::move(added->Text);
          plan.Kept.push_back(label);
        }
      } else {
        // Nothing here was edited, so their text can take the section's place; just the on/off
        // choices carry over.
        auto kept = keepOnOff(*text, section);
        if (!kept) return core::Fail(kept.error());
        auto replaced = timeline::ReplaceSection(merged, own->second, *kept);
        if (!replaced) return core::Fail(fail(replaced.error()));
        next = std::move(replaced->Text);
        plan.Replaced.push_back(label);
      }
    } else {
      // Goes after the section handled last, which keeps the sender's order: with A, C here and A,
      // B, C received, A sets point to 0 and B lands between A and C.
      auto added = timeline::AddSection(merged, point, *text);
      if (!added) return core::Fail(added.error());
      next = std::move(added->Text);
      plan.Added.push_back(label);
    }
    if (!next.empty()) merged = std::move(next);
    auto again = sectionIndex(merged);
    if (!again) return core::Fail(again.error());
    if (auto own = again->own.find(key); own != again->own.end()) point = own->second;
    // Moves past the copy too, so that a new section doesn't come between the player's section and
    // theirs.
    if (auto copy = again->theirs.find(key); copy != again->theirs.end() && copy->second > point) {
      point = copy->second;
    }
  }
  auto last = sectionIndex(merged);
  if (!last) return core::Fail(last.error());
  const std::vector<std::string> lines = timeline::internal::splitLines(merged);
  // Sections the sender doesn't have are reported, not removed. Marked copies aren't in own and so
  // aren't listed.
  for (const auto& [key, at] : last->own) {
    if (seen.contains(key)) continue;
    plan.Missing.push_back(headingLabel(lineAt(lines, last->guide.Sections[static_cast<size_t>(at)].Line)));
  }
  std::sort(plan.Missing.begin(), plan.Missing.end());
  return merged;
}

}  // namespace internal

std::vector<std::string> GuideMerger::twice(std::string_view file, std::string_view text,
                                       const std::vector<std::string>& leaveOut) {
  // The list is only a hint for the player, so text that doesn't read gives an empty one and no
  // error.
  auto read = timeline::ReadFile(file, text);
  if (!read) return {};
  const std::vector<timeline::TriggerRef> mine = timeline::TriggerRefs(file, read->Guide.get(), read->Timelines);
  std::vector<timeline::TriggerRef> others;
  for (const TimelineFile& f : guides_.TimelineFiles()) {
    if (!f.Err.empty() || f.Name == file) continue;
    if (std::find(leaveOut.begin(), leaveOut.end(), f.Name) != leaveOut.end()) continue;
    std::vector<timeline::TriggerRef> some = timeline::TriggerRefs(f.Name, f.Guide.get(), f.Blocks);
    others.insert(others.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  std::vector<std::string> out;
  for (const auto& [name, other] : timeline::SameElsewhere(mine, others)) {
    out.push_back(fmt::format("{} (also in {})", name, other));
  }
  return out;
}

// Tries the plain name, then one with the sender, then numbers from 2: zones/Boss.md, zones/Boss
// (Ann).md, zones/Boss (Ann) 2.md. Without a zone the guide goes to the top folder.
std::string GuideMerger::newGuideFile(const timeline::Guide& guide, std::string_view sender) {
  // The title and the sender are another player's text: the name made of
  // them is cut to a length every file system takes, and a device name
  // ("CON") gets a word added, so that the file can always be made.
  std::string base = fileBase(timeline::FileName(internal::guideTitle(guide)));
  if (base.empty()) base = "Shared guide";
  const std::string folder = core::TrimSpace(guide.Zone).empty() ? "" : "zones/";
  const std::string dir = guides_.TimelinesDir();
  const std::vector<TimelineFile> files = guides_.TimelineFiles();
  const auto taken = [&](const std::string& name) {
    for (const TimelineFile& f : files) {
      // Ignores case, because on some file systems Boss.md and boss.md are one file.
      if (core::EqualFold(f.Name, name)) return true;
    }
    std::error_code ec;
    // Also catches a file on disk that isn't among the loaded guides.
    return !dir.empty() && fs::exists(fs::path(dir) / name, ec);
  };
  if (std::string name = folder + base + ".md"; !taken(name)) return name;
  if (const std::string who = fileBase(timeline::FileName(sender)); !who.empty()) {
    base += " (" + who + ")";
    if (std::string name = folder + base + ".md"; !taken(name)) return name;
  }
  for (int n = 2;; ++n) {
    if (std::string name = fmt::format("{}{} {}.md", folder, base, n); !taken(name)) return name;
  }
}

// Looks for the same guide first, then for one with the same id, and falls back to a new file. The
// order matters: an identical guide ends the search before any merge is tried.
core::Result<GuidePlan> GuideMerger::Plan(std::string_view sender, std::string_view text) {
  auto clean = internal::cleanGuide(text, true, false);
  if (!clean) return core::Fail(clean.error());
  auto guide = timeline::ParseGuide(*clean);
  if (!guide) return core::Fail(guide.error().String());
  // Another player's text: what planning it costs stays bounded.
  if (auto size = internal::shareSize(text, *guide); !size) return core::Fail("it's " + size.error().message());
  GuidePlan plan;
  plan.Title = internal::guideTitle(*guide);
  const std::string print = internal::guideFingerprint(*clean);

  struct Mine {
    std::string name;
    std::string text;
    std::shared_ptr<const timeline::Guide> guide;
  };
  std::vector<Mine> mine;
  for (const TimelineFile& f : guides_.TimelineFiles()) {
    if (!f.Guide || !f.Err.empty()) continue;
    auto have = guides_.TimelineFileText(f.Name);
    if (!have) continue;
    if (auto c = internal::cleanGuide(*have, true, false); c && internal::guideFingerprint(*c) == print) {
      plan.Kind = "same";
      plan.File = f.Name;
      return plan;
    }
    // Keeps the text already read, so the merge below works on what was compared here. The move
    // must come after the fingerprint, which reads the text.
    mine.push_back({f.Name, std::move(*have), f.Guide});
  }

  // Stamped before either way of taking it in, so that the next update can tell the player's edits
  // from received text.
  auto stamped = internal::stampShared(*clean);
  if (!stamped) return core::Fail(stamped.error());
  // A guide without an id can't be an update; an empty id must not match other guides that lack
  // one.
  const std::string id = guide->VL && guide->VL->contains("id") ? guide->VL->at("id") : "";
  if (!id.empty()) {
    for (const Mine& m : mine) {
      if (!m.guide->VL || !m.guide->VL->contains("id") || m.guide->VL->at("id") != id) continue;
      auto merged = internal::mergeGuide(m.text, *stamped, sender, plan);
      if (!merged) return core::Fail(core::Wrap(fmt::format("it doesn't merge into {}: ", m.name), merged.error()));
      plan.File = m.name;
      plan.FileFrom = m.guide->VL && m.guide->VL->contains("from") ? m.guide->VL->at("from") : "";
      // The merge can change nothing though the fingerprints differ, for example when the player's
      // guide merely has a section more.
      if (*merged == m.text) {
        plan.Kind = "same";
        return plan;
      }
      plan.Kind = "update";
      plan.Text = std::move(*merged);
      plan.Twice = twice(plan.File, plan.Text, {plan.File});
      return plan;
    }
  }

  // Marks the guide as a whole, not a section. A later update reads this back into FileFrom.
  auto from = timeline::SetVL(*stamped, 0, timeline::VLValues{{"from", std::string(sender)}});
  if (!from) return core::Fail(from.error());
  plan.Kind = "new";
  plan.Text = std::move(*from);
  plan.File = newGuideFile(*guide, sender);
  // Two guides for one zone would both run, so the ones still on are listed to be turned off.
  // Without a zone nothing is turned off.
  if (const std::string_view zone = core::TrimSpace(guide->Zone); !zone.empty()) {
    for (const Mine& m : mine) {
      if (!m.guide->Off() && core::EqualFold(core::TrimSpace(m.guide->Zone), zone)) plan.TurnsOff.push_back(m.name);
    }
  }
  // Guides about to be turned off are left out, as their triggers won't sound beside the new ones.
  plan.Twice = twice(plan.File, plan.Text, plan.TurnsOff);
  return plan;
}

// Writes what the plan holds without merging again; "same" needs no work and succeeds.
core::Status GuideMerger::Apply(const GuidePlan& plan) {
  if (plan.Kind == "update") return guides_.SaveTimelineFile(plan.File, plan.Text);
  if (plan.Kind != "new") return {};
  // The new guide comes first: if it can't be made, the old ones stay on and the player isn't left
  // without a guide.
  if (auto made = guides_.NewTimelineFile(plan.File, plan.Text); !made) return made;
  for (const std::string& name : plan.TurnsOff) {
    const auto failed = [&](const core::Error& e) {
      return core::Fail(core::Wrap(fmt::format("added {}, but couldn't turn off {}: ", plan.File, name), e));
    };
    // The plan holds just the names of these guides, so their text is read now and changes made
    // since planning survive. A failure stops here: guides turned off before it stay off, and the
    // new one stays too.
    auto text = guides_.TimelineFileText(name);
    if (!text) return failed(text.error());
    auto off = timeline::SetOff(*text, 0, true);
    if (!off) return failed(off.error());
    if (auto saved = guides_.SaveTimelineFile(name, *off); !saved) return failed(saved.error());
  }
  return {};
}

}  // namespace vantorel::triggers
