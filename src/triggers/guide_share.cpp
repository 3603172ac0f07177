// Receiving guides that other players send through chat: collecting the
// numbered share lines per sender and share, giving up sets that arrive
// damaged or incomplete, and deciding on each guide received whole.
#include "triggers/guide_share.h"

#include <algorithm>
#include <chrono>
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
  for (const GuideShare& share : done) (void)HandleGuideShare(share);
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
    internal::PartSet fresh{.from = std::string(sender),
                            .channel = std::string(channel),
                            .id = std::string(id),
                            .of = n,
                            .first = at,
                            .got = {},
                            .bad = {}};
    it = parts_.insert_or_assign(key, std::move(fresh)).first;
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
    parts_.erase(it);
  } else if (set.got.size() + set.bad.size() == want) {
    out.push_back(set.damaged(at, ""));
    parts_.erase(it);
  }
  pending_.store(static_cast<int32_t>(parts_.size()), std::memory_order_relaxed);
  return out;
}

void Engine::expireParts(core::Time now) {
  std::vector<GuideShare> gone;
  {
    std::unique_lock lock(mu_);
    for (auto it = parts_.begin(); it != parts_.end();) {
      if (now - it->second.first > kPartsWait) {
        gone.push_back(it->second.damaged(now, "never came"));
        it = parts_.erase(it);
      } else {
        ++it;
      }
    }
    pending_.store(static_cast<int32_t>(parts_.size()), std::memory_order_relaxed);
  }
  for (const GuideShare& share : gone) (void)HandleGuideShare(share);
}

std::vector<ShareEvent> Engine::HandleGuideShare(const GuideShare& share) {
  ShareSettings settings;
  ShareListener listener;
  {
    std::shared_lock lock(mu_);
    settings = share_;
    listener = onShare_;
  }
  if (settings.IsBlocked(share.From) || !settings.ChannelAllowed(share.Channel)) return {};

  GuideOffer offer{.ShareID = share.ID, .Title = "", .Zone = "", .Text = share.Text, .Damaged = share.Damaged};
  std::optional<GuidePlan> plan;
  if (share.Damaged.empty()) {
    if (auto guide = timeline::ParseGuide(share.Text)) {
      offer.Title = internal::guideTitle(*guide);
      offer.Zone = guide->Zone;
    }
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
  } else if (plan->Kind == "same") {
    event.Outcome = "duplicate";
    queue = false;
  } else if (!settings.IsTrusted(share.From) || !plan->TurnsOff.empty()) {
    // One guide on per zone is the player's choice to make.
    event.Outcome = "queued";
  } else if (fighting()) {
    // Adding a guide reloads every guide and stops the running timelines.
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
