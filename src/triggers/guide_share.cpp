// Receiving guides that other players send through chat: collecting the
// numbered share lines per sender and share, giving up sets that arrive
// damaged or incomplete, and deciding on each guide received whole.
#include "triggers/guide_share.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/guide.h"
#include "triggers/engine.h"
#include "triggers/share_code.h"

namespace vantorel::triggers {

namespace {

// A set whose first line lies longer than this before a line's time (by
// the log's clock) is given up.
constexpr core::Duration kPartsWait = std::chrono::seconds(60);

// Open part sets: a player shares one guide at a time, so a few per
// sender is plenty; past either bound the oldest set goes to make room.
constexpr size_t kSenderSets = 8;
constexpr size_t kOpenSets = 64;

// Guides planned without the player asking, per sender, in a minute of
// the wall clock; more wait in the inbox unplanned.
constexpr size_t kPlansPerMinute = 5;
constexpr core::Duration kPlanWindow = std::chrono::minutes(1);

// keyOf is a part set's key: the sender in lower case, a NUL, the id.
std::string keyOf(std::string_view sender, std::string_view id) {
  std::string key = core::ToLowerText(sender);
  key += '\0';
  key += id;
  return key;
}

}  // namespace

namespace internal {

GuideShare PartSet::damaged(core::Time at, std::string_view word) const {
  std::vector<std::string> pieces;
  for (int k = 1; k <= of; ++k) {
    if (auto b = bad.find(k); b != bad.end()) {
      pieces.push_back(fmt::format("part {} of {}: {}", k, of, b->second));
    } else if (!got.contains(k) && !word.empty()) {
      pieces.push_back(fmt::format("part {} of {} {}", k, of, word));
    }
  }
  std::string why = "Some of it arrived damaged.";
  if (!pieces.empty()) {
    why = core::Join(pieces, "; ") + ".";
    why[0] = 'P';  // every piece starts with "part"
  }
  return GuideShare{.From = from, .Channel = channel, .At = at, .ID = id, .Text = "", .Damaged = std::move(why)};
}

}  // namespace internal

core::Time Engine::lineTime(const regex::Header& line) const {
  if (auto at = line.At()) return *at;
  // A line without a time of its own counts at the last time the log
  // gave, not at the wall clock: replaying an old log would otherwise
  // give up every open set on the first such line.
  return lastSeconds_ == 0 ? wall_.Now() : core::Time::FromUnix(lastSeconds_);
}

void Engine::handOver(ShareTask task) {
  HandOver hook;
  {
    std::shared_lock lock(mu_);
    hook = handOver_;
  }
  if (hook) return hook(std::move(task));
  std::call_once(shareWorkerOnce_, [this] {
    shareWorker_ = std::jthread([this](std::stop_token stop) {
      while (auto next = shareTasks_.Pop(stop)) (*next)();
    });
  });
  (void)shareTasks_.TryPush(std::move(task));  // a full queue drops: only a flood fills it
}

void Engine::handOverShares(std::vector<GuideShare> shares) {
  if (shares.empty()) return;
  // Whether the share came in a fight is read here, at its line: by the
  // time the worker decides, the reader may be into the next pull.
  const bool fightAtLine = fighting();
  for (GuideShare& share : shares) {
    handOver([this, fightAtLine, share = std::move(share)] { (void)decideGuideShare(share, fightAtLine); });
  }
}

bool Engine::planAllowedLocked(std::string_view sender, core::Time now) {
  const std::string key = core::ToLowerText(sender);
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

void Engine::handleGuideLine(const regex::Header& line) {
  auto chat = chatLine(line);
  if (!chat) return;
  const GuidePart part = ParseGuidePart(chat->Message);
  if (!part.IsPart) return;
  ShareSettings settings;
  {
    std::shared_lock lock(mu_);
    settings = share_;
  }
  if (settings.IsBlocked(chat->From) || !settings.ChannelAllowed(chat->Channel)) return;
  std::vector<GuideShare> done;
  {
    std::unique_lock lock(mu_);
    done = addPartLocked(chat->From, chat->Channel, lineTime(line), part.ID, part.K, part.N, part.Chunk,
                         part.Problem);
  }
  // Deciding, planning and filing happen off this thread: the log reader
  // goes on with the next line.
  handOverShares(std::move(done));
}

void Engine::openSetLocked(const std::string& key, internal::PartSet fresh) {
  if (auto old = parts_.find(key); old != parts_.end()) closeSetLocked(old);
  // Room first: the sender's oldest set, then the oldest of all, goes
  // unreported, as only a flood of sets reaches either bound.
  const std::string sender = key.substr(0, key.find('\0') + 1);
  size_t mine = 0;
  auto oldestMine = partsByAge_.end();
  for (auto it = partsByAge_.begin(); it != partsByAge_.end(); ++it) {
    if (!it->second.starts_with(sender)) continue;
    if (mine++ == 0) oldestMine = it;
  }
  if (mine >= kSenderSets) closeSetLocked(parts_.find(oldestMine->second));
  if (parts_.size() >= kOpenSets) closeSetLocked(parts_.find(partsByAge_.begin()->second));
  partsByAge_.emplace(fresh.first, key);
  parts_.emplace(key, std::move(fresh));
}

void Engine::closeSetLocked(std::map<std::string, internal::PartSet>::iterator it) {
  partsByAge_.erase({it->second.first, it->first});
  parts_.erase(it);
}

std::vector<GuideShare> Engine::addPartLocked(std::string_view sender, std::string_view channel, core::Time at,
                                              std::string_view id, int k, int n, std::string_view chunk,
                                              std::string_view problem) {
  std::vector<GuideShare> out;
  if (id.empty() || n < 1 || n > internal::kMaxShareParts || k < 1 || k > n) {
    out.push_back(GuideShare{.From = std::string(sender),
                             .Channel = std::string(channel),
                             .At = at,
                             .ID = std::string(id),
                             .Text = "",
                             .Damaged = fmt::format("A line of it arrived damaged: {}.", problem)});
    return out;
  }
  const std::string key = keyOf(sender, id);
  auto it = parts_.find(key);
  if (it == parts_.end() || it->second.of != n) {
    openSetLocked(key, internal::PartSet{.from = std::string(sender),
                                         .channel = std::string(channel),
                                         .id = std::string(id),
                                         .of = n,
                                         .first = at,
                                         .got = {},
                                         .bad = {}});
    it = parts_.find(key);
  }
  internal::PartSet& set = it->second;
  if (problem.empty()) {
    set.got[k] = std::string(chunk);
    set.bad.erase(k);
  } else if (!set.got.contains(k)) {
    set.bad[k] = std::string(problem);
  }
  const size_t want = static_cast<size_t>(n);
  if (set.got.size() == want) {
    std::vector<std::string> chunks;
    for (int i = 1; i <= n; ++i) chunks.push_back(set.got[i]);
    GuideShare share{.From = std::string(sender), .Channel = set.channel, .At = at, .ID = set.id};
    if (auto text = internal::joinGuide(set.id, chunks)) {
      share.Text = std::move(*text);
    } else {
      share.Damaged = fmt::format("Its parts arrived, but {}.", text.error().message());
    }
    out.push_back(std::move(share));
    closeSetLocked(it);
  } else if (set.got.size() + set.bad.size() == want) {
    out.push_back(set.damaged(at, ""));
    closeSetLocked(it);
  }
  pending_.store(static_cast<int32_t>(parts_.size()), std::memory_order_relaxed);
  return out;
}

void Engine::expireParts(core::Time now) {
  std::vector<GuideShare> gone;
  {
    std::unique_lock lock(mu_);
    // Sets by their first line's time: only the oldest are looked at.
    while (!partsByAge_.empty() && now - partsByAge_.begin()->first > kPartsWait) {
      auto it = parts_.find(partsByAge_.begin()->second);
      gone.push_back(it->second.damaged(now, "never came"));
      closeSetLocked(it);
    }
    pending_.store(static_cast<int32_t>(parts_.size()), std::memory_order_relaxed);
  }
  handOverShares(std::move(gone));
}

std::vector<ShareEvent> Engine::HandleGuideShare(const GuideShare& share) { return decideGuideShare(share, true); }

std::vector<ShareEvent> Engine::decideGuideShare(const GuideShare& share, bool fightAtLine) {
  ShareSettings settings;
  ShareListener listener;
  {
    std::shared_lock lock(mu_);
    settings = share_;
    listener = onShare_;
  }
  if (settings.IsBlocked(share.From) || !settings.ChannelAllowed(share.Channel)) return {};

  GuideOffer offer{.ShareID = share.ID, .Title = "", .Zone = "", .Text = share.Text, .Damaged = share.Damaged};
  const bool trusted = settings.IsTrusted(share.From);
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
      if (trusted) {
        std::unique_lock lock(mu_);
        planNow = planAllowedLocked(share.From, wall_.Now());
      }
    }
  }
  if (planNow) {
    ++plansUnasked_;
    if (auto planned = planGuide(share.From, share.Text)) {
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
  } else if (auto applied = applyGuidePlan(*plan); !applied) {
    event.Outcome = "queued";
    note = "Couldn't add it: " + applied.error().message();
  } else {
    event.Outcome = plan->Kind == "update" ? "updated" : "added";
    queue = false;
  }

  {
    std::unique_lock lock(mu_);
    if (queue) {
      event.OfferID = queueGuideLocked(share, offer);
      for (Offer& o : inbox_) {
        if (o.ID != event.OfferID) continue;
        o.Held = held;
        o.Note = note;
      }
    } else {
      dropDamagedLocked(share.From, share.ID);
    }
    (void)saveInboxLocked();  // a failed save loses nothing held in memory
  }
  if (listener) listener(event);
  return {event};
}

std::string Engine::queueGuideLocked(const GuideShare& share, const GuideOffer& offer) {
  for (Offer& o : inbox_) {
    if (!o.Guide || !core::EqualFold(o.From, share.From) || share.ID.empty() || o.Guide->ShareID != share.ID) {
      continue;
    }
    if (offer.Damaged.empty()) {
      if (!o.Guide->Damaged.empty()) {
        o.Guide = offer;
        o.Count = 1;
      } else {
        ++o.Count;
      }
    }
    o.ReceivedAt = share.At;
    return o.ID;
  }
  Offer o;
  o.From = share.From;
  o.Channel = share.Channel;
  o.ReceivedAt = share.At;
  o.Count = 1;
  o.Guide = offer;
  return appendOfferLocked(std::move(o));
}

void Engine::dropDamagedLocked(std::string_view sender, std::string_view id) {
  if (id.empty()) return;
  std::erase_if(inbox_, [&](const Offer& o) {
    return o.Guide && !o.Guide->Damaged.empty() && o.Guide->ShareID == id && core::EqualFold(o.From, sender);
  });
}

core::Result<GuidePlan> Engine::GuideOfferPlan(std::string_view id) {
  std::string from;
  std::string text;
  {
    std::shared_lock lock(mu_);
    auto it = std::find_if(inbox_.begin(), inbox_.end(), [&](const Offer& o) { return o.ID == id; });
    if (it == inbox_.end() || !it->Guide) return core::Fail("no such guide in the inbox");
    if (!it->Guide->Damaged.empty()) return core::Fail(it->Guide->Damaged);
    from = it->From;
    text = it->Guide->Text;
  }
  return planGuide(from, text);
}

std::pair<ShareOutcome, core::Status> Engine::acceptGuideOffer(std::string_view id) {
  bool damaged = false;
  std::string from;
  {
    std::shared_lock lock(mu_);
    auto it = std::find_if(inbox_.begin(), inbox_.end(), [&](const Offer& o) { return o.ID == id; });
    if (it != inbox_.end() && it->Guide) {
      damaged = !it->Guide->Damaged.empty();
      from = it->From;
    }
  }
  auto plan = GuideOfferPlan(id);
  if (!plan) {
    if (damaged) {
      return {"", core::Fail(fmt::format(
                      "it arrived damaged, so there's nothing to add: ask {} to share it again", from))};
    }
    return {"", core::Fail(plan.error())};
  }
  if (plan->Kind != "same") {
    if (auto applied = applyGuidePlan(*plan); !applied) return {"", applied};
  }
  core::Status saved;
  {
    std::unique_lock lock(mu_);
    std::erase_if(inbox_, [&](const Offer& o) { return o.ID == id; });
    saved = saveInboxLocked();
  }
  const ShareOutcome outcome = plan->Kind == "same" ? "duplicate" : plan->Kind == "update" ? "updated" : "added";
  return {outcome, saved};
}

}  // namespace vantorel::triggers
