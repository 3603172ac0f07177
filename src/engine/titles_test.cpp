/*
 * Feeds a tracker small hand-made events and checks the title, kind and boss list, both on the
 * open fight and on the finished one. Damage alone picks a title among plain enemies, while a boss
 * outranks them however little it was hit. A title is refreshed when the log's second changes and
 * once more when the fight ends, so the tests place their events in time with care. The mob store
 * is shared between a test and its tracker: what one learns, the other sees.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/tracker.h"
#include "testsupport/events.h"
#include "sides/lists.h"
#include "sides/mobs.h"

namespace vantorel::engine {
namespace {

using namespace testsupport;  // NOLINT: the tracker's test helpers
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tracker keeps a pointer to the clock, so the clock is declared before it and destroyed after
// it.
class TrackerTitles : public ::testing::Test {
 protected:
  TrackerTitles() {
    t->UseMobs(mobs);
    t->SetCurrentZone("Field");
  }
  void Book(CombatEvent e) { t->ProcessEvent(e); }
  // Needs a fight in which damage was done: a fight without any is dropped at its end, and back()
  // would then give an earlier one.
  FightPtr Finish() {
    t->EndEncounter();
    return t->GetEncounters().back();
  }

  // A listed dungeon whose two wardens share one encounter title.
  sides::internal::ScopedLists lists{sides::internal::ParseLists(std::vector<core::EmbeddedFile>{
      {"test.tsv", "Crypt\tWarden A\tThe Wardens\nCrypt\tWarden B\tThe Wardens\nCrypt\tLone Lich\n"}})};
  sides::Mobs mobs = sides::NewMobs();
  ManualClock clock;
  std::unique_ptr<EncounterTracker> t = NewEncounterTracker(clock);
};

// The mark "you" makes Grim a boss for a reason other than its name, so it both titles the fight
// with 100 damage against 900 and enters the boss list.
TEST_F(TrackerTitles, ANamedEnemyTitlesTheFightWhateverTheDamage) {
  mobs.Learn("Field", "Grim", "boss", "you");
  Book(Hit(0, "YOU", "a rat", 900));
  Book(Hit(0, "YOU", "Grim", 100));
  FightPtr f = Finish();
  EXPECT_EQ(f->Title, "Grim");
  EXPECT_EQ(f->Kind, "named");
  EXPECT_THAT(f->Bosses, ElementsAre("Grim"));
}

// Warden B wins the title with 500 damage and the list turns it into the shared one. The bosses
// still come out in byte order, not by damage.
TEST_F(TrackerTitles, ListedBossesGiveTheEncounterTitle) {
  t->SetCurrentZone("Crypt [Heroic]");
  Book(Hit(0, "YOU", "Warden B", 500));
  Book(Hit(0, "YOU", "Warden A", 100));
  Book(Hit(0, "YOU", "Bone Guard", 900));  // named-looking, but the list says trash
  FightPtr f = Finish();
  EXPECT_EQ(f->Title, "The Wardens");
  EXPECT_EQ(f->Kind, "named");
  EXPECT_THAT(f->Bosses, ElementsAre("Warden A", "Warden B"));

  // The first fight is closed, so this hit opens a second one. The Lich's row has no title column
  // and its own name is used.
  Book(Hit(10, "YOU", "Lone Lich", 5));
  EXPECT_EQ(Finish()->Title, "Lone Lich");
}

TEST_F(TrackerTitles, TrashTitlesAndTheirFallbacks) {
  struct Case {
    std::string name;
    std::vector<CombatEvent> events;
    std::string title;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"equal damage: the first name by bytes",
       {Hit(0, "YOU", "b rat", 50), Hit(0, "YOU", "a rat", 50), Hit(0, "YOU", "c rat", 20)},
       "a rat",
       "trash"},
      {"only enemies hit: the hardest hitter",
       {Miss(0, "YOU", "a rat"), Hit(0, "a bat", "YOU", 30), Hit(0, "a rat", "YOU", 40)},
       "a rat",
       "trash"},
      {"hits by an enemy do not count for its target",
       {Hit(0, "YOU", "a rat", 10), Hit(0, "a rat", "a bat", 500)},
       "a rat",
       "trash"},
      {"nobody placed: the most-hit name not ours",
       {Hit(0, "a cat", "a dog", 30), Hit(0, "a dog", "a cat", 40)},
       "a cat",
       "trash"},
      {"no candidate", {}, "Unknown Encounter", "trash"},
      {"named by its look", {Hit(0, "YOU", "a rat", 900), Hit(0, "YOU", "Grimtooth", 10)}, "Grimtooth", "named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tracker for each case, so that sides learnt from one case's events do not place the
    // names of the next.
    t = NewEncounterTracker(clock);
    t->UseMobs(mobs);
    t->SetCurrentZone("Field");
    // Taken by value, since ProcessEvent fills in the swing of the event it is given.
    for (CombatEvent e : c.events) t->ProcessEvent(e);
    // An action between our own in a later second refreshes the title.
    CombatEvent own = Ev(EventType::Threat, 1, "YOU", "YOU's wolf", 0, "Taunt");
    t->ProcessEvent(own);
    // Read from the open fight: the case without events does no damage and would leave no finished
    // fight to look at. In the first case "b rat" is the title after one event, and the refresh at
    // second 1 finds 50 against 50 and picks "a rat".
    EXPECT_EQ(t->ActiveEncounterInfo().Title, c.title);
    EXPECT_EQ(t->GetCurrentSnapshot()->Kind, c.kind);
    // Grimtooth is no exception: a boss known just by its name gives the title but stays off the
    // list.
    EXPECT_THAT(t->GetCurrentSnapshot()->Bosses, IsEmpty());
  }
}

TEST_F(TrackerTitles, AFightWithoutCandidatesKeepsItsTitle) {
  Book(Hit(0, "YOU", "a rat", 10));
  EXPECT_EQ(t->ActiveEncounterInfo().Title, "a rat");
  t->SeedAllies({"a rat"});  // now ours: nothing is left to title it by
  Book(Hit(1, "YOU", "a rat", 10));
  FightPtr f = Finish();
  EXPECT_EQ(f->Title, "a rat");
  EXPECT_EQ(f->Kind, "trash");
}

TEST_F(TrackerTitles, TheTitleIsRefreshedOncePerLogSecond) {
  Book(Hit(0, "YOU", "a rat", 10));
  Book(Hit(0.5, "YOU", "a bat", 50));  // same second: not yet
  EXPECT_EQ(t->ActiveEncounterInfo().Title, "a rat");
  // The new second triggers the refresh, which now sees 51 for the bat against 10 for the rat.
  Book(Hit(1, "YOU", "a bat", 1));
  EXPECT_EQ(t->ActiveEncounterInfo().Title, "a bat");
}

// The beast is hit first because a surge teaches a boss only when its source is already known as
// an enemy.
TEST_F(TrackerTitles, SurgeAbilitiesTeachRaidBosses) {
  t->SetCurrentZone("Spire [Raid]");
  Book(Hit(0, "YOU", "a rat", 900));
  Book(Hit(0, "YOU", "a void beast", 10));
  Book(Hit(1, "YOU", "a rat", 900));
  EXPECT_EQ(t->ActiveEncounterInfo().Title, "a rat");  // the beast is no boss yet
  Book(Hit(1, "a void beast", "YOU", 10, "Cosmic Surge"));  // the same second still retitles
  EXPECT_EQ(t->ActiveEncounterInfo().Title, "a void beast");
  EXPECT_EQ(mobs.Why("Spire [Raid]", "a void beast").Reason, "surge");
  FightPtr f = Finish();
  EXPECT_EQ(f->Kind, "named");
  EXPECT_THAT(f->Bosses, ElementsAre("a void beast"));

  // Outside raid zones nothing is learnt.
  t->SetCurrentZone("Spire");
  Book(Hit(20, "YOU", "a kor", 10));
  Book(Hit(20, "a kor", "YOU", 10, "Cosmic Surge"));
  EXPECT_EQ(mobs.Why("Spire", "a kor").Reason, "name");
}

}  // namespace
}  // namespace vantorel::engine
