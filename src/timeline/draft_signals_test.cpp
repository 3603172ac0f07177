/*
 * Drives the drafter from whole logs down to its single steps. The DraftBoss, DraftPulls and
 * DraftSignals tests write a short log with LogWriter, read it into a DraftInput and call draft,
 * which gives either an error text or a Drafted holding the draft (d: boss and pulls) and the
 * analysis (a: signals and their lists). The DraftAnalyse tests skip the log and hand built
 * signals straight to the step under test, so a limit can be tried to the decimal. Times are
 * seconds from kMar5, and may be negative. No log or signal is shared between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/log_writer.h"
#include "timeline/draft.h"
#include "timeline/testing/draft.h"

namespace vantorel::timeline {
namespace {

using drafttest::every;
using drafttest::kBoss;
using drafttest::kMar5;
using drafttest::kPlayer;
using drafttest::listOf;
using drafttest::makeSignal;
using drafttest::meleePull;
using drafttest::readInput;
using drafttest::signalOf;
using testsupport::LogWriter;

// hits writes `n` hits of the attackers on the target, one a second from
// `at`, taking turns.
void hits(LogWriter& w, int64_t at, int n, const std::vector<std::string>& attackers, const std::string& target) {
  // The attackers take turns by index, so 70 hits of a raid of five are 14 each. The list must not
  // be empty: its size is the divisor.
  for (int i = 0; i < n; ++i) w.Hit(at + i, attackers[static_cast<size_t>(i) % attackers.size()], "", target);
}

// Two things decide, in this order: a mob needs at least 60 % as many attackers as the mob with
// the most, and among those that have them the most hits win. The rows move one of the two at a
// time.
TEST(DraftBoss, PicksTheMobTheWholeRaidHitMost) {
  const std::vector<std::string> raid = {"YOU", "Bob", "Ann", "Cal", "Dee"};
  struct Case {
    std::string name;
    std::function<void(LogWriter&)> fight;
    std::string boss;
  };
  // The lambdas hold raid by reference, so raid has to outlive the table.
  const std::vector<Case> cases = {
      {"an add hit by all, less often, is not the boss",
       [&](LogWriter& w) {
         hits(w, 0, 100, raid, "Lord Test");
         hits(w, 0, 60, raid, "a Sentry");
       },
       "Lord Test"},
      {"a mob hit by fewer than 60 % of the most attackers never is",
       [&](LogWriter& w) {
         // Lord Test has five attackers and the Pet Rock two, which is 40 %, so its 300 hits
         // against 70 count for nothing. The next row adds Cal: three of five is just 60 %, and
         // now the 300 hits win.
         hits(w, 0, 70, raid, "Lord Test");
         hits(w, 0, 300, {"Bob", "Ann"}, "a Pet Rock");
       },
       "Lord Test"},
      {"60 % of the attackers is enough",
       [&](LogWriter& w) {
         hits(w, 0, 70, raid, "Lord Test");
         hits(w, 0, 300, {"Bob", "Ann", "Cal"}, "a Big Rock");
       },
       "a Big Rock"},
      {"equal hits go to the name that sorts first",
       [&](LogWriter& w) {
         hits(w, 0, 80, raid, "Zed");
         hits(w, 0, 80, raid, "Abe");
       },
       "Abe"},
      {"pets, allies and the player never are",
       [&](LogWriter& w) {
         // The 70 hits on Lord Test are few on purpose: the wolf and Tester both have more hits
         // and enough attackers (five and four of five), so only what they are can rule them out.
         hits(w, 0, 70, raid, "Lord Test");
         hits(w, 0, 300, raid, "Bob's wolf");
         hits(w, 0, 300, {"Bob", "Ann", "Cal", "Dee"}, "Tester");
       },
       "Lord Test"},
  };
  for (const Case& c : cases) {
    LogWriter w(kMar5);
    for (const std::string& name : raid) {
      if (name != "YOU") w.RaidSay(0, name, "ready");
    }
    c.fight(w);
    internal::DraftInput in = readInput(w);
    core::Result<internal::Drafted> got = in.draft(kPlayer, "");
    // A failed assert leaves the whole test, not just this row, so later rows go unchecked. It
    // must stand before the use of got, which has no value on an error.
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->d.Boss, c.boss) << c.name;
  }
}

// Tester is hit 80 times and is the only target in the log, yet is no candidate. With an empty
// boss name draft then has to fail with a text that tells the player what to do.
TEST(DraftBoss, NoneGivenAndNoneFoundAsksForTheName) {
  LogWriter w(kMar5);
  w.RaidSay(0, "Bob", "ready");
  hits(w, 1, 80, {"Bob"}, "Tester");
  internal::DraftInput in = readInput(w);
  core::Result<internal::Drafted> got = in.draft(kPlayer, "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "no boss named, and none stands out in these lines: give the boss's name");
}

TEST(DraftPulls, BossLinesUpTo30SecondsApartMakeOnePull) {
  struct Case {
    int64_t gap;
    std::vector<double> pulls;  // lengths
  };
  // The inner braces make a list with one length, 150, not 150 lengths. With a gap of 30 s the
  // silence counts as part of the pull (60 + 30 + 60); one second more gives two pulls of 60.
  for (const Case& c : {Case{30, {60 + 30 + 60}}, Case{31, {60, 60}}}) {
    LogWriter w(kMar5);
    meleePull(w, 0, 60);
    meleePull(w, 60 + c.gap, 60);
    internal::DraftInput in = readInput(w);
    core::Result<internal::Drafted> got = in.draft(kPlayer, kBoss);
    ASSERT_TRUE(got) << c.gap;
    std::vector<double> lengths;
    for (const DraftPull& p : got->d.Pulls) lengths.push_back(p.Secs);
    EXPECT_EQ(lengths, c.pulls) << c.gap;
  }
}

TEST(DraftPulls, PullsUnderAMinuteDontCountUnlessTheFilterSaysSo) {
  LogWriter w(kMar5);
  // Both pulls are one second short of the minute, and the 141 s between them keep them from being
  // joined into one long enough.
  meleePull(w, 0, 59);
  meleePull(w, 200, 59);
  internal::DraftInput in = readInput(w);
  core::Result<internal::Drafted> got = in.draft(kPlayer, kBoss);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "no pulls of Lord Test a minute or longer");

  // With a filter, the filter alone decides.
  got = in.draft(kPlayer, kBoss, [](core::Time start, double secs) {
    // Only the second pull passes. That a 59 s pull comes through shows that a filter replaces the
    // one-minute rule and isn't added to it.
    return start == core::Time::FromUnix(kMar5 + 200) && secs == 59;
  });
  ASSERT_TRUE(got);
  ASSERT_EQ(got->d.Pulls.size(), 1u);
  EXPECT_EQ(got->d.Pulls[0].Start, core::Time::FromUnix(kMar5 + 200));
}

TEST(DraftPulls, SavedPullsKeepTheirLinesApart) {
  // Boss lines 20 s apart, but in two saved pulls: two pulls.
  LogWriter w(kMar5);
  meleePull(w, 0, 60);
  meleePull(w, 80, 60);
  internal::DraftInput in = readInput(w);
  // The first pull's lines end at 60 and the second's begin at 80. Without spans the 20 s gap is
  // under the 30 s limit and would join them; the border between the spans, from 60 to 70, lies in
  // that gap.
  in.spans = {{core::Time::FromUnix(kMar5), core::Time::FromUnix(kMar5 + 60)},
              {core::Time::FromUnix(kMar5 + 70), core::Time::FromUnix(kMar5 + 140)}};
  core::Result<internal::Drafted> got = in.draft(kPlayer, kBoss);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->d.Pulls.size(), 2u);
}

// The log has "the Hollow King" and the caller asks for "The Hollow King". The match has to hold
// for the pull, the kill and the boss's abilities alike, while the draft keeps the caller's
// spelling.
TEST(DraftPulls, TheBossMatchesIgnoringCase) {
  LogWriter w(kMar5);
  meleePull(w, 0, 90, "the Hollow King");
  for (const int64_t t : {10, 40, 70}) w.Hit(t, "the Hollow King", "Smash", "Bob");
  w.Kill(90, "Bob", "the Hollow King");
  internal::DraftInput in = readInput(w);
  core::Result<internal::Drafted> got = in.draft(kPlayer, "The Hollow King");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->d.Boss, "The Hollow King");
  ASSERT_EQ(got->d.Pulls.size(), 1u);
  EXPECT_TRUE(got->d.Pulls[0].Kill);
  // The key is the proof: it starts with "hit:", the form for the boss's own abilities. Had the
  // name not matched, the mob would count as an add, with a key that starts with "add:" and holds
  // its name.
  const internal::Signal* smash = signalOf(got->a, "hit:Smash");
  ASSERT_NE(smash, nullptr);
  EXPECT_EQ(smash->occ[0], (std::vector<double>{10, 40, 70}));
}

TEST(DraftSignals, EachKindOfLineGivesItsSignal) {
  LogWriter w(kMar5);
  // Lines before a pull's start less 5 s belong to none.
  w.Hit(-6, "a Sentry", "Early Stab", "Bob");
  // One second after the line above, and just inside: a pull takes lines from 5 s before its
  // start. The signal's time is then -5, so code that reads times must cope with values below
  // zero.
  w.Hit(-5, "a Sentry", "Warm Up", "Bob");
  w.RaidSay(0, "Bob", "ready");
  meleePull(w, 0, 120);
  w.Hit(10, "a Sentry", "Stab", "Bob");
  w.Hit(12, "an Orb", "Zap", "Bob").Hit(14, "an Orb", "Zap", "Bob");
  // The boss lands Searing Hex as a hit too: its cure is no signal.
  w.Hit(20, "Lord Test", "Searing Hex", "Ann").Cure(25, "Ann", "Searing Hex", "Bob");
  w.Cure(30, "Ann", "Curse of the Watcher", "Bob");
  // A cure of someone outside the raid is no signal either.
  w.Cure(31, "Ann", "Frostbite", "a Sentry");
  w.Emote(40, "Lord Test points at Bob!");
  w.RaidSay(50, "Bob", "Bob CURSE");
  internal::DraftInput in = readInput(w);
  core::Result<internal::Drafted> got = in.draft(kPlayer, kBoss);
  ASSERT_TRUE(got);

  struct Want {
    std::string key, name, match;
    bool quiet, weak;
    std::vector<double> ts;
  };
  // Keys of adds hold a zero byte between the mob and the ability. The length has to be given, or
  // the string would end at that byte: "add:a Sentry" is 12, the zero byte 1 and "Stab" 4, which
  // makes 17. Change a name and its length must change too.
  const std::vector<Want> wants = {
      {std::string("add:a Sentry\0Stab", 17), "Sentry: Stab", R"(hit "Stab" by "a Sentry")", true, false, {10}},
      {std::string("add:an Orb\0Zap", 14), "Orb: Zap", R"(hit "Zap" by "an Orb")", true, false, {12, 14}},
      {"hit:Searing Hex", "Searing Hex", R"(hit "Searing Hex" by boss)", false, false, {20}},
      {std::string("add:a Sentry\0Warm Up", 20), "Sentry: Warm Up", R"(hit "Warm Up" by "a Sentry")", true, false,
       {-5}},
      {"cure:Curse of the Watcher", "Curse of the Watcher", R"(cure "Curse of the Watcher")", true, false, {30}},
      {R"(emote:Lord Test points at \w+!)", "Points at someone", R"(emote /Lord Test points at \w+!/)", false, false,
       {40}},
      {R"(chat:^\w+ CURSE$)", "Call: someone CURSE", R"(chat /^\w+ CURSE$/)", true, true, {50}},
  };
  for (const Want& want : wants) {
    const internal::Signal* s = signalOf(got->a, want.key);
    ASSERT_NE(s, nullptr) << want.key;
    EXPECT_EQ(s->name, want.name);
    EXPECT_EQ(s->match, want.match);
    EXPECT_EQ(s->quiet, want.quiet) << want.key;
    // Quiet and weak are separate marks: adds, cures and chat calls are quiet here, but only the
    // chat call is weak.
    EXPECT_EQ(s->weak, want.weak) << want.key;
    // ts has the time of each line, before waves are joined into casts: Zap at 12 and 14 stays two
    // entries.
    EXPECT_EQ(s->ts[0], want.ts) << want.key;
  }
  // The size check catches signals nobody asked for. It alone covers the Frostbite cure and the
  // "ready" line, which have no check of their own.
  EXPECT_EQ(got->a.signals.size(), wants.size());
  EXPECT_EQ(signalOf(got->a, "cure:Searing Hex"), nullptr);
  EXPECT_EQ(signalOf(got->a, std::string("add:a Sentry\0Early Stab", 23)), nullptr);
}

TEST(DraftSignals, WavesUnder8SecondsApartAreOneCast) {
  LogWriter w(kMar5);
  meleePull(w, 0, 120);
  // The gaps try the limit from both sides: 40 and 48 are 8 s apart and still join, 70 and 79 are
  // 9 s apart and don't.
  for (const int64_t t : {10, 15, 20, 40, 48, 70, 79}) w.Hit(t, "Lord Test", "Quake", "Bob");
  internal::DraftInput in = readInput(w);
  core::Result<internal::Drafted> got = in.draft(kPlayer, kBoss);
  ASSERT_TRUE(got);
  const internal::Signal* quake = signalOf(got->a, "hit:Quake");
  ASSERT_NE(quake, nullptr);
  // Four casts: 10 to 20, 40 to 48, 70, 79 (9 s after). The casts
  // themselves are thinned by the fit to the first of each 30 s cycle.
  EXPECT_EQ(quake->runs[0], (std::vector<double>{10, 8, 0, 0}));
  EXPECT_EQ(quake->occ[0], (std::vector<double>{10, 40, 70}));
}

TEST(DraftSignals, WhatComesAllTheTime) {
  LogWriter w(kMar5);
  meleePull(w, 0, 180);
  // Damage that ticks for a minute without a break, and a hit every 14 s.
  for (int64_t t = 10; t <= 70; t += 2) w.Hit(t, "Lord Test", "Burning Ground", "Bob");
  // At 14 s apart each hit is a cast of its own. Claw has a perfectly steady period and is still
  // no timer, because it comes too often.
  for (int64_t t = 5; t <= 180; t += 14) w.Hit(t, "Lord Test", "Claw", "Bob");
  // The same from an add is dropped: it is quiet.
  for (int64_t t = 10; t <= 70; t += 2) w.Hit(t, "a Sentry", "Stab", "Bob");
  internal::DraftInput in = readInput(w);
  core::Result<internal::Drafted> got = in.draft(kPlayer, kBoss);
  ASSERT_TRUE(got);
  EXPECT_EQ(listOf(got->a, signalOf(got->a, "hit:Burning Ground")), "allTheTime");
  EXPECT_EQ(listOf(got->a, signalOf(got->a, "hit:Claw")), "allTheTime");
  EXPECT_EQ(listOf(got->a, signalOf(got->a, std::string("add:a Sentry\0Stab", 17))), "dropped");
}

TEST(DraftAnalyse, ThresholdsSortTheSignals) {
  // Signals built directly, in four pulls of 300 s.
  struct Case {
    std::string name;
    std::vector<std::vector<double>> casts;
    bool quiet;
    std::string match;  // empty: the boss's ability
    double longestBurst;
    std::string list;
  };
  // Neighbouring rows show where a list begins. In one pull of four, two casts are dropped and a
  // third makes it "tooFew"; two casts are also enough when they come from two pulls. Quiet
  // signals are dropped where others would be listed as left out. An emote that starts with a name
  // becomes neither a cycle nor a one-shot, however regular it is.
  const std::vector<Case> cases = {
      {"steady in every pull", {every(10, 40, 6), every(12, 40, 6), every(9, 40, 6), every(11, 40, 6)}, false, "", 0,
       "cycles"},
      {"seen in 1 pull of 4, twice", {{10, 100}, {}, {}, {}}, false, "", 0, "dropped"},
      {"seen in 1 pull of 4, three times", {{10, 100, 200}, {}, {}, {}}, false, "", 0, "tooFew"},
      {"seen in 2 pulls of 4, twice", {{10}, {200}, {}, {}}, false, "", 0, "tooFew"},
      {"once in each pull at about one time", {{30}, {33}, {31}, {29}}, false, "", 0, "oneShots"},
      {"quiet, once in each pull", {{30}, {33}, {31}, {29}}, true, "", 0, "oneShots"},
      {"quiet, with no time and no period", {{10, 100}, {200}, {}, {}}, true, "", 0, "dropped"},
      {"quiet, a minute long", {{10}, {10}, {10}, {10}}, true, "", 60, "dropped"},
      {"a minute long", {{10}, {10}, {10}, {10}}, false, "", 60, "allTheTime"},
      {"quiet, every 13 s", {every(0, 13, 10), every(0, 13, 10), {}, {}}, true, "", 0, "dropped"},
      {"no steady period", {{10, 40, 95, 110, 200}, {20, 90, 100, 190}, {}, {}}, false, "", 0, "noPeriod"},
      {"an emote starting with a name, steady", {every(10, 40, 6), every(12, 40, 6), {}, {}}, false,
       R"(emote /\w+ is marked/)", 0, "noPeriod"},
      {"an emote starting with a name, once a pull", {{30}, {33}, {31}, {29}}, false, R"(emote /\w+ is marked/)", 0,
       "tooFew"},
      {"a call on a clock with no cycle", {every(10, 40, 6), every(12, 40, 6), {}, {}}, true, R"(chat /^CURSE$/)", 0,
       "looseCalls"},
      {"a call with too few casts", {{10}, {12}, {}, {}}, true, R"(chat /^CURSE$/)", 0, "dropped"},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<internal::Signal>> sigs;
    sigs.push_back(makeSignal(c.name, c.casts));
    // Taken before sigs is moved away. Moving a unique_ptr leaves its object where it is, so the
    // address still names this signal when listOf looks for it.
    internal::Signal* s = sigs.back().get();
    s->quiet = c.quiet;
    if (!c.match.empty()) {
      s->match = c.match;
      s->ability = false;
      s->weak = c.match.starts_with("chat");
    }
    // Stretches the first burst of the first pull only, so a row that sets longestBurst needs a
    // cast in that pull.
    if (c.longestBurst > 0) s->runs[0][0] = c.longestBurst;
    const internal::Analysis a = internal::analyse(std::move(sigs), 4);
    EXPECT_EQ(listOf(a, s), c.list) << c.name;
  }
}

TEST(DraftAnalyse, ASteadyFitIsKeptByItsJitterAndCasts) {
  // The busiest pull has 4 casts, skips 0.3 and jitter 1.8: kept only
  // when the fit counted 6 casts or more; a long period allows more.
  struct Case {
    double period, jitter, skips;
    int64_t count;
    size_t busiest;
    bool kept;
  };
  // Most rows differ from another in one value. Jitter 2.1 with 10 casts is kept at a period of 40
  // s but not at 30. At 100 s jitter 3.0 is kept with 10 casts, but not with 9, and 3.1 is not
  // kept even with 10.
  const std::vector<Case> cases = {
      {40, 1.8, 0.3, 5, 4, false},  {40, 1.8, 0.3, 6, 4, true},    {40, 1.5, 0.3, 4, 4, true},
      {40, 1.8, 0.3, 6, 3, false},  {40, 1.8, 0.36, 6, 4, false},  {40, 2.1, 0.3, 10, 4, true},
      {30, 2.1, 0.3, 10, 4, false}, {100, 3.0, 0.0, 10, 4, true},  {100, 3.1, 0.0, 10, 4, false},
      {100, 3.0, 0.0, 9, 4, false},
  };
  for (const Case& c : cases) {
    // Only the number of casts matters here, so all of them are at 0. The round brackets ask for
    // busiest entries; braces would make a list of two values.
    auto s = makeSignal("x", {std::vector<double>(c.busiest, 0), {0}});
    internal::Fit f;
    f.s = s.get();
    f.period = c.period;
    f.jitter = c.jitter;
    f.skips = c.skips;
    f.count = c.count;
    EXPECT_EQ(internal::keptFit(f), c.kept) << c.period << " " << c.jitter << " " << c.skips << " " << c.count << " "
                                             << c.busiest;
  }
}

TEST(DraftAnalyse, FitPeriodThinsRepeatsWithinACycle) {
  // Every 40 s the boss casts, and now and then again 10 s later.
  auto s = makeSignal("x", {{10, 20, 50, 90, 100, 130}, {11, 51, 61, 91, 131}});
  // fitPeriod changes the signal it is given: 20 and 100 go from the first pull and 61 from the
  // second, which leaves four casts in each and so a count of 8.
  std::optional<internal::Fit> f = internal::fitPeriod(*s);
  ASSERT_TRUE(f);
  EXPECT_NEAR(f->period, 40, 0.5);
  EXPECT_EQ(s->occ[0], (std::vector<double>{10, 50, 90, 130}));
  EXPECT_EQ(s->occ[1], (std::vector<double>{11, 51, 91, 131}));
  EXPECT_EQ(f->count, 8);
}

TEST(DraftAnalyse, OneShotsStopWhereThePullsDisagree) {
  // The first cast comes at about 30 s in three pulls of four; the second
  // strays by 9 s, so it and everything after are not one-shots.
  auto s = makeSignal("x", {{30, 100, 150}, {32, 109, 160}, {29}, {}});
  const std::vector<internal::OneShot> shots = internal::oneShots(*s, 4);
  ASSERT_EQ(shots.size(), 1u);
  // 30 is the middle one of 29, 30 and 32, and the spread is the whole range, 32 - 29 = 3. The
  // pull without casts doesn't spoil the one-shot: three pulls of four are enough.
  EXPECT_EQ(shots[0].at, 30);
  EXPECT_EQ(shots[0].spread, 3);
  // Taken in fewer than half the pulls: none.
  EXPECT_TRUE(internal::oneShots(*s, 7).empty());
}

TEST(DraftAnalyse, AddEntryDropsOneArticle) {
  struct Case {
    std::string source, entry;
  };
  // The article is matched in any case, but only as a word: "Abel" keeps its first letter. Just
  // one goes, so "the a Thing" still has its "a".
  for (const Case& c : {Case{"a Sentry", "Sentry: Stab"}, Case{"An Orb", "Orb: Stab"}, Case{"The Maw", "Maw: Stab"},
                        Case{"the a Thing", "a Thing: Stab"}, Case{"Abel", "Abel: Stab"}}) {
    EXPECT_EQ(internal::addEntry(c.source, "Stab"), c.entry);
  }
}

}  // namespace
}  // namespace vantorel::timeline
