#ifndef VANTOREL_ENGINE_TRACKER_H_
#define VANTOREL_ENGINE_TRACKER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "classes/learner.h"
#include "core/sync.h"
#include "core/time.h"
#include "engine/fight_reader.h"
#include "engine/insights.h"
#include "engine/lines_feed.h"
#include "engine/pull_memory.h"
#include "engine/tracked_fights.h"
#include "models/encounter.h"
#include "models/events.h"
#include "regex/header.h"
#include "sides/known.h"
#include "sides/mobs.h"
#include "sides/sides.h"

namespace vantorel::engine {

// LineMark is the state of the open fight when a line began, so that
// EndLine can tell what the line added. Fight 0 means no fight was open.
struct LineMark {
  uint64_t Fight = 0;
  int64_t Count = 0;  // events stored plus wards held
};

// LinkedPlayers gives the players a line links, read from its text alone:
// the tracker proves them when the line passes.
std::vector<std::string> LinkedPlayers(const regex::Header& line);
// A raw line that links a player holds this.
inline constexpr std::string_view kPlayerLinkMarker = "\\aPC ";

// TrackerOptions are fixed when a tracker is made. The time-out, the
// kill-aware end and the power-ward choice may change later through the
// tracker's setters; the rest holds for the tracker's life.
struct TrackerOptions {
  core::Duration CombatTimeout = std::chrono::seconds(6);
  bool KillAware = false;
  // Replay speed of a simulation: above 0 and not 1 it divides the
  // wall-clock idle time.
  double SimulationSpeed = 0;
  // Keep raw lines with fights (off when saved fights are parsed again).
  bool KeepLines = true;
  // Drop a finished fight's raw lines from the held copy once its end
  // listeners returned (the listeners' own handle keeps them).
  bool ReleaseLines = false;
  // With ReleaseLines, drop the held copy's events too, for a run in which
  // nothing reads finished fights from the tracker.
  bool ReleaseEvents = false;
  // Book wards that a power drain claimed as power replenished.
  bool PowerWardsAsReplenish = false;
  // Whether a non-combat line is worth keeping with the fight; none keeps
  // no such line. It gets the line by the head the dispatcher read. Runs
  // under the write lock: it must not call into the tracker.
  std::function<bool(const regex::Header&)> KeepExtra;
  // The class learner that observes every booked cast; absent, nothing is
  // learnt.
  classes::Learner Classes;
};

// EncounterTracker groups combat events into fights: it starts, extends
// and ends them (idle time on log time or on the wall clock, zone change,
// the shorter end once every enemy died, or on request), books what every
// event adds to the open fight, titles the fight after its boss, keeps the
// last 20 finished fights and tells listeners about fight starts and ends,
// zone changes and new fight lines. Readers take its FightReader face,
// which TrackedFights answers; the tracker adds the road that feeds it and
// the booking machinery, with its parts: PullMemory (what waits for the
// next fight) and LinesFeed (what the fight-lines and growth listeners
// have been told).
//
// Threads: one thread feeds it (the line dispatcher's BeginLine, EndLine,
// BookLine, ReadingLine and ProcessEvent); tickers call CheckTimeout; any
// thread may read. One writer-preferring lock, TrackedFights::mu_, guards
// all state, the parts' included: none of them has a lock. Getters
// hand out copies: a finished fight is shared read-only, a copy of the
// open fight shares its event ledger and raw lines, which are append-only
// storage that stays valid while the feeding thread goes on appending. An
// event given to ProcessEvent or BookLine is completed in place before the
// caller hands it on and is never touched afterwards: a held ward is kept
// as the tracker's own copy, which is the one changed when a power drain
// claims it.
//
// Listeners run after the lock is released, in order of registration, on
// the thread that caused the change. Under the lock run only the keep test
// KeepExtra, the proof callback that records names in the known-players
// store, the Mobs store's lookups and surge learning, and the class
// learner's Observe. Lock order: this tracker's lock, then the Mobs,
// Learner and Known locks; none of those may call back into the tracker.
// A name masker that asks this tracker takes its own lock before this one.
class EncounterTracker final : public TrackedFights {
 public:
  // Idle time is measured on the clock, which must outlive the tracker.
  explicit EncounterTracker(const core::Clock& clock, TrackerOptions options = {});
  EncounterTracker(const EncounterTracker&) = delete;
  EncounterTracker& operator=(const EncounterTracker&) = delete;

  // OnGrowth tells fn the open fight's estimated size (as EstimatedBytes
  // counts it) each time it has grown by another step, on the feeding
  // thread once the lock is released. fn may hold that thread up: a batch
  // run that reads ahead of the saving of its fights waits there, so that
  // a long fight being read counts against memory like the finished ones.
  // One at most; a later call replaces it.
  using GrowthListener = LinesFeed::GrowthListener;
  void OnGrowth(size_t step, GrowthListener fn);

  // The line dispatcher's road through the tracker. Every line either goes
  // through BeginLine, the ProcessEvent of each of its events, then
  // EndLine; or, when nothing else needs to see its events one by one,
  // through BookLine alone, which does the same; or, when it carries a
  // reading instead of combat, through ReadingLine alone. Each numbers the
  // line (the number events carry when raw lines are not kept) and proves
  // the players it links.
  //
  // BeginLine notes what the open fight holds before the line's events.
  LineMark BeginLine(const regex::Header& line);
  // BeginLine of a line whose linked players (LinkedPlayers) were read
  // ahead, maybe on another thread.
  LineMark BeginLine(const regex::Header& line, const std::vector<std::string>& linked);
  // EndLine joins the raw line to the open fight when it added events or
  // the keep test wants it (outside a fight such lines wait in a 15 s
  // pre-pull buffer), then tells the fight-lines listeners what was added.
  void EndLine(const LineMark& before, const regex::Header& line);
  // BookLine is BeginLine, ProcessEvent of each event in order, then
  // EndLine, under one hold of the lock: other threads see the line's
  // events all booked or none. The listeners run once the lock is
  // released, in the order the bookings left them.
  void BookLine(const regex::Header& line, const std::vector<std::string>& linked,
                std::span<models::CombatEvent> events);
  // ReadingLine joins the line to the open fight and remembers what it
  // read: a mob's combat mitigation (with the block's header line), added
  // to the open fight, or one stat of the character, of which a new
  // snapshot is added to the open fight. Remembered readings join the next
  // fight that starts soon enough.
  void ReadingLine(const regex::Header& line, const LineReading& reading);
  void ReadingLine(const regex::Header& line, const LineReading& reading, const std::vector<std::string>& linked);
  // ProcessEvent books one event. It first completes the event (a missing
  // Swing, and Fail or Amount where the kind needs them).
  void ProcessEvent(models::CombatEvent& event);

  // CheckTimeout ends the open fight when it is idle past the time-out:
  // against the given log time, or by the wall clock since its last
  // combat action when none is given. Gives the stored fight, else null.
  FightPtr CheckTimeout(std::optional<core::Time> log_time = std::nullopt);
  // EndEncounter books the held wards, ends the open fight and runs the
  // end listeners.
  void EndEncounter();
  bool InCombatAt(core::Time t) const override;

  // Zone. An empty zone is ignored; the zone listeners run when it
  // changed. The open fight goes on.
  void SetCurrentZoneEntered(std::string_view zone, core::Time entered);
  void SetCurrentZone(std::string_view zone) { SetCurrentZoneEntered(zone, core::Time()); }

  // Settings that may change while lines flow.
  void SetPlayerName(std::string_view name);
  void SetCombatTimeout(core::Duration d);
  void SetKillAware(bool on);
  // SetServer names the log's game server and proves the players the
  // known-players store remembers for it.
  void SetServer(std::string_view server);
  void SetPowerWardsAsReplenish(bool on);

  // People.
  // UseKnown attaches the known-players store: newly proven names are
  // recorded in it, and the names it remembers for the server are proven.
  void UseKnown(sides::Known store);
  // UseMobs attaches the boss and trash marks; an absent store is ignored.
  void UseMobs(sides::Mobs store);
  // SeedAllies puts names on our side without proof.
  void SeedAllies(const std::vector<std::string>& names);
  void ProvePlayers(const std::vector<std::string>& names);
  // ForgetPeople resets allies, enemies, proofs and the roster (a log of
  // another server); the known-players store stays attached.
  void ForgetPeople();

 private:
  struct MobLife {
    std::string name;  // as first seen
    core::Time acted;  // last non-kill event naming it
    core::Time died;   // last kill of it
  };
  // NameSlot is what the open fight keeps of one name, so that an event
  // finds it all with one look-up per name; each part is filled when the
  // name first needs it.
  struct NameSlot {
    const std::string* name = nullptr;        // its key in slots_
    MobLife* life = nullptr;                  // into mobs_
    models::CombatantStats* stats = nullptr;  // into the fight's Combatants
    double* dealt = nullptr;                  // into targetDamage_
    // What the sides said of the name, at their change count sidesAt.
    uint64_t sidesAt = UINT64_MAX;
    sides::Sides::Seen side;
    // What the Mobs store said of it, in verdict generation whyAt, and the
    // encounter title the lists give it once asked for.
    uint64_t whyAt = UINT64_MAX;
    sides::BossReason why;
    std::optional<std::string> title;
    bool surge = false;  // learnt as a boss by a surge ability this fight
  };
  // AbilityFacts is what the open fight learnt of one ability, found by the
  // id its ledger gave the ability: -1 not yet asked, else 0 or 1.
  struct AbilityFacts {
    int8_t surge = -1;    // a surge ability (sides::SurgeAbility)
    int8_t classed = -1;  // a spell of some class (the class learner)
  };
  struct HeldWard {
    models::CombatEvent evt;
    int64_t line = 0;
  };
  // Pending is what a booking leaves to do once the lock is released.
  struct Pending {
    FightPtr ended;
    FightPtr started;
    std::optional<std::string> zone;
    // Due: most bookings leave nothing to do.
    bool Due() const { return ended || started || zone; }
  };
  using TargetMap = std::unordered_map<std::string, double, sides::NameHash, std::equal_to<>>;

  // Lifecycle (tracker.cpp).
  // bookLocked is ProcessEvent's work under the lock: what the bookings
  // leave to do once it is released goes to due.
  void bookLocked(models::CombatEvent& event, std::vector<Pending>& due);
  Pending processLocked(const models::CombatEvent& e, std::optional<int64_t> line);
  // stampLocked reads the wall clock for the idle time if a combat action
  // was booked since the last reading: once for all the actions booked
  // under one hold of the lock, since no other thread can tell them apart.
  void stampLocked() {
    if (!stampDue_) return;
    lastEventWallClock_ = clock_->Now();
    stampDue_ = false;
  }
  void runPending(Pending p);
  void startEncounterLocked(core::Time start);
  // stateClassLocked tells the class learner, and the open fight, the class
  // a roster row states.
  void stateClassLocked(const models::CombatEvent& e);
  FightPtr endEncounterLocked();
  void ended(const FightPtr& fight);
  core::Duration timeoutLocked() const;
  bool timedOutLocked(std::optional<core::Time> log_time);
  // slotLocked finds the slot of a name the open fight's ledger gave the
  // id; an empty name has none. The inline members here are defined in
  // the one file that calls them.
  inline NameSlot* slotLocked(const std::string& name, uint32_t id);
  NameSlot* findSlotLocked(const std::string& name, uint32_t id);
  AbilityFacts& abilityLocked(uint32_t id);
  // sidesOf brings the slot's sides up to date. Several times an event,
  // and the sides rarely change: the check is inline, the asking not.
  NameSlot& sidesOf(NameSlot& slot, const std::string& name) {
    if (slot.sidesAt != sides_.Changes()) askSides(slot, name);
    return slot;
  }
  void askSides(NameSlot& slot, const std::string& name);
  inline void noteMobsLocked(const models::CombatEvent& e, NameSlot* src, NameSlot* tgt);
  void findLifeLocked(NameSlot& slot, const std::string& name);

  // Accounting (accounting.cpp).
  void flushHeld();
  void updateMetricsLocked(const models::CombatEvent& e, NameSlot* src, NameSlot* tgt);
  inline models::CombatantStats& getOrCreateCombatant(NameSlot& slot, const std::string& name);
  void addCombatantLocked(NameSlot& slot, const std::string& name);
  void provedLocked(const std::vector<std::string>& names);
  // proveLinkedLocked proves the players a line links (tracker_lines.cpp).
  void proveLinkedLocked(const std::vector<std::string>& names);
  void recallKnownLocked();

  // Titles and bosses (titles.cpp).
  void updateEncounterTitleLocked();
  NameSlot& verdictOf(NameSlot& slot, const std::string& name);
  void noteSurgeLocked(const models::CombatEvent& e, NameSlot* src, uint32_t ability);

  // Fight lines, insights and stats (tracker_lines.cpp).
  // lineLocked is the number a booked event's raw line gets: its index in
  // the open fight's raw lines, or the input line when lines are not kept.
  // Once an event, from two files: inline.
  int64_t lineLocked() const {
    if (keepLines_ && current_) return static_cast<int64_t>(current_->RawLines.size());
    return inputLine_.load(std::memory_order_relaxed);
  }
  LineMark markLocked() const;
  // numberLine numbers the line.
  void numberLine();
  // hearingLocked: a fight-lines listener is registered.
  bool hearingLocked() const { return onLines_ && !onLines_->empty(); }
  // heardLocked is the batch for the fight-lines listeners, if anything
  // was added since the last one.
  std::optional<FightLines> heardLocked() {
    if (!current_) return std::nullopt;
    return feed_.Batch(*current_, stored_);
  }
  // endLineLocked is EndLine's work under the lock but the listeners'
  // batch: joins the line to the open fight or the pre-pull buffer.
  void endLineLocked(const LineMark& before, const regex::Header& line);
  // grownLocked is the open fight's estimated size when it reached the
  // next growth step since the last told, else 0.
  size_t grownLocked() { return current_ ? feed_.Grown(*current_) : 0; }

  const core::Clock* clock_;

  // Guarded by mu_ (TrackedFights), as is everything below but inputLine_
  // and nextLine_.
  std::unordered_map<std::string, MobLife> mobs_;  // by lower-cased name
  // The open fight's names as spelt in events.
  std::unordered_map<std::string, NameSlot, sides::NameHash, std::equal_to<>> slots_;
  // The slots and ability facts by the ids the open fight's ledger gave
  // the names (null or default where not yet looked up).
  std::vector<NameSlot*> slotIds_;
  std::vector<AbilityFacts> abilityIds_;
  // The slots of the fight's combatants in the order of its Combatants.
  std::vector<NameSlot*> combatants_;
  core::Time lastEventWallClock_;
  // A combat action was booked and lastEventWallClock_ awaits the clock.
  bool stampDue_ = false;
  // The events the open fight's ledger holds: only processLocked appends
  // to it. Counted here, as a line's mark is taken twice a line.
  int64_t stored_ = 0;
  uint64_t serials_ = 0;
  sides::Known known_;
  sides::Mobs knownMobs_;
  bool raid_ = false;
  std::unordered_map<std::string, bool> surge_;
  TargetMap targetDamage_;
  // The Mobs store's verdicts kept in the slots hold for one generation:
  // a new one begins when the store changed (its change count is no longer
  // verdictsAt_) or another store was attached. Titles are worked out once
  // a log second, and asking the store anew each time costs more than the
  // rest of the work.
  uint64_t verdictsAt_ = 0;
  uint64_t verdictGen_ = 0;
  // Whether playerName_ was proven, at the sides' change count playerAt_.
  uint64_t playerAt_ = UINT64_MAX;
  bool playerProven_ = false;
  int64_t titleSec_ = 0;
  // Written and read by the feeding thread alone; atomic rather than
  // guarded, so that numbering a line takes no lock.
  std::atomic<int64_t> inputLine_ = 0;
  int64_t nextLine_ = 0;  // the feeding thread's alone

  PullMemory memory_;

  // Names that lines linked and that were proven in fight linkedFight_ (0:
  // none open) while the sides stood at change count linkedAt_. Chat links
  // the same few players over and over; proving such a name again changes
  // nothing until the sides change or another fight opens.
  sides::NameSet linked_;
  uint64_t linkedAt_ = UINT64_MAX;
  uint64_t linkedFight_ = 0;

  LinesFeed feed_;
  bool powerWardsAsReplenish_ = false;
  std::vector<HeldWard> held_;

  // Set at construction.
  const double simulationSpeed_;
  const bool keepLines_;
  const bool releaseLines_;
  const bool releaseEvents_;
  const std::function<bool(const regex::Header&)> keepExtra_;
  classes::Learner classes_;  // a handle: the learner guards itself

};

// NewEncounterTracker gives a tracker with no fight, zone "Unknown Zone",
// the options' time-out (6 s by default) and "YOU" as the only ally and
// proven player. Idle time is measured on the given clock, which must
// outlive the tracker.
std::unique_ptr<EncounterTracker> NewEncounterTracker(const core::Clock& clock = core::SystemClock::Get(),
                                                      TrackerOptions options = {});

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_TRACKER_H_
