#include "story/mobs.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "cadence/cadence.h"
#include "core/strings.h"
#include "sides/lists.h"
#include "story/view_names.h"

namespace vantorel::story {

namespace {

// Sightings before an enemy counts as a mob of the fight.
constexpr size_t kMobAt = 3;
// A player who acted this close to the end was still up.
constexpr double kStillUpWindow = 10;
// An action this soon after a player's death does not prove it stood up.
constexpr double kUpAfterDeath = 1;

// Seen is one enemy's sightings and kills in a pass over the events.
struct Seen {
  std::vector<core::Time> times;
  int64_t kills = 0;
};

bool acting(models::EventType t) {
  using models::EventType;
  return t == EventType::Damage || t == EventType::Heal || t == EventType::Miss || t == EventType::Dispel;
}

Mob mobOf(std::string_view name, std::vector<core::Time>& times, int64_t kills, const StoryClock& clock,
          const models::Encounter& fight) {
  std::sort(times.begin(), times.end());
  Mob m;
  m.Name = std::string(name);
  m.Named = fight.NamedMob(name);
  m.Killed = kills;
  std::vector<double> stays;
  core::Time first;
  core::Time last;
  int64_t n = 0;
  for (const core::Time t : times) {
    if (newAppearance(n, last, t)) {
      if (n > 0) stays.push_back(core::Seconds(last - first));
      first = t;
      m.Arrivals.push_back(clock(t));
    }
    ++n;
    last = t;
  }
  stays.push_back(core::Seconds(last - first));
  m.Times = static_cast<int64_t>(m.Arrivals.size());
  m.First = m.Arrivals.front();
  const cadence::Spacing gaps = cadence::Gaps(m.Arrivals);
  m.Steady = gaps.Steady;
  m.Every = gaps.Gap;
  m.Lasts = cadence::Median(stays);
  return m;
}

}  // namespace

void WriteJSON(core::JSONWriter& w, const Mob& m) {
  w.BeginObject()
      .Field("name", m.Name)
      .Field("named", m.Named)
      .Field("times", m.Times)
      .Field("first", m.First)
      .Field("every", m.Every)
      .Field("steady", m.Steady)
      .Field("lasts", m.Lasts)
      .Field("killed", m.Killed)
      .Field("arrivals", m.Arrivals)
      .EndObject();
}

void WriteJSON(core::JSONWriter& w, const Outcome& o) {
  w.BeginObject().Field("kind", o.Kind).Field("at", o.At).Field("text", o.Text).EndObject();
}

NameSet playersOf(const sides::Roles& roles) {
  NameSet out;
  for (const std::string& p : roles.Players()) out.insert(core::ToLowerText(p));
  return out;
}

std::string_view partyWord(size_t players) { return players > 6 ? "raid" : "group"; }

std::vector<Mob> mobs(const models::Encounter& fight, const StoryClock& clock, const NameSet& enemies) {
  ViewMemo<bool> enemy([&enemies](std::string_view n) { return enemies.contains(n); });
  ViewMap<Seen> seen;
  for (const models::EventView& e : fight.Events.Views()) {
    if (e.Type == models::EventType::Kill) {
      if (enemy(e.Target)) ++seen[e.Target].kills;
      continue;
    }
    if (enemy(e.Source)) seen[e.Source].times.push_back(e.Timestamp);
    if (enemy(e.Target)) seen[e.Target].times.push_back(e.Timestamp);
  }
  std::vector<Mob> out;
  for (auto& [name, s] : seen) {
    if (s.times.size() >= kMobAt) out.push_back(mobOf(name, s.times, s.kills, clock, fight));
  }
  std::sort(out.begin(), out.end(),
            [](const Mob& a, const Mob& b) { return std::tie(a.First, a.Name) < std::tie(b.First, b.Name); });
  return out;
}

Outcome outcome(const models::Encounter& fight, const StoryClock& clock, const NameSet& players,
                std::string_view party) {
  // The listed mobs of the encounter that took damage must die with the
  // title; a listed mob nobody touched is not needed.
  std::set<std::string, std::less<>> needed;
  for (std::string& name : sides::EncounterMobs(fight.Zone, fight.Title)) {
    auto c = fight.Combatants.find(name);
    if (c != fight.Combatants.end() && c->second.DamageTaken > 0) needed.insert(std::move(name));
  }

  // Players by their place in the set; -1 for anyone else.
  const std::vector<std::string> order(players.begin(), players.end());
  ViewMemo<ptrdiff_t> player([&players](std::string_view n) -> ptrdiff_t {
    auto it = players.find(core::ToLowerText(n));
    return it == players.end() ? -1 : std::distance(players.begin(), it);
  });
  std::vector<std::optional<double>> died(order.size());
  std::vector<std::optional<double>> acted(order.size());

  for (const models::EventView& e : fight.Events.Views()) {
    const double t = clock(e.Timestamp);
    if (e.Type == models::EventType::Kill) {
      if (e.Target == fight.Title || needed.contains(e.Target)) {
        if (auto it = needed.find(e.Target); it != needed.end()) needed.erase(it);
        // A kill comes a moment after the last blow, past the fight's end:
        // it is told at the end then, so that the story gives the length
        // the title card gives.
        if (needed.empty()) return Outcome{"kill", std::min(t, fight.Duration()), "Killed " + fight.Title};
        continue;
      }
      if (const ptrdiff_t i = player(e.Target); i >= 0) died[i] = t;
      continue;
    }
    if (!acting(e.Type)) continue;
    if (const ptrdiff_t i = player(e.Source); i >= 0) acted[i] = t;
  }
  if (order.empty()) return Outcome{};

  const double d = fight.Duration();
  double lastDeath = -1;
  int64_t up = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (died[i]) lastDeath = std::max(lastDeath, *died[i]);
    if (acted[i] && *acted[i] >= d - kStillUpWindow && (!died[i] || *acted[i] - *died[i] > kUpAfterDeath)) ++up;
  }
  if (up == 0 && lastDeath >= 0) return Outcome{"wipe", lastDeath, fmt::format("Wipe: the whole {} died", party)};
  std::string text = "Reset: " + fight.Title + " still alive, ";
  if (lastDeath >= 0) {
    text += fmt::format("{} of the {} still up", up, party);
  } else {
    text += fmt::format("no one in the {} died", party);
  }
  return Outcome{"reset", d, std::move(text)};
}

Outcome OutcomeOf(const models::Encounter& fight) {
  const NameSet players = playersOf(sides::Of(fight));
  return outcome(fight, clockFrom(fight.StartTime), players, partyWord(players.size()));
}

}  // namespace vantorel::story
