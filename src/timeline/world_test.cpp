/*
 * These tests feed a Scene made for Aeralyn with log lines and their events, then check the world
 * it keeps: fight start, last combat, the player's spells, group, raid and class guess. The
 * fixture's line() lets the matcher read the text and passes the result on to observe with
 * pointers to the events; roster() builds a whole listing out of such lines. gtest makes a new
 * fixture for each test, so nothing carries over between them.
 */
#include "timeline/world.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "classes/spells.h"
#include "testsupport/events.h"
#include "timeline/runner.h"
#include "timeline/line_matcher.h"
#include "timeline/scene.h"

namespace vantorel::timeline {
namespace {

using testsupport::At;
using testsupport::CombatEvent;
using testsupport::EventType;
using testsupport::Ev;
using testsupport::Hit;

// The event's own time is always 0; roster() gives the time with the line instead.
CombatEvent member(std::string name, std::string cls) {
  CombatEvent e = Ev(EventType::WhoGroupMember, 0, name, "");
  auto m = std::make_shared<models::GroupRosterMember>();
  m->Name = name;
  m->Class = std::move(cls);
  e.WhoMember = std::move(m);
  return e;
}

// The world of a runner made for Aeralyn, fed line by line.
class World : public ::testing::Test {
 protected:
  // The pointers lead into the caller's vector, often a temporary, so they hold only until the
  // calling statement ends.
  void line(double sec, std::string_view msg, const std::vector<CombatEvent>& events = {}) {
    std::vector<const CombatEvent*> ptrs;
    for (const CombatEvent& e : events) ptrs.push_back(&e);
    in_.observe(At(sec), matcher_.line(msg), ptrs);
  }
  // The head line opens the listing, each member comes on a row of its own, and the WhoGroupEnd
  // event closes it.
  void roster(double sec, std::string_view head, const std::vector<CombatEvent>& members) {
    line(sec, head);
    for (const CombatEvent& m : members) line(sec, "row", {m});
    line(sec, "end", {Ev(EventType::WhoGroupEnd, sec, "", "")});
  }
  const internal::World& w() { return in_.world(); }

  // Declared before in_, so the table is in place before the Scene is built and outlives it. The
  // tests cast "Tem A", so the lookup has to ignore case.
  classes::internal::ScopedSpellTable table_{classes::ParseSpellTable(
      "tem a\ttemplar\ntem b\ttemplar\ninq a\tinquisitor\ninq b\tinquisitor\n")};
  // The player's class guess and where it came from.
  std::pair<classes::Guess, std::string> cls() const { return {in_.world().class_, in_.world().classFrom}; }

  internal::Scene in_{"Aeralyn"};
  // Built from in_, so it must stay declared after it.
  internal::LineMatcher matcher_{in_};
};

TEST_F(World, FightsBeginAfterSixQuietSeconds) {
  EXPECT_FALSE(in_.inFight(At(0)));
  line(0, "x", {Hit(0, "Aeralyn", "Ogre", 5, "Tem A")});
  line(6, "x", {Hit(6, "Ogre", "Aeralyn", 5)});
  EXPECT_EQ(w().fightStart, At(0));
  EXPECT_EQ(w().spells.size(), 1u);  // the player's only
  // The last hit came at 6, so exactly six quiet seconds are still the same fight and 6.001 are
  // not.
  EXPECT_TRUE(in_.inFight(At(12)));
  EXPECT_FALSE(in_.inFight(At(12.001)));
  line(12.001, "x", {Hit(12.001, "Aeralyn", "Ogre", 5, "Tem B")});
  EXPECT_EQ(w().fightStart, At(12.001));
  // Tem A went with the old fight, which is why the count is still 1.
  EXPECT_EQ(w().spells.size(), 1u);
  EXPECT_TRUE(w().spells.contains("Tem B"));
}

TEST_F(World, CombatNeedsTwoNames) {
  // Neither a hit whose two names differ only in case nor a heal between two people counts as
  // combat.
  line(0, "x", {Hit(0, "Ogre", "OGRE", 5), Ev(EventType::Heal, 0, "Ann", "Bob", 5, "Mend")});
  EXPECT_TRUE(w().lastCombat.IsZero());
  line(1, "x", {Ev(EventType::Miss, 1, "Ann", "Ogre")});
  EXPECT_EQ(w().lastCombat, At(1));
}

TEST_F(World, RostersAndChat) {
  roster(0, "/whogroup search results", {member("Ann", "Fury"), member("Bob", "Fury")});
  roster(1, "/WHOGROUP search results for x", {member("Cid", "Fury")});
  // The second listing replaced the first rather than adding to it, and names are kept in lower
  // case.
  EXPECT_EQ(w().group, (std::unordered_set<std::string>{"cid"}));
  EXPECT_TRUE(in_.inGroup("CID"));
  EXPECT_FALSE(in_.inGroup("Ann"));
  line(2, "row", {member("Dee", "Fury")});  // after the listing's end: nobody
  // inRaid covers the group too, so this one check rules out both sets.
  EXPECT_FALSE(in_.inRaid("Dee"));

  line(3, R"(\aPC -1 Eve:Eve\/a says to the raid party, "hi")");
  line(3, R"(\aPC -1 Fay:Fay\/a says to the group, "hi")");
  line(3, R"(You say to the raid party, "hi")");
  // Only another person's raid message adds a name: group chat and the player's own line leave the
  // raid as it was.
  EXPECT_EQ(w().raid, (std::unordered_set<std::string>{"eve"}));
  roster(4, "/whoraid search results", {member("Gus", "Fury")});
  EXPECT_EQ(w().raid, (std::unordered_set<std::string>{"gus"}));
  EXPECT_TRUE(in_.inRaid("Cid")) << "the group is in the raid";

  line(5, "x", {Ev(EventType::GroupDisband, 5, "", "")});
  EXPECT_TRUE(w().group.empty());
  EXPECT_TRUE(w().raid.empty());
  // Both sets are empty here, so the player counts as a member by name alone, in any case.
  EXPECT_TRUE(in_.inGroup("aeralyn"));
  EXPECT_TRUE(in_.inRaid("Aeralyn"));
}

TEST_F(World, ClassFromListingThenSpells) {
  EXPECT_EQ(cls(), (std::pair<classes::Guess, std::string>{}));
  line(0, "x", {Hit(0, "Aeralyn", "Ogre", 5)});  // in a fight
  roster(1, "/whoraid search results", {member("Ann", "Fury"), member("Aeralyn", "Fury")});
  EXPECT_EQ(cls().first.Name, "Fury");
  EXPECT_EQ(cls().second, "who");

  // Two of each: only the pair, which changes nothing.
  line(2, "x",
       {Hit(2, "Aeralyn", "Ogre", 5, "Tem A"), Hit(2, "Aeralyn", "Ogre", 5, "Tem B"),
        Hit(2, "Aeralyn", "Ogre", 5, "Inq A"), Hit(2, "Aeralyn", "Ogre", 5, "Inq B")});
  // All four spells arrive in one line. Tem A and Tem B alone would turn the class to templar, as
  // the fight at 20 shows.
  EXPECT_EQ(cls().first.Name, "Fury");

  // A new fight with the templar's spells alone.
  for (const char* s : {"Tem A", "Tem B"}) line(20, "x", {Hit(20, "Aeralyn", "Ogre", 5, s)});
  // 20 is 18 s after the last hit, so the Inq spells are forgotten and no longer make a tie.
  EXPECT_EQ(cls().first.Class, "templar");
  EXPECT_EQ(cls().second, "spells");

  // A listing sets the class again; the next new spell, though of no
  // class, brings back what the fight's spells say.
  roster(21, "/whoraid search results", {member("Aeralyn", "Fury")});
  EXPECT_EQ(cls().second, "who");
  line(22, "x", {Hit(22, "Aeralyn", "Ogre", 5, "Plain Jab")});
  EXPECT_EQ(cls().first.Class, "templar");
  EXPECT_EQ(cls().second, "spells");

  Timeline fury{.Class = {"Fury"}};
  Timeline priest{.Class = {"Priest"}};
  // A templar fits a timeline for "Priest" but not one for "Fury". An empty Class list fits
  // whoever plays, while a named class is refused as long as the player's is unknown.
  EXPECT_FALSE(in_.classOK(fury));
  EXPECT_TRUE(in_.classOK(priest));
  EXPECT_TRUE(in_.classOK(Timeline{}));
  EXPECT_FALSE(internal::Scene("Aeralyn").classOK(fury)) << "no class known yet";
}

}  // namespace
}  // namespace vantorel::timeline
