/*
 * Checks when the tracker opens, extends, ends and drops fights, and what its readers and
 * listeners get to see. Tests book events straight into ProcessEvent without any lines. Two clocks
 * are in play: the events' own timestamps decide about gaps between events, while CheckTimeout
 * without an argument measures idle time on a manual clock that the tests advance. Where the order
 * of listener calls matters, a Log is attached before the first event and its list of calls
 * compared afterwards.
 */
#include "engine/tracker.h"

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/events.h"

namespace vantorel::engine {
namespace {

using namespace std::chrono_literals;
using namespace testsupport;  // NOLINT: the tracker's test helpers
using ::testing::ElementsAre;

// Log records what the listeners saw, in order.
struct Log {
  std::vector<std::string> calls;
  // In the order of ending, so ended[0] is the first fight that closed.
  std::vector<FightPtr> ended;

  // The listeners capture this object's address, so a Log must stay where it is for as long as the
  // tracker can call them.
  void Attach(EncounterTracker& t) {
    t.OnFightStart([this](const FightPtr& f) { calls.push_back("start " + std::to_string(f->ID)); });
    t.OnFightEnd([this](const FightPtr& f) {
      calls.push_back("end " + std::to_string(f->ID));
      ended.push_back(f);
    });
    t.OnZone([this](const std::string& z) { calls.push_back("zone " + z); });
  }
};

class TrackerLifecycle : public ::testing::Test {
 protected:
  // Takes the event by value because ProcessEvent fills in fields of the event it is given. A test
  // that wants to read those fields must call ProcessEvent itself.
  void Book(CombatEvent e) { t->ProcessEvent(e); }

  ManualClock clock;
  std::unique_ptr<EncounterTracker> t = NewEncounterTracker(clock);
  Log log;
};

// The gap from 0 to 6 equals the time-out and stays in the fight; the gap from 6 to 13 is 7 s and
// splits it. The first fight ends at its own last blow, not when the next event reveals the gap.
TEST_F(TrackerLifecycle, IdleGapOnLogTimeStartsTheNextFight) {
  log.Attach(*t);
  Book(Hit(0, "YOU", "a rat", 10));
  Book(Hit(6, "YOU", "a rat", 10));  // exactly the time-out: same fight
  Book(Hit(13, "YOU", "a rat", 10));
  EXPECT_THAT(log.calls, ElementsAre("start 1", "end 1", "start 2"));
  ASSERT_EQ(log.ended.size(), 1u);
  EXPECT_EQ(log.ended[0]->Events.Len(), 2);
  EXPECT_EQ(log.ended[0]->EndTime, At(6));
  // Counts ended fights only; the second one is still open.
  EXPECT_EQ(t->EncounterCount(), 1);
  EXPECT_EQ(t->ActiveEncounterInfo().StartTime, At(13));
}

TEST_F(TrackerLifecycle, ZoneLineEndsTheFightAndTellsOnlyARealChange) {
  log.Attach(*t);
  t->SetCurrentZone("Keep");
  // Setting the zone already told the listener about "Keep", so the list is emptied to hold only
  // what the events cause.
  log.calls.clear();
  Book(Hit(0, "YOU", "a rat", 10));
  Book(ZoneEv(1, "Keep"));  // the same zone still ends the fight
  Book(Hit(2, "YOU", "a rat", 10));
  Book(ZoneEv(3, "Cave"));
  // The fight's end is told before the new zone, and returning to "Keep" is not told at all.
  EXPECT_THAT(log.calls, ElementsAre("start 1", "end 1", "start 2", "end 2", "zone Cave"));
  EXPECT_EQ(t->GetCurrentZone(), "Cave");
  EXPECT_EQ(t->GetZoneEntered(), At(3));
  // An ended fight keeps the zone it was fought in, even when the event that ended it names
  // another.
  EXPECT_EQ(log.ended[1]->Zone, "Keep");
}

// A miss opens a fight, but neither it nor a threat or a power drain counts as damage. The fight
// is thrown away on ending, and the next one gets ID 1 again.
TEST_F(TrackerLifecycle, FightWithoutDamageIsDroppedAndItsIdReused) {
  log.Attach(*t);
  Book(Miss(0, "YOU", "a rat"));
  CombatEvent threat = Ev(EventType::Threat, 1, "YOU", "a rat", 0, "Taunt");
  Book(threat);
  Book(Ev(EventType::PowerDrain, 2, "a rat", "YOU", 50, "Drain"));
  EXPECT_TRUE(t->ActiveEncounterInfo().Active);
  t->EndEncounter();
  EXPECT_THAT(log.calls, ElementsAre("start 1"));  // no end listener for it
  EXPECT_EQ(t->EncounterCount(), 0);
  EXPECT_TRUE(t->GetEncounters().empty());

  Book(Hit(10, "YOU", "a rat", 5));
  t->EndEncounter();
  EXPECT_THAT(log.calls, ElementsAre("start 1", "start 1", "end 1"));
}

// Heals, kills and plain cures open nothing. In an open fight a heal is stored without moving the
// last action: the hit at 8 is 7 s after the hit at 1 and starts a new fight, though only 3 s
// after the heal.
TEST_F(TrackerLifecycle, OnlyCombatActionsStartAndExtendFights) {
  Book(Ev(EventType::Heal, 0, "Bob", "YOU", 100, "Mend"));
  Book(Kill(0, "YOU", "a rat"));
  CombatEvent cure = Ev(EventType::Dispel, 0, "Bob", "YOU", 0, "Cure");
  Book(cure);
  EXPECT_FALSE(t->ActiveEncounterInfo().Active);

  Book(Hit(1, "YOU", "a rat", 10));
  Book(Ev(EventType::Heal, 5, "Bob", "YOU", 100, "Mend"));  // stored, not extending
  Book(Hit(8, "YOU", "a rat", 10));                         // 7 s after the last action
  t->EndEncounter();
  std::vector<FightPtr> fights = t->GetEncounters();
  ASSERT_EQ(fights.size(), 2u);
  EXPECT_EQ(fights[0]->Events.Len(), 2);
  EXPECT_EQ(fights[0]->EndTime, At(1));

  CombatEvent dispel = Ev(EventType::Dispel, 20, "YOU", "a rat", 0, "Strip");
  // This flag separates the dispel from the cure above, which has the same event type but opens no
  // fight.
  dispel.IsDispel = true;
  Book(dispel);
  EXPECT_TRUE(t->ActiveEncounterInfo().Active);
}

// A kill after the last blow neither lengthens the fight nor keeps it open,
// but its lines reach the kill and the heal after it.
TEST_F(TrackerLifecycle, AKillAfterTheLastBlowLeavesTheLengthButNotTheSpan) {
  Book(Hit(0, "YOU", "a rat", 10));
  Book(Hit(2, "YOU", "a rat", 10));
  Book(Kill(3, "YOU", "a rat"));
  // Booked after the kill at 3 but timed before it. Late events like this must not pull the last
  // blow back from second 2.
  Book(Kill(1, "a rat", "Bob"));
  Book(Ev(EventType::Heal, 5, "Bob", "YOU", 100, "Mend"));
  Book(Hit(9, "YOU", "a bat", 10));  // 7 s after the last blow: a new fight
  t->EndEncounter();
  std::vector<FightPtr> fights = t->GetEncounters();
  ASSERT_EQ(fights.size(), 2u);
  EXPECT_EQ(fights[0]->LastEventTime, At(2));
  EXPECT_EQ(fights[0]->EndTime, At(2));
  EXPECT_EQ(fights[0]->Duration(), 2);
  // The span reaches the heal at 5, the last event stored, while the length still stops at the
  // last blow.
  EXPECT_EQ(fights[0]->SpanEnd(), At(5));
  EXPECT_EQ(fights[1]->SpanEnd(), At(9));
}

TEST_F(TrackerLifecycle, OutOfCombatEventsAreDropped) {
  Book(Hit(0, "YOU", "a rat", 10));
  CombatEvent heal = Ev(EventType::Heal, 1, "Bob", "YOU", 100, "Mend");
  heal.OutOfCombat = true;
  Book(heal);
  // The heal is neither stored nor added to the totals, although a fight is open when it arrives.
  EXPECT_EQ(t->GetCurrentSnapshot()->Events.Len(), 1);
  EXPECT_EQ(t->GetCurrentSnapshot()->TotalHeal, 0);
}

TEST_F(TrackerLifecycle, EventsAreCompletedInPlace) {
  struct Case {
    CombatEvent in;
    SwingType swing;
    FailKind fail;
    double amount;
  };
  // Without an ability name the miss must be classed as an auto attack; with one it would be an
  // ability.
  CombatEvent miss = Miss(0, "YOU", "a rat");
  miss.Ability.clear();
  // The swing type follows from the event type, and for damage and misses from whether an ability
  // is named. A dispel that arrives with amount 0 leaves with 1, so that each one counts.
  std::vector<Case> cases = {
      {Hit(0, "YOU", "a rat", 7, ""), SwingType::AutoAttack, FailKind::Landed, 7},
      {Hit(0, "YOU", "a rat", 7), SwingType::Ability, FailKind::Landed, 7},
      {miss, SwingType::AutoAttack, FailKind::Missed, 0},
      {Ev(EventType::Heal, 0, "A", "B", 3), SwingType::Heal, FailKind::Landed, 3},
      {Ev(EventType::DamageReduction, 0, "A", "B", 3), SwingType::Heal, FailKind::Landed, 3},
      {Ev(EventType::PowerDrain, 0, "A", "B", 3), SwingType::PowerDrain, FailKind::Landed, 3},
      {Ev(EventType::PowerRefresh, 0, "A", "B", 3), SwingType::PowerReplenish, FailKind::Landed, 3},
      {Ev(EventType::Threat, 0, "A", "B", 3), SwingType::Threat, FailKind::Landed, 3},
      {Ev(EventType::Dispel, 0, "A", "B", 0), SwingType::Cure, FailKind::Landed, 1},
      {Ev(EventType::Kill, 0, "A", "B"), SwingType::None, FailKind::Landed, 0},
  };
  // A fail kind that is already set must survive: only a miss without one becomes Missed.
  CombatEvent avoided = Miss(0, "YOU", "a rat");
  avoided.Fail = FailKind::Avoided;
  cases.push_back({avoided, SwingType::Ability, FailKind::Avoided, 0});
  // By reference, since the filled-in fields are read back from the case itself.
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(models::String(c.in.Type)));
    t->ProcessEvent(c.in);
    EXPECT_EQ(c.in.Swing, c.swing);
    EXPECT_EQ(c.in.Fail, c.fail);
    EXPECT_EQ(c.in.Amount, c.amount);
  }
}

// Kill-aware ending: 2 s once every true enemy died and did not act since.
TEST_F(TrackerLifecycle, KillAwareEndsTwoSecondsAfterTheLastEnemyDied) {
  t->SetKillAware(true);
  Book(Hit(0, "YOU", "a rat", 10));
  Book(Kill(0, "YOU", "a rat"));
  // InCombatAt only answers the question and leaves the fight open; CheckTimeout is what ends it.
  // Exactly 2 s still counts as combat.
  EXPECT_TRUE(t->InCombatAt(At(2)));
  EXPECT_FALSE(t->InCombatAt(At(2.5)));
  EXPECT_EQ(t->CheckTimeout(At(2)), nullptr);
  FightPtr done = t->CheckTimeout(At(3));
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->ID, 1);

  // On the wall clock, measured from the last combat action.
  Book(Hit(10, "YOU", "a bat", 10));
  Book(Kill(10, "YOU", "a bat"));
  // 1.9 s is within the 2 s and the further 0.2 s goes past them, at 2.1 s.
  clock.Advance(1900ms);
  EXPECT_EQ(t->CheckTimeout(), nullptr);
  clock.Advance(200ms);
  EXPECT_NE(t->CheckTimeout(), nullptr);

  // By the next booked event on log time.
  Book(Hit(20, "YOU", "a cat", 10));
  Book(Kill(20, "YOU", "a cat"));
  // A gap of 3 s is well inside the normal 6 s, so only the shorter limit after a kill can split
  // the fights here.
  Book(Hit(23, "YOU", "a dog", 10));
  // The rat, the bat and the cat; the fight with the dog is still open.
  EXPECT_EQ(t->EncounterCount(), 3);
}

TEST_F(TrackerLifecycle, KillAwareTimeoutDependsOnWhatTheEnemiesDid) {
  struct Case {
    std::string name;
    std::vector<CombatEvent> events;  // after a hit at 0 on the rat
    bool in_combat_at_6;              // 6 s after the first hit
  };
  // Second 6 is exactly the normal time-out after the first hit, so a fight with a living enemy is
  // still on, while one under the 2 s rule is long over. Damage on the rat in the second of its
  // death does not bring it back; damage one second later does.
  const std::vector<Case> cases = {
      {"alive", {}, true},
      {"killed", {Kill(0, "YOU", "a rat")}, false},
      {"hit in the kill's second", {Kill(0, "YOU", "a rat"), Ev(EventType::Damage, 0, "Bob", "a rat", 1, "Dot")},
       false},
      {"ticked a second later", {Kill(0, "YOU", "a rat"), Ev(EventType::Damage, 1, "Bob", "a rat", 1, "Dot")},
       true},
      {"one of two killed", {Hit(0, "YOU", "a bat", 1), Kill(0, "YOU", "a rat")}, true},
      // Our pet never died, but only true enemies count.
      {"our pet lives on", {Hit(0, "a rat", "YOU's wolf", 1), Kill(0, "YOU", "a rat")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tr = NewEncounterTracker(clock);
    tr->SetKillAware(true);
    CombatEvent first = Hit(0, "YOU", "a rat", 10);
    tr->ProcessEvent(first);
    for (CombatEvent e : c.events) tr->ProcessEvent(e);
    // Holds for every case, because 2 s is not past even the shorter limit.
    EXPECT_EQ(tr->InCombatAt(At(2)), true);
    EXPECT_EQ(tr->InCombatAt(At(6)), c.in_combat_at_6);
  }
}

// The shorter of the two limits applies. With a time-out of 1 s the fight is over at 1.5 s despite
// the 2 s rule, and with 2 s both limits agree.
TEST_F(TrackerLifecycle, KillAwareNeverShortensATwoSecondTimeout) {
  t->SetKillAware(true);
  t->SetCombatTimeout(1s);
  Book(Hit(0, "YOU", "a rat", 10));
  Book(Kill(0, "YOU", "a rat"));
  EXPECT_FALSE(t->InCombatAt(At(1.5)));  // 1 s, not 2 s
  // A changed time-out applies at once to the fight already open.
  t->SetCombatTimeout(2s);
  EXPECT_TRUE(t->InCombatAt(At(2)));
}

TEST_F(TrackerLifecycle, WallClockTimeoutFollowsTheSimulationSpeed) {
  struct Case {
    double speed;
    core::Duration still, over;
  };
  // The 6 s time-out is divided by the speed: at 4 it becomes 1.5 s of wall time. A speed of 0 is
  // treated like normal speed.
  for (const Case& c : {Case{4, 1500ms, 1501ms}, Case{1, 6s, 6001ms}, Case{0, 6s, 6001ms}}) {
    SCOPED_TRACE(c.speed);
    auto tr = NewEncounterTracker(clock, {.SimulationSpeed = c.speed});
    CombatEvent e = Hit(0, "YOU", "a rat", 10);
    tr->ProcessEvent(e);
    clock.Advance(c.still);
    EXPECT_EQ(tr->CheckTimeout(), nullptr);
    // Advances by the difference only, so the idle time adds up to c.over.
    clock.Advance(c.over - c.still);
    EXPECT_NE(tr->CheckTimeout(), nullptr);
  }
}

// The hits are 1 s apart in the log, so they share a fight even though 7 s passed on the wall
// clock. Booking does not look at the wall clock, it only restarts the idle time.
TEST_F(TrackerLifecycle, CombatActionRestartsTheWallClock) {
  Book(Hit(0, "YOU", "a rat", 10));
  clock.Advance(7s);
  Book(Hit(1, "YOU", "a rat", 10));
  EXPECT_EQ(t->CheckTimeout(), nullptr);
  EXPECT_TRUE(t->ActiveEncounterInfo().Active);
}

// The 21st fight pushes out the first, leaving IDs 2 to 21. EncounterCount keeps counting fights
// that have left the list.
TEST_F(TrackerLifecycle, KeepsTheLastTwentyFights) {
  for (int i = 0; i < 21; ++i) {
    Book(Hit(i * 10, "YOU", "a rat", 10));
    t->EndEncounter();
  }
  std::vector<FightPtr> fights = t->GetEncounters();
  ASSERT_EQ(fights.size(), 20u);
  EXPECT_EQ(fights.front()->ID, 2);
  EXPECT_EQ(fights.back()->ID, 21);
  EXPECT_EQ(t->EncounterCount(), 21);
}

TEST_F(TrackerLifecycle, SetCurrentZoneEntered) {
  log.Attach(*t);
  // An empty name leaves the placeholder zone and is not told to the listener, as the list of
  // calls below confirms.
  t->SetCurrentZoneEntered("", At(1));
  EXPECT_EQ(t->GetCurrentZone(), "Unknown Zone");
  t->SetCurrentZoneEntered("Keep", At(1));
  t->SetCurrentZoneEntered("Keep", At(5));  // a time for the same zone is taken
  EXPECT_EQ(t->GetZoneEntered(), At(5));
  t->SetCurrentZone("Keep");  // no time for the same zone keeps it
  EXPECT_EQ(t->GetZoneEntered(), At(5));
  t->SetCurrentZone("Cave");  // a changed zone without time clears it
  EXPECT_TRUE(t->GetZoneEntered().IsZero());
  EXPECT_THAT(log.calls, ElementsAre("zone Keep", "zone Cave"));

  Book(Hit(0, "YOU", "a rat", 10));
  // Unlike a zone event in the log, setting the zone from outside leaves the open fight alone.
  t->SetCurrentZone("Keep");  // does not end the fight
  EXPECT_TRUE(t->ActiveEncounterInfo().Active);
}

// Snapshots and summaries are copies of the moment they are taken. Later hits, including those of
// a new combatant, show up only in a new snapshot.
TEST_F(TrackerLifecycle, CopiesDoNotChangeUnderTheReader) {
  t->SetServer("Valor");
  Book(Hit(0, "YOU", "a rat", 10));
  FightPtr snap = t->GetCurrentSnapshot();
  FightPtr summary = t->GetCurrentSummary();
  Book(Hit(1, "YOU", "a rat", 5));
  Book(Hit(1, "Bob", "a rat", 5));

  EXPECT_EQ(snap->Events.Len(), 1);
  EXPECT_EQ(snap->Combatants.at("YOU").Damage, 10);
  EXPECT_FALSE(snap->Combatants.contains("Bob"));
  EXPECT_EQ(snap->Server, "Valor");
  // A summary carries the totals but none of the events.
  EXPECT_EQ(summary->Events.Len(), 0);
  EXPECT_EQ(summary->TotalDamage, 10);
  EXPECT_EQ(t->GetCurrentSnapshot()->Events.Len(), 3);
}

// Compares pointers, not contents: both listeners and the tracker's list must hold the very same
// fight, without a copy for each.
TEST_F(TrackerLifecycle, EndListenersShareTheStoredFight) {
  std::vector<FightPtr> seen;
  t->OnFightEnd([&](const FightPtr& f) { seen.push_back(f); });
  t->OnFightEnd([&](const FightPtr& f) { seen.push_back(f); });
  Book(Hit(0, "YOU", "a rat", 10));
  t->EndEncounter();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], t->GetEncounters().front());
  EXPECT_EQ(t->CheckTimeout(At(100)), nullptr);  // nothing open
}

// A listener added during a call must wait for the next fight. The first end registers the counter
// without running it, so later stays 0; the second end runs it once and registers another, which
// again does not run yet.
TEST_F(TrackerLifecycle, ListenerMayRegisterAnotherForTheNextChange) {
  int later = 0;
  t->OnFightEnd([&](const FightPtr&) {
    t->OnFightEnd([&](const FightPtr&) { ++later; });
  });
  Book(Hit(0, "YOU", "a rat", 10));
  t->EndEncounter();
  EXPECT_EQ(later, 0);
  Book(Hit(10, "YOU", "a rat", 10));
  t->EndEncounter();
  EXPECT_EQ(later, 1);
}

}  // namespace
}  // namespace vantorel::engine
