/*
 * Pins the story helpers by their exact return values, then checks the page by sending the view
 * from buildStory through the "story" template and searching the HTML. Several cases share the
 * scripted fight from wipeFight, which has one lone death and three at the same second, so its
 * times, names and event order are part of what they expect. The fixture makes a fresh server for
 * each page test and reaches the builder through server_->Encounters().
 */
#include "web/story.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "story/testing/fights.h"
#include "web/encounters_family.h"
#include "web/render.h"
#include "web/server.h"
#include "web/view.h"

namespace vantorel::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using story::testing::Hit;
using story::testing::Kill;
using story::testing::TestFight;
using story::testing::With;

TEST(StoryFuncsTest, ClockAndRecapBack) {
  // Seconds round to the nearest whole one, halves away from zero: 61.5 gives 1:02 and -0.5 gives
  // −0:01, while -0.4 rounds to zero and loses its sign. Minutes run past 60 without an hour part,
  // so 3725 = 62 × 60 + 5 reads 62:05. The sign is the typographic minus, not a hyphen.
  const std::vector<std::pair<double, std::string>> clocks = {
      {0, "0:00"},    {-0.4, "0:00"},   {-0.5, "−0:01"}, {-1.6, "−0:02"},
      {61.5, "1:02"}, {59.49, "0:59"}, {3725, "62:05"},
  };
  for (const auto& [s, want] : clocks) EXPECT_EQ(clock(s), want) << s;
  EXPECT_EQ(recapBack(0), "0s");
  EXPECT_EQ(recapBack(3), "−3s");
}

TEST(StoryFuncsTest, StoryURLs) {
  // A space becomes a plus sign, and the c parameter comes before view. An empty name leaves c out
  // altogether instead of sending it empty.
  EXPECT_EQ(storyURL("/encounters/s1/7", "Al Zar"), "/encounters/s1/7?c=Al+Zar&view=story");
  EXPECT_EQ(storyURL("/encounters/s1/7", ""), "/encounters/s1/7?view=story");
  // Characters that mean something in a query or in HTML are percent-encoded, so a name cannot add
  // a parameter of its own.
  EXPECT_EQ(storyURL("/encounters/live/0", "a&b=<c>"), "/encounters/live/0?c=a%26b%3D%3Cc%3E&view=story");
}

TEST(StoryFuncsTest, StoryTextLinksEveryNameLongestFirst) {
  // The names are given shortest first on purpose: trying them in that order would match "Al"
  // inside "Alzar" and leave "zar" as plain text.
  const StoryLine line = storyText("Alzar hits Al", {"Al", "Alzar"}, "/e/s/1");
  const std::vector<StoryPart> want = {
      {"Alzar", "Alzar", "/e/s/1?c=Alzar&view=story"},
      {" hits ", "", ""},
      {"Al", "Al", "/e/s/1?c=Al&view=story"},
  };
  EXPECT_EQ(line.Parts, want);
  EXPECT_EQ(line.Target, "#encPane");
  // Case-sensitive; empty names never match; text with no names is one part.
  EXPECT_EQ(storyText("al waits", {"Al", ""}, "/b").Parts, (std::vector<StoryPart>{{"al waits", "", ""}}));
  // Empty text gives no parts at all, not one empty part.
  EXPECT_TRUE(storyText("", {"Al"}, "/b").Parts.empty());
}

// Four players: P1 dies alone early with a blow; P2 to P4 die together at
// the end, a scripted wipe.
TestFight wipeFight() {
  // Event order matters here: the blow on P1 is event 0, the death event 1 and the late hit event
  // 2, and the swing test looks them up by those indexes. The hit at 30 lands after P1's death, so
  // it must not be taken for the killing blow.
  TestFight f(45);
  f.Players({"P1", "P2", "P3", "P4"}).Enemy("Gorak", 100);
  f.Add({Hit(9, "Gorak", "P1", 500), Kill(10, "Gorak", "P1"), Hit(30, "Gorak", "P1", 5)});
  for (const char* p : {"P2", "P3", "P4"}) f.Add({Hit(39, "Gorak", p, 10), Kill(40, "Gorak", p)});
  return f;
}

TEST(StoryFuncsTest, DeathsAndTheWipe) {
  const TestFight f = wipeFight();
  const StoryDeaths all = storyDeaths(f.Fight(), "/e/s/1", "");
  // Only P1's death stands alone. The three deaths at 40 are folded into Wipe instead of being
  // listed one by one.
  ASSERT_EQ(all.Deaths.size(), 1u);
  EXPECT_EQ(all.Deaths[0].Death.Player, "P1");
  EXPECT_EQ(all.Deaths[0].URL, "/e/s/1?c=P1&view=story");
  EXPECT_EQ(all.Deaths[0].KillerURL, "/e/s/1?c=Gorak&view=story");
  // The blow's address has no view=story, so it leads to the ability in the incoming damage level
  // and not back to the story.
  EXPECT_EQ(all.Deaths[0].BlowURL, "/e/s/1?a=Slash&c=P1&cat=incoming-damage");
  ASSERT_TRUE(all.Wipe.has_value());
  EXPECT_EQ(all.Wipe->T, 40);
  EXPECT_EQ(all.Wipe->Players.size(), 3u);
  ASSERT_EQ(all.Wipe->Killers.size(), 1u);
  EXPECT_EQ(all.Wipe->Killers[0].Text, "Gorak");

  // A followed name's scripted death is told by itself.
  const StoryDeaths one = storyDeaths(f.Fight(), "/e/s/1", "P3");
  ASSERT_EQ(one.Deaths.size(), 1u);
  EXPECT_TRUE(one.Deaths[0].Death.Scripted);
  EXPECT_EQ(one.Deaths[0].BlowURL, "");
  EXPECT_FALSE(one.Wipe.has_value());
}

TEST(StoryFuncsTest, KillingBlowsForTheDrillTables) {
  const TestFight f = wipeFight();
  // The time in the text is that of the death, 10 seconds, not of the hit at 9 that caused it.
  EXPECT_EQ(killingAbilities(f.Fight(), "P1", "incoming-damage"),
            (std::map<std::string, std::string>{{"Slash", "The killing blow at 0:10: open it for the swing"}}));
  // A killing blow is something the victim took, so the other categories get an empty map and an
  // empty marker, which tests false.
  for (const char* cat : {"damage", "outgoing-damage", "healing", ""}) {
    EXPECT_TRUE(killingAbilities(f.Fight(), "P1", cat).empty()) << cat;
    EXPECT_FALSE(killingSwings(f.Fight(), "P1", "/e/s/1", cat)) << cat;
  }
  EXPECT_FALSE(killingSwings(f.Fight(), "P4", "/e/s/1", "incoming-damage"));  // scripted: no blow

  const SwingMarker mark = killingSwings(f.Fight(), "P1", "/e/s/1", "incoming-damage");
  ASSERT_TRUE(mark);
  // The events carry nothing but an index, which shows that the marker recognises the blow by
  // Index alone.
  models::Event blow;
  blow.Index = 0;
  models::Event other;
  other.Index = 2;
  ASSERT_TRUE(mark(blow).has_value());
  EXPECT_EQ(mark(blow)->Tooltip, "The killing blow: see P1's last seconds in the Story");
  EXPECT_EQ(mark(blow)->URL, "/e/s/1?c=P1&view=story");
  // Index 2 is the later hit by the same mob on the same player, and it stays unmarked.
  EXPECT_FALSE(mark(other).has_value());
}

TEST(StoryFuncsTest, KillingAbilitiesJoinTheDeathTimes) {
  // P1 dies twice to the same ability, so both times must end up in one entry under "Crush"
  // instead of the second replacing the first. 70 seconds reads 1:10.
  TestFight f(120);
  f.Players({"P1", "P2", "P3", "P4", "P5"}).Enemy("Gorak", 100);
  f.Add({With(Hit(9, "Gorak", "P1", 500), [](auto& e) { e.Ability = "Crush"; }), Kill(10, "Gorak", "P1"),
         With(Hit(69, "Gorak", "P1", 500), [](auto& e) { e.Ability = "Crush"; }), Kill(70, "Gorak", "P1")});
  EXPECT_EQ(killingAbilities(f.Fight(), "P1", "incoming-damage").at("Crush"),
            "The killing blow at 0:10 and at 1:10: open it for the swing");
}

class StoryViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = NewServer({}, {});
    // Stops the set-up here on failure, because the next line takes the server out of the result.
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }
  // Draws the view as the page does. A failed render is reported and gives an empty string, so the
  // caller's checks still run without reading a missing value.
  std::string render(const FightStoryView& v) {
    auto out = Templates::Load(EmbeddedTemplates())->RenderPartial("story", storyPageView(v));
    EXPECT_TRUE(out) << out.error().message();
    return out.value_or("");
  }
  std::unique_ptr<Server> server_;
};

TEST_F(StoryViewTest, WholeFightStory) {
  const TestFight f = wipeFight();
  // The null header stands for a fight without a saved record: buildStory then uses the fight's
  // own lines and kind and adds no note about an older version.
  const std::string html = render(server_->Encounters().buildStory(f.Fight(), nullptr, "/encounters/s1/3", ""));
  // All four deaths count here, P1's early one included, while the next line counts only the three
  // that fell together.
  EXPECT_THAT(html, HasSubstr("All 4 in the group died"));
  EXPECT_THAT(html, HasSubstr("killed 3 of the group at once"));
  EXPECT_THAT(html, HasSubstr(R"(href="/encounters/s1/3?a=Slash&amp;c=P1&amp;cat=incoming-damage")"));
  EXPECT_THAT(html, HasSubstr("<h3>Mobs</h3>"));
  EXPECT_THAT(html, HasSubstr(". 1 mob took part.</span>"));
  EXPECT_THAT(html, HasSubstr("<h3>Timeline</h3>"));
  EXPECT_THAT(html, HasSubstr(R"(placeholder="Words in the line")"));
  EXPECT_THAT(html, HasSubstr("Hide mobs joining and dying"));
  EXPECT_THAT(html, HasSubstr("Hide the mobs' abilities"));
  EXPECT_THAT(html, Not(HasSubstr("Nothing to tell")));

  // Following P3 turns the shared wipe into P3's own death and offers a way back to the whole
  // story.
  const std::string p3 = render(server_->Encounters().buildStory(f.Fight(), nullptr, "/encounters/s1/3", "P3"));
  EXPECT_THAT(p3, HasSubstr("<h2>P3</h2>"));
  EXPECT_THAT(p3, HasSubstr("The whole fight's story"));
  EXPECT_THAT(p3, HasSubstr("killed with the group, all at once"));
  EXPECT_THAT(p3, Not(HasSubstr("at once:")));  // no wipe item
}

TEST_F(StoryViewTest, OldFightAndQuietFight) {
  TestFight f(30);
  f.Players({"Ann"});
  storage::Header h;
  // Zero is below the 1 that buildStory asks for, so the page explains what the old record lacks.
  // Setting it to 1 further down tests the edge where the note goes away.
  h.Keeps = 0;
  const std::string html = render(server_->Encounters().buildStory(f.Fight(), &h, "/encounters/s1/3", "Nobody"));
  EXPECT_THAT(html, HasSubstr("This fight was saved by an older version, which didn&apos;t keep"));
  EXPECT_THAT(html, HasSubstr("Its log isn't in your logs folder: open Import log"));
  EXPECT_THAT(html, HasSubstr("It took no part in the combat"));
  EXPECT_THAT(html, HasSubstr("Nothing to tell about Nobody."));
  h.Keeps = 1;
  EXPECT_THAT(render(server_->Encounters().buildStory(f.Fight(), &h, "/encounters/s1/3", "")), Not(HasSubstr("older version")));
  EXPECT_THAT(render(server_->Encounters().buildStory(f.Fight(), nullptr, "/b", "")), HasSubstr("No one in the group died"));
}

TEST_F(StoryViewTest, OutsideTextStaysText) {
  // Holds a tag, both kinds of quote and an ampersand, and serves as player, ability and part of
  // the mob's name.
  const std::string evil = "<img src=x onerror=window.__x=1>\"'&";
  TestFight f(45);
  f.Players({evil, "P2"}).Enemy("Gorak" + evil, 100);
  f.Add({With(Hit(9, "Gorak" + evil, evil, 500), [&](auto& e) { e.Ability = evil; }), Kill(10, "Gorak" + evil, evil)});
  // Runs the whole-fight page and then the page that follows the hostile name, since the latter
  // also draws it as the heading.
  for (const std::string& name : {std::string(), evil}) {
    const std::string html = render(server_->Encounters().buildStory(f.Fight(), nullptr, "/encounters/s1/3", name));
    EXPECT_THAT(html, Not(HasSubstr("<img"))) << name;
    // Proves the name was drawn in escaped form; without this, a page that left it out would pass
    // too.
    EXPECT_THAT(html, HasSubstr("&lt;img src=x onerror=window.__x=1&gt;")) << name;
  }
}

}  // namespace
}  // namespace vantorel::web
