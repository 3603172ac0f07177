/*
 * Finds the players' deaths in a fight's ledger, ties each to its killing blow and retells the
 * seconds before it. deathsOf reads the ledger forward once, remembering landed hits until a Kill
 * event uses them up. Deaths supplies the player test and, in a wipe, lets markScripted drop
 * blows. Death::Recap later walks backward from the death's ledger index, so it must be given the
 * same fight.
 */
#include "story/deaths.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>

#include "sides/roles.h"
#include "story/mobs.h"
#include "story/view_names.h"

namespace vantorel::story {

namespace {

using models::EventType;

// A hit this close before a death is its killing blow.
constexpr core::Duration kBlowWithin = std::chrono::seconds(3);
// Deaths this close to a wipe's last death are part of its final moment.
constexpr double kFinalMoment = 2;
// How far back a recap looks.
constexpr int64_t kRecapSeconds = 10;

// LastHits is one player's last landed hits: by source, and from anyone.
struct LastHits {
  // Both fields hold ledger indexes. Index 0 is a real event, so -1 stands for no hit.
  ViewMap<int64_t> by;
  int64_t any = -1;
};

bool isBlow(core::Time death, core::Time hit) { return death - hit <= kBlowWithin; }

// markScripted takes the blows of the deaths in a wipe's final moment when
// more than half the players died in it.
void markScripted(std::vector<Death>& deaths, double lastDeath, size_t players) {
  // The bound is inclusive: with the last death at 40 s, a death at 38 s is still part of the
  // final moment.
  const double w = lastDeath - kFinalMoment;
  // A set, because a player who died twice in the window must count once.
  std::set<std::string_view> late;
  for (const Death& d : deaths) {
    if (d.T >= w) late.insert(d.Player);
  }
  // Doubling avoids rounding a half: of 8 players, 5 late deaths pass (10 > 8) and 4 do not (8 =
  // 8).
  if (players >= 2 * late.size()) return;
  for (Death& d : deaths) {
    if (d.T < w) continue;
    d.Scripted = true;
    d.Blow.reset();
  }
}

// recapKind is the recap line kind of an event, or "" for events a recap
// leaves out.
std::string_view recapKind(const models::EventView& e) {
  switch (e.Type) {
    case EventType::Miss:
      return "avoided";
    case EventType::Damage:
      return e.Fail == models::FailKind::Landed ? "hit" : "avoided";
    case EventType::Heal:
      return "heal";
    case EventType::WardAbsorb:
      return "ward";
    default:
      return "";
  }
}

}  // namespace

std::vector<Death> deathsOf(const models::Encounter& fight, const models::NameTest& is_player) {
  // A null test calls nobody a player, which gives an empty list.
  ViewMemo<bool> player([&is_player](std::string_view n) { return is_player && is_player(n); });
  ViewMap<LastHits> hits;
  std::vector<Death> out;
  for (const models::EventView& e : fight.Events.Views()) {
    if (e.Type == EventType::Kill && player(e.Target)) {
      Death d{.T = core::Seconds(e.Timestamp - fight.StartTime),
              .Player = std::string(e.Target),
              .Killer = std::string(e.Source),
              .Index = e.Index};
      if (auto table = hits.find(e.Target); table != hits.end()) {
        int64_t hit = table->second.any;
        if (!e.Source.empty()) {
          auto by = table->second.by.find(e.Source);
          // A named killer without a recorded hit leaves no blow; someone else's later hit is not
          // taken instead.
          hit = by == table->second.by.end() ? -1 : by->second;
        }
        if (hit >= 0) {
          models::Event blow = fight.Events.At(hit);
          // Checking the last hit is enough, since earlier ones lie even further back.
          if (isBlow(e.Timestamp, blow.Timestamp)) d.Blow = std::move(blow);
        }
        // Forgetting the hits here keeps them from becoming the blow of the player's next death.
        hits.erase(table);
      }
      // Zero-amount hits are skipped so that they cannot replace an earlier hit that hurt.
      out.push_back(std::move(d));
    } else if (e.Type == EventType::Damage && e.Fail == models::FailKind::Landed && e.Amount > 0 &&
               player(e.Target)) {
      LastHits& h = hits[e.Target];
      h.by[e.Source] = e.Index;
      h.any = e.Index;
    }
  }
  return out;
}

std::vector<Death> Deaths(const models::Encounter& fight) {
  const sides::Roles roles = sides::Of(fight);
  std::vector<Death> deaths = deathsOf(fight, [&roles](std::string_view n) { return roles.Player(n); });
  const NameSet players = playersOf(roles);
  // The clock starts where Death::T does, so o.At can be compared with the deaths' times.
  const Outcome o = outcome(fight, clockFrom(fight.StartTime), players, "");
  if (o.Kind == "wipe") markScripted(deaths, o.At, players.size());
  return deaths;
}

Recap Death::Recap(const models::Encounter& fight) const {
  // Inside this method plain Recap names the method itself, so the type needs its namespace.
  story::Recap r;
  r.Seconds = kRecapSeconds;
  const models::Ledger& events = fight.Events;
  if (Index < 0 || Index >= events.Len()) return r;

  const core::Time t0 = events.View(Index).Timestamp;
  std::vector<models::EventView> window;
  for (int64_t i = Index - 1; i >= 0; --i) {
    models::EventView e = events.View(i);
    // Stopping here relies on the ledger being in time order. A gap of exactly 10 s is kept.
    if (t0 - e.Timestamp > std::chrono::seconds(kRecapSeconds)) break;
    if (e.Target != Player) continue;
    // Tested after the target check, so another player's death does not end the walk.
    if (e.Type == EventType::Kill) break;
    window.push_back(e);
  }

  using LineKey = std::tuple<int64_t, std::string_view, std::string_view, std::string_view>;
  // Runs parallel to r.Lines: keys[i] belongs to Lines[i], and both must grow together.
  std::vector<LineKey> keys;
  // The window was gathered newest first, so reading it in reverse puts the farthest line first.
  for (auto e = window.rbegin(); e != window.rend(); ++e) {
    const std::string_view kind = recapKind(*e);
    if (kind.empty()) continue;
    if (kind == "hit") r.Taken += e->Amount;
    if (kind == "heal") r.Healed += e->Amount;
    if (kind == "ward") r.Warded += e->Amount;

    const auto back = static_cast<int64_t>(core::Seconds(t0 - e->Timestamp));
    const LineKey key{back, kind, e->Source, e->Ability};
    auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end()) {
      keys.push_back(key);
      r.Lines.push_back(RecapLine{.Back = back,
                                  .Kind = std::string(kind),
                                  .Source = std::string(e->Source),
                                  .Ability = std::string(e->Ability),
                                  .DamageType = kind == "hit" ? std::string(e->DamageType) : ""});
      // push_back may have moved the keys, so the position is taken afresh.
      at = keys.end() - 1;
    }
    RecapLine& line = r.Lines[static_cast<size_t>(at - keys.begin())];
    ++line.Count;
    line.Amount += e->Amount;
    if (Blow && Blow->Index == e->Index) line.Blow = true;
  }
  return r;
}

}  // namespace vantorel::story
