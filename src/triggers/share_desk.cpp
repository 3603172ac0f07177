// Sharing of triggers and guides through chat: reading shares from the
// log, deciding on them on the share worker, and the player's answers to
// the offers in the inbox.
#include "triggers/share_desk.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/guide.h"
#include "timeline/guide_edit.h"
#include "timeline/guide_keys.h"
#include "triggers/guide_merge.h"
#include "triggers/guide_store.h"
#include "triggers/import_guide.h"
#include "triggers/import_guides.h"
#include "triggers/inbox.h"
#include "triggers/part_sets.h"
#include "triggers/share_code.h"

namespace vantorel::triggers {

namespace {

// Guides planned without the player asking, per sender, in a minute of
// the wall clock; more wait in the inbox unplanned.
constexpr size_t kPlansPerMinute = 5;
constexpr core::Duration kPlanWindow = std::chrono::minutes(1);

// The note of an offer that could not be added.
std::string couldNotAdd(bool guide, std::string_view why) {
  return (guide ? "Couldn't add it: " : "Couldn't add it to shared.md: ") + std::string(why);
}

}  // namespace

ShareDesk::ShareDesk(GuideStore& guides, ImportGuides& imports, triggers::Inbox& inbox, PartSets& parts,
                     GuideMerger& merger, const core::Clock& wall, Runner run)
    : guides_(guides),
      imports_(imports),
      inbox_(inbox),
      parts_(parts),
      merger_(merger),
      wall_(wall),
      run_(std::move(run)) {}

ShareDesk::~ShareDesk() = default;

void ShareDesk::SetOnShare(ShareListener fn) {
  std::lock_guard lock(mu_);
  onShare_ = std::move(fn);
}

void ShareDesk::SetShareSettings(const ShareSettings& settings) {
  std::lock_guard lock(mu_);
  settings_ = settings;
}

ShareSettings ShareDesk::GetShareSettings() {
  std::lock_guard lock(mu_);
  return settings_;
}

void ShareDesk::SetCombatCheck(CombatCheck fn) {
  std::lock_guard lock(mu_);
  inCombat_ = std::move(fn);
}

bool ShareDesk::fighting() {
  CombatCheck check;
  {
    std::lock_guard lock(mu_);
    check = inCombat_;
  }
  return check ? check() : false;
}

std::optional<ShareDesk::Admitted> ShareDesk::admits(std::string_view sender, std::string_view channel) {
  Admitted out;
  {
    std::lock_guard lock(mu_);
    out.settings = settings_;
    out.listener = onShare_;
  }
  if (out.settings.IsBlocked(sender) || !out.settings.ChannelAllowed(channel)) return std::nullopt;
  return out;
}

// The log reader's side.

core::Time ShareDesk::lineTime(const regex::Header& line) const {
  if (auto at = line.At()) return *at;
  // A line without a time of its own counts at the last time the log
  // gave, not at the wall clock: replaying an old log would otherwise
  // give up every open set on the first such line.
  return lastSeconds_ == 0 ? wall_.Now() : core::Time::FromUnix(lastSeconds_);
}

void ShareDesk::ReadLine(const regex::Header& line) {
  if (line.Seconds) lastSeconds_ = *line.Seconds;
  // Shares and guide parts come only in other players' chat, whose
  // message opens with the sender's link (chatLine): other lines skip
  // both searches.
  if (line.Message.starts_with("\\aPC ")) {
    if (IsShareLine(line.Line)) {
      if (auto share = ParseChatShare(line, wall_)) {
        // Adding a trusted share writes "shared.md" and loads every guide
        // again: the worker does it, while this thread reads on.
        const bool fightAtLine = fighting();
        handOver([this, fightAtLine, share = std::move(*share)] { (void)decideShare(share, fightAtLine); });
      }
    }
    if (line.Message.find("~VL1~") != std::string_view::npos) readGuideLine(line);
  }
  if (parts_.Open() > 0) handOverShares(parts_.Expire(lineTime(line)));
}

void ShareDesk::handOver(Task task) {
  if (run_) return run_(std::move(task));
  std::call_once(workerOnce_, [this] {
    worker_ = std::jthread([this](std::stop_token stop) {
      while (auto next = tasks_.Pop(stop)) (*next)();
    });
  });
  (void)tasks_.TryPush(std::move(task));  // a full queue drops: only a flood fills it
}

void ShareDesk::handOverShares(std::vector<GuideShare> shares) {
  if (shares.empty()) return;
  // Whether the share came in a fight is read here, at its line: by the
  // time the worker decides, the reader may be into the next pull.
  const bool fightAtLine = fighting();
  for (GuideShare& share : shares) {
    handOver([this, fightAtLine, share = std::move(share)] { (void)decideGuideShare(share, fightAtLine); });
  }
}

void ShareDesk::readGuideLine(const regex::Header& line) {
  auto chat = chatLine(line);
  if (!chat) return;
  const GuidePart part = ParseGuidePart(chat->Message);
  if (!part.IsPart) return;
  if (!admits(chat->From, chat->Channel)) return;
  // Deciding, planning and filing happen off this thread: the log reader
  // goes on with the next line.
  handOverShares(
      parts_.Add(chat->From, chat->Channel, lineTime(line), part.ID, part.K, part.N, part.Chunk, part.Problem));
}

bool ShareDesk::planAllowed(std::string_view sender, core::Time now) {
  const std::string key = core::ToLowerText(sender);
  std::lock_guard lock(mu_);
  for (auto it = planned_.begin(); it != planned_.end();) {
    std::deque<core::Time>& times = it->second;
    while (!times.empty() && now - times.front() >= kPlanWindow) times.pop_front();
    it = times.empty() && it->first != key ? planned_.erase(it) : std::next(it);
  }
  std::deque<core::Time>& mine = planned_[key];
  if (mine.size() >= kPlansPerMinute) return false;
  mine.push_back(now);
  return true;
}

// Triggers shared in chat.

core::Result<ShareDesk::SharedNow> ShareDesk::sharedNow(const Trigger& trigger, std::string_view sender) {
  auto text = imports_.ReadGuide(kSharedGuide);
  if (!text) return core::Fail(text.error());
  auto added = internal::addToGuide(*text, "Shared triggers", sender, "", imports_.GuideXML(), {trigger});
  if (!added) return core::Fail(core::Wrap(fmt::format("{}: ", kSharedGuide), added.error()));
  if (added->already > 0) return SharedNow{.outcome = "duplicate", .earlier = std::nullopt};
  if (auto earlier = internal::sharedEarlier(*text, sender, trigger)) {
    return SharedNow{.outcome = "updated", .earlier = std::move(earlier->trigger)};
  }
  return SharedNow{.outcome = "added", .earlier = std::nullopt};
}

std::pair<ShareOutcome, core::Status> ShareDesk::addShared(const Trigger& trigger, std::string_view sender,
                                                           std::string_view channel, core::Time at) {
  // No other guide write may come between reading "shared.md" and
  // writing it back.
  auto write = guides_.LockWrites();
  auto now = sharedNow(trigger, sender);
  if (!now) return {"", core::Fail(now.error())};
  if (now->outcome == "duplicate") return {"duplicate", {}};
  const std::string note = SharedNote(sender, channel, at);
  if (now->outcome == "updated") {
    auto text = imports_.ReadGuide(kSharedGuide);
    if (!text) return {"", core::Fail(text.error())};
    auto replaced = internal::replaceShared(*text, sender, note, trigger);
    if (!replaced) return {"", core::Fail(core::Wrap(fmt::format("{}: ", kSharedGuide), replaced.error()))};
    return {"updated", imports_.WriteGuide(kSharedGuide, *replaced)};
  }
  auto added = imports_.AddTo(kSharedGuide, sender, note, {trigger});
  if (!added) return {"", core::Fail(added.error())};
  if (added->added == 0) return {"duplicate", {}};
  return {"added", imports_.WriteGuide(kSharedGuide, added->text)};
}

std::optional<Trigger> ShareDesk::SharedEarlier(const Trigger& trigger, std::string_view sender) {
  auto text = imports_.ReadGuide(kSharedGuide);
  if (!text) return std::nullopt;
  auto found = internal::sharedEarlier(*text, sender, trigger);
  if (!found) return std::nullopt;
  return std::move(found->trigger);
}

std::vector<ShareEvent> ShareDesk::HandleShare(const ChatShare& share) { return decideShare(share, true); }

std::vector<ShareEvent> ShareDesk::decideShare(const ChatShare& share, bool fightAtLine) {
  const std::optional<Admitted> admitted = admits(share.From, share.Channel);
  if (!admitted) return {};
  const bool trusted = admitted->settings.IsTrusted(share.From);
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
      // A share that came out of combat goes in as it would have at its
      // line; one from a fight that has ended since goes in at once.
      if (fightAtLine && fighting()) {
        hold = true;
      } else if (auto [outcome, added] = addShared(t, share.From, share.Channel, share.At); added) {
        event.Outcome = outcome;
      } else {
        failed = added.error();
      }
    }
    if (event.Outcome.empty()) {
      Inbox::Filing filing;
      if (hold) filing.held = true;
      if (failed) {
        filing.note = couldNotAdd(false, failed->message());
      } else if (auto note = share.Notes.find(static_cast<int>(i)); note != share.Notes.end()) {
        filing.note = note->second;
      }
      event.OfferID = inbox_.Queue(
          Offer{.ID = "", .From = share.From, .Channel = share.Channel, .ReceivedAt = share.At, .Count = 0,
                .Trigger = t, .Guide = std::nullopt, .Note = "", .XML = "", .Held = false},
          filing);
      event.Outcome = hold ? "held" : "queued";
      queued = true;
    }
    events.push_back(std::move(event));
  }
  if (queued) (void)inbox_.Save();  // what is queued stays in memory either way
  if (admitted->listener) {
    for (const ShareEvent& e : events) admitted->listener(e);
  }
  return events;
}

// Guides shared in chat.

std::vector<ShareEvent> ShareDesk::HandleGuideShare(const GuideShare& share) { return decideGuideShare(share, true); }

std::vector<ShareEvent> ShareDesk::decideGuideShare(const GuideShare& share, bool fightAtLine) {
  const std::optional<Admitted> admitted = admits(share.From, share.Channel);
  if (!admitted) return {};

  GuideOffer offer{.ShareID = share.ID, .Title = "", .Zone = "", .Text = share.Text, .Damaged = share.Damaged};
  const bool trusted = admitted->settings.IsTrusted(share.From);
  bool planNow = false;
  std::optional<GuidePlan> plan;
  if (share.Damaged.empty()) {
    if (auto guide = timeline::ParseGuide(share.Text); !guide) {
      offer.Damaged = fmt::format("It doesn't load here ({}): it may need a newer Vantorel.", guide.error().String());
    } else if (auto size = internal::shareSize(share.Text, *guide); !size) {
      offer.Damaged = fmt::format("It's {}.", size.error().message());
    } else {
      offer.Title = internal::guideTitle(*guide);
      offer.Zone = guide->Zone;
      // Only a trusted sender's guide is planned unasked, and only so
      // many a minute; any other waits unplanned until the player looks.
      if (trusted) planNow = planAllowed(share.From, wall_.Now());
    }
  }
  if (planNow) {
    ++plansUnasked_;
    if (auto planned = merger_.Plan(share.From, share.Text)) {
      plan = std::move(*planned);
    } else {
      offer.Damaged =
          fmt::format("It doesn't load here ({}): it may need a newer Vantorel.", planned.error().message());
    }
  }

  ShareEvent event{.Outcome = "", .From = share.From, .Channel = share.Channel, .Name = offer.Title,
                   .Zone = offer.Zone, .OfferID = "", .Guide = true};
  bool queue = true;
  bool held = false;
  std::string note;
  if (!offer.Damaged.empty()) {
    event.Outcome = "damaged";
  } else if (!plan) {
    event.Outcome = "queued";
    if (trusted) note = "More of their guides came in a minute than are added unasked: accept it here.";
  } else if (plan->Kind == "same") {
    event.Outcome = "duplicate";
    queue = false;
  } else if (!plan->TurnsOff.empty() || (plan->Kind == "update" && !core::EqualFold(plan->FileFrom, share.From))) {
    // One guide on per zone is the player's choice to make, and so is a
    // change to a guide that didn't come from this sender.
    event.Outcome = "queued";
  } else if (fightAtLine && fighting()) {
    // Adding a guide reloads every guide and stops the running timelines.
    // A share that came out of combat goes in as it would have at its line;
    // one from a fight that has ended since goes in at once.
    event.Outcome = "held";
    held = true;
  } else if (auto applied = merger_.Apply(*plan); !applied) {
    event.Outcome = "queued";
    note = couldNotAdd(true, applied.error().message());
  } else {
    event.Outcome = plan->Kind == "update" ? "updated" : "added";
    queue = false;
  }

  if (queue) {
    event.OfferID = inbox_.Queue(Offer{.ID = "", .From = share.From, .Channel = share.Channel,
                                       .ReceivedAt = share.At, .Count = 0, .Trigger = std::nullopt,
                                       .Guide = std::move(offer), .Note = "", .XML = "", .Held = false},
                                 Inbox::Filing{.held = held, .note = std::move(note)});
  } else {
    inbox_.DropDamaged(share.From, share.ID);
  }
  (void)inbox_.Save();  // a failed save loses nothing held in memory
  if (admitted->listener) admitted->listener(event);
  return {event};
}

// The player's answers.

std::vector<Offer> ShareDesk::Inbox() { return inbox_.Offers(); }

int ShareDesk::InboxCount() { return inbox_.Count(); }

core::Status ShareDesk::RejectOffer(std::string_view id) { return inbox_.Remove(id); }

std::vector<std::string> ShareDesk::OffersFrom(std::string_view sender) { return inbox_.OffersFrom(sender); }

std::pair<ShareOutcome, core::Status> ShareDesk::AcceptOffer(std::string_view id) {
  const std::optional<Offer> offer = inbox_.Find(id);
  if (!offer) return {"", core::Fail("offer not found")};
  if (!offer->Trigger) return acceptGuideOffer(id);
  Trigger trigger = offer->Trigger->Clone();
  // The record keeps no XML in the inbox file; the offer does.
  if (trigger.XML.empty()) trigger.XML = offer->XML;
  auto [outcome, added] = addShared(trigger, offer->From, offer->Channel, offer->ReceivedAt);
  if (!added) return {"", added};
  return {outcome, inbox_.Drop(id)};
}

core::Result<GuidePlan> ShareDesk::GuideOfferPlan(std::string_view id) {
  const std::optional<Offer> offer = inbox_.Find(id);
  if (!offer || !offer->Guide) return core::Fail("no such guide in the inbox");
  if (!offer->Guide->Damaged.empty()) return core::Fail(offer->Guide->Damaged);
  return merger_.Plan(offer->From, offer->Guide->Text);
}

std::pair<ShareOutcome, core::Status> ShareDesk::acceptGuideOffer(std::string_view id) {
  const std::optional<Offer> offer = inbox_.Find(id);
  const bool damaged = offer && offer->Guide && !offer->Guide->Damaged.empty();
  auto plan = GuideOfferPlan(id);
  if (!plan) {
    if (damaged) {
      return {"", core::Fail(fmt::format(
                      "it arrived damaged, so there's nothing to add: ask {} to share it again", offer->From))};
    }
    return {"", core::Fail(plan.error())};
  }
  if (plan->Kind != "same") {
    if (auto applied = merger_.Apply(*plan); !applied) return {"", applied};
  }
  const core::Status saved = inbox_.Drop(id);
  const ShareOutcome outcome = plan->Kind == "same" ? "duplicate" : plan->Kind == "update" ? "updated" : "added";
  return {outcome, saved};
}

void ShareDesk::FightEnded() {
  std::vector<ShareEvent> held;
  for (const Offer& o : inbox_.Held()) {
    held.push_back(ShareEvent{.Outcome = "", .From = o.From, .Channel = o.Channel, .Name = o.Name(),
                              .Zone = o.Zone(), .OfferID = o.ID, .Guide = o.Guide.has_value()});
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

void ShareDesk::acceptHeld(ShareEvent event) {
  auto [outcome, accepted] = AcceptOffer(event.OfferID);
  if (!accepted) {
    inbox_.Mark(event.OfferID, Inbox::Filing{.held = false, .note = couldNotAdd(event.Guide, accepted.error().message())});
    (void)inbox_.Save();
    return;
  }
  ShareListener listener;
  {
    std::lock_guard lock(mu_);
    listener = onShare_;
  }
  event.Outcome = outcome;
  event.OfferID.clear();
  if (listener) listener(event);
}

// Sharing the player's own guides.

core::Result<std::vector<std::string>> ShareDesk::GuideShareLines(std::string_view name, std::string_view destination) {
  auto command = ShareCommand(destination);
  if (!command) return std::unexpected(command.error());
  if (!core::EqualFold(timeline::internal::extension(name), ".md")) {
    return core::Fail("only guides (.md files) can be shared in chat");
  }
  auto text = guides_.TimelineFileText(name);
  if (!text) return std::unexpected(text.error());
  auto guide = timeline::ParseGuide(*text);
  if (!guide) return core::Fail(fmt::format("{} doesn't load, so it can't be shared: {}", name, guide.error().String()));
  std::string body = std::move(*text);
  if (!guide->VL || guide->VL->find("id") == guide->VL->end() || guide->VL->at("id").empty()) {
    auto id = timeline::NewGuideID();
    if (!id) return core::Fail(fmt::format("couldn't give {} its id: {}", name, id.error().message()));
    auto withID = timeline::SetVL(body, 0, timeline::VLValues{{"id", *id}});
    if (!withID) return core::Fail(fmt::format("couldn't give {} its id: {}", name, withID.error().message()));
    if (auto saved = guides_.SaveTimelineFile(name, *withID); !saved) {
      return core::Fail(fmt::format("couldn't give {} its id: {}", name, saved.error().message()));
    }
    body = std::move(*withID);
  }
  auto clean = internal::cleanGuide(body, true, false);
  if (!clean) return std::unexpected(clean.error());
  auto cleaned = timeline::ParseGuide(*clean);
  std::string title = cleaned ? cleaned->Title : guide->Title;
  if (title.empty()) title = cleaned ? cleaned->Zone : guide->Zone;
  if (title.empty()) title = "Shared guide";
  return ShareLines(*command, title, *clean);
}

}  // namespace vantorel::triggers
