/*
 * Tests which records of a block run, and what status is worded for it, as zone, stage and class
 * change. The tests write timelines as text, hand them to a Fed, set the scene by Assume, SetClass
 * or log lines, and then read the run's view or the status. A null view means the block's own tags
 * don't fit. Records are compared by address where it matters that a view points into its block.
 */
#include "timeline/view.h"

#include <gtest/gtest.h>

#include "timeline/class_words.h"
#include "timeline/guide.h"
#include "timeline/testing/fed.h"

namespace vantorel::timeline {
namespace {

using runtest::Fed;
using testsupport::CombatEvent;
using testsupport::ZoneEv;

// st writes a status as "<state>: <why>".
std::string st(const Status& s) { return s.State + ": " + s.Why; }

// An unknown name fails the test but still gives an empty guess, so the lines after it run on.
classes::Guess classNamed(std::string_view name) {
  auto g = internal::classByName(name);
  EXPECT_TRUE(g) << name;
  return g ? *g : classes::Guess{};
}

Tags tagsOf(std::initializer_list<std::string_view> words) {
  Tags t;
  for (std::string_view w : words) EXPECT_TRUE(t.add(w)) << w;
  return t;
}

// guided gives the timelines of a guide's text.
Timelines guided(std::string_view text) {
  auto g = ParseGuide(text);
  // EXPECT rather than ASSERT, which only works in functions that return void; a guide that
  // doesn't parse gives no timelines.
  EXPECT_TRUE(g) << g.error().String();
  return g ? g->Timelines() : Timelines{};
}

// Tags in a section's heading reach the timeline written under it, so two timelines of one name
// are told apart by the zone version.
TEST(View, A9_GuideSectionsByZoneVersion) {
  const Timelines tls = guided(
      "# Halls of Fate\n"
      "## Kladnog [Heroic]\n```timeline\nstart engage \"Kladnog\"\n```\n"
      "## Kladnog [Raid]\n```timeline\nstart engage \"Kladnog\"\n```\n");
  ASSERT_EQ(tls.size(), 2u);
  const Timeline& heroic = *tls[0];
  const Timeline& raid = *tls[1];

  Fed f(tls);
  f->Assume("Halls of Fate [Raid]");
  EXPECT_EQ(st(f->Status(heroic)), "tags: [Heroic] only");
  EXPECT_EQ(f.run("Kladnog").view, nullptr);
  EXPECT_EQ(st(f->Status(raid)), "waiting: waits for Kladnog's pull");
  // Reached by its place, because both runs share the name Kladnog.
  EXPECT_NE(f->runs()[1]->view, nullptr);

  Fed plain(tls);
  plain->Assume("Halls of Fate");
  EXPECT_EQ(st(plain->Status(heroic)), "tags: [Heroic] only");
  EXPECT_EQ(st(plain->Status(raid)), "tags: [Raid] only");
  EXPECT_TRUE(plain->active().empty());
}

// Follows one block from no stage through 30 to 40: the view is null until the stage reaches the
// tag's number, and the status says what is missing.
TEST(View, A10_UntoldStage) {
  Fed f(R"(timeline "Deep" [Untold 40]
start engage "Deep One"
)");
  const Timeline& block = f.block("Deep");
  f.line(0, "You have entered X [Untold Heroic].", {}, "X [Untold Heroic]");
  EXPECT_EQ(st(f->Status(block)), "tags: [Untold 40] only (no stage set yet)");
  f.line(1, "The Stage has been set to 30!");
  EXPECT_EQ(st(f->Status(block)), "tags: [Untold 40] only (the stage is 30)");
  EXPECT_EQ(f.run("Deep").view, nullptr);
  f.line(2, "The Stage has been set to 40!");
  EXPECT_NE(f.run("Deep").view, nullptr);
  EXPECT_EQ(st(f->Status(block)), "waiting: waits for Deep One's pull");

  // Another zone: the stage starts again at none.
  const std::vector<CombatEvent> enter = {ZoneEv(3, "Y [Untold Heroic]")};
  f.line(3, "You have entered Y [Untold Heroic].", enter);
  EXPECT_EQ(f->scene().zone(), "Y [Untold Heroic]");
  EXPECT_EQ(st(f->Status(block)), "tags: [Untold 40] only (no stage set yet)");
}

// The stage notice is looked for by the one scan of each line for the
// guides' literals: it must be read whatever forms of the line those
// matches read (none, the line as logged, the plain line) and however the
// notice is written, and only as the game writes it.
TEST(View, StageIsReadWhateverTheGuidesLookFor) {
  const std::string_view triggers[] = {
      "",
      "trigger line \"inc adds\" tts \"x\"\n",
      "trigger emote /Inc adds/ tts \"x\"\n",
      "trigger line /(?i)gathers power \\d+/ tts \"x\"\n",
  };
  // Text before or after the notice does no harm, but its letters must match in case: the last two
  // lines differ only in that and leave the stage unset.
  const struct {
    std::string_view msg;
    bool sets;
  } lines[] = {
      {"The Stage has been set to 40!", true},
      {"\\aNPC 1 Untold:Untold\\/a: The Stage has been set to 40! Good luck.", true},
      {"\\#FF0000The Stage has been set to 40!", true},
      {"Ünïcode says The Stage has been set to 40!", true},
      {"THE STAGE HAS BEEN SET TO 40!", false},
      {"The stage has been set to 40!", false},
  };
  for (std::string_view trigger : triggers) {
    for (const auto& l : lines) {
      // A new Fed for every pair, or the stage set by one line would carry over to the next.
      Fed f("timeline \"Deep\" [Untold 40]\nstart engage \"Deep One\"\n" + std::string(trigger));
      f.line(0, "You have entered X [Untold Heroic].", {}, "X [Untold Heroic]");
      f.line(1, l.msg);
      EXPECT_EQ(f.run("Deep").view != nullptr, l.sets) << trigger << l.msg;
    }
  }
}

// With the version Heroic II, a tag fits if its words begin the version: Heroic matches the first
// word and Heroic II both, while Heroic III fails at the second.
TEST(View, ZoneTagsFitTheVersionWordByWord) {
  Fed f(R"(timeline "Raid" [Raid]
start always
)");
  f->Assume("X [Heroic II]");
  const struct {
    std::string_view tag;
    bool fits;
  } cases[] = {{"Heroic", true}, {"Heroic II", true}, {"Heroic III", false}, {"Untold", false}, {"Raid", false}};
  for (const auto& c : cases) EXPECT_EQ(f->scene().tagsFit(tagsOf({c.tag})), c.fits) << c.tag;
  EXPECT_TRUE(f->scene().tagsFit(tagsOf({"Raid", "Heroic"}))) << "one fitting tag is enough";
  EXPECT_EQ(st(f->Status(f.block("Raid"))), "tags: [Raid] only");

  // A zone name without brackets fits no zone tag.
  Fed plain(R"(timeline "Raid" [Raid]
start always
)");
  plain->Assume("Halls of Fate");
  EXPECT_FALSE(plain->scene().tagsFit(tagsOf({"Heroic"})));
  EXPECT_TRUE(plain->scene().tagsFit(Tags{}));
}

// The same missing class is worded by where the block asks for it, in a tag or in a class line.
// Each block uses only one of the two, since Status stops at the tags if they fail.
TEST(View, ClassSentences) {
  Fed f(R"(timeline "Tagged" [Fury]
start always

timeline "Listed"
class "Fury" "Shaman"
start always
)");
  const Timeline& tagged = f.block("Tagged");
  const Timeline& listed = f.block("Listed");
  EXPECT_EQ(st(f->Status(tagged)), "tags: your class isn't known yet");
  EXPECT_EQ(st(f->Status(listed)),
            "class: your class isn't known yet (say it in the status bar, or it shows from your spells in a fight)");
  f->SetClass(classNamed("Templar"), "set", {});
  EXPECT_EQ(st(f->Status(tagged)), "tags: [Fury] only");
  EXPECT_EQ(st(f->Status(listed)), "class: for Fury, Shaman");
  // Mystic is not listed by name, yet the block turns on: a class line also takes a word that
  // covers several classes.
  f->SetClass(classNamed("Mystic"), "set", {});
  EXPECT_EQ(st(f->Status(listed)), "on: on");
}

// Has a block for each way Status can end once zone, tags and class pass, plus the zone and off
// states. Adds comes from the timer line inside Grimgut and is a block of its own.
TEST(View, WaitingAndRunningStatuses) {
  Fed f(R"(timeline "Halls"
zone "Halls"
start always

timeline "Grimgut"
start engage "Grimgut"
0:10 "Slam"
timer "Adds" 30

timeline "Emote"
start emote /x/

timeline "Fights"
start fight

timeline "Gone"
start always
off
)");
  EXPECT_EQ(st(f->Status(f.block("Halls"))), "zone: zone not known yet");
  EXPECT_NE(f.run("Halls").view, nullptr) << "it still runs while no zone is known";
  EXPECT_EQ(st(f->Status(f.block("Grimgut"))), "waiting: waits for Grimgut's pull");
  EXPECT_EQ(st(f->Status(f.block("Adds"))), "waiting: waits for its trigger");
  EXPECT_EQ(st(f->Status(f.block("Emote"))), "waiting: waits for its start");
  EXPECT_EQ(st(f->Status(f.block("Fights"))), "waiting: waits for a fight");
  EXPECT_EQ(st(f->Status(f.block("Gone"))), "off: off");
  // Status finds a block by its address, so a fresh one is unknown whatever it holds.
  Timeline stranger;
  EXPECT_EQ(st(f->Status(stranger)), "off: off") << "a block the runner doesn't hold";

  // The hit on Grimgut is the pull its block waits for, and the zone given with the line satisfies
  // Halls.
  f.line(0, "x", {testsupport::Hit(0, "Grimgut", "Aeralyn", 5)}, "Halls of Fate");
  EXPECT_EQ(st(f->Status(f.block("Halls"))), "on: on") << "always on, though its clock runs";
  EXPECT_EQ(st(f->Status(f.block("Grimgut"))), "running: running");
  f->Assume("Elsewhere");  // a zone is known: nothing changes
  // A zone event does move the scene on, and "elsewhere" doesn't contain "halls".
  const std::vector<CombatEvent> away = {ZoneEv(1, "Elsewhere")};
  f.line(1, "x", away);
  EXPECT_EQ(st(f->Status(f.block("Halls"))), "zone: not this zone");
}

// What a block with tagged lines runs in a [Raid] zone.
constexpr std::string_view kTagged = R"(timeline "Boss"
start always
0:10 "Adds" [Heroic]
0:20 "Slam"
cycle every 30
  0:40 "Wave" [Heroic]
cycle every 40
  0:50 "Roar"
  0:55 "Stomp" [Heroic]
reset emote "resets" to "Adds"
reset emote "again" to "Slam"
show "Hexed" per $player [Heroic]
  begin emote /hex (?<player>\w+)/
show "Spirits" [Heroic]
show "Phase"
alert before "Adds" 5 tts "adds"
alert at "Slam" tts "slam"
alert begin "Hexed" tts "hexed"
when emote "spirit" add "Spirits" 1
when emote "phase" set "Phase" "two" tts "phase"
trigger emote "raid only" [Raid] tts "raid"
trigger emote "heroic only" [Heroic] tts "heroic"
)";

// In a [Raid] zone the [Heroic] lines drop out, and with them the lines that refer to them, tagged
// or not.
TEST(View, TaggedBlockRunsWhatFits) {
  Fed f(kTagged);
  f->Assume("X [Raid]");
  const Timeline& b = f.block("Boss");
  const View& v = *f.run("Boss").view;
  ASSERT_NE(&v, f.run("Boss").whole.get());
  EXPECT_EQ(v.block, &b);

  auto names = [](const std::vector<const Entry*>& es) {
    std::vector<std::string> n;
    for (const Entry* e : es) n.push_back(e->Name);
    return n;
  };
  EXPECT_EQ(names(v.Entries), (std::vector<std::string>{"Slam"}));
  ASSERT_EQ(v.Loops.size(), 1u) << "a cycle left without entries is left out";
  // The first cycle held only Wave, which is [Heroic], so the one left is the block's second.
  EXPECT_EQ(v.Loops[0].loop, &b.Loops[1]);
  EXPECT_EQ(names(v.Loops[0].Entries), (std::vector<std::string>{"Roar"}));
  EXPECT_EQ(names(v.all), (std::vector<std::string>{"Slam", "Roar"}));
  ASSERT_EQ(v.Resets.size(), 1u);
  // The first reset leads to Adds, which is gone; the second leads to Slam.
  EXPECT_EQ(v.Resets[0], &b.Resets[1]);
  ASSERT_EQ(v.Tracks.size(), 0u);
  ASSERT_EQ(v.Statics.size(), 1u);
  EXPECT_EQ(v.Statics[0], &b.Statics[1]);
  std::vector<std::string> alerts;
  for (const Alert* a : v.Alerts) alerts.push_back(a->TTS.empty() ? std::string(AlertKindName(a->Kind)) : a->TTS);
  // Left out: the alert about a tagged-away entry, the list's alert, the
  // when that adds to a tagged-away show, and the [Heroic] trigger.
  EXPECT_EQ(alerts, (std::vector<std::string>{"slam", "phase", "raid"}));
  // The view shares the block's records.
  EXPECT_EQ(v.Entries[0], &b.Entries[1]);
  // Index 0 of the view is index 1 of the block, because the alert before Adds is gone.
  EXPECT_EQ(v.Alerts[0], &b.Alerts[1]);
}

TEST(View, OffTriggerIsFilteredAway) {
  Fed f(guided(
      "## Adds\n"
      "### On\n```timeline\ntrigger line \"a\" tts \"A\"\n```\n"
      "### Off\n#off\n```timeline\ntrigger line \"b\" tts \"B\"\n```\n"));
  const View& v = *f.run("Adds").view;
  ASSERT_EQ(v.Alerts.size(), 1u);
  EXPECT_EQ(v.Alerts[0]->TTS, "A");
  // Line b still starts the block's clock, but the trigger that is off adds no alert.
  EXPECT_EQ(f.line(0, "b"), (std::vector<std::string>{"0 start Adds"}));
  EXPECT_EQ(f.line(1, "a"), (std::vector<std::string>{"1 alert Adds: A"}));
}

// A change of zone swaps the view under a running clock without restarting it. The clock holds a
// raw pointer to its view, so that pointer must follow when the run gets a new one.
TEST(View, RefreshReplacesTheClocksViewInPlace) {
  Fed f(kTagged);
  f->Assume("X [Raid]");
  f.line(0, "x");
  internal::Clock& c = f.clock("Boss");
  const View* raid = c.tl;
  EXPECT_EQ(raid, f.run("Boss").view.get());
  const std::vector<CombatEvent> enter = {ZoneEv(1, "X [Heroic]")};
  EXPECT_EQ(f.line(1, "x", enter), (std::vector<std::string>{})) << "the block's own tags still fit";
  EXPECT_EQ(&f.clock("Boss"), &c) << "the clock goes on";
  EXPECT_EQ(c.tl, f.run("Boss").view.get());
  EXPECT_EQ(c.tl->Tracks.size(), 1u);
  EXPECT_EQ(c.rows.size(), 1u) << "a list that comes into view gets its rows";
  // The two tagged triggers trade places: heroic now speaks, and raid falls silent.
  EXPECT_EQ(f.line(2, "heroic only"), (std::vector<std::string>{"2 alert Boss: heroic"}));
  EXPECT_EQ(f.line(3, "raid only"), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace vantorel::timeline
