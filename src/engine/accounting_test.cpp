/*
 * Books hand-made combat events straight into an encounter tracker and checks what the fight keeps
 * of them: totals per combatant and per fight, the stored events, and who counts as an ally or a
 * proven player. The fixture gives each test its own tracker on a manual clock; most tests book
 * events, finish the fight and read the result, while some look at the running fight through its
 * snapshot. Wards may be held until a later event settles them, so the order and the seconds of
 * the bookings are part of what is expected. Proofs also come from raw lines, sent through a Feed
 * or BookLine.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/tracker.h"
#include "engine/testing/tracker_feed.h"
#include "sides/known.h"

namespace vantorel::engine {
namespace {

using namespace testsupport;  // NOLINT: the tracker's test helpers
using ::testing::ElementsAre;

class TrackerAccounting : public ::testing::Test {
 protected:
  // Takes the event by value, so whatever the tracker writes into it lands on this copy and a test
  // can book temporaries.
  void Book(CombatEvent e) { t->ProcessEvent(e); }
  // Ends the open fight and gives the newest finished one. An event that opens a fight must have
  // been booked before, as back() needs a list that is not empty.
  FightPtr Finish() {
    t->EndEncounter();
    return t->GetEncounters().back();
  }
  std::vector<models::Event> Events(const FightPtr& f) {
    std::vector<models::Event> out;
    for (const models::Event& e : f->Events.All()) out.push_back(e);
    return out;
  }

  // Declared before the tracker, which is built from it: members are made in this order and
  // destroyed in reverse.
  ManualClock clock;
  std::unique_ptr<EncounterTracker> t = NewEncounterTracker(clock);
};

// The ward of 500 waits until the drain of the same second on the same target shows that it
// guarded power. The option then decides where the 500 goes: to Cid's PowerReplenish with no heal
// at all, or to the heal swing and the ward totals.
TEST_F(TrackerAccounting, PowerDrainClaimsTheWardsOfItsSecond) {
  for (bool as_replenish : {false, true}) {
    SCOPED_TRACE(as_replenish);
    t = NewEncounterTracker(clock);
    t->SetPowerWardsAsReplenish(as_replenish);
    Book(Hit(99, "YOU", "a rat", 10));
    CombatEvent ward = Ward(100, "Cid", "YOU", 500);
    // Not sent through Book, whose copy would hide whether the tracker changes the caller's own
    // event.
    t->ProcessEvent(ward);
    Book(Ev(EventType::PowerDrain, 100, "a rat", "YOU", 500, "Drain"));
    EXPECT_FALSE(ward.OnPower);  // the caller's event was handed on as it was

    FightPtr f = Finish();
    std::vector<models::Event> evs = Events(f);
    // The hit, the ward and the drain: the ward keeps its place before the drain that settled its
    // kind.
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_EQ(evs[1].Type, EventType::WardAbsorb);
    EXPECT_TRUE(evs[1].OnPower);
    EXPECT_EQ(evs[2].Type, EventType::PowerDrain);
    const models::CombatantStats& cid = f->Combatants.at("Cid");
    if (as_replenish) {
      EXPECT_EQ(evs[1].Swing, SwingType::PowerReplenish);
      EXPECT_EQ(cid.PowerReplenish, 500);
      EXPECT_EQ(cid.Heal, 0);
      EXPECT_EQ(f->TotalHeal, 0);
      EXPECT_EQ(f->TotalWardAbsorbed, 0);
    } else {
      EXPECT_EQ(evs[1].Swing, SwingType::Heal);
      EXPECT_EQ(cid.WardAbsorbed, 500);
      EXPECT_EQ(f->TotalWardAbsorbed, 500);
    }
  }
}

TEST_F(TrackerAccounting, HeldWardsAreBookedBeforeTheEventThatReleasesThem) {
  Book(Hit(99, "YOU", "a rat", 10));
  Book(Ward(100, "Cid", "A", 1));
  Book(Ward(100, "Dee", "A", 2));
  // The mark of an empty line serves only to read the count, which includes wards still held.
  EXPECT_EQ(t->BeginLine(regex::ParseHeader("")).Count, 3);  // one stored, two held
  Book(Hit(100, "a rat", "A", 50));
  Book(Ward(101, "Cid", "A", 3));
  Book(Ward(101, "Cid", "B", 4));  // another target: the first is booked, this one held
  // Stored by now are 10, 1, 2, 50 and 3; the ward of 4 on B is still held and missing from the
  // snapshot.
  EXPECT_EQ(t->GetCurrentSnapshot()->Events.Len(), 5);

  FightPtr f = Finish();  // the end books the last one
  std::vector<models::Event> evs = Events(f);
  ASSERT_EQ(evs.size(), 6u);
  std::vector<double> amounts;
  for (const models::Event& e : evs) {
    amounts.push_back(e.Amount);
    EXPECT_FALSE(e.OnPower);
  }
  EXPECT_THAT(amounts, ElementsAre(10, 1, 2, 50, 3, 4));
  // Only A's wards count here: 1 + 2 + 3. The 4 went to B.
  EXPECT_EQ(f->Combatants.at("A").HealTaken, 6);
}

// An absorbed amount counts as healing too: Cid's 250 is the ward's 200 plus the 50 of Mend, and
// YOU takes the same 250. The 100 that came through stays out of both.
TEST_F(TrackerAccounting, WardsAndBleedThrough) {
  Book(Hit(0, "a rat", "YOU", 300));
  Book(Ward(0, "Cid", "YOU", 200, 100));
  Book(Ev(EventType::Heal, 1, "Cid", "YOU", 50, "Mend"));
  FightPtr f = Finish();
  const models::CombatantStats& cid = f->Combatants.at("Cid");
  const models::CombatantStats& you = f->Combatants.at("YOU");
  EXPECT_EQ(cid.Heal, 250);
  EXPECT_EQ(cid.WardAbsorbed, 200);
  EXPECT_EQ(you.HealTaken, 250);
  EXPECT_EQ(you.BleedThrough, 100);
  EXPECT_EQ(f->TotalHeal, 250);
  EXPECT_EQ(f->TotalWardAbsorbed, 200);
  EXPECT_EQ(f->TotalBleedThrough, 100);
  // A percentage, about 33.3, not a fraction. EXPECT_EQ compares doubles exactly, so the order of
  // operations in the expected value matters.
  EXPECT_EQ(f->BleedThroughRate(), 100.0 / 300 * 100);
}

// Three hits of 100, 50 and 10 and one miss make four swings and 160 damage; the kill adds to
// Kills and Deaths but is no swing.
TEST_F(TrackerAccounting, SwingsHitsCritsAndMisses) {
  CombatEvent legendary = Hit(0, "YOU", "a rat", 100);
  legendary.CriticalTier = CriticalTier::Legendary;
  legendary.IsMultiAttack = true;
  CombatEvent crit = Hit(0, "YOU", "a rat", 50);
  crit.CriticalTier = CriticalTier::Critical;
  CombatEvent mythical = Hit(0, "YOU", "a rat", 10, "");
  mythical.CriticalTier = CriticalTier::Mythical;
  Book(legendary);
  Book(crit);
  Book(mythical);
  Book(Miss(1, "YOU", "a rat"));
  Book(Kill(1, "YOU", "a rat"));
  FightPtr f = Finish();
  const models::CombatantStats& you = f->Combatants.at("YOU");
  const models::CombatantStats& rat = f->Combatants.at("a rat");
  EXPECT_EQ(you.Swings, 4);
  EXPECT_EQ(you.Hits, 3);
  EXPECT_EQ(you.Misses, 1);
  EXPECT_EQ(you.Damage, 160);
  // Each tier counts here, so the legendary and the mythical hit appear both in this number and in
  // that of their own tier.
  EXPECT_EQ(you.Crits, 3);
  EXPECT_EQ(you.LegendaryCrits, 1);
  EXPECT_EQ(you.FabledCrits, 0);
  EXPECT_EQ(you.MythicalCrits, 1);
  EXPECT_EQ(you.MultiAttacks, 1);
  EXPECT_EQ(you.Kills, 1);
  EXPECT_EQ(rat.DamageTaken, 160);  // the miss adds nothing
  EXPECT_EQ(rat.Deaths, 1);
  EXPECT_EQ(f->TotalDamage, 160);
}

TEST_F(TrackerAccounting, CuresDispelsAndPower) {
  Book(Hit(0, "YOU", "a rat", 10));
  CombatEvent cure = Ev(EventType::Dispel, 0, "Cid", "YOU", 0, "Cure");
  CombatEvent dispel = Ev(EventType::Dispel, 0, "Cid", "a rat", 0, "Strip");
  dispel.IsDispel = true;
  Book(cure);
  Book(dispel);
  Book(Ev(EventType::PowerDrain, 0, "a rat", "Cid", 30, "Sap"));
  Book(Ev(EventType::PowerRefresh, 0, "Dee", "Cid", 40, "Feed"));
  Book(Ev(EventType::Threat, 0, "YOU", "a rat", 0, "Taunt"));
  FightPtr f = Finish();
  const models::CombatantStats& cid = f->Combatants.at("Cid");
  // Both events count as cures; the one marked IsDispel counts as a dispel besides.
  EXPECT_EQ(cid.Cures, 2);
  EXPECT_EQ(cid.Dispels, 1);
  EXPECT_EQ(f->Combatants.at("a rat").PowerDrain, 30);
  EXPECT_EQ(f->Combatants.at("Dee").PowerReplenish, 40);
  std::vector<models::Event> evs = Events(f);
  // Both were booked with amount 0 and are stored as 1. Index 0 is the opening hit.
  EXPECT_EQ(evs[1].Amount, 1);
  EXPECT_EQ(evs[2].Amount, 1);
}

TEST_F(TrackerAccounting, PetsAndProvenPlayersCountOnOurSide) {
  t->SetPlayerName("Ann");
  t->ProvePlayers({"Bob"});
  Book(Hit(0, "Ann", "a rat", 100));
  Book(Hit(0, "Ann's wolf", "a rat", 50));
  Book(Hit(1, "Bob", "a rat", 20));
  FightPtr f = Finish();
  EXPECT_TRUE(f->Combatants.at("Ann's wolf").IsAlly);
  EXPECT_TRUE(f->Combatants.at("Bob").IsAlly);
  EXPECT_FALSE(f->Combatants.at("a rat").IsAlly);
  // 100 + 50 + 20, with the pet's share included, over the one second from 0 to 1.
  EXPECT_EQ(f->TotalDPS(), 170);
  EXPECT_THAT(f->Proven, ElementsAre("Ann", "Bob"));  // the player's own name is proven by its first event
  EXPECT_EQ(t->PetOwner("Ann's wolf"), "Ann");
  EXPECT_EQ(f->Title, "a rat");
}

// A proof may come before or after the name acts: Zed is proven outside a fight and carried into
// it on appearing, while Quin is already fighting when the link arrives.
TEST_F(TrackerAccounting, ProofsReachTheFightWhenTheNameAppears) {
  // The doubled backslashes put a real backslash and the letter a into the line, not the bell
  // character.
  const std::string link = Head(0, "\\aPC -1 Zed:Zed\\/a says hi");
  Feed feed(*t);
  feed.Line(link);  // proven before it acts
  Book(Hit(1, "a rat", "Zed", 10));
  Book(Hit(1, "Quin", "a rat", 10));
  EXPECT_FALSE(t->GetCurrentSnapshot()->IsProven("Quin"));
  feed.Line(Head(1, "\\aPC 7 Quin:Quin\\/a says hi"));  // proven while in the fight
  FightPtr f = Finish();
  EXPECT_TRUE(f->IsProven("Zed"));
  EXPECT_TRUE(f->IsProven("Quin"));
  EXPECT_TRUE(f->IsAlly("Quin"));
  EXPECT_TRUE(t->IsProven("Zed"));
}

TEST_F(TrackerAccounting, ARepeatedLinkProvesAgainWhatWasForgotten) {
  // Both roads of a line: begun and ended, or booked whole.
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole);
    // The tracker is replaced before the Feed is made, because the Feed works on the tracker it is
    // given.
    t = NewEncounterTracker(clock);
    Feed feed(*t);
    auto link = [&](int64_t sec) {
      const std::string line = Head(sec, "\\aPC -1 Zed:Zed\\/a says hi");
      if (!whole) return feed.Line(line);
      const regex::Header head = regex::ParseHeader(line);
      // The line brings no events, only the names linked in it.
      t->BookLine(head, LinkedPlayers(head), {});
    };
    link(0);
    t->ForgetPeople();
    link(0);  // the very link again, outside a fight
    EXPECT_TRUE(t->IsProven("Zed"));

    // Opens the fight, so that the next link, the forgetting and the last link all act on a
    // running one.
    Book(Hit(1, "Zed", "a rat", 10));
    link(1);
    t->ForgetPeople();
    Book(Hit(2, "Zed", "a rat", 10));  // no ally now
    EXPECT_FALSE(t->GetCurrentSnapshot()->IsAlly("Zed"));
    link(2);  // again within the same fight
    FightPtr f = Finish();
    EXPECT_TRUE(f->IsAlly("Zed"));
    EXPECT_TRUE(f->IsProven("Zed"));
    EXPECT_TRUE(t->IsProven("Zed"));
  }
}

// Eve acts before the roster names her, so the proof has to reach a fight that already holds her.
TEST_F(TrackerAccounting, RosterEventsProveTheGroup) {
  Book(Hit(0, "Eve", "a rat", 10));
  CombatEvent start = Ev(EventType::WhoGroupStart, 0, "", "");
  CombatEvent member = Ev(EventType::WhoGroupMember, 0, "", "");
  member.WhoMember = std::make_shared<models::GroupRosterMember>(models::GroupRosterMember{.Name = "Eve", .CombatName = "Eve"});
  Book(start);
  Book(member);
  FightPtr f = Finish();
  EXPECT_TRUE(f->IsProven("Eve"));
  EXPECT_TRUE(f->IsAlly("Eve"));
  EXPECT_EQ(f->Events.Len(), 1);  // roster events are not stored
}

TEST_F(TrackerAccounting, KnownPlayersAreRecalledAndRecorded) {
  sides::Known known = sides::LoadKnown("");
  known.Add("Valor", "Old", core::Time::FromUnix(1700000000));
  t->UseKnown(known);
  // A store alone recalls nobody; its names are looked up by server.
  EXPECT_FALSE(t->IsProven("Old"));  // no server yet
  t->SetServer("Valor");
  EXPECT_TRUE(t->IsProven("Old"));

  t->ProvePlayers({"New"});
  t->ForgetPeople();  // keeps the proof callback
  EXPECT_FALSE(t->IsProven("New"));
  t->ProvePlayers({"Later"});
  // New stays recorded although the tracker forgot it, and Later shows that recording goes on
  // after ForgetPeople. The names come sorted, not in the order they were added.
  EXPECT_THAT(known.Names("Valor"), ElementsAre("Later", "New", "Old"));
}

// Seeding makes an ally without proving a player, and an empty name is skipped.
TEST_F(TrackerAccounting, SeededAlliesAreNotProven) {
  t->SeedAllies({"Merc", ""});
  EXPECT_TRUE(t->IsAlly("Merc"));
  EXPECT_FALSE(t->IsProven("Merc"));
  EXPECT_FALSE(t->IsAlly(""));
}

}  // namespace
}  // namespace vantorel::engine
