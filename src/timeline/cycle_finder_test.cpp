/*
 * Runs the finder over made-up raid logs whose ability times are set by hand, so that the period,
 * cast counts, notes and errors can be worked out beforehand. One helper builds a pull; tests that
 * need more lines append a second writer's output to it. The internal helpers, the replay's line
 * filter and the insertion into a guide section are checked directly.
 */
#include "timeline/cycle_finder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/log_writer.h"
#include "timeline/testing/draft.h"

namespace vantorel::timeline {
namespace {

using drafttest::kBoss;
using drafttest::kMar5;
using drafttest::kPlayer;
using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::LogWriter;

// saved makes a saved pull of `length` seconds from `start`: the raid's
// melee on the boss, and each of `casts` a hit of the boss's ability on
// Bob at that many seconds in.
SavedPull saved(int64_t start, int64_t length, std::string_view ability, const std::vector<int64_t>& casts,
                bool kill = false) {
  // The writer starts at the pull's start, so the times handed to it are seconds into the pull and
  // agree with Start and End below.
  LogWriter w(start);
  drafttest::meleePull(w, 0, length);
  for (const int64_t t : casts) w.Hit(t, kBoss, ability, "Bob");
  if (kill) w.Kill(length, "Bob", kBoss);
  SavedPull p;
  p.Boss = std::string(kBoss);
  p.Me = std::string(kPlayer);
  p.Start = core::Time::FromUnix(start);
  p.End = core::Time::FromUnix(start + length);
  p.Lines = w.Lines();
  return p;
}

// 30 s apart from 10 s in: the first full cycle ends at 40 s, under the 60 s floor, so pulls of
// 112 and 115 s stay in the second draft.
const std::vector<int64_t> kBreaths = {10, 40, 70, 100};

TEST(FindCycles, FindsTheFireBreath) {
  // The later pull is handed in first, to show that the finder sorts by start.
  core::Result<CycleFind> got = FindCycles(
      {saved(kMar5 + 480, 112, "Fire Breath", kBreaths, true), saved(kMar5, 115, "Fire Breath", kBreaths)}, kBoss);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Boss, kBoss);
  ASSERT_EQ(got->Pulls.size(), 2u);
  EXPECT_EQ(got->Pulls[0].Start, core::Time::FromUnix(kMar5));
  EXPECT_TRUE(got->Pulls[1].Kill);
  EXPECT_TRUE(got->Dropped.empty());
  EXPECT_EQ(got->Text,
            "# Found from 2 saved pull(s): fits 8 of 8 casts.\n"
            "# Every 30 s (8 times in 2 pull(s)).\n"
            "cycle every 30\n"
            "  0:10   \"Fire Breath\"  sync hit\n");
  EXPECT_THAT(got->Draft, HasSubstr("## Lord Test\n"));
  ASSERT_EQ(got->Cycles.size(), 1u);
  const FoundCycle& c = got->Cycles[0];
  EXPECT_EQ(c.Every, 30);
  // The breath after 100 s would come at 130 s, past the end of both pulls, so nothing shows the
  // cycle stopping.
  EXPECT_EQ(c.Until, 0);
  EXPECT_EQ(c.With, "");
  ASSERT_EQ(c.Entries.size(), 1u);
  EXPECT_EQ(c.Entries[0].Name, "Fire Breath");
  EXPECT_EQ(c.Entries[0].At, 10);
  EXPECT_TRUE(c.Entries[0].Sync);
  EXPECT_FALSE(c.Entries[0].Unsure);
  EXPECT_EQ(c.Entries[0].Casts, 8);
  EXPECT_EQ(c.Entries[0].Fits, 8);
  EXPECT_EQ(got->Casts, 8);
  EXPECT_EQ(got->Fits, 8);
}

TEST(FindCycles, CountsAFightSavedTwiceOnce) {
  // The live copy lost the breaths; the imported one, 3 s later, has them.
  core::Result<CycleFind> twice = FindCycles({saved(kMar5, 115, "Fire Breath", {}),
                                              saved(kMar5 + 3, 115, "Fire Breath", kBreaths),
                                              saved(kMar5 + 480, 112, "Fire Breath", kBreaths)},
                                             kBoss);
  ASSERT_TRUE(twice) << twice.error().message();
  EXPECT_THAT(twice->Dropped, ElementsAre("1 saved twice (counted once)"));
  EXPECT_EQ(twice->Pulls.size(), 2u);
  // Two pulls of four breaths; keeping the live copy instead would leave 4.
  EXPECT_EQ(twice->Casts, 8);

  // Exactly 5 s apart is no longer one fight. These two overlap, so their lines have to be sorted
  // together by time.
  core::Result<CycleFind> apart = FindCycles({saved(kMar5, 115, "Fire Breath", kBreaths),
                                              saved(kMar5 + 5, 115, "Fire Breath", kBreaths),
                                              saved(kMar5 + 480, 112, "Fire Breath", kBreaths)},
                                             kBoss);
  ASSERT_TRUE(apart) << apart.error().message();
  EXPECT_TRUE(apart->Dropped.empty());
}

TEST(FindCycles, DropsPullsShorterThanOneFullCycle) {
  // Slam every 60 s from 35 s in: the first full cycle ends at 1:35, so
  // the 70 s pull is left out of the final draft.
  const std::vector<int64_t> slams = {35, 95, 155, 215};
  core::Result<CycleFind> got = FindCycles({saved(kMar5, 250, "Slam", slams),
                                            saved(kMar5 + 600, 70, "Slam", {35}),
                                            saved(kMar5 + 1200, 250, "Slam", slams)},
                                           kBoss);
  ASSERT_TRUE(got) << got.error().message();
  // 35 + 60 = 95 s is above the 60 s floor, so it is the limit itself: the 250 s pulls pass and
  // the 70 s one doesn't.
  EXPECT_THAT(got->Dropped, ElementsAre("1 shorter than one full cycle (1:35)"));
  ASSERT_EQ(got->Pulls.size(), 2u);
  EXPECT_EQ(got->Pulls[1].Start, core::Time::FromUnix(kMar5 + 1200));
  EXPECT_THAT(got->Text, HasSubstr("(8 times in 2 pull(s))"));
  // The replay also runs over the pull left out and takes its slam too,
  // one more than the casts counted: the entry fits at most its casts.
  ASSERT_EQ(got->Cycles.size(), 1u);
  EXPECT_EQ(got->Cycles[0].Entries[0].Casts, 8);
  EXPECT_EQ(got->Cycles[0].Entries[0].Fits, 8);
  EXPECT_EQ(got->Fits, 8);
}

TEST(FindCycles, KeepsTheFirstDraftWhenEveryPullIsShorter) {
  // In two pulls of three the first slam comes late: the first full cycle
  // (2:05) is longer than every pull.
  core::Result<CycleFind> got = FindCycles({saved(kMar5, 100, "Slam", {5, 35, 65, 95}),
                                            saved(kMar5 + 600, 96, "Slam", {95}),
                                            saved(kMar5 + 1200, 96, "Slam", {95})},
                                           kBoss);
  ASSERT_TRUE(got) << got.error().message();
  // First slams at 5, 95 and 95 s have the median 95, and 95 + 30 = 125 s refuses pulls of 100 and
  // 96 s alike. With none left the second draft fails, and its refusals aren't reported.
  EXPECT_TRUE(got->Dropped.empty());
  EXPECT_EQ(got->Pulls.size(), 3u);
  EXPECT_EQ(got->Cycles.size(), 1u);
}

TEST(FindCycles, NoSteadyAbility) {
  std::vector<SavedPull> pulls;
  // One quake a pull, at times too far apart for a one-shot and too few for a period.
  const std::vector<std::vector<int64_t>> quakes = {{10}, {50}, {90}};
  // 13 hits but 12 casts: the one at 52 s comes 8 s after the one at 44 and counts with it. That
  // makes the widest gap 99 - 44 = 55, while 61 to 70 still counts as a gap of 9.
  const std::vector<std::vector<int64_t>> flails = {{5, 18, 59, 81, 116}, {20, 44, 52, 99}, {40, 61, 70, 110}};
  for (int i = 0; i < 3; ++i) {
    SavedPull p = saved(kMar5 + 600 * i, 120, "Quake", quakes[i]);
    LogWriter w(kMar5 + 600 * i);
    w.Hit(30, kBoss, "Enrage", "Bob");
    for (int64_t t = 0; t <= 70; t += 3) w.Hit(t, kBoss, "Burn", "Ann");
    for (const int64_t t : flails[i]) w.Hit(t, kBoss, "Flail", "Bob");
    // These lines land behind later ones; findCycles sorts by time before it drafts.
    p.Lines.insert(p.Lines.end(), w.Lines().begin(), w.Lines().end());
    pulls.push_back(p);
  }
  core::Result<CycleFind> got = FindCycles(pulls, kBoss);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->Cycles.empty());
  EXPECT_EQ(got->Text, "");
  EXPECT_EQ(got->Casts, 0);
  EXPECT_EQ(got->Fits, 0);
  // The order is that of the groups in describe: no period, too few, all the time, once a pull.
  EXPECT_THAT(got->LeftOut, ElementsAre("Flail: 12 times, no steady period (gaps 9 to 55 s)", "Quake: too few to time",
                                        "Burn: all the time (every few seconds)",
                                        "Enrage: once a pull, at about 0:30 (a trigger, not a cycle)"));
}

TEST(FindCycles, CountsCastsNotLines) {
  // Each breath lands on three of the raid at once: one cast, three lines.
  std::vector<SavedPull> pulls = {saved(kMar5, 115, "Fire Breath", kBreaths),
                                  saved(kMar5 + 480, 112, "Fire Breath", kBreaths)};
  for (SavedPull& p : pulls) {
    LogWriter w(p.Start.Unix());
    // With Bob's hits that makes 24 lines for 8 casts, three at the same second.
    for (const int64_t t : kBreaths) w.Hit(t, kBoss, "Fire Breath", "Ann").Hit(t, kBoss, "Fire Breath", "YOU");
    p.Lines.insert(p.Lines.end(), w.Lines().begin(), w.Lines().end());
  }
  core::Result<CycleFind> got = FindCycles(pulls, kBoss);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->Cycles.size(), 1u);
  EXPECT_EQ(got->Cycles[0].Entries[0].Casts, 8);
  EXPECT_EQ(got->Cycles[0].Entries[0].Fits, 8);
  EXPECT_EQ(got->Fits, 8);
}

TEST(FindCycles, ErrorsEndTheFinding) {
  // A 50 s pull is under a minute. This is the first draft's error, which is passed on, unlike the
  // second's.
  core::Result<CycleFind> none = FindCycles({saved(kMar5, 50, "Fire Breath", {10, 40})}, kBoss);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no pulls of Lord Test a minute or longer");
}

// Eight pulls read at once, one with a line too long to read: the finding
// ends with that pull's error, and the tasks share nothing but the gate.
TEST(FindCyclesThreads, OnePullFailingToReadFailsTheFinding) {
  std::vector<SavedPull> pulls;
  for (int i = 0; i < 8; ++i) pulls.push_back(saved(kMar5 + 600 * i, 115, "Fire Breath", kBreaths));
  pulls[5].Lines.push_back(std::string(kMaxDraftLine + 1, 'x'));
  // One at a time, fewer slots than pulls so that tasks wait, and a slot for each pull: the error
  // must not depend on it.
  for (const size_t slots : {size_t{1}, size_t{3}, size_t{8}}) {
    core::Result<CycleFind> got = internal::findCycles(pulls, kBoss, slots);
    ASSERT_FALSE(got) << slots;
    EXPECT_EQ(got.error().message(), "line too long") << slots;
  }
  core::Result<CycleFind> got = FindCycles(pulls, kBoss);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "line too long");
  pulls[5].Lines.pop_back();
  core::Result<CycleFind> all = FindCycles(pulls, kBoss);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->Casts, 32);
}

TEST(FindCycles, Helpers) {
  EXPECT_EQ(internal::medianOf({}), std::numeric_limits<double>::infinity());
  // Sorted 1, 2, 3, 4: of the two middle values the upper one is taken.
  EXPECT_EQ(internal::medianOf({3, 1, 2, 4}), 3);
  // The cut takes the comment above the cycle, stops at the heading of the one-shots and loses the
  // blank line before it.
  EXPECT_EQ(internal::cycleLines("x\n# Twice in each 60 s cycle.\ncycle every 30\n  0:10   \"A\"  sync hit\n\n"
                                 "# At about the same time in each pull.\n0:30   \"B\"  seen hit\n```\n"),
            "# Twice in each 60 s cycle.\ncycle every 30\n  0:10   \"A\"  sync hit\n");
  EXPECT_EQ(internal::cycleLines("```timeline\nstart engage \"A\"\n```\n"), "");
  EXPECT_EQ(internal::cycleLines("cycle every 30\n  0:10   \"A\"  sync hit\n"), "");
}

TEST(FindCycles, TheReplaySkipsOnlyTheRaidsOwnBusiness) {
  LogWriter w(kMar5);
  drafttest::meleePull(w, 0, 60);
  internal::DraftInput in = drafttest::readInput(w);
  // The melee makes Bob an ally; without that the healing line would pass, as its source would
  // count as an outsider.
  ASSERT_TRUE(in.sides.Ally("Bob"));
  auto line = [](std::vector<std::tuple<models::EventType, std::string, std::string>> events) {
    internal::DraftLine l;
    for (const auto& [type, source, target] : events) {
      models::CombatEvent e;
      e.Type = type;
      e.Source = source;
      e.Target = target;
      l.events.push_back(e);
    }
    return l;
  };
  using models::EventType;
  struct Case {
    std::string name;
    internal::DraftLine l;
    bool want;
  };
  // The wolf's hit passes because its source is no ally; the kill and the cure pass by type,
  // though an ally did them.
  const std::vector<Case> cases = {
      {"no events (an emote, a call)", line({}), true},
      {"an ally healing an ally", line({{EventType::Heal, "Bob", "Ann"}}), false},
      {"an ally hitting the boss, its case aside", line({{EventType::Damage, "Bob", "lord test"}}), true},
      {"an add hitting an ally", line({{EventType::Damage, "a wolf", "Bob"}}), true},
      {"a cure between allies", line({{EventType::Dispel, "Bob", "Ann"}}), true},
      {"a kill", line({{EventType::Kill, "Bob", "a wolf"}}), true},
      {"one event of many", line({{EventType::Heal, "Bob", "Ann"}, {EventType::Damage, "Ann", "Lord Test"}}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::forBoss(c.l, kBoss, in.sides), c.want) << c.name;
}

TEST(WithCycles, AddsTheLinesAtTheBlocksEnd) {
  // Its last line feed is trimmed on insertion, so the fence follows the last entry directly.
  const std::string cycles = "# Found from 2 saved pull(s): fits 8 of 8 casts.\ncycle every 30\n  0:10   \"A\"  sync hit\n";
  struct Case {
    std::string name;
    std::string section;
    std::string want;
  };
  // The added lines come with line feeds and take on the section's CRLF. In the empty block the
  // old blank line goes and a new one comes in, so it looks untouched.
  const std::vector<Case> cases = {
      {"line feeds", "## Boss\n\n```timeline\nstart engage \"Boss\"\n```\nafter\n",
       "## Boss\n\n```timeline\nstart engage \"Boss\"\n\n" + cycles + "```\nafter\n"},
      {"CRLF stays CRLF, blank lines before the fence go",
       "## Boss\r\n```timeline\r\nstart engage \"Boss\"\r\n\r\n  \r\n```\r\n",
       "## Boss\r\n```timeline\r\nstart engage \"Boss\"\r\n\r\n# Found from 2 saved pull(s): fits 8 of 8 casts.\r\n"
       "cycle every 30\r\n  0:10   \"A\"  sync hit\r\n```\r\n"},
      {"an empty block", "```timeline\n\n```", "```timeline\n\n" + cycles + "```"},
      {"the first block only, its fence with blanks",
       "``` timeline \nstart engage \"A\"\n```\n```timeline\nstart engage \"B\"\n```\n",
       "``` timeline \nstart engage \"A\"\n\n" + cycles + "```\n```timeline\nstart engage \"B\"\n```\n"},
  };
  for (const Case& c : cases) {
    core::Result<std::string> got = WithCycles(c.section, cycles);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
  // A tag with a capital, no block at all, and a block that isn't closed give the same error.
  for (const std::string section : {"## Boss\n```Timeline\nstart engage \"Boss\"\n```\n", "## Boss\nnotes\n",
                                    "```timeline\nstart engage \"Boss\"\n"}) {
    core::Result<std::string> got = WithCycles(section, cycles);
    ASSERT_FALSE(got) << section;
    EXPECT_EQ(got.error().message(), "the section has no timeline block to add the cycles to");
  }
}

}  // namespace
}  // namespace vantorel::timeline
