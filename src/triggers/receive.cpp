// Triggers that other players paste into chat as ACT XML: each is added
// to "shared.md" at once (a trusted sender outside a fight), held until the
// fight ends (a trusted sender during one: adding reloads every guide and
// stops the running timelines), or queued in the inbox for the player.
// The engine's lock is never held while "shared.md" is read or written.
#include <algorithm>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/guide.h"
#include "timeline/guide_edit.h"
#include "triggers/act_xml.h"
#include "triggers/convert.h"
#include "triggers/engine.h"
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

core::Result<Engine::SharedNow> Engine::sharedNow(const Trigger& trigger, std::string_view sender) {
  auto text = readImportGuide(kSharedGuide);
  if (!text) return core::Fail(text.error());
  auto added = internal::addToGuide(*text, "Shared triggers", sender, "", guideXML(), {trigger});
  if (!added) return core::Fail(core::Wrap(fmt::format("{}: ", kSharedGuide), added.error()));
  if (added->already > 0) return SharedNow{.outcome = "duplicate", .earlier = std::nullopt};
  if (auto earlier = internal::sharedEarlier(*text, sender, trigger)) {
    return SharedNow{.outcome = "updated", .earlier = std::move(earlier->trigger)};
  }
  return SharedNow{.outcome = "added", .earlier = std::nullopt};
}

std::pair<ShareOutcome, core::Status> Engine::addShared(const Trigger& trigger, std::string_view sender,
                                                        std::string_view channel, core::Time at) {
  // No other guide write may come between reading "shared.md" and
  // writing it back.
  std::lock_guard write(tl_.write);
  auto now = sharedNow(trigger, sender);
  if (!now) return {"", core::Fail(now.error())};
  if (now->outcome == "duplicate") return {"duplicate", {}};
  const std::string note = SharedNote(sender, channel, at);
  if (now->outcome == "updated") {
    auto text = readImportGuide(kSharedGuide);
    if (!text) return {"", core::Fail(text.error())};
    auto replaced = internal::replaceShared(*text, sender, note, trigger);
    if (!replaced) return {"", core::Fail(core::Wrap(fmt::format("{}: ", kSharedGuide), replaced.error()))};
    return {"updated", writeImportGuide(kSharedGuide, *replaced)};
  }
  auto added = addToImportGuide(kSharedGuide, sender, note, {trigger});
  if (!added) return {"", core::Fail(added.error())};
  if (added->added == 0) return {"duplicate", {}};
  return {"added", writeImportGuide(kSharedGuide, added->text)};
}

std::optional<Trigger> Engine::SharedEarlier(const Trigger& trigger, std::string_view sender) {
  auto text = readImportGuide(kSharedGuide);
  if (!text) return std::nullopt;
  auto found = internal::sharedEarlier(*text, sender, trigger);
  if (!found) return std::nullopt;
  return std::move(found->trigger);
}

std::vector<ShareEvent> Engine::HandleShare(const ChatShare& share) {
  ShareSettings settings;
  ShareListener listener;
  {
    std::shared_lock lock(mu_);
    settings = share_;
    listener = onShare_;
  }
  if (settings.IsBlocked(share.From) || !settings.ChannelAllowed(share.Channel)) return {};
  const bool trusted = settings.IsTrusted(share.From);
  std::vector<ShareEvent> events;
  bool queued = false;
  for (size_t i = 0; i < share.Triggers.size(); ++i) {
    const Trigger& t = share.Triggers[i];
    ShareEvent event{.Outcome = "", .From = share.From, .Channel = share.Channel, .Name = t.Name,
                     .Zone = t.Category, .OfferID = "", .Guide = false};
    std::optional<core::Error> failed;
    bool hold = false;
    auto now = sharedNow(t, share.From);
    if (!now) {
      failed = now.error();
    } else if (now->outcome == "duplicate") {
      event.Outcome = "duplicate";
    } else if (trusted) {
      if (fighting()) {
        hold = true;
      } else if (auto [outcome, added] = addShared(t, share.From, share.Channel, share.At); added) {
        event.Outcome = outcome;
      } else {
        failed = added.error();
      }
    }
    if (event.Outcome.empty()) {
      std::unique_lock lock(mu_);
      event.OfferID = queueLocked(t, share);
      event.Outcome = hold ? "held" : "queued";
      for (Offer& o : inbox_) {
        if (o.ID != event.OfferID) continue;
        if (hold) o.Held = true;
        if (failed) {
          o.Note = "Couldn't add it to shared.md: " + failed->message();
        } else if (auto note = share.Notes.find(static_cast<int>(i)); note != share.Notes.end()) {
          o.Note = note->second;
        }
      }
      queued = true;
    }
    events.push_back(std::move(event));
  }
  if (queued) {
    std::unique_lock lock(mu_);
    (void)saveInboxLocked();  // what is queued stays in memory either way
  }
  if (listener) {
    for (const ShareEvent& e : events) listener(e);
  }
  return events;
}

std::pair<ShareOutcome, core::Status> Engine::AcceptOffer(std::string_view id) {
  std::optional<Trigger> trigger;
  std::string from;
  std::string channel;
  core::Time at;
  {
    std::shared_lock lock(mu_);
    auto it = std::find_if(inbox_.begin(), inbox_.end(), [&](const Offer& o) { return o.ID == id; });
    if (it == inbox_.end()) return {"", core::Fail("offer not found")};
    if (it->Trigger) {
      trigger = it->Trigger->Clone();
      // The record keeps no XML in the inbox file; the offer does.
      if (trigger->XML.empty()) trigger->XML = it->XML;
      from = it->From;
      channel = it->Channel;
      at = it->ReceivedAt;
    }
  }
  if (!trigger) return acceptGuideOffer(id);
  auto [outcome, added] = addShared(*trigger, from, channel, at);
  if (!added) return {"", added};
  core::Status saved;
  {
    std::unique_lock lock(mu_);
    std::erase_if(inbox_, [&](const Offer& o) { return o.ID == id; });
    saved = saveInboxLocked();
  }
  return {outcome, saved};
}

void Engine::FightEnded() {
  std::vector<ShareEvent> held;
  {
    std::shared_lock lock(mu_);
    for (const Offer& o : inbox_) {
      if (!o.Held) continue;
      held.push_back(ShareEvent{.Outcome = "", .From = o.From, .Channel = o.Channel, .Name = o.Name(),
                                .Zone = o.Zone(), .OfferID = o.ID, .Guide = o.Guide.has_value()});
    }
  }
  for (ShareEvent& event : held) {
    if (event.Guide) {
      // Planning a guide again is the share worker's, not the thread that
      // ends fights.
      handOver([this, event = std::move(event)] { acceptHeld(event); });
    } else {
      acceptHeld(std::move(event));
    }
  }
}

void Engine::acceptHeld(ShareEvent event) {
  auto [outcome, accepted] = AcceptOffer(event.OfferID);
  if (!accepted) {
    std::unique_lock lock(mu_);
    for (Offer& o : inbox_) {
      if (o.ID != event.OfferID) continue;
      o.Held = false;
      o.Note = (event.Guide ? "Couldn't add it: " : "Couldn't add it to shared.md: ") + accepted.error().message();
    }
    (void)saveInboxLocked();
    return;
  }
  ShareListener listener;
  {
    std::shared_lock lock(mu_);
    listener = onShare_;
  }
  event.Outcome = outcome;
  event.OfferID.clear();
  if (listener) listener(event);
}

}  // namespace vantorel::triggers
