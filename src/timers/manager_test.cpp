/*
 * Checks the manager with times counted from a fixed start, so no test waits or reads a clock.
 * Most tests put rows in, move the time by hand and compare the rows on show, the callbacks made
 * and the version, whose expected value is the sum of the changes made so far. The table in the
 * cue test covers the edges of the warning and end windows, and the last test checks the
 * arithmetic of Timer without a manager.
 */
#include "timers/manager.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::timers {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const core::Time kT0 = core::Time::FromUnix(1800000000);
core::Time at(core::Duration d) { return kT0 + d; }

// Recorder notes every callback of a manager in order.
struct Recorder {
  std::vector<std::string> calls;
  // The callbacks hold this, so the recorder must stay where it is and outlive the manager's last
  // call. It also replaces callbacks set before.
  explicit Recorder(Manager& m) {
    m.OnChange([this] { calls.push_back("change"); });
    m.OnWarning([this](const Timer& t) { calls.push_back("warn " + t.Key); });
    m.OnEnd([this](const Timer& t) { calls.push_back("end " + t.Key); });
  }
  // Leaves the list empty, so each check sees only the calls since the one before.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }
};

// label writes a tick's time after the start as "7s" or "4999ms".
std::string label(core::Duration d) {
  return d % 1s == 0s ? fmt::format("{}s", d / 1s) : fmt::format("{}ms", d / 1ms);
}

std::vector<std::string> keys(const std::vector<Timer>& rows) {
  std::vector<std::string> out;
  for (const Timer& t : rows) out.push_back(t.Key);
  return out;
}

TEST(ManagerTest, StartPutsInARowFromTheSpec) {
  Manager m;
  Recorder rec(m);
  EXPECT_FALSE(m.Start("tl:a", "A", Spec{.Duration = 0s}, "", kT0));
  EXPECT_FALSE(m.Start("tl:a", "A", Spec{.Duration = -1s}, "", kT0));
  // A refused start is no change: neither the version nor the callback moves.
  EXPECT_EQ(m.Version(), 0u);
  EXPECT_THAT(rec.Take(), IsEmpty());

  const Spec spec{.Duration = 10s, .Warning = 3s, .WarningTTS = "soon", .WarningSound = "ding", .Linger = 1s,
                  .Color = "#ff0000", .Display = "strip", .WarningBar = "bar!", .EndTTS = "now", .EndBar = "end!",
                  .BarSeconds = 2.5};
  EXPECT_TRUE(m.Start("tl:a", "Default", spec, "ignored", kT0));
  EXPECT_EQ(m.Version(), 1u);
  EXPECT_THAT(rec.Take(), ElementsAre("change"));
  // No Target is expected although "ignored" was passed, because the spec is not per target. The
  // whole Timer is compared, so a field that Start forgot to copy would show up here.
  const Timer want{.Key = "tl:a", .TriggerID = "tl:a", .Name = "Default", .Color = "#ff0000", .Start = kT0,
                   .End = at(10s), .Warning = 3s, .WarningTTS = "soon", .WarningSound = "ding", .Linger = 1s,
                   .Display = "strip", .WarningBar = "bar!", .EndTTS = "now", .EndBar = "end!", .BarSeconds = 2.5};
  EXPECT_THAT(m.Active(kT0), ElementsAre(want));

  Spec named = spec;
  named.Name = "Own";
  // Restart is empty, so the running row is replaced at once, and the spec's own name wins over
  // the default.
  EXPECT_TRUE(m.Start("tl:a", "Default", named, "", at(1s)));
  EXPECT_EQ(m.Active(at(1s)).at(0).Name, "Own");
  EXPECT_EQ(m.Active(at(1s)).at(0).Start, at(1s));
}

TEST(ManagerTest, RestartKeepLeavesARunningRowOnly) {
  Manager m;
  const Spec keep{.Duration = 10s, .Linger = 5s, .Restart = "keep"};
  ASSERT_TRUE(m.Start("q", "Q", keep, "", kT0));
  // The row runs until 10 s, so at 9 s "keep" refuses the start and the version stays at 1.
  EXPECT_FALSE(m.Start("q", "Q", keep, "", at(9s)));
  EXPECT_EQ(m.Active(at(9s)).at(0).Start, kT0);
  EXPECT_EQ(m.Version(), 1u);
  // Past its end a kept row restarts, though it still lingers.
  EXPECT_TRUE(m.Start("q", "Q", keep, "", at(11s)));
  // Counted anew from 11 s: 11 and 10 make 21.
  EXPECT_EQ(m.Active(at(11s)).at(0).End, at(21s));
  // "keep" is compared exactly: another case restarts at once.
  Spec other = keep;
  other.Restart = "Keep";
  // The row runs until 21 s, so at 12 s an exact "keep" would have been refused.
  EXPECT_TRUE(m.Start("q", "Q", other, "", at(12s)));
  EXPECT_EQ(m.Active(at(12s)).at(0).Start, at(12s));
}

TEST(ManagerTest, PerTargetRowsShareOneRowPerTargetIgnoringCase) {
  Manager m;
  const Spec spec{.Name = "Name", .Duration = 10s, .PerTarget = true};
  ASSERT_TRUE(m.Start("tl:x", "", spec, "Bob", kT0));
  ASSERT_TRUE(m.Start("tl:x", "", spec, "BOB", at(1s)));
  ASSERT_TRUE(m.Start("tl:x", "", spec, "Ann", at(2s)));
  ASSERT_TRUE(m.Start("tl:xy", "Other", Spec{.Duration = 10s}, "Ann", at(2s)));
  const std::vector<Timer> rows = m.Active(at(2s));
  // Four starts but three rows, since "BOB" replaced "Bob" and its End moved to 11 s.
  ASSERT_EQ(rows.size(), 3u);
  // The length is given because a plain literal would stop at the NUL: 4 for the id, 1 for the NUL
  // and 3 for the name.
  EXPECT_EQ(rows[0].Key, std::string("tl:x\0bob", 8));
  EXPECT_EQ(rows[0].Target, "BOB");
  EXPECT_EQ(rows[0].Label(), "Name \u00b7 BOB");
  // Ann's row and this one both end at 12 s; the NUL in her key sorts before the "y", so hers is
  // rows[1].
  EXPECT_EQ(rows[2].Key, "tl:xy");
  EXPECT_EQ(rows[2].Target, "");
  EXPECT_EQ(rows[2].Label(), "Other");

  // Made only now, so the four starts are not in its list.
  Recorder rec(m);
  m.Cancel("tl:x");  // every target's row of that id, not "tl:xy"
  EXPECT_THAT(keys(m.Active(at(2s))), ElementsAre("tl:xy"));
  m.Cancel("tl:x");
  // Finds nothing: Dismiss wants a whole key, and "tl:x" alone is only a trigger id here.
  m.Dismiss("tl:x");
  m.CancelPrefix("vla:");
  EXPECT_THAT(rec.Take(), ElementsAre("change"));  // only the call that removed rows
  // The empty prefix fits any id, so the last row goes.
  m.CancelPrefix("");
  EXPECT_THAT(m.Active(at(2s)), IsEmpty());
  m.Clear();  // a change even when empty
  EXPECT_THAT(rec.Take(), ElementsAre("change", "change"));
  // Four starts, one Cancel, one CancelPrefix and one Clear that changed something.
  EXPECT_EQ(m.Version(), 7u);
}

TEST(ManagerTest, StaticRows) {
  Manager m;
  Recorder rec(m);
  m.SetStatic("tl:show", "Phase 2", "#00ff00", kT0);
  m.SetStatic("tl:show", "Phase 2", "#00ff00", at(1s));
  EXPECT_THAT(rec.Take(), ElementsAre("change"));
  m.SetStatic("tl:show", "Phase 3", "#00ff00", at(2s));
  EXPECT_THAT(rec.Take(), ElementsAre("change"));
  const Timer row = m.Active(at(2s)).at(0);
  EXPECT_TRUE(row.Static);
  EXPECT_EQ(row.Name, "Phase 3");
  EXPECT_EQ(row.Start, kT0);  // updated in place
  EXPECT_EQ(row.End, kT0 + std::chrono::hours(876000));
  EXPECT_EQ(row.TriggerID, "tl:show");

  // A countdown under the key is replaced by a static row, and back.
  m.Dismiss("tl:show");
  ASSERT_TRUE(m.Start("k", "Count", Spec{.Duration = 5s}, "", kT0));
  m.SetStatic("k", "Count", "", at(1s));
  EXPECT_TRUE(m.Active(at(1s)).at(0).Static);
  // The countdown was replaced by a new row, so Start is the time of the call, unlike the renaming
  // above.
  EXPECT_EQ(m.Active(at(1s)).at(0).Start, at(1s));
  EXPECT_FALSE(m.Start("k", "Count", Spec{.Duration = 5s, .Restart = "keep"}, "", at(2s)));  // it never ends
  ASSERT_TRUE(m.Start("k", "Count", Spec{.Duration = 5s}, "", at(2s)));
  EXPECT_FALSE(m.Active(at(2s)).at(0).Static);
  // Three calls of SetStatic, two of Start and one Dismiss made a change; the repeated SetStatic
  // and the refused "keep" did not.
  EXPECT_EQ(m.Version(), 6u);
}

// Each expected entry names a tick and the callbacks it made in call order; ticks that made none
// are left out.
TEST(ManagerTest, CuesComeOnceInTheirWindow) {
  struct Case {
    std::string name;
    Spec spec;
    std::vector<core::Duration> ticks;  // after the start
    std::vector<std::string> want;
  };
  // In the first case the row ends at 10 s and warns with 3 s left: 6 s is too early, 7 s warns, 8
  // s does not repeat it. At 10 s the row goes, and "change" stands before "end" because Tick
  // reports the removal first. In the 4999 ms case the tick is 1999 ms after the end, just within
  // the 2 s window, whose far edge at 5 s is already outside.
  const std::vector<Case> cases = {
      {"positive warning", Spec{.Duration = 10s, .Warning = 3s, .WarningTTS = "w", .EndTTS = "e"},
       {6s, 7s, 8s, 10s, 11s},
       {"7s: warn", "10s: change end"}},
      {"warning beyond the duration warns on the first tick", Spec{.Duration = 3s, .Warning = 5s},
       {100ms, 200ms, 3s},
       {"100ms: warn", "3s: change"}},
      {"a positive warning needs no words", Spec{.Duration = 3s, .Warning = 3s}, {0s}, {"0s: warn"}},
      {"warning 0 with words warns at the end, before the end cue",
       Spec{.Duration = 3s, .WarningSound = "ding", .Linger = 1s, .EndBar = "done"},
       {1s, 3s, 4s},
       {"3s: warn end", "4s: change"}},
      {"warning 0 without words gives no warning", Spec{.Duration = 3s, .EndTTS = "e"}, {3s}, {"3s: change end"}},
      {"the warning window ends at the end", Spec{.Duration = 10s, .Warning = 3s, .Linger = 5s, .EndBar = "e"},
       {6s, 10s, 11s},
       {"10s: end"}},
      {"cues past 2 s after the end never come",
       Spec{.Duration = 3s, .WarningTTS = "w", .Linger = 10s, .EndTTS = "e"},
       {1s, 5s, 13s},
       {"13s: change"}},
      {"just inside the end window", Spec{.Duration = 3s, .Linger = 10s, .EndTTS = "e"},
       {4999ms, 5s},
       {"4999ms: end"}},
      {"no linger: gone in the end tick", Spec{.Duration = 3s}, {2999ms, 3s}, {"3s: change"}},
  };
  for (const Case& c : cases) {
    Manager m;
    ASSERT_TRUE(m.Start("t", "T", c.spec, "", kT0));
    std::vector<std::string> got;
    std::string tick;
    // Set after Start, so the change that Start makes is not in the results.
    m.OnWarning([&](const Timer&) { tick += " warn"; });
    m.OnEnd([&](const Timer&) { tick += " end"; });
    m.OnChange([&] { tick += " change"; });
    for (core::Duration d : c.ticks) {
      tick.clear();
      m.Tick(at(d));
      if (!tick.empty()) got.push_back(label(d) + ":" + tick);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ManagerTest, CallbacksGetCopiesAndCuesAreNoChange) {
  Manager m;
  // Warning is 0 but there are words, so both rows warn at their end, 2 s; only this one stays on,
  // until 3 s.
  ASSERT_TRUE(m.Start("a", "A", Spec{.Duration = 2s, .WarningTTS = "w", .Linger = 1s, .EndTTS = "e"}, "", kT0));
  ASSERT_TRUE(m.Start("b", "B", Spec{.Duration = 2s, .WarningTTS = "w"}, "", kT0));
  std::vector<std::string> seen;
  m.OnWarning([&](const Timer& t) { seen.push_back("warn " + t.Key + " " + t.WarningTTS); });
  m.OnEnd([&](const Timer& t) { seen.push_back("end " + t.Key + " " + t.EndTTS); });
  const uint64_t v = m.Version();
  m.Tick(at(2s));  // b goes; a lingers
  // Rows are walked in the map's order, which is not fixed, so the calls are sorted before
  // comparing.
  std::sort(seen.begin(), seen.end());
  EXPECT_THAT(seen, ElementsAre("end a e", "warn a w", "warn b w"));
  // Three cues and one removal make a single step.
  EXPECT_EQ(m.Version(), v + 1);
  // Still within 2 s of the end of "a", so only the row's flags hold back a second cue.
  m.Tick(at(2500ms));
  EXPECT_EQ(m.Version(), v + 1);  // no cue twice, nothing removed
  EXPECT_EQ(seen.size(), 3u);
}

TEST(ManagerTest, ActiveShowsRowsUntilTheirLingerEndsInEndThenKeyOrder) {
  Manager m;
  ASSERT_TRUE(m.Start("c", "C", Spec{.Duration = 5s}, "", kT0));
  ASSERT_TRUE(m.Start("b", "B", Spec{.Duration = 5s}, "", kT0));
  ASSERT_TRUE(m.Start("a", "A", Spec{.Duration = 9s}, "", kT0));
  ASSERT_TRUE(m.Start("d", "D", Spec{.Duration = 1s, .Linger = 1s}, "", kT0));
  // "b" and "c" end together and go by key, although "c" was started first.
  EXPECT_THAT(keys(m.Active(kT0)), ElementsAre("d", "b", "c", "a"));
  // "d" ended at 1 s but lingers until 2 s, and its earlier End keeps it in front.
  EXPECT_THAT(keys(m.Active(at(1500ms))), ElementsAre("d", "b", "c", "a"));
  // Before any tick removed them.
  EXPECT_THAT(keys(m.Active(at(2s))), ElementsAre("b", "c", "a"));
  EXPECT_THAT(keys(m.Active(at(5s))), ElementsAre("a"));
  EXPECT_THAT(m.Active(at(9s)), IsEmpty());
  // Only the four starts count: Active hides finished rows but removes none.
  EXPECT_EQ(m.Version(), 4u);
}

TEST(ManagerTest, TimerArithmetic) {
  const Timer t{.Start = kT0, .End = at(10s), .Warning = 4s};
  EXPECT_EQ(t.Left(at(3s)), 7s);
  EXPECT_EQ(t.Left(at(12s)), -2s);
  struct Case {
    core::Duration now;
    double fraction;
    bool inWarning, expired;
  };
  // At -1 s the raw share is 1.1 and at 15 s it is -0.5, so both need the clamp. At 6 s exactly 4
  // s are left, which already counts as in the warning.
  const std::vector<Case> cases = {
      {-1s, 1, false, false}, {0s, 1, false, false},  {5s, 0.5, false, false}, {6s, 0.4, true, false},
      {10s, 0, true, true},   {15s, 0, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(t.Fraction(at(c.now)), c.fraction) << c.now.count();
    EXPECT_EQ(t.InWarning(at(c.now)), c.inWarning) << c.now.count();
    EXPECT_EQ(t.Expired(at(c.now)), c.expired) << c.now.count();
  }
  const Timer flat{.Start = kT0, .End = kT0};
  // A second before its end there is time left, yet a row of no length has no share to give.
  EXPECT_EQ(flat.Fraction(at(-1s)), 0);
  // With Warning 0 even the end itself is not in the warning.
  EXPECT_FALSE((Timer{.Start = kT0, .End = at(10s)}.InWarning(at(10s))));
}

}  // namespace
}  // namespace vantorel::timers
