/*
 * Turns a stream of combat events into fights. An event goes from ProcessEvent through bookLocked,
 * which may hold back wards, to processLocked, which closes, opens or extends the fight and then
 * updates ledger, sides, metrics and title in that order. Methods ending in Locked expect the
 * caller to hold mu_. What listeners must hear is gathered as Pending while the lock is held and
 * delivered after it is released, because delivery takes the lock again. A fight ends by a zone
 * event, by a timeout or on request, and one without damage is discarded.
 */
#include "engine/tracker.h"

#include <algorithm>
#include <chrono>
#include <shared_mutex>
#include <utility>

#include "core/strings.h"

namespace vantorel::engine {

namespace {

using models::CombatEvent;
using models::EventType;
using models::FailKind;
using models::SwingType;

// Stands in for a longer combat timeout once the fight's known enemies are all dead.
constexpr core::Duration kKillAwareTimeout = std::chrono::seconds(2);

// inferSwing fills the swing a line shape left open, and the fail and
// amount that go with it.
void inferSwing(CombatEvent& e) {
  if (e.Swing != SwingType::None) return;
  switch (e.Type) {
    case EventType::Damage:
    case EventType::Miss:
      e.Swing = e.Ability.empty() ? SwingType::AutoAttack : SwingType::Ability;
      // A miss cannot have landed, so that value is replaced; a more exact fail is kept.
      if (e.Type == EventType::Miss && e.Fail == FailKind::Landed) e.Fail = FailKind::Missed;
      break;
    case EventType::Heal:
    // Wards and reductions count as heals, so they neither open nor extend a fight. Holding a ward
    // in bookLocked also relies on this swing.
    case EventType::WardAbsorb:
    case EventType::DamageReduction:
      e.Swing = SwingType::Heal;
      break;
    case EventType::PowerDrain:
      e.Swing = SwingType::PowerDrain;
      break;
    case EventType::PowerRefresh:
      e.Swing = SwingType::PowerReplenish;
      break;
    case EventType::Threat:
      e.Swing = SwingType::Threat;
      break;
    case EventType::Dispel:
      e.Swing = SwingType::Cure;
      if (e.Amount == 0) e.Amount = 1;
      break;
    // The swing stays None, and processLocked then books the event just if it is a kill.
    default:
      break;
  }
}

// isCombatAction: only these start and extend fights.
bool isCombatAction(const CombatEvent& e) {
  switch (e.Swing) {
    case SwingType::AutoAttack:
    case SwingType::Ability:
    case SwingType::PowerDrain:
    case SwingType::Threat:
      return true;
    case SwingType::Cure:
      return e.IsDispel;
    default:
      return false;
  }
}

bool isRoster(EventType t) {
  // Relies on the roster types being numbered without a gap: a type added between these two is
  // taken for a roster event.
  const auto n = static_cast<int32_t>(t);
  return n >= static_cast<int32_t>(EventType::WhoGroupStart) && n <= static_cast<int32_t>(EventType::GroupJoin);
}

}  // namespace

// Only the clock's address is kept, so the clock must outlive the tracker.
EncounterTracker::EncounterTracker(const core::Clock& clock, TrackerOptions options)
    : TrackedFights(options.CombatTimeout, options.KillAware),
      clock_(&clock),
      knownMobs_(sides::NewMobs()),
      powerWardsAsReplenish_(options.PowerWardsAsReplenish),
      simulationSpeed_(options.SimulationSpeed),
      keepLines_(options.KeepLines),
      releaseLines_(options.ReleaseLines),
      releaseEvents_(options.ReleaseEvents),
      keepExtra_(std::move(options.KeepExtra)),
      classes_(std::move(options.Classes)) {}

std::unique_ptr<EncounterTracker> NewEncounterTracker(const core::Clock& clock, TrackerOptions options) {
  return std::make_unique<EncounterTracker>(clock, std::move(options));
}

void EncounterTracker::OnGrowth(size_t step, GrowthListener fn) {
  std::unique_lock lock(mu_);
  feed_.WatchGrowth(step, std::move(fn));
}

// Changes the caller's event, as a missing swing is filled in place.
void EncounterTracker::ProcessEvent(CombatEvent& event) {
  std::vector<Pending> due;
  {
    std::unique_lock lock(mu_);
    bookLocked(event, due);
    stampLocked();
  }
  // One event can leave several entries, since held wards are booked before it; they run in
  // booking order.
  for (Pending& p : due) runPending(std::move(p));
}

void EncounterTracker::bookLocked(CombatEvent& event, std::vector<Pending>& due) {
  inferSwing(event);
  auto book = [&due](Pending p) {
    if (p.Due()) due.push_back(std::move(p));
  };
  // A ward is held until the next event: a power drain of the same target
  // in the same second claims it.
  const bool holdable = event.Type == EventType::WardAbsorb && event.Swing == SwingType::Heal &&
                        !event.OutOfCombat && current_ != nullptr;
  if (!held_.empty()) {
    const CombatEvent& first = held_.front().evt;
    // Comparing with the first is enough, because the held wards all share its target and second.
    // Two wards on X at second 5 followed by a drain of X at second 5 are both claimed; a drain at
    // second 6 releases them as plain wards.
    const bool matches = event.Target == first.Target && event.UnixTime == first.UnixTime;
    if (!holdable || !matches) {
      std::vector<HeldWard> release = std::move(held_);
      held_.clear();
      const bool claim = matches && event.Type == EventType::PowerDrain;
      const bool replenish = claim && powerWardsAsReplenish_;
      // These are the tracker's own copies: the caller's events were handed
      // on long ago and stay as they were.
      for (HeldWard& w : release) {
        w.evt.OnPower = claim;
        if (replenish) w.evt.Swing = SwingType::PowerReplenish;
        // Booked ahead of the new event, under the line noted when the ward was held, so the
        // ledger keeps the log's order.
        book(processLocked(w.evt, w.line));
      }
    }
  }
  // Releasing the held wards may have ended the fight.
  if (holdable && current_ != nullptr) {
    // The line is noted now, since later lines may begin before the ward is booked.
    held_.push_back(HeldWard{event, lineLocked()});
    return;
  }
  book(processLocked(event, std::nullopt));
}

EncounterTracker::Pending EncounterTracker::processLocked(const CombatEvent& e, std::optional<int64_t> line) {
  Pending p;
  if (e.Type == EventType::Zone) {
    // Even a zone event with an empty or unchanged name ends the fight.
    p.ended = endEncounterLocked();
    if (!e.Zone.empty()) {
      const bool changed = e.Zone != currentZone_;
      currentZone_ = e.Zone;
      // Entering the same zone again keeps the first time, unless none was known.
      if (changed || zoneEntered_.IsZero()) zoneEntered_ = e.Timestamp;
      if (changed) p.zone = e.Zone;
    }
    return p;
  }
  if (isRoster(e.Type)) {
    provedLocked(sides_.Roster(e, playerName_));
    stateClassLocked(e);
    return p;
  }
  if ((e.Swing == SwingType::None && e.Type != EventType::Kill) || e.OutOfCombat) return p;

  if (!playerName_.empty()) {
    // Asking the sides is skipped until their change count moves; SetPlayerName spoils the stored
    // count to force a fresh answer.
    if (playerAt_ != sides_.Changes()) {
      playerProven_ = sides_.Proven(playerName_);
      playerAt_ = sides_.Changes();
    }
    if (!playerProven_) provedLocked(sides_.Prove({playerName_}));
  }

  // Checked before the event is booked, so a late event falls into the next fight. A gap equal to
  // the timeout still belongs to the old one: with 2 seconds, an event 2 seconds later extends the
  // fight and one 3 seconds later ends it.
  if (current_ && e.Timestamp - current_->LastEventTime > timeoutLocked()) p.ended = endEncounterLocked();

  const bool action = isCombatAction(e);
  bool started = false;
  if (!current_) {
    // A heal or kill outside a fight is dropped, though p may still carry the fight that just
    // timed out.
    if (!action) return p;
    startEncounterLocked(e.Timestamp);
    started = true;
  }
  models::Encounter& fight = *current_;
  // Heals and kills are booked too but leave the end time alone, so healing after the last blow
  // does not keep a fight open.
  if (action) {
    stampDue_ = true;
    fight.LastEventTime = e.Timestamp;
    fight.EndTime = e.Timestamp;
  }

  const models::LedgerIds ids = fight.Events.Append(e, line ? *line : lineLocked());
  ++stored_;
  if (classes_) {
    // A spell of no class teaches the learner nothing: asked once a fight.
    AbilityFacts& facts = abilityLocked(ids.Ability);
    if (facts.classed != 0) facts.classed = classes_.Observe(e.Source, e.Ability, e.Timestamp) ? 1 : 0;
  }
  NameSlot* src = slotLocked(e.Source, ids.Source);
  NameSlot* tgt = slotLocked(e.Target, ids.Target);
  noteMobsLocked(e, src, tgt);
  if (src && tgt) {
    // Both sides are read before Observe, which may change them.
    const sides::Sides::Seen src_side = sidesOf(*src, e.Source).side;
    sides_.Observe(e, src_side, sidesOf(*tgt, e.Target).side);
  } else {
    sides_.Observe(e);
  }
  // Comes after Observe, so that this event can already have placed its source as an enemy, and
  // before the title check, which a newly learnt boss forces by clearing titleSec_.
  noteSurgeLocked(e, src, ids.Ability);
  updateMetricsLocked(e, src, tgt);
  if (e.UnixTime != titleSec_ || started) {
    titleSec_ = e.UnixTime;
    updateEncounterTitleLocked();
  }
  // Copied last, so that listeners get a fight that already holds its first event and a title. It
  // is a copy because booking goes on in current_.
  if (started) p.started = copyLocked(true);
  return p;
}

// Call without mu_. The order follows the log: the old fight ends, the zone changes, the new fight
// starts.
void EncounterTracker::runPending(Pending p) {
  if (p.ended) ended(p.ended);
  if (p.zone) {
    const Listeners<ZoneListener> listeners = zoneListeners();
    if (listeners) {
      for (const ZoneListener& fn : *listeners) fn(*p.zone);
    }
  }
  if (p.started) {
    const Listeners<FightListener> listeners = startListeners();
    if (listeners) {
      for (const FightListener& fn : *listeners) fn(p.started);
    }
  }
}

void EncounterTracker::startEncounterLocked(core::Time start) {
  current_ = std::shared_ptr<models::Encounter>(models::NewEncounter(currentZone_, start));
  current_->ZoneEntered = zoneEntered_;
  current_->Server = server_;
  // A fight dropped for lack of damage never enters the history, so its ID is given out again. The
  // serial below is not reused, which is why CheckTimeout compares serials.
  current_->ID = history_.Count() + 1;
  currentSerial_ = ++serials_;
  stored_ = 0;
  feed_.Restart();
  targetDamage_.clear();
  mobs_.clear();
  // The slots, the id table, the combatants and the lives in mobs_ point into one another and go
  // together. Ids come from the fight's own ledger and mean nothing in the next.
  slots_.clear();
  slotIds_.clear();
  abilityIds_.clear();
  combatants_.clear();
  raid_ = sides::RaidZone(currentZone_);
  stampDue_ = true;
  memory_.JoinTo(*current_, keepLines_);
  if (classes_) current_->Classes = classes_.Stated();
}

void EncounterTracker::stateClassLocked(const CombatEvent& e) {
  if (!classes_ || e.Type != EventType::WhoGroupMember || e.WhoMember == nullptr) return;
  const std::string id = classes::StatedClass(e.WhoMember->Class);
  if (id.empty()) return;
  const std::string& name = e.WhoMember->CombatName.empty() ? e.Source : e.WhoMember->CombatName;
  std::vector<std::string_view> names = {name};
  // Combat lines name the log's owner "YOU".
  if (!playerName_.empty() && core::EqualFold(name, playerName_)) names.push_back("YOU");
  for (std::string_view n : names) {
    if (n.empty()) continue;
    // Kept for later fights, which copy the stated classes when they start. The open fight made
    // its copy earlier and is updated separately.
    classes_.StateClass(n, e.WhoMember->Class);
    if (current_) current_->Classes.insert_or_assign(std::string(n), id);
  }
}

FightPtr EncounterTracker::endEncounterLocked() {
  if (!current_) return nullptr;
  // Events since the last refresh in the same second have not reached the title yet.
  updateEncounterTitleLocked();
  // Only the classes of those who took part stay with the fight.
  std::erase_if(current_->Classes, [this](const auto& c) { return !current_->Combatants.contains(c.first); });
  FightPtr fight = std::move(current_);
  current_.reset();
  currentSerial_ = 0;
  lastEventWallClock_ = core::Time();
  stampDue_ = false;
  if (!(fight->TotalDamage > 0)) return nullptr;  // nothing was hit: not a fight
  history_.Add(fight);
  return fight;
}

// Call without mu_, which is taken here. Lines are released after the listeners have run, so they
// still receive the whole fight.
void EncounterTracker::ended(const FightPtr& fight) {
  const Listeners<FightListener> listeners = endListeners();
  if (listeners) {
    for (const FightListener& fn : *listeners) fn(fight);
  }
  if (!releaseLines_) return;
  // The listeners' handles keep the lines (and events); only the held copy
  // lets go.
  std::unique_lock lock(mu_);
  history_.Lighten(fight, releaseEvents_);
}

// Gives the short timeout when at least one enemy is known and none is alive. With 8 seconds set
// and two rats dead at 10 and 12, the answer is 2 seconds; if one of them acts at 13, it is 8
// again.
core::Duration EncounterTracker::timeoutLocked() const {
  if (!killAware_ || !current_ || combatTimeout_ <= kKillAwareTimeout) return combatTimeout_;
  bool any = false;
  for (const auto& [key, mob] : mobs_) {
    if (!sides_.Enemy(mob.name) || sides_.Ours(mob.name)) continue;
    // Lives are kept by name, so an act after a death means another mob of that name, or the same
    // one, is still fighting.
    if (mob.died.IsZero() || mob.acted > mob.died) return combatTimeout_;
    any = true;
  }
  return any ? kKillAwareTimeout : combatTimeout_;
}

bool EncounterTracker::timedOutLocked(std::optional<core::Time> log_time) {
  if (!current_) return false;
  core::Duration limit = timeoutLocked();
  if (log_time) return *log_time - current_->LastEventTime > limit;
  if (simulationSpeed_ > 0 && simulationSpeed_ != 1) {
    // Log time runs faster than the wall clock in a simulation: 10 seconds at speed 5 pass in 2.
    limit = core::Duration(static_cast<int64_t>(static_cast<double>(limit.count()) / simulationSpeed_));
  }
  const core::Time now = clock_->Now();
  // Without a stamped wall time the count starts at this check, so the fight does not time out on
  // it.
  if (lastEventWallClock_.IsZero()) lastEventWallClock_ = now;
  return now - lastEventWallClock_ > limit;
}

// Twice an event: the slot of a name the ledger gave an id before is found
// inline; the rest is left to findSlotLocked.
inline EncounterTracker::NameSlot* EncounterTracker::slotLocked(const std::string& name, uint32_t id) {
  // An empty name has no slot, so callers must be ready for null.
  if (name.empty()) return nullptr;
  if (id < slotIds_.size()) {
    // The name is checked too, so that a ledger that gave ids afresh
    // costs a look-up rather than a wrong slot.
    NameSlot* known = slotIds_[id];
    if (known != nullptr && core::SameBytes(*known->name, name)) return known;
  }
  return findSlotLocked(name, id);
}

EncounterTracker::NameSlot* EncounterTracker::findSlotLocked(const std::string& name, uint32_t id) {
  // At least doubles, so that ids rising one by one seldom cause a copy: size 4 grows to 8 for id
  // 4, but to 21 for id 20.
  if (id >= slotIds_.size()) slotIds_.resize(std::max<size_t>(id + 1, slotIds_.size() * 2), nullptr);
  auto it = slots_.find(name);
  if (it == slots_.end()) {
    it = slots_.emplace(name, NameSlot{}).first;
    it->second.name = &it->first;
  }
  slotIds_[id] = &it->second;  // stays put while the map grows
  return &it->second;
}

// The reference lasts until the table next grows, so do not keep it across a call for another id.
EncounterTracker::AbilityFacts& EncounterTracker::abilityLocked(uint32_t id) {
  if (id >= abilityIds_.size()) abilityIds_.resize(std::max<size_t>(id + 1, abilityIds_.size() * 2));
  return abilityIds_[id];
}

void EncounterTracker::askSides(NameSlot& slot, const std::string& name) {
  slot.side.ally = sides_.Ally(name);
  slot.side.enemy = sides_.Enemy(name);
  slot.side.ours = slot.side.ally || sides_.Ours(name);
  // Notes the change count these answers belong to, so that a stale slot can be told.
  slot.sidesAt = sides_.Changes();
}

void EncounterTracker::findLifeLocked(NameSlot& slot, const std::string& name) {
  // Lower case joins "A rat" at the start of a line with "a rat" inside one. The slot keeps a
  // pointer to the entry, so entries must not move during a fight.
  auto [it, inserted] = mobs_.try_emplace(core::ToLowerText(name));
  if (inserted) it->second.name = name;
  slot.life = &it->second;
}

// Once an event: a name's life is looked up once a fight.
inline void EncounterTracker::noteMobsLocked(const CombatEvent& e, NameSlot* src, NameSlot* tgt) {
  auto life = [this](NameSlot& slot, const std::string& name) -> MobLife& {
    if (slot.life == nullptr) findLifeLocked(slot, name);
    return *slot.life;
  };
  // A kill says nothing of the killer's life and must not count as an act of the victim. In other
  // events being a target counts as acting, so a hit on a dead mob's name revives it.
  if (e.Type == EventType::Kill) {
    if (tgt) life(*tgt, e.Target).died = e.Timestamp;
    return;
  }
  if (src) life(*src, e.Source).acted = e.Timestamp;
  if (tgt) life(*tgt, e.Target).acted = e.Timestamp;
}

FightPtr EncounterTracker::CheckTimeout(std::optional<core::Time> log_time) {
  uint64_t serial = 0;
  {
    std::unique_lock lock(mu_);
    if (!timedOutLocked(log_time)) return nullptr;
    serial = currentSerial_;
  }
  // Held wards belong to this fight and are booked before it ends. The lock is let go for that,
  // hence the second check below.
  flushHeld();
  FightPtr fight;
  {
    std::unique_lock lock(mu_);
    // The reading thread may have extended or replaced the fight meanwhile.
    if (currentSerial_ != serial || !timedOutLocked(log_time)) return nullptr;
    fight = endEncounterLocked();
  }
  if (fight) ended(fight);
  return fight;
}

void EncounterTracker::EndEncounter() {
  flushHeld();
  FightPtr fight;
  {
    std::unique_lock lock(mu_);
    fight = endEncounterLocked();
  }
  if (fight) ended(fight);
}

bool EncounterTracker::InCombatAt(core::Time t) const {
  std::shared_lock lock(mu_);
  // The counterpart of the test in processLocked: while this is true, an action at t would still
  // extend the fight.
  return current_ && t - current_->LastEventTime <= timeoutLocked();
}

void EncounterTracker::SetCurrentZoneEntered(std::string_view zone, core::Time entered) {
  if (zone.empty()) return;
  bool changed = false;
  Listeners<ZoneListener> listeners;
  {
    std::unique_lock lock(mu_);
    changed = zone != currentZone_;
    currentZone_ = zone;
    // A new zone without a time clears the old time, while the same zone without one keeps it.
    if (changed || !entered.IsZero()) zoneEntered_ = entered;
    // Taken directly, since zoneListeners() would lock mu_ a second time.
    listeners = onZone_;
  }
  if (!changed || !listeners) return;
  const std::string name(zone);
  for (const ZoneListener& fn : *listeners) fn(name);
}

void EncounterTracker::SetPlayerName(std::string_view name) {
  std::unique_lock lock(mu_);
  playerName_ = name;
  // A count the sides do not reach, so the next event asks about the new name.
  playerAt_ = UINT64_MAX;
}

void EncounterTracker::SetCombatTimeout(core::Duration d) {
  std::unique_lock lock(mu_);
  // Applies to the open fight too, as the timeout is worked out afresh at each check.
  combatTimeout_ = d;
}

void EncounterTracker::SetKillAware(bool on) {
  std::unique_lock lock(mu_);
  killAware_ = on;
}

}  // namespace vantorel::engine
