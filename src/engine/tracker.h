#ifndef VANTOREL_ENGINE_TRACKER_H_
#define VANTOREL_ENGINE_TRACKER_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "classes/learner.h"
#include "classes/stage_names.h"
#include "core/sync.h"
#include "core/time.h"
#include "models/encounter.h"
#include "models/events.h"
#include "sides/known.h"
#include "sides/mobs.h"
#include "sides/sides.h"

namespace vantorel::engine {

// FightPtr is a fight handed out by the tracker: a finished fight, or a
// copy of the open one. Nobody changes it any more, so it may be passed to
// other threads.
using FightPtr = std::shared_ptr<const models::Encounter>;

// FightLines is what a fight-lines listener gets after each line of a
// fight: what joined the open fight since the previous batch.
struct FightLines {
  core::Time Start;                   // the fight's StartTime
  double Damage = 0;                  // its TotalDamage so far
  std::vector<std::string> Lines;     // raw lines added, in order
  std::vector<models::Event> Events;  // events stored, in order
};

// EncounterInfo is the open fight's title and start; Active is false (and
// the rest empty) when no fight is open.
struct EncounterInfo {
  std::string Title;
  core::Time StartTime;
  bool Active = false;
};

// LineMark is the state of the open fight before a line is parsed, so that
// noteLine can tell what the line added. Fight 0 means no fight was open.
struct LineMark {
  uint64_t Fight = 0;
  int64_t Count = 0;  // events stored plus wards held
};

// EncounterTracker groups combat events into fights: it starts, extends
// and ends them (idle time on log time or on the wall clock, zone change,
// the shorter end once every enemy died, or on request), books what every
// event adds to the open fight, titles the fight after its boss, keeps the
// last 20 finished fights and tells listeners about fight starts and ends,
// zone changes and new fight lines.
//
// Threads: one thread feeds it (ProcessEvent and the line notes); tickers
// call CheckTimeout; any thread may read. One writer-preferring lock
// guards all state. Getters hand out copies: a finished fight is shared
// read-only, a copy of the open fight shares its event ledger and raw
// lines, which are append-only storage that stays valid while the feeding
// thread goes on appending. An event given to ProcessEvent is completed in
// place before the caller hands it on and is never touched afterwards: a
// held ward is kept as the tracker's own copy, which is the one changed
// when a power drain claims it.
//
// Listeners run after the lock is released, in order of registration, on
// the thread that caused the change. Under the lock run only the keep test
// KeepExtra, the proof callback that records names in the known-players
// store, the Mobs store's lookups and surge learning, and the class
// learner's Observe. Lock order: this tracker's lock, then the Mobs,
// Learner and Known locks; none of those may call back into the tracker.
// A name masker from StageNames takes its own lock before this one.
class EncounterTracker {
 public:
  using FightListener = std::function<void(const FightPtr&)>;
  using ZoneListener = std::function<void(const std::string&)>;
  using LinesListener = std::function<void(const FightLines&)>;
  using KeepTest = std::function<bool(std::string_view)>;

  // Set these directly only before lines flow and before other threads
  // use the tracker; afterwards use the setters where there are some.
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
  classes::Learner Classes;
  // Whether a non-combat line is worth keeping with the fight. Runs under
  // the write lock: it must not call into the tracker.
  KeepTest KeepExtra;

  explicit EncounterTracker(const core::Clock& clock);
  EncounterTracker(const EncounterTracker&) = delete;
  EncounterTracker& operator=(const EncounterTracker&) = delete;

  // Listeners. A start listener gets a copy of the new fight after its
  // first event was booked; an end listener gets the stored fight (only
  // fights that dealt damage); a zone listener the new zone.
  void OnFightStart(FightListener fn);
  void OnFightEnd(FightListener fn);
  void OnZone(ZoneListener fn);
  void OnFightLines(LinesListener fn);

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
  // InCombatAt: a fight is open and the time is within the time-out of its
  // last combat action.
  bool InCombatAt(core::Time t) const;

  // Zone. An empty zone is ignored; the zone listeners run when it
  // changed. The open fight goes on.
  void SetCurrentZoneEntered(std::string_view zone, core::Time entered);
  void SetCurrentZone(std::string_view zone) { SetCurrentZoneEntered(zone, core::Time()); }
  std::string GetCurrentZone() const;
  // GetZoneEntered is when the current zone was entered; zero if unknown.
  core::Time GetZoneEntered() const;

  // Settings.
  void SetPlayerName(std::string_view name);
  std::string GetPlayerName() const;
  void SetCombatTimeout(core::Duration d);
  core::Duration GetCombatTimeout() const;
  void SetKillAware(bool on);
  bool GetKillAware() const;
  std::string GetServer() const;
  // SetServer names the log's game server and proves the players the
  // known-players store remembers for it.
  void SetServer(std::string_view server);
  // Book wards that a power drain claimed as power replenished.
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
  // SeeLine proves the players linked in a raw line.
  void SeeLine(std::string_view line);
  // ForgetPeople resets allies, enemies, proofs and the roster (a log of
  // another server); the known-players store stays attached.
  void ForgetPeople();
  bool IsAlly(std::string_view name) const;
  bool IsProven(std::string_view name) const;
  // PetOwner gives the owner of a pet name when the owner is an ally.
  std::string PetOwner(std::string_view name) const;
  // StageNames is the process's name masker, wired to the class learner,
  // this tracker's pet owners and player name. The same object every
  // call; it must not outlive the tracker.
  classes::StageNames StageNames();

  // Reading fights.
  // GetEncounters gives the held finished fights, oldest first.
  std::vector<FightPtr> GetEncounters() const;
  // GetCurrentSnapshot copies the open fight (null when none): its own
  // combatants and proven names; ledger and raw lines as they are now.
  FightPtr GetCurrentSnapshot() const;
  // GetCurrentSummary is the same without the ledger and raw lines.
  FightPtr GetCurrentSummary() const;
  EncounterInfo ActiveEncounterInfo() const;
  int64_t EncounterCount() const;

  // Lines of the fight, fed by the line dispatcher.
  // SetInputLine records the number of the line being processed.
  void SetInputLine(int64_t n);
  // mark notes the open fight and what it holds before a line is parsed.
  LineMark mark() const;
  // noteLine joins the raw line to the open fight when it added events or
  // the keep test wants it (outside a fight such lines wait in a 15 s
  // pre-pull buffer), then tells the fight-lines listeners what was added.
  void noteLine(const LineMark& before, std::string_view line);
  // LineText gives a raw line of a held or open fight by fight id and
  // 0-based index.
  std::optional<std::string> LineText(int64_t id, int64_t index) const;

  // Insight and stat-monitor readings, fed by the line dispatcher.
  // noteStatLine joins such a line to the open fight.
  void noteStatLine(std::string_view line);
  // addInsight remembers a mob's combat mitigation with its two lines
  // (header and value) and adds it to the open fight.
  void addInsight(core::Time at, std::string_view target, const std::array<std::string, 2>& lines,
                  double value);
  // addStatMon remembers one stat value of the character and adds a new
  // snapshot to the open fight.
  void addStatMon(core::Time at, std::string_view name, std::string_view line, double value);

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
  };
  struct HeldWard {
    models::CombatEvent evt;
    int64_t line = 0;
  };
  struct PrePullLine {
    core::Time at;
    std::string line;
  };
  struct InsightSeen {
    models::Insight in;
    std::array<std::string, 2> lines;
  };
  // Pending is what a booking leaves to do once the lock is released.
  struct Pending {
    FightPtr ended;
    FightPtr started;
    std::optional<std::string> zone;
  };
  template <typename F>
  using Listeners = std::shared_ptr<const std::vector<F>>;

  using TargetMap = std::unordered_map<std::string, double, sides::NameHash, std::equal_to<>>;

  // Lifecycle (tracker.cpp).
  void process(const models::CombatEvent& e, std::optional<int64_t> line);
  Pending processLocked(const models::CombatEvent& e, std::optional<int64_t> line);
  void runPending(Pending p);
  void startEncounterLocked(core::Time start);
  FightPtr endEncounterLocked();
  void ended(const FightPtr& fight);
  core::Duration timeoutLocked() const;
  bool timedOutLocked(std::optional<core::Time> log_time);
  NameSlot* slotLocked(const std::string& name);
  // sidesOf brings the slot's sides up to date.
  NameSlot& sidesOf(NameSlot& slot, const std::string& name);
  void noteMobsLocked(const models::CombatEvent& e, NameSlot* src, NameSlot* tgt);
  FightPtr copyLocked(bool with_storage) const;

  // Accounting (accounting.cpp).
  void flushHeld();
  void releaseHeld(std::vector<HeldWard> held, bool power_claim);
  void updateMetricsLocked(const models::CombatEvent& e, NameSlot* src, NameSlot* tgt);
  models::CombatantStats& getOrCreateCombatant(NameSlot& slot, const std::string& name);
  void provedLocked(const std::vector<std::string>& names);
  void recallKnownLocked();

  // Titles and bosses (titles.cpp).
  void updateEncounterTitleLocked();
  NameSlot& verdictOf(NameSlot& slot, const std::string& name);
  void noteSurgeLocked(const models::CombatEvent& e);

  // Fight lines, insights and stats (tracker_lines.cpp).
  int64_t lineLocked() const;
  void notePrePullLocked(std::string_view line);
  void joinPrePullLocked();
  void joinMemoryLocked();
  std::optional<FightLines> heardLocked();

  const core::Clock* clock_;
  mutable core::SharedMutex mu_;

  std::unordered_map<std::string, MobLife> mobs_;  // by lower-cased name
  // The open fight's names as spelt in events.
  std::unordered_map<std::string, NameSlot, sides::NameHash, std::equal_to<>> slots_;
  // The slots of the fight's combatants in the order of its Combatants.
  std::vector<NameSlot*> combatants_;
  std::string playerName_;
  core::Time lastEventWallClock_;
  std::string currentZone_ = "Unknown Zone";
  core::Time zoneEntered_;
  std::shared_ptr<models::Encounter> current_;
  uint64_t currentSerial_ = 0;  // 0 when no fight is open
  uint64_t serials_ = 0;
  std::deque<FightPtr> encounters_;
  int64_t encounterCount_ = 0;
  sides::Sides sides_;
  sides::Known known_;
  sides::Mobs knownMobs_;
  bool raid_ = false;
  std::unordered_map<std::string, bool> surge_;
  std::unordered_set<std::string> surgeMobs_;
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
  std::string server_;
  int64_t titleSec_ = 0;
  // Written and read by the feeding thread alone; atomic rather than
  // guarded, so that numbering a line takes no lock.
  std::atomic<int64_t> inputLine_ = 0;

  std::optional<models::StatSnapshot> lastStats_;
  std::map<std::string, std::string, std::less<>> statMonLines_;
  std::vector<std::string> statNames_;
  std::map<std::string, double, std::less<>> statVals_;
  std::map<std::string, InsightSeen, std::less<>> insights_;

  std::vector<PrePullLine> prePull_;
  Listeners<FightListener> onStart_;
  Listeners<FightListener> onEnd_;
  Listeners<ZoneListener> onZone_;
  Listeners<LinesListener> onLines_;
  int64_t heardLines_ = 0;
  int64_t heardEvents_ = 0;
  bool powerWardsAsReplenish_ = false;
  std::vector<HeldWard> held_;

  std::once_flag namesOnce_;
  classes::StageNames names_;
};

// NewEncounterTracker gives a tracker with no fight, zone "Unknown Zone",
// a 6 s time-out and "YOU" as the only ally and proven player. Idle time
// is measured on the given clock, which must outlive the tracker.
std::unique_ptr<EncounterTracker> NewEncounterTracker(const core::Clock& clock = core::SystemClock::Get());

// lineTime reads a raw line's head "(<unix seconds>)..."; none when there
// is no readable head.
std::optional<core::Time> lineTime(std::string_view line);

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_TRACKER_H_
