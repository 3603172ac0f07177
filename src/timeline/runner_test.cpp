/*
 * Checks how runs, their views and their clocks are set up and listed, mostly on internal::Runs
 * directly, so that no log line has to be fed. One text of four blocks is parsed for each runner.
 * The tests begin and end clocks by hand, then compare the reports, the lists and the zone with
 * what the blocks call for. The order of the blocks matters, since runs are also picked by index.
 */
#include "timeline/runner.h"

#include <gtest/gtest.h>

#include "testsupport/events.h"
#include "timeline/parser.h"
#include "timeline/runs.h"

namespace vantorel::timeline {
namespace {

using testsupport::At;

// A text that does not parse is reported with the parser's error and gives an empty set, since
// EXPECT_TRUE lets the test go on.
Timelines parsed(std::string_view text) {
  auto r = Parse(text);
  EXPECT_TRUE(r) << r.error().String();
  return r ? *r : Timelines{};
}

// Keep the order: ClocksBeginEndAndList takes runs 1 and 3 as "Halls" and "Each". The two cycles
// and the one show of "Halls" give the sizes 2 and 1 checked there.
constexpr std::string_view kBlocks = R"(timeline "Anywhere"
start always

timeline "Halls"
zone "Halls of Fate"
start engage "Grimgut"
cycle every 30
  0:10 "Slam"
cycle every 40
  0:20 "Roar"
show "Marks" per $target
  begin emote /marks (?<target>\w+)/

timeline "Gone"
start always
off

timeline "Each"
start hit "Bite"
per $caster
stop idle 10
)";

// Making a runner starts no clock, not even for the "start always" block.
TEST(Runner, NewRunnerIsEmpty) {
  auto r = NewRunner(parsed(kBlocks), "Aeralyn");
  EXPECT_TRUE(r->Starts().empty());
  EXPECT_EQ(r->Class(), (std::pair<classes::Guess, std::string>{}));
  EXPECT_EQ(r->Zone(), "");
}

TEST(Runner, ViewsFollowOffAndZone) {
  auto r = std::make_unique<internal::Runs>(parsed(kBlocks), "Aeralyn");
  internal::Runs& in = *r;
  auto named = [&](std::string_view name) -> internal::Run& {
    for (const auto& run : in.runs()) {
      if (run->tl->Name == name) return *run;
    }
    throw std::logic_error("no run");
  };
  // No zone known: the zone-limited block runs; the off block never does.
  EXPECT_EQ(named("Halls").view, named("Halls").whole) << "nothing of it is tagged: it runs whole";
  EXPECT_EQ(named("Gone").view, nullptr);
  // Four blocks less "Gone", which is off.
  EXPECT_EQ(in.active().size(), 3u);
  EXPECT_FALSE(named("Halls").quiet);
  EXPECT_TRUE(named("Anywhere").quiet);

  // Begun by hand, as "Halls" would otherwise wait for its engage line. Its zone fits the one
  // assumed next, so the clock must live through that refresh.
  in.begin(named("Halls"), "", At(0), nullptr);
  // Every version of the zone holds the zone text, case ignored.
  r->Assume("halls of fate [Heroic II]");
  EXPECT_EQ(r->scene().zone(), "halls of fate [Heroic II]");
  ASSERT_EQ(r->Starts().size(), 1u);
  EXPECT_EQ(r->Starts()[0].Timeline, "Halls");
  // "Gone" has no view, so begin falls back on the whole block, and the next refresh finds a clock
  // to end.
  in.begin(named("Gone"), "", At(0), nullptr);
  const auto stops = in.refresh(At(5));
  ASSERT_EQ(stops.size(), 1u) << "the off block's clock ends";
  EXPECT_EQ(stops[0].Timeline, "Gone");
  EXPECT_EQ(stops[0].Kind, OutputKind::kStop);
  EXPECT_EQ(stops[0].Elapsed, At(5) - At(0));

  auto other = std::make_unique<internal::Runs>(parsed(kBlocks), "Aeralyn");
  internal::Runs& otherIn = *other;
  other->Assume("Somewhere Else");
  other->Assume("Halls of Fate");  // a zone is known: nothing changes
  EXPECT_EQ(other->scene().zone(), "Somewhere Else");
  // "Halls" drops out because "somewhere else" does not hold "halls of fate"; the two blocks
  // without a zone stay.
  EXPECT_EQ(otherIn.active().size(), 2u);
}

TEST(Runner, ClocksBeginEndAndList) {
  auto r = std::make_unique<internal::Runs>(parsed(kBlocks), "Aeralyn");
  internal::Runs& in = *r;
  internal::Run& halls = *in.runs()[1];
  internal::Run& each = *in.runs()[3];

  const Vars vars = {{"caster", "Ann"}};
  const Output start = in.begin(halls, "", At(1), &vars);
  EXPECT_EQ(start.Kind, OutputKind::kStart);
  EXPECT_EQ(start.Timeline, "Halls");
  EXPECT_EQ(start.At, At(1));
  EXPECT_EQ(start.Elapsed.count(), 0);
  const auto one = in.list(halls);
  ASSERT_EQ(one.size(), 1u);
  internal::Clock& c = *one[0];
  EXPECT_EQ(one.data(), c.self.data()) << "a single clock's list is its own";
  EXPECT_EQ(c.vars, vars);
  EXPECT_EQ(c.activity, At(1));
  EXPECT_EQ(c.loopShift.size(), 2u);
  EXPECT_EQ(c.rows.size(), 1u);

  // Begun out of order on purpose: the list must come back in byte order of the keys, with the
  // empty key first.
  for (const char* key : {"Zed", "", "Ann", "Bob"}) in.begin(each, key, At(2), nullptr);
  std::vector<std::string> keys;
  for (const internal::Clock* k : in.list(each)) keys.push_back(k->key);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "Ann", "Bob", "Zed"}));

  const Output later = in.output(c, OutputKind::kSync, At(11));
  EXPECT_EQ(later.Elapsed, At(11) - At(1));
  EXPECT_EQ(later.Key, "");

  const Output stop = in.end(*in.list(each)[1], At(30));
  EXPECT_EQ(stop.Kind, OutputKind::kStop);
  EXPECT_EQ(stop.Key, "Ann");
  EXPECT_EQ(each.stopped, At(30));
  EXPECT_EQ(in.list(each).size(), 3u);
  // Three clocks left under "Each" plus the one of "Halls". "Halls" comes first in block order, so
  // index 1 is the empty key of "Each".
  EXPECT_EQ(r->Starts().size(), 4u);
  EXPECT_EQ(r->Starts()[1].Key, "");
  EXPECT_EQ(r->Starts()[1].Timeline, "Each");
  // Frees Ann's clock, ended above. The reference c stays good, because the clock of "Halls" is
  // still running.
  in.reap();

  // A block without Per lists only its clock under no key.
  in.end(c, At(40));
  EXPECT_TRUE(in.list(halls).empty());
}

}  // namespace
}  // namespace vantorel::timeline
