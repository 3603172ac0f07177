/*
 * Checks which raw log lines an encounter tracker stores with a fight, which stored line its
 * events point to, and what the line, end and growth listeners hear. Most tests push text through
 * a Feed, which begins the line, books its events and ends the line, then close the fight and
 * compare its lines, line numbers and count of extra lines. Others call BookLine or ReadingLine on
 * the tracker directly. Log time comes from the second written into a line's head or an event,
 * while the manual clock matters only to the idle check.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/strings.h"
#include "engine/tracker.h"
#include "testsupport/fights.h"
#include "engine/testing/tracker_feed.h"

namespace vantorel::engine {
namespace {

using namespace testsupport;  // NOLINT: the tracker's test helpers
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies the stored lines into strings of their own, so the matchers compare whole texts and the
// result does not depend on the fight staying alive.
std::vector<std::string> Lines(const models::Encounter& f) { return {f.RawLines.begin(), f.RawLines.end()}; }

// Fixture whose tracker keeps an eventless line only if it contains "says". The wording of the
// test lines matters for that reason: "Vex says hello" can join a fight, "Bob waves" cannot.
class TrackerLines : public ::testing::Test {
 protected:
  // The member initialisers have already built a plain tracker, because a Feed cannot exist
  // without one. This replaces both with a pair that has the keep test.
  TrackerLines() { Remake({}); }
  // Remake starts over with a tracker of these options and the keep test.
  void Remake(TrackerOptions options) {
    // Set before the options are moved from, and over any KeepExtra the caller passed, so trackers
    // made here share one keep test.
    options.KeepExtra = [](const regex::Header& line) { return core::Contains(line.Line, "says"); };
    // Destroys the previous tracker along with its listeners, so a test must register its
    // listeners after calling Remake.
    t = NewEncounterTracker(clock, std::move(options));
    // A Feed holds a plain pointer to its tracker and has to be rebuilt whenever the tracker is
    // replaced.
    feed = Feed(*t);
  }
  // Closes the open fight and hands back the newest stored one. The fight must contain damage: one
  // without is dropped, and back() needs a list that is not empty.
  FightPtr Finish() {
    t->EndEncounter();
    return t->GetEncounters().back();
  }

  // Declared before the tracker that is built on it, since members are initialised in this order
  // and destroyed in reverse.
  ManualClock clock;
  std::unique_ptr<EncounterTracker> t = NewEncounterTracker(clock);
  Feed feed{*t};
};

// The hit at second 10 opens the fight. The speech at 0 is 10 s older and joins, the one at -20 is
// 30 s older and does not, and the line at 1 is recent enough but fails the keep test.
TEST_F(TrackerLines, PrePullLinesJoinWithinFifteenSeconds) {
  const std::string early = Head(-20, "Vex says too early");
  const std::string speech = Head(0, "Vex says hello");
  const std::string hit = Head(10, "YOU hit Vex");
  feed.Line(early);
  feed.Line(Head(1, "nothing to keep"));
  feed.Line(speech);
  feed.Line(hit, {Hit(10, "YOU", "Vex", 5)});
  FightPtr f = Finish();
  EXPECT_THAT(Lines(*f), ElementsAre(speech, hit));
  // Counts the lines kept without an event of their own, here the speech.
  EXPECT_EQ(f->ExtraLines, 1);
  // Line numbers are zero-based places in RawLines. The speech took place 0, so the hit points to
  // 1.
  EXPECT_THAT(LineNos(*f), ElementsAre(1));
}

TEST_F(TrackerLines, EventLinesAndKeptLinesDuringAFight) {
  const std::string multi = Head(0, "YOU hit Vex twice");
  const std::string chatter = Head(1, "Bob waves");
  const std::string speech = Head(1, "Vex says die");
  const std::string next = Head(2, "YOU hit Vex");
  feed.Line(multi, {Hit(0, "YOU", "Vex", 5), Hit(0, "YOU", "Vex", 6)});
  feed.Line(chatter);  // refused by the keep test
  feed.Line(speech);
  feed.Line(next, {Hit(2, "YOU", "Vex", 7)});
  FightPtr f = Finish();
  EXPECT_THAT(Lines(*f), ElementsAre(multi, speech, next));
  // One entry for each event, not for each line: both hits of the first line point to 0, the
  // speech occupies 1 without an event, and the last hit gets 2.
  EXPECT_THAT(LineNos(*f), ElementsAre(0, 0, 2));
  EXPECT_EQ(f->ExtraLines, 1);
}

// The tracker holds a ward back until later events settle it, so the ward's line could end with no
// new event in the fight. Its line must be stored all the same, in its place between hit and
// drain, and the ward must still point to 1 afterwards.
TEST_F(TrackerLines, AHeldWardCountsAsAddedAndKeepsItsLine) {
  const std::string hit = Head(0, "YOU hit Vex");
  const std::string ward = Head(1, "Cid wards YOU");
  const std::string drain = Head(1, "Vex drains YOU");
  feed.Line(hit, {Hit(0, "YOU", "Vex", 5)});
  feed.Line(ward, {Ward(1, "Cid", "YOU", 50)});
  feed.Line(drain, {Ev(EventType::PowerDrain, 1, "Vex", "YOU", 50, "Drain")});
  FightPtr f = Finish();
  EXPECT_THAT(Lines(*f), ElementsAre(hit, ward, drain));
  EXPECT_THAT(LineNos(*f), ElementsAre(0, 1, 2));
}

TEST_F(TrackerLines, WithoutKeepLinesEventsPointIntoTheInput) {
  Remake({.KeepLines = false});
  feed.Line(Head(0, "Vex says hello"));
  feed.Line(Head(1, "a"), {Hit(1, "YOU", "Vex", 5)});
  feed.Line(Head(2, "b"), {Hit(2, "YOU", "Vex", 5)});
  FightPtr f = Finish();
  EXPECT_EQ(f->RawLines.size(), 0u);
  // With no stored lines the numbers count the lines fed in, from 0. The speech before the fight
  // is number 0, so the two hits are 1 and 2.
  EXPECT_THAT(LineNos(*f), ElementsAre(1, 2));
}

TEST_F(TrackerLines, ListenersGetWhatJoinedSinceTheLastBatch) {
  std::vector<FightLines> batches;
  t->OnFightLines([&](const FightLines& b) { batches.push_back(b); });
  const std::string speech = Head(0, "Vex says hello");
  const std::string hit = Head(1, "YOU hit Vex");
  feed.Line(speech);
  feed.Line(hit, {Hit(1, "YOU", "Vex", 5)});
  feed.Line(Head(1, "Bob waves"));  // nothing new: no batch
  feed.Line(Head(2, "again"), {Hit(2, "YOU", "Vex", 7)});
  t->EndEncounter();
  feed.Line(Head(3, "Vex says bye"));  // no fight: no batch
  ASSERT_EQ(batches.size(), 2u);
  // The batch starts at the first hit, although it also carries the speech from a second earlier.
  EXPECT_EQ(batches[0].Start, At(1));
  EXPECT_EQ(batches[0].Damage, 5);
  EXPECT_THAT(batches[0].Lines, ElementsAre(speech, hit));
  ASSERT_EQ(batches[0].Events.size(), 1u);
  EXPECT_EQ(batches[0].Events[0].Amount, 5);
  // Damage is the fight's running total, 5 + 7 = 12, whereas Lines and Events hold only what is
  // new since the batch before.
  EXPECT_EQ(batches[1].Damage, 12);
  EXPECT_EQ(batches[1].Lines.size(), 1u);
  EXPECT_EQ(batches[1].Events.size(), 1u);
}

// With ReleaseLines the handle given to the end listener keeps the lines, while the fight in the
// tracker's list gives them up and keeps its events. LineText therefore finds the text only as
// long as the fight is open.
TEST_F(TrackerLines, ReleasedLinesStayWithTheEndListenersHandle) {
  Remake({.ReleaseLines = true});
  FightPtr seen;
  t->OnFightEnd([&](const FightPtr& f) { seen = f; });
  const std::string hit = Head(0, "YOU hit Vex");
  feed.Line(hit, {Hit(0, "YOU", "Vex", 5)});
  EXPECT_EQ(t->LineText(1, 0), hit);  // the open fight's
  t->EndEncounter();
  ASSERT_NE(seen, nullptr);
  EXPECT_THAT(Lines(*seen), ElementsAre(hit));
  EXPECT_EQ(t->GetEncounters().front()->RawLines.size(), 0u);
  EXPECT_EQ(t->GetEncounters().front()->Events.Len(), 1);
  EXPECT_EQ(t->LineText(1, 0), std::nullopt);
}

// The growth listener hears the open fight's estimated size each time it
// grew by another step, by either road a line takes, and anew from the
// start of the next fight.
TEST_F(TrackerLines, GrowthIsToldAtEachStepOfTheOpenFight) {
  // Runs the same checks on both roads: false feeds line by line through EndLine, true books whole
  // lines through BookLine.
  for (const bool book : {false, true}) {
    SCOPED_TRACE(book ? "BookLine" : "EndLine");
    Remake({});
    constexpr size_t kStep = 300;
    std::vector<size_t> told;
    t->OnGrowth(kStep, [&](size_t bytes) { told.push_back(bytes); });
    const auto line = [&](int sec, const std::string& text, std::vector<models::CombatEvent> events) {
      if (book) {
        t->BookLine(regex::ParseHeader(Head(sec, text)), {}, events);
      } else {
        feed.Line(Head(sec, text), std::move(events));
      }
    };
    // The second fight starts with last at 0 again, so a tracker that carried the first fight's
    // size over would fail here.
    for (int fight = 0; fight < 2; ++fight) {
      told.clear();
      size_t last = 0;
      for (int i = 0; i < 40; ++i) {
        const size_t before = told.size();
        line(i, fmt::format("YOU hit Vex for {} points", i), {Hit(i, "YOU", "Vex", 5)});
        line(i, "Bob waves", {});  // joins no fight: no growth
        const size_t now = t->GetCurrentSnapshot()->EstimatedBytes();
        // Silence is right only while the fight has grown by less than one step since the last
        // report.
        if (told.size() == before) {
          EXPECT_LT(now, last + kStep) << i;
          continue;
        }
        // One line brings at most one report, even if it crosses several steps. The next step
        // counts from the reported size: after a report at 650 the next is due at 950, not at 900.
        ASSERT_EQ(told.size(), before + 1) << i;
        EXPECT_EQ(told.back(), now) << i;
        EXPECT_GE(now, last + kStep) << i;
        last = now;
      }
      // Makes sure the reporting branch really ran; a listener that was hardly called would
      // otherwise meet few of the checks above.
      EXPECT_GE(told.size(), 3u);
      t->EndEncounter();
    }
  }
}

// The arguments are the fight's ID and a zero-based line number. A number past the last line, a
// negative one and an ID with no fight give an empty result.
TEST_F(TrackerLines, LineTextFindsHeldFights) {
  const std::string hit = Head(0, "YOU hit Vex");
  feed.Line(hit, {Hit(0, "YOU", "Vex", 5)});
  t->EndEncounter();
  EXPECT_EQ(t->LineText(1, 0), hit);
  EXPECT_EQ(t->LineText(1, 1), std::nullopt);
  EXPECT_EQ(t->LineText(1, -1), std::nullopt);
  EXPECT_EQ(t->LineText(2, 0), std::nullopt);
}

TEST_F(TrackerLines, RecentInsightsAndStatsJoinANewFight) {
  struct Case {
    double stats_age, insight_age;
    bool stats, insight;
  };
  // One case on each side of both age limits: stats 100 s old join and 200 s old do not, insights
  // 600 s old join and 1200 s old do not. The exact limits are not pinned down here.
  for (const Case& c : {Case{100, 600, true, true}, Case{200, 1200, false, false}}) {
    SCOPED_TRACE(c.stats_age);
    // From here on only t may be used, because feed still refers to the tracker replaced by this
    // one.
    t = NewEncounterTracker(clock);
    const std::string stat = Head(-c.stats_age, "You tell stats");
    // An insight spans two log lines. The reading carries the first as text and arrives with the
    // second, and a fight that takes the insight must store both.
    const std::array<std::string, 2> insight = {Head(-c.insight_age, "Your insight"), Head(-c.insight_age, "* CM")};
    t->ReadingLine(regex::ParseHeader(insight[1]), InsightReading{At(-c.insight_age), "Vex", insight[0], 1234});
    // No fight: the line is not kept.
    t->ReadingLine(regex::ParseHeader(stat), StatMonReading{"Potency", At(-c.stats_age), 45.5});
    CombatEvent hit = Hit(0, "YOU", "Vex", 5);
    // Booked without BeginLine and EndLine and with no raw text, so the hit adds no line and
    // RawLines shows only what the readings brought.
    t->ProcessEvent(hit);
    FightPtr f = t->GetCurrentSnapshot();
    if (c.insight) {
      ASSERT_EQ(f->Insights.size(), 1u);
      EXPECT_EQ(f->Insights[0].CM, 1234);
    } else {
      EXPECT_THAT(f->Insights, IsEmpty());
    }
    if (c.stats) {
      ASSERT_EQ(f->Stats.size(), 1u);
      EXPECT_THAT(f->Stats[0].Values, ElementsAre(45.5));
      EXPECT_THAT(f->StatNames, ElementsAre("Potency"));
    } else {
      EXPECT_THAT(f->Stats, IsEmpty());
    }
    // The insight's lines come first, since it is older than the stats in both cases.
    std::vector<std::string> want;
    if (c.insight) want.insert(want.end(), insight.begin(), insight.end());
    if (c.stats) want.push_back(stat);
    EXPECT_EQ(Lines(*f), want);
    // Lines that come with a reading do not count as extra lines.
    EXPECT_EQ(f->ExtraLines, 0);
  }
}

TEST_F(TrackerLines, StatReadingsDuringAFight) {
  feed.Line(Head(0, "hit"), {Hit(0, "YOU", "Vex", 5)});
  t->ReadingLine(regex::ParseHeader(Head(1, "a")), StatMonReading{"Potency", At(1), 10});
  t->ReadingLine(regex::ParseHeader(Head(2, "b")), StatMonReading{"Crit", At(2), 20});
  t->ReadingLine(regex::ParseHeader(Head(3, "c")), StatMonReading{"Potency", At(3), 30});  // keeps its place
  t->ReadingLine(regex::ParseHeader(Head(3, "v")), InsightReading{At(3), "Vex", Head(3, "h"), 50});
  FightPtr f = Finish();
  EXPECT_THAT(f->StatNames, ElementsAre("Potency", "Crit"));
  ASSERT_EQ(f->Stats.size(), 3u);
  // Each stat reading adds a row with the latest value of every stat so far, in the order of first
  // appearance. Potency 10, Crit 20 and Potency 30 leave a third row of 30 and 20.
  EXPECT_THAT(f->Stats[2].Values, ElementsAre(30, 20));
  ASSERT_EQ(f->Insights.size(), 1u);
}

// The dispatcher books a line whole when nothing looks at its events one
// by one: the fights, their lines, the listeners' calls in order and the
// idle time on the wall clock must come out as the one-by-one road leaves
// them, through held wards claimed or let go within and across lines and
// fights ended and started within a line.
TEST_F(TrackerLines, ALineBookedWholeLeavesWhatItsEventsBookedOneByOneLeave) {
  struct Line {
    std::string text;
    std::vector<CombatEvent> events;
  };
  // The wards of 20 and 30 add up to the 50 drained in the next line. The zone event ends the
  // first fight and the hit in the same line opens the second at 5. The hit at 20 comes 15 s later
  // and opens the third.
  const std::vector<Line> night = {
      {Head(0, "Vex says come closer"), {}},
      {Head(1, "YOU hit Vex twice"), {Hit(1, "YOU", "Vex", 5), Hit(1, "YOU", "Vex", 6)}},
      {Head(2, "Cid wards YOU, then YOU"), {Ward(2, "Cid", "YOU", 20), Ward(2, "Cid", "YOU", 30)}},
      {Head(2, "Vex drains YOU"), {Ev(EventType::PowerDrain, 2, "Vex", "YOU", 50, "Drain")}},
      {Head(3, "Cid wards Bob, Vex hits YOU"), {Ward(3, "Cid", "Bob", 7), Hit(3, "Vex", "YOU", 9)}},
      {Head(3, "Bob waves"), {}},
      {Head(4, "Cid wards YOU"), {Ward(4, "Cid", "YOU", 8)}},
      {Head(5, "YOU zone out, Vex hits again"), {ZoneEv(5, "Elsewhere"), Hit(5, "Vex", "YOU", 3)}},
      {Head(20, "YOU hit a rat after the time-out, wards"), {Hit(20, "YOU", "a rat", 4), Ward(20, "Cid", "YOU", 6)}},
      {Head(21, "YOU killed a rat"), {Kill(21, "YOU", "a rat")}},
  };
  struct Road {
    std::unique_ptr<EncounterTracker> tracker;
    std::vector<std::string> calls;
  };
  // Plays the night on a fresh tracker and clock and writes everything observable into one list of
  // strings, so a single comparison covers both content and order.
  auto run = [&](bool whole) {
    ManualClock wall;
    Road road;
    road.tracker = NewEncounterTracker(wall, {.KeepExtra = [](const regex::Header& line) {
                                                return core::Contains(line.Line, "says");
                                              }});
    EncounterTracker& tr = *road.tracker;
    std::vector<std::string>& calls = road.calls;
    tr.OnFightStart([&calls](const FightPtr& f) { calls.push_back(fmt::format("start {}", f->Events.Len())); });
    tr.OnFightEnd([&calls](const FightPtr& f) { calls.push_back(fmt::format("end {}", f->Events.Len())); });
    tr.OnZone([&calls](const std::string& z) { calls.push_back("zone " + z); });
    tr.OnFightLines([&calls](const FightLines& b) {
      calls.push_back(fmt::format("lines {} events {}", b.Lines.size(), b.Events.size()));
    });
    for (const Line& l : night) {
      const regex::Header head = regex::ParseHeader(l.text);
      // A fresh copy for each run, because booking completes events in place and the night is
      // shared by both roads.
      std::vector<CombatEvent> events = l.events;
      if (whole) {
        tr.BookLine(head, LinkedPlayers(head), events);
      } else {
        // The mark has to be taken before the events are booked, as EndLine uses it to tell what
        // the line added.
        const LineMark before = tr.BeginLine(head);
        for (CombatEvent& e : events) tr.ProcessEvent(e);
        tr.EndLine(before, head);
      }
      wall.Advance(std::chrono::seconds(1));
    }
    // The open fight's idle time counts from the last line with a combat
    // action, two lines back.
    wall.Advance(std::chrono::seconds(4));
    // The last blow is in the second to last line, so the loop leaves 2 s on the wall clock. With
    // 4 more that is exactly the 6 s time-out, which still counts as fighting; the next second
    // goes past it.
    calls.push_back(fmt::format("idle {}", tr.CheckTimeout() != nullptr));
    wall.Advance(std::chrono::seconds(1));
    calls.push_back(fmt::format("idle {}", tr.CheckTimeout() != nullptr));
    tr.EndEncounter();
    for (const FightPtr& f : tr.GetEncounters()) {
      calls.push_back(fmt::format("fight {} extra {}", f->ID, f->ExtraLines));
      for (const std::string_view line : f->RawLines) calls.push_back(std::string(line));
      for (const models::Event& e : f->Events.All()) {
        calls.push_back(
            fmt::format("{} {} {} {}", models::String(e.Type), static_cast<int>(e.Swing), e.Amount, e.OnPower));
      }
      for (const int64_t no : LineNos(*f)) calls.push_back(fmt::format("line {}", no));
    }
    return road;
  };
  const Road byEvent = run(false);
  const Road whole = run(true);
  EXPECT_EQ(whole.calls, byEvent.calls);
  // Equal lists would also result if neither road ever timed out, so both answers of the idle
  // check are asked for by name.
  EXPECT_THAT(byEvent.calls, ::testing::Contains("idle false"));
  EXPECT_THAT(byEvent.calls, ::testing::Contains("idle true"));
  EXPECT_EQ(byEvent.tracker->EncounterCount(), 3);
}

}  // namespace
}  // namespace vantorel::engine
