/*
 * Feeds lines, hits and passing time to small timelines written in place and compares the reports
 * that come back, mostly as short texts such as "1 alert Boss: plain", with the second in front.
 * The tests first feed a line at second 0, the time from which the Boss clock counts. Where one
 * rule is wanted alone, holds, fire or trackAlerts is called directly on that clock instead of
 * going through a line. The order of the reports within one line is part of what is checked.
 */
#include <gtest/gtest.h>

#include "timeline/testing/fed.h"

namespace vantorel::timeline {
namespace {

using runtest::Fed;
using testsupport::Hit;
using Lines = std::vector<std::string>;

TEST(Fire, EveryFitFiresWithItsCaptures) {
  Fed f(R"(timeline "Boss"
start always
trigger hit "Blast" tts "$target" bar "$caster on $target"
)");
  f.line(0, "x");
  // Five hits of one ability arrive with a single line. A hit trigger is no text match, so it
  // fires once for each fit, in the order of the events, with that event's own caster and target.
  std::vector<testsupport::CombatEvent> blast;
  for (const char* who : {"A", "B", "C", "D", "E"}) blast.push_back(Hit(1, "Ogre", who, 5, "Blast"));
  EXPECT_EQ(f.line(1, "x", blast), (Lines{"1 alert Boss: A | Ogre on A", "1 alert Boss: B | Ogre on B",
                                          "1 alert Boss: C | Ogre on C", "1 alert Boss: D | Ogre on D",
                                          "1 alert Boss: E | Ogre on E"}));
  // Firing also moves the clock's activity to the time of the line that fitted.
  EXPECT_EQ(f.clock("Boss").activity, testsupport::At(1));
}

TEST(Fire, TriggersOfOnePatternFireAlikeWhetherOrNotTheyReadCaptures) {
  // Triggers that read no capture are only asked whether their pattern
  // fits; the others of the same pattern, before or after them, still get
  // their captures, and a YOU group still decides the fit.
  Fed f(R"(timeline "Boss"
start always
trigger line /(\w+) at (\d+)%/ tts "plain"
trigger line /(\w+) at (\d+)%/ tts "$1 $2"
trigger line /(?<YOU>\w+) at (\d+)%/ tts "you"
trigger emote /(\w+) at (\d+)%/ tts "emote"
trigger line /(\w+) at (\d+)%/ tts "again"
trigger line /(\w+) at (\d+)%/ if $2 > 40 tts "high"
)");
  f.line(0, "x");
  // Two triggers stay silent: Ogre is not the player, so the YOU group refuses the fit, and 30 >
  // 40 fails the condition of the last one. The rest speak in the order they stand in the block.
  EXPECT_EQ(f.line(1, "Ogre at 30%"),
            (Lines{"1 alert Boss: plain", "1 alert Boss: Ogre 30", "1 alert Boss: emote", "1 alert Boss: again"}));
  // You is captured as the player's name, so $1 reads Aeralyn, the YOU group now fits, and 50 > 40
  // lets the last trigger through.
  EXPECT_EQ(f.line(2, "You at 50%"), (Lines{"2 alert Boss: plain", "2 alert Boss: Aeralyn 50", "2 alert Boss: you",
                                            "2 alert Boss: emote", "2 alert Boss: again", "2 alert Boss: high"}));
  // The pattern needs digits and a percent sign, so no trigger of it fits, with or without
  // captures.
  EXPECT_EQ(f.line(3, "Ogre at most"), Lines{});
}

TEST(Fire, Conditions) {
  Fed f(R"(timeline "Boss"
start always
show "Spirits"
)");
  f.line(0, "x");
  internal::Clock& c = f.clock("Boss");
  const Timeline& b = f.block("Boss");
  // Both sides are passed as unquoted values, so names such as $amount, and the word me, are
  // resolved before they are compared.
  auto holds = [&](std::string_view a, std::string_view op, std::string_view bv, const Vars& vars) {
    return f->holds(c, vars, Cond{Value{std::string(a), false}, Value{std::string(bv), false}, std::string(op)});
  };
  const Vars none;
  // The amounts of billions don't fit 32 bits. Read as numbers, inf and 0x10 would both be above
  // 1, so false shows that they are not read as such, while 1e3 is read as 1000. A right side that
  // is no number fails too, is and not ignore case, and an operator that holds doesn't know, like
  // =, gives false even for equal texts.
  const struct {
    std::string_view a, op, b;
    Vars vars;
    bool want;
  } cases[] = {
      {"$amount", ">", "5000000000", {}, false},
      {"$amount", ">", "5000000000", {{"amount", "6000000000"}}, true},
      {"$amount", "<", "5", {}, true},  // nothing counts as 0
      {"$amount", "<", "5", {{"amount", "x"}}, false},
      {"$amount", "<", "five", {{"amount", "1"}}, false},
      {"$amount", ">", "1", {{"amount", "inf"}}, false},
      {"$amount", ">", "1", {{"amount", "0x10"}}, false},
      {"$amount", ">", "1", {{"amount", "1e3"}}, true},
      {"$amount", "<=", "-2.5", {{"amount", "-2.5"}}, true},
      {"$amount", ">=", "3", {{"amount", "2.9"}}, false},
      {"$player", "is", "me", {{"player", "AERALYN"}}, true},
      {"$player", "not", "me", {{"player", "aeralyn"}}, false},
      {"$player", "not", "me", {{"player", "Bob"}}, true},
      {"$player", "=", "Bob", {{"player", "Bob"}}, false},
      {"${Spirits:killed}", ">=", "5", {}, false},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(holds(t.a, t.op, t.b, t.vars), t.want) << t.a << " " << t.op << " " << t.b;
  }
  // The last case above failed because the unset field counted as 0. With 5 in it the same
  // condition holds, the bound itself included.
  c.statics[&b.Statics[0]]["killed"] = "5";
  EXPECT_TRUE(holds("${Spirits:killed}", ">=", "5", none));
}

TEST(Fire, WhenLinesChangeShows) {
  Fed f(R"(timeline "Boss"
start always
show "Spirits"
show "Hexed" per $player
  begin emote /hex (?<player>\w+)/
when line "three" set "Spirits" 3
when line "half" add "Spirits" 0.5
when line "down" add "Spirits" killed -1
when line "word" set "Spirits" killed Two
when line "name" set "Spirits" who $player
when line "big" if $amount > 5000000000 add "Spirits" 1
when line "clear" clear "Spirits" tts "cleared"
when line "wipe" clear "Hexed"
)");
  f.line(0, "x");
  internal::Clock& c = f.clock("Boss");
  const Timeline& b = f.block("Boss");
  // A clear empties this map in place, so the reference can be used to the end of the test. Asking
  // for it here also makes the entry, before any when line has fired.
  auto& fields = c.statics[&b.Statics[0]];
  // Both when lines fit this one line and run in block order: set gives 3, then add gives 3.5. The
  // other way round, the set would leave 3. Neither names a field, so both write to value.
  f.line(1, "three half");
  EXPECT_EQ(fields.at("value"), "3.5");
  f.line(2, "down");
  EXPECT_EQ(fields.at("killed"), "-1") << "an unset field counts as 0";
  // The field now holds Two, which reads as no number, so the add starts from 0 and gives -1, not
  // -2.
  f.line(3, "word");
  f.line(3, "down");
  EXPECT_EQ(fields.at("killed"), "-1") << "a word counts as 0";
  // Nothing captures an amount here, so the condition compares 0 with 5000000000 and the firing
  // ends before its actions.
  f.line(4, "big");
  EXPECT_EQ(fields.at("value"), "3.5") << "a when whose if fails changes nothing";
  // An action doesn't take the place of the words: the show is cleared first, then the alert is
  // said.
  EXPECT_EQ(f.line(5, "clear"), (Lines{"5 alert Boss: cleared"}));
  EXPECT_TRUE(fields.empty());

  // The row is put in by hand, so that the clear has something to remove without a begin line.
  c.rows[&b.Tracks[0]]["Bob"] = std::make_unique<internal::Row>();
  EXPECT_EQ(f.line(6, "wipe"), Lines{}) << "rows go with no reports";
  EXPECT_TRUE(c.rows[&b.Tracks[0]].empty());
}

// Shared by the timer tests: Plain starts anew when its trigger fits again, Kept is left running,
// and Each is kept too but has one clock for each target.
constexpr std::string_view kTimers = R"(timeline "Boss"
start always
show "Count"
timer "Plain" 10
timer "Kept" 10 keep
timer "Each" 10 per $target keep
trigger line "plain" tts "plain" timer "Plain"
trigger line "kept" tts "kept" timer "Kept"
trigger hit "Blast" tts "$target" timer "Each"
trigger line "quiet" timer "Plain"
)";

TEST(Fire, TimerStarts) {
  Fed f(kTimers);
  f.line(0, "x");
  // The timer starts before the alert is made, so its start comes first in the reports.
  EXPECT_EQ(f.line(1, "plain"), (Lines{"1 start Plain", "1 alert Boss: plain"}));
  // A timer without keep that already runs is ended and begun again, giving a stop and a start at
  // the same second.
  EXPECT_EQ(f.line(2, "plain"), (Lines{"2 stop Plain", "2 start Plain", "2 alert Boss: plain"}));
  EXPECT_EQ(f.line(3, "quiet"), (Lines{"3 stop Plain", "3 start Plain"})) << "no words: no alert";

  EXPECT_EQ(f.line(4, "kept"), (Lines{"4 start Kept", "4 alert Boss: kept"}));
  EXPECT_EQ(f.line(5, "kept"), Lines{}) << "a kept timer that runs keeps its trigger quiet";
  // Plain last started at 3, so 3 + 10 + 1 gives 14. Kept started at 4 and gives 15: the line at 5
  // did not restart it, or it would stop at 16.
  EXPECT_EQ(f.advance(15), (Lines{"14 stop Plain", "15 stop Kept"})) << "1 s after their length";
  // With its timer gone, the trigger speaks again.
  EXPECT_EQ(f.line(16, "kept"), (Lines{"16 start Kept", "16 alert Boss: kept"}));
}

TEST(Fire, PerTargetTimers) {
  Fed f(kTimers);
  f.line(0, "x");
  // The value of $target is the key of the clock, so two hits in one line start two clocks of the
  // same timer.
  EXPECT_EQ(f.line(1, "x", {Hit(1, "Ogre", "Ann", 5, "Blast"), Hit(1, "Ogre", "Bob", 5, "Blast")}),
            (Lines{"1 start Each[Ann]", "1 alert Boss: Ann", "1 start Each[Bob]", "1 alert Boss: Bob"}));
  EXPECT_EQ(f->Starts().size(), 3u);
  // Ann's clock still runs, so her hit gives neither start nor alert. Cid has none yet and gets
  // both.
  EXPECT_EQ(f.line(2, "x", {Hit(2, "Ogre", "Ann", 5, "Blast"), Hit(2, "Ogre", "Cid", 5, "Blast")}),
            (Lines{"2 start Each[Cid]", "2 alert Boss: Cid"}))
      << "each target is kept quiet on its own";
}

TEST(Fire, AKeptTimerKeepsTheWholeFiringQuiet) {
  Fed f(kTimers);
  f.line(0, "x");
  f.line(1, "kept");
  const Timeline& b = f.block("Boss");
  // A firing that would also change a show: nothing of it happens.
  Alert a = b.Alerts[1];
  // The copy keeps its pointer to the Kept timer, which is what makes the firing stay quiet.
  a.Actions.push_back(Action{.Kind = ActionKind::kAdd, .Target = "Count", .Field = "value", .N = 1, .staticShow = &b.Statics[0]});
  internal::Clock& c = f.clock("Boss");
  std::vector<Output> out;
  f->fire(c, a, testsupport::At(2), c.vars, "", "", "", out);
  EXPECT_TRUE(out.empty());
  // Asked with contains, since indexing would make the entry. It is absent because the kept timer
  // is tested before the actions run.
  EXPECT_FALSE(c.statics.contains(&b.Statics[0]));
  EXPECT_EQ(f.clock("Kept").start, testsupport::At(1));
}

TEST(Fire, TimersOutOfPlayDontStart) {
  Fed f(R"(timeline "Boss"
start always
trigger line "go" tts "go" timer "Raid"

timeline "Raid Only" [Raid]
start engage "Nobody"
timer "Raid" 10
)");
  // The block that holds the timer is tagged [Raid], which the assumed [Heroic] doesn't match.
  f->Assume("X [Heroic]");
  f.line(0, "x");
  // Only the timer is held back: the firing goes on and still says its words.
  EXPECT_EQ(f.line(1, "go"), (Lines{"1 alert Boss: go"}));
  EXPECT_TRUE(f.run("Raid").clocks.empty());
}

TEST(Fire, AlertFields) {
  Fed f(R"(timeline "Boss"
start always
color orange
show "Hexed" per $player
  begin emote /hex (?<player>\w+)/
alert begin "Hexed" tts "$player hexed" bar "Hex" 5 color red sound chime card "chat"
)");
  f.line(0, "x");
  internal::Clock& c = f.clock("Boss");
  const Timeline& b = f.block("Boss");
  std::vector<Output> out;
  // The block has only a begin alert for this show, so asking for the end kind gives nothing.
  f->trackAlerts(c, b.Tracks[0], AlertKind::kEnd, testsupport::At(1), {{"player", "Bob"}}, "Bob", out);
  EXPECT_TRUE(out.empty()) << "only the alerts of the kind asked";
  f->trackAlerts(c, b.Tracks[0], AlertKind::kBegin, testsupport::At(1), {{"player", "Bob"}}, "Bob", out);
  ASSERT_EQ(out.size(), 1u);
  const Output& o = out[0];
  EXPECT_EQ(runtest::describe(o), "1 alert Boss Hexed Bob: Bob hexed | Hex");
  ASSERT_TRUE(o.Alert);
  EXPECT_EQ(o.Alert->Sound, "chime");
  EXPECT_EQ(o.Alert->BarFor, std::chrono::seconds(5));
  // The alert's own red wins over the orange of the block.
  EXPECT_EQ(o.Alert->Color, "#ff0000");
  EXPECT_EQ(o.Alert->Card, "chat");
  EXPECT_EQ(o.Elapsed, testsupport::At(1) - testsupport::At(0));
}

TEST(Fire, ATriggerThatReadsNoCaptureSaysTheSameAtEveryFiring) {
  // What such a trigger says is made at its first firing and kept: every
  // later firing carries the same words, bar, sound, colour and card, and
  // its own time and clock.
  Fed f(R"(timeline "Boss"
start always
color orange
trigger line "inc adds" tts "Adds" bar "Adds up" 4 sound chime card "chat"
trigger chat /(\w+) at 30%/ tts "Burn" color red
trigger line "silent" sound chime
)");
  f.line(0, "x");
  struct Want {
    std::string tts, bar, sound, color, card;
  };
  // The first and last triggers name no color and take the block's orange, #ffa500. The last one
  // has neither words nor bar: a sound alone is enough for a report.
  const struct {
    std::string_view line;
    Want want;
  } cases[] = {
      {"inc adds left", {"Adds", "Adds up", "chime", "#ffa500", "chat"}},
      {"You say to the raid party, \"Ogre at 30%\"", {"Burn", "", "", "#ff0000", ""}},
      {"silent now", {"", "", "chime", "#ffa500", ""}},
  };
  // Round 1 makes and keeps what each trigger says, and rounds 2 and 3 go through the kept copy.
  // One round would leave that second path untested.
  for (int round = 1; round <= 3; ++round) {
    for (const auto& t : cases) {
      SCOPED_TRACE(fmt::format("{} in round {}", t.line, round));
      f.line(round, t.line);
      ASSERT_EQ(f.outs.size(), 1u);
      const Output& o = f.outs[0];
      EXPECT_EQ(o.Kind, OutputKind::kAlert);
      // Time and elapsed time are filled in anew at each firing. Had they been kept with the
      // words, they would still show round 1.
      EXPECT_EQ(o.At, testsupport::At(round));
      EXPECT_EQ(o.Elapsed, testsupport::At(round) - testsupport::At(0));
      EXPECT_EQ(o.Timeline, "Boss");
      EXPECT_EQ(o.Block, &f.block("Boss"));
      ASSERT_TRUE(o.Alert);
      EXPECT_EQ(o.Alert->TTS, t.want.tts);
      EXPECT_EQ(o.Alert->Bar, t.want.bar);
      EXPECT_EQ(o.Alert->Sound, t.want.sound);
      EXPECT_EQ(o.Alert->Color, t.want.color);
      EXPECT_EQ(o.Alert->Card, t.want.card);
    }
  }
}

}  // namespace
}  // namespace vantorel::timeline
