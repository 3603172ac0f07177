// Triggers that other players paste into chat as ACT XML: each is added
// to "shared.md" at once (a trusted sender outside a fight), held until the
// fight ends (a trusted sender during one: adding reloads every guide and
// stops the running timelines), or queued in the inbox for the player.
// The engine's lock is never held while "shared.md" is read or written.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/guide.h"
#include "timeline/guide_edit.h"
#include "triggers/act_xml.h"
#include "triggers/convert.h"
#include "triggers/guide_share.h"
#include "triggers/import_guide.h"

namespace vantorel::triggers {

namespace internal {

std::optional<SharedItem> sharedEarlier(std::string_view text, std::string_view sender, const Trigger& trigger) {
  auto guide = timeline::ParseGuide(text);
  if (!guide) return std::nullopt;
  const std::string key = trigger.Key();
  for (size_t si = 0; si < guide->Sections.size(); ++si) {
    const std::vector<timeline::Trigger>& items = guide->Sections[si].Triggers;
    for (size_t ii = 0; ii < items.size(); ++ii) {
      const timeline::Trigger& item = items[ii];
      if (!item.VL || !item.VL->contains("from") || !core::EqualFold(item.VL->at("from"), sender)) continue;
      if (Edited(item)) continue;
      auto read = ParseACT(KeptXML(item));
      if (!read || read->Triggers.empty() || read->Triggers[0].Key() != key) continue;
      SharedItem found{.section = static_cast<int64_t>(si), .item = static_cast<int64_t>(ii),
                       .trigger = std::move(read->Triggers[0])};
      found.trigger.Enabled = !item.Off();
      return found;
    }
  }
  return std::nullopt;
}

core::Result<std::string> replaceShared(std::string_view text, std::string_view sender, std::string_view note,
                                        const Trigger& trigger) {
  auto found = sharedEarlier(text, sender, trigger);
  if (!found) return core::Fail("the earlier version isn't there any more");
  auto guide = timeline::ParseGuide(text);
  if (!guide) return core::Fail(guide.error().String());
  const timeline::Trigger& earlier =
      guide->Sections[static_cast<size_t>(found->section)].Triggers[static_cast<size_t>(found->item)];
  std::set<std::string> own;
  for (const auto& timer : earlier.Timers) own.insert(core::ToLowerText(timer->Name));
  // The guide's other timers keep their names: no new timer line equals
  // "", so a name of theirs gets a number.
  TimerMap taken;
  for (const timeline::Section& s : guide->Sections) {
    for (const auto& block : s.Timelines) {
      if (!block->Timer) continue;
      if (std::string name = core::ToLowerText(block->Name); !own.contains(name)) taken.try_emplace(name, "");
    }
  }
  Trigger copy = trigger.Clone();
  copy.Enabled = found->trigger.Enabled;
  const ImportItem item = importItem(copy, sender, note, taken);
  if (item.text.empty()) return core::Fail("the new version has nothing to say, show or start");
  auto replaced = timeline::ReplaceTrigger(text, found->section, found->item, item.text);
  if (!replaced) return core::Fail(replaced.error().String());
  return std::move(replaced->Text);
}

}  // namespace internal

}  // namespace vantorel::triggers
