/*
 * Builds the story of a running fight from a stream of events and raw lines. Each event first
 * updates the known names, and with them the raid and enemy sets, and only then is it judged
 * against those sets. Lines only read this state, so what a line tells depends on the events fed
 * before it.
 */
#include "story/live.h"

#include "cadence/cadence.h"

namespace vantorel::story {

namespace {

// Sightings before a mob is announced: fewer are passers-by.
constexpr int kAnnounceAt = 3;
// Uses of one ability further apart than this start a new run.
constexpr double kAbilityRun = 8;

}  // namespace

std::unique_ptr<Live> NewLive(core::Time start, models::NameTest is_ally, models::NameTest is_proven) {
  // The constructor is private, which std::make_unique cannot reach; this friend can.
  return std::unique_ptr<Live>(new Live(start, std::move(is_ally), std::move(is_proven)));
}

Live::Live(core::Time start, models::NameTest is_ally, models::NameTest is_proven)
    : start_(start), fight_(models::NewEncounter("", start)), is_ally_(std::move(is_ally)) {
  // The role builder keeps this raw pointer. It stays valid because the encounter is on the heap
  // and fight_ is declared before roles_, so it is destroyed after it.
  const models::Encounter* fight = fight_.get();
  roles_ = sides::NewBuilder([fight](std::string_view n) { return fight->IsAlly(n); }, std::move(is_proven));
  raid_ = raidNames(*fight_);
  enemies_ = fight_->Enemies();
}

double Live::at(core::Time t) const { return core::Seconds(t - start_); }

void Live::see(std::string_view name) {
  if (name.empty()) return;
  // The ally test is asked again at every sighting, as its answer may change during the fight. An
  // empty test makes everyone a non-ally.
  const bool ally = is_ally_ && is_ally_(name);
  auto it = fight_->Combatants.find(name);
  if (it != fight_->Combatants.end()) {
    if (it->second.IsAlly == ally) return;
    it->second.IsAlly = ally;
  } else {
    fight_->Combatants.emplace(std::string(name), models::NewCombatantStats(name, ally));
  }
  // Both sets are derived from the combatants, so they are rebuilt only after a new name or a
  // changed mark.
  raid_ = raidNames(*fight_);
  enemies_ = fight_->Enemies();
}

void Live::sight(std::string_view name, core::Time t, std::vector<Entry>& out) {
  auto it = mobs_.find(name);
  if (it == mobs_.end()) it = mobs_.emplace(std::string(name), Sighted{}).first;
  Sighted& s = it->second;
  // This must run before the count and last time are updated, or the gap would always be zero.
  if (newAppearance(s.n, s.last, t)) s.arrivals.push_back(t);
  ++s.n;
  s.last = t;
  if (s.n < kAnnounceAt) return;
  // Arrivals wait until the third sighting: sightings at 0, 30 and 31 s give two entries at the
  // third, for 0 and 30. The count is never reset, so later arrivals are reported at once.
  for (const core::Time arrival : s.arrivals) out.push_back(joinEntry(name, at(arrival)));
  s.arrivals.clear();
}

std::vector<Entry> Live::Event(const models::EventView& e) {
  see(e.Source);
  see(e.Target);
  roles_.Saw(e.Source, e.Ability);
  roles_.Saw(e.Target, "");
  const double x = at(e.Timestamp);

  std::vector<Entry> out;
  if (e.Type == models::EventType::Kill) {
    // A kill returns before the sightings below, so it neither counts as one nor announces a mob.
    const sides::Roles roles = roles_.Roles();
    if (auto entry = killEntry([&roles](std::string_view n) { return roles.Player(n); }, enemies_, x, e)) {
      out.push_back(std::move(*entry));
    }
    return out;
  }

  if (enemies_.contains(e.Source)) sight(e.Source, e.Timestamp, out);
  if (enemies_.contains(e.Target)) sight(e.Target, e.Timestamp, out);

  if (mobUse(e, enemies_)) {
    // For a known key try_emplace leaves the stored time alone, so it still holds the previous
    // use.
    auto [it, first] = hit_.try_emplace(AbilityKey{std::string(e.Source), std::string(e.Ability)}, x);
    if (first || cadence::Apart(it->second, x, kAbilityRun)) {
      Entry entry;
      entry.T = x;
      entry.Kind = "ability";
      entry.Text = std::string(e.Source) + " uses " + std::string(e.Ability);
      entry.Names = {std::string(e.Source)};
      out.push_back(std::move(entry));
    }
    // Updated on each use, told or not, so the gap runs from the last use and a run can go on
    // indefinitely.
    it->second = x;
  }
  return out;
}

std::optional<Entry> Live::Line(std::string_view line) const {
  // The lines come as the fight stored them, without the head the
  // dispatcher read: the one line-head reader reads it again.
  return lineEntry(
      regex::ParseHeader(line), [this](core::Time t) { return at(t); }, raid_, enemies_);
}

}  // namespace vantorel::story
