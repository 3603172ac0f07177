/*
 * Rewrites the timeline lines of a guide's triggers that carry kept ACT XML, when reading that XML
 * again now gives different lines. RefreshGuide parses the guide once, asks refreshedLines for
 * each trigger's new lines and edits a growing copy of the text, so each later change builds on
 * the earlier ones. Triggers that fail a check in refreshedLines stay as they are, and Names lists
 * the ones changed.
 */
#include "triggers/refresh.h"

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/guide_edit.h"
#include "triggers/act_xml.h"
#include "triggers/convert.h"
#include "triggers/describe.h"
#include "triggers/import_guide.h"

namespace vantorel::triggers {

namespace {

// count is how many times sub occurs in s, not overlapping.
size_t count(std::string_view s, std::string_view sub) {
  size_t n = 0;
  for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + sub.size())) ++n;
  return n;
}

}  // namespace

namespace internal {

std::optional<std::string> refreshedLines(const timeline::Trigger& item) {
  const std::string kept = KeptXML(item);
  if (kept.empty() || !item.VL || Edited(item)) return std::nullopt;
  const auto fp = item.VL->find("fp");
  if (fp == item.VL->end() || fp->second.empty()) return std::nullopt;
  int fences = 0;
  for (const timeline::Fence& f : item.Fences) fences += f.Lang == "timeline" ? 1 : 0;
  // RefreshGuide swaps the text of one fence, so an item with none or several is passed over.
  if (fences != 1) return std::nullopt;
  auto read = ParseACT(kept);
  if (!read || read->Triggers.size() != 1) return std::nullopt;
  Trigger t = read->Triggers.front();
  TimerMap timers;
  if (t.TimerDuration > 0) {
    // The timer keeps the name it has in the guide.
    std::vector<std::string> started;
    for (const auto& a : item.Alerts) {
      if (!a->Timer.empty()) started.push_back(a->Timer);
    }
    std::string name;
    if (item.Timers.size() == 1) {
      name = item.Timers.front()->Name;
      t.TimerName = name;
    } else if (item.Timers.empty() && started.size() == 1) {
      name = started.front();
      t.TimerName = name;
      // The item holds no timer of its own here, so triggerLines is handed one under the
      // lower-cased name.
      timers[core::ToLowerText(name)] = timerLine(t, name);
    } else {
      return std::nullopt;
    }
    if (timerFor(t, {}).first != name) return std::nullopt;
    if (t.StartOn == "ability" && !core::EqualFold(t.Ability, name)) return std::nullopt;
  }
  const std::string lines = triggerLines(t, importPlace(t).checkHead, timers);
  if (lines.empty() || lines.starts_with('#')) return std::nullopt;
  // A fingerprint equal to the stored one means the XML still gives the same lines, so nothing
  // needs replacing.
  if (fingerprint(lines) == fp->second) return std::nullopt;
  return lines;
}

}  // namespace internal

core::Result<GuideRefresh> RefreshGuide(std::string_view text) {
  auto guide = timeline::ParseGuide(text);
  if (!guide) return core::Fail(guide.error().String());
  GuideRefresh out{std::string(text), {}};
  for (size_t s = 0; s < guide->Sections.size(); ++s) {
    const timeline::Section& sec = guide->Sections[s];
    for (size_t i = 0; i < sec.Triggers.size(); ++i) {
      const timeline::Trigger& item = sec.Triggers[i];
      const std::optional<std::string> lines = internal::refreshedLines(item);
      if (!lines) continue;
      // The positions come from the first parse but index the changed text, so a replacement must
      // keep the number and order of sections and triggers.
      auto itemText = timeline::TriggerText(out.Text, static_cast<int64_t>(s), static_cast<int64_t>(i));
      if (!itemText) return core::Fail(itemText.error());
      const std::string old = item.FenceText("timeline");
      const std::string fp = "fp=" + item.VL->at("fp");
      std::string_view body = *lines;
      while (body.ends_with('\n')) body.remove_suffix(1);
      size_t ends = 0;  // the run of line feeds that ends the old lines
      while (ends < old.size() && old[old.size() - 1 - ends] == '\n') ++ends;
      // The new body takes over the old count of closing line feeds: old "a\n\n" and new "b\n"
      // give "b\n\n".
      const std::string fresh = std::string(body) + std::string(ends, '\n');
      // The replacements below act on the first match, so both texts must occur exactly once or
      // the wrong place could change.
      if (count(*itemText, old) != 1 || count(*itemText, fp) != 1) continue;
      std::string changed = *itemText;
      changed.replace(changed.find(old), old.size(), fresh);
      changed.replace(changed.find(fp), fp.size(), "fp=" + internal::fingerprint(*lines));
      auto replaced = timeline::ReplaceTrigger(out.Text, static_cast<int64_t>(s), static_cast<int64_t>(i), changed);
      if (!replaced) continue;
      out.Text = std::move(replaced->Text);
      out.Names.push_back(item.Name);
    }
  }
  return out;
}

}  // namespace vantorel::triggers
