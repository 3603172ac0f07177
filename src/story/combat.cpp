/*
 * Turns a fight's event list into ability entries for a story and into a card for one combatant.
 * Both read the same event views and share one effect lookup, which tallies damage per source and
 * ability, and dispels per affliction name. The entry path filters enemy ability uses by time,
 * groups them by mob and ability, and folds close uses into bursts. The card path makes one pass
 * over the events that name the combatant, then labels, sorts and trims its abilities. The JSON
 * writers fix the shape in which cards are written.
 */
#include "story/combat.h"

#include <algorithm>
#include <tuple>

#include "cadence/cadence.h"
#include "story/view_names.h"

namespace vantorel::story {

namespace {

using models::EventType;

// Ability uses more than this far apart start a new burst.
constexpr double kBurstGap = 8;
// How long before the start and after the end a mob's ability still counts.
constexpr double kBeforeStart = 15;
constexpr double kAfterEnd = 3;
// A card lists this many abilities and this many damage types of each.
constexpr size_t kCardAbilities = 10;
constexpr size_t kCardTypes = 6;
// Stands in for a blank ability text on cards, so unnamed swings gather under one name.
constexpr std::string_view kAutoAttack = "auto attack";

// count adds one to the count a key holds, making the key when it is new.
template <typename Map>
void count(Map& m, std::string_view key, int64_t n) {
  // The lookup goes by view, and a string is built only when the key is new. A new count starts at
  // zero, so the first call leaves exactly n.
  auto it = m.find(key);
  if (it == m.end()) it = m.emplace(std::string(key), typename Map::mapped_type{}).first;
  it->second += n;
}

// T is the burst's first use and Lasts the span to its last, so a single use lasts 0.
Entry burstEntry(std::string_view mob, std::string_view ability, double first, double last, int64_t hits,
                 const EffectOf& effect) {
  Entry e;
  e.T = first;
  e.Kind = "ability";
  e.Text = std::string(mob) + " uses " + std::string(ability);
  e.Names = {std::string(mob)};
  e.Hits = hits;
  e.Lasts = last - first;
  e.Effect = std::string(effect.Effect);
  e.Cured = effect.Cured;
  return e;
}

}  // namespace

// The views returned point at string literals, so they stay valid for the whole run. Types without
// a case here, kills among them, fall to "other".
std::string_view kindName(EventType t) {
  switch (t) {
    case EventType::Damage:
      return "damage";
    case EventType::Heal:
      return "healing";
    case EventType::WardAbsorb:
      return "ward";
    case EventType::DamageReduction:
      return "damage reduction";
    case EventType::PowerDrain:
      return "power drain";
    case EventType::PowerRefresh:
      return "power";
    case EventType::Threat:
      return "threat";
    case EventType::Dispel:
      return "cure";
    default:
      return "other";
  }
}

// Damage is looked up by mob and ability, but cures by ability name alone, so two mobs using the
// same ability report the same cure count. With 5 damage events and 2 cures the result is "damage,
// curable" with 2; with neither it is an empty text with 0.
EffectOf Effects::of(std::string_view mob, std::string_view ability) const {
  int64_t d = 0;
  if (auto m = damage_.find(mob); m != damage_.end()) {
    if (auto a = m->second.find(ability); a != m->second.end()) d = a->second;
  }
  int64_t c = 0;
  if (auto it = cures_.find(ability); it != cures_.end()) c = it->second;
  if (d > 0 && c > 0) return {"damage, curable", c};
  if (d > 0) return {"damage", c};
  if (c > 0) return {"curable", c};
  return {"", c};
}

Effects effectsOf(const models::Encounter& fight) {
  ViewPairMap<int64_t> damage;
  ViewMap<int64_t> cures;
  for (const models::EventView& e : fight.Events.Views()) {
    if (e.Type == EventType::Damage && !e.Ability.empty()) {
      // Failed damage events count too, so an ability that only ever missed is still marked as
      // damage.
      ++damage[{e.Source, e.Ability}];
    } else if (e.Type == EventType::Dispel && !e.Affliction.empty()) {
      ++cures[e.Affliction];
    }
  }
  // Counting is done on views first, so each distinct name is copied into a string once rather
  // than once per event.
  Effects out;
  for (const auto& [key, n] : damage) {
    count(out.damage_[std::string(key.first)], key.second, n);
  }
  for (const auto& [name, n] : cures) count(out.cures_, name, n);
  return out;
}

std::vector<Entry> abilityEntries(const models::Encounter& fight, const StoryClock& clock, const NameSet& enemies,
                                  const Effects& effects) {
  const double d = fight.Duration();
  ViewMemo<bool> enemy([&enemies](std::string_view n) { return enemies.contains(n); });
  ViewPairMap<std::vector<double>> uses;
  for (const models::EventView& e : fight.Events.Views()) {
    if (!abilityUse(e) || !enemy(e.Source)) continue;
    const double t = clock(e.Timestamp);
    // Both ends are inclusive: a 30 second fight keeps uses from -15 to 33.
    if (t >= -kBeforeStart && t <= d + kAfterEnd) uses[{e.Source, e.Ability}].push_back(t);
  }

  // Pointers into the map's values avoid copying the time lists; they hold because nothing is
  // added to the map from here on. Sorting by key makes the output order independent of how the
  // map iterates.
  std::vector<std::pair<ViewPair, std::vector<double>*>> keys;
  keys.reserve(uses.size());
  for (auto& [key, times] : uses) keys.emplace_back(key, &times);
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<Entry> out;
  for (auto& [key, times] : keys) {
    const auto& [mob, ability] = key;
    const EffectOf effect = effects.of(mob, ability);
    std::sort(times->begin(), times->end());
    // A key exists only because a time was pushed for it, so the list is never empty here.
    double first = times->front();
    double last = first;
    int64_t hits = 0;
    for (const double t : *times) {
      // The gap is measured from the previous use, not from the burst's start, so a burst can run
      // far longer than 8 seconds. Uses at 0, 5, 12 and 25 give one burst of 3 hits lasting 12,
      // then one of 1 hit at 25.
      if (hits > 0 && cadence::Apart(last, t, kBurstGap)) {
        out.push_back(burstEntry(mob, ability, first, last, hits, effect));
        first = t;
        hits = 0;
      }
      last = t;
      ++hits;
    }
    // The last burst has no later use to close it, so it is written here. Entries come out grouped
    // by mob and ability, not in time order overall.
    out.push_back(burstEntry(mob, ability, first, last, hits, effect));
  }
  return out;
}

void WriteJSON(core::JSONWriter& w, const AbilityUse& a) {
  using core::Omit;
  w.BeginObject()
      .Field("name", a.Name)
      .Field("uses", a.Uses)
      .Field("total", a.Total)
      .Field("kind", a.Kind)
      .Field("types", a.Types, Omit::kNullWhenEmpty)
      .Field("effect", a.Effect, Omit::kEmpty)
      .Field("cured", a.Cured, Omit::kEmpty)
      .EndObject();
}

void WriteJSON(core::JSONWriter& w, const Combat& c) {
  w.BeginObject()
      .Field("name", c.Name)
      .Field("ally", c.Ally)
      .Field("damage", c.Damage)
      .Field("taken", c.Taken)
      .Field("healing", c.Healing)
      .Field("kills", c.Kills)
      .Field("deaths", c.Deaths)
      .Field("first", c.First)
      .Field("last", c.Last);
  // The list is written between two chained calls while the object is still open, which keeps
  // "abilities" ahead of "victims".
  writeList(w, "abilities", c.Abilities);
  w.Field("victims", c.Victims, core::Omit::kNullWhenEmpty).EndObject();
}

// Returns null when no event names the combatant as source or target, even if the fight lists it
// among its combatants.
std::unique_ptr<Combat> CombatOf(const models::Encounter& fight, std::string_view name) {
  auto card = std::make_unique<Combat>();
  card->Name = std::string(name);
  card->First = -1;
  if (auto c = fight.Combatants.find(name); c != fight.Combatants.end()) card->Ally = c->second.IsAlly;

  bool matched = false;
  // The card's ability by the event's ability text; several texts may
  // share one use ("" and "auto attack").
  ViewMap<size_t> useOf;
  for (const models::EventView& e : fight.Events.Views()) {
    const bool out = e.Source == name;
    const bool in = e.Target == name;
    if (!out && !in) continue;
    matched = true;
    const double t = core::Seconds(e.Timestamp - fight.StartTime);
    if (card->First < 0) card->First = t;
    card->Last = t;
    const bool landed = e.Fail == models::FailKind::Landed;

    switch (e.Type) {
      case EventType::Damage:
        // Both tests can hold for one event, so damage dealt to oneself counts as taken and as
        // dealt.
        if (in && landed) card->Taken += e.Amount;
        if (out && landed) card->Damage += e.Amount;
        break;
      case EventType::Heal:
      case EventType::WardAbsorb:
        if (out && e.Swing != models::SwingType::PowerReplenish) card->Healing += e.Amount;
        break;
      case EventType::Kill:
        // A combatant that kills itself gets a death but no kill. Kills counts every one, while
        // Victims keeps each name once, in order of first kill.
        if (out && !in) {
          ++card->Kills;
          if (std::find(card->Victims.begin(), card->Victims.end(), e.Target) == card->Victims.end()) {
            card->Victims.emplace_back(e.Target);
          }
        }
        if (in) ++card->Deaths;
        // Skips the ability tally below, so a killing blow's event adds no use.
        continue;
      default:
        break;
    }
    if (!out) continue;

    auto it = useOf.find(e.Ability);
    if (it == useOf.end()) {
      const std::string_view ability = e.Ability.empty() ? kAutoAttack : e.Ability;
      auto same = std::find_if(card->Abilities.begin(), card->Abilities.end(),
                               [ability](const AbilityUse& a) { return a.Name == ability; });
      if (same == card->Abilities.end()) {
        card->Abilities.push_back(AbilityUse{.Name = std::string(ability), .Kind = std::string(kindName(e.Type))});
        // The push may move the vector's storage, so the iterator is taken afresh. For the same
        // reason the map holds indexes, not pointers.
        same = card->Abilities.end() - 1;
      }
      it = useOf.emplace(e.Ability, static_cast<size_t>(same - card->Abilities.begin())).first;
    }
    AbilityUse& use = card->Abilities[it->second];
    ++use.Uses;
    // Misses raise Uses but not Total.
    if (landed) use.Total += e.Amount;
    if (!e.DamageType.empty() && use.Types.size() < kCardTypes &&
        std::find(use.Types.begin(), use.Types.end(), e.DamageType) == use.Types.end()) {
      use.Types.emplace_back(e.DamageType);
    }
  }
  if (!matched) return nullptr;

  if (!card->Ally) {
    const Effects effects = effectsOf(fight);
    for (AbilityUse& a : card->Abilities) {
      if (a.Name == kAutoAttack) continue;
      const EffectOf effect = effects.of(card->Name, a.Name);
      a.Effect = std::string(effect.Effect);
      a.Cured = effect.Cured;
    }
  }
  // The swapped operands put more uses first and break ties by name: Cleave 9, Bash 5, Smite 5.
  // The cut to ten must follow the sort, or it would keep the earliest seen abilities instead of
  // the most used.
  std::stable_sort(card->Abilities.begin(), card->Abilities.end(), [](const AbilityUse& a, const AbilityUse& b) {
    return std::tie(b.Uses, a.Name) < std::tie(a.Uses, b.Name);
  });
  if (card->Abilities.size() > kCardAbilities) card->Abilities.resize(kCardAbilities);
  return card;
}

}  // namespace vantorel::story
