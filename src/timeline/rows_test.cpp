/*
 * Checks how rows of lists and one-value shows begin, change, end and run out, and which entries
 * lie ahead. Each test builds a Fed from a timeline script and feeds it lines at given seconds,
 * comparing the outputs as text. Shown and Next are then asked for the state those lines left
 * behind. The steps of a test build on one another, so their order and times matter.
 */
#include <gtest/gtest.h>

#include "timeline/testing/fed.h"

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;
using runtest::Fed;
using testsupport::At;
using testsupport::Kill;
using Lines = std::vector<std::string>;

// Writes an item as "name/row: text", leaving out the slash and row for a one-value show.
std::vector<std::string> texts(const std::vector<Item>& items) {
  std::vector<std::string> s;
  for (const Item& i : items) s.push_back(i.Name + (i.Row.empty() ? "" : "/" + i.Row) + ": " + i.Text);
  return s;
}

TEST(Rows, A8RowsBeginEndAndTimeOut) {
  Fed f(R"(timeline "Hex"
start always
show "Hexed" per $player countdown
  begin line /(?<player>\w+) is hexed/
  end cure "Withering Hex" on $player
  timeout 30
alert begin "Hexed" tts "Cure $player"
)");
  // The first line fed starts the clock and also begins a row, so nothing needs to come before it.
  EXPECT_EQ(f.line(100, "Ann is hexed"),
            (Lines{"100 start Hex", "100 begin Hex Hexed Ann", "100 alert Hex Hexed Ann: Cure Ann"}));
  EXPECT_EQ(f.line(105, "Cid is hexed"), (Lines{"105 begin Hex Hexed Cid", "105 alert Hex Hexed Cid: Cure Cid"}));
  const std::vector<Item> shown = f->Shown();
  ASSERT_EQ(texts(shown), (Lines{"Hexed/Ann: Ann", "Hexed/Cid: Cid"}));
  // Begun at 105 with a timeout of 30.
  EXPECT_EQ(shown[1].Ends, At(135));
  // The end's $player is filled from each row's own capture, so the cure of Ann leaves Cid's row
  // alone.
  EXPECT_EQ(f.line(110, "The Withering Hex effect has been removed from Ann by Bob!"), Lines{"110 end Hex Hexed Ann"});
  // Reported at 135, when the row ran out, although time moves straight to 140.
  EXPECT_EQ(f.advance(140), Lines{"135 timeout Hex Hexed Cid"});
}

TEST(Rows, A11OneValueShowCounts) {
  Fed f(R"(timeline "Spirits"
start always
show "Spirits" text "Killed $killed of 5"
when death "Spirit of Truth" add "Spirits" killed 1
when death "Spirit of Truth" if ${Spirits:killed} >= 2 tts "Two down"
)");
  const auto kill = [](double sec) { return std::vector{Kill(sec, "Bob", "Spirit of Truth")}; };
  // The kill that starts the clock is already counted, but 1 is short of the condition's 2.
  EXPECT_EQ(f.line(200, "Bob killed Spirit of Truth", kill(200)), Lines{"200 start Spirits"});
  EXPECT_EQ(texts(f->Shown()), Lines{"Spirits: Killed 1 of 5"});
  // The second kill is added before the condition is read, so the alert fires at 2 and not one
  // kill later.
  EXPECT_EQ(f.line(210, "Bob killed Spirit of Truth", kill(210)), Lines{"210 alert Spirits: Two down"});
  EXPECT_EQ(texts(f->Shown()), Lines{"Spirits: Killed 2 of 5"});
}

TEST(Rows, ReplaceIdleAndTimeout) {
  Fed f(R"(timeline "T"
start always
show "Burn" per $p
  replace
  begin line /(?<p>\w+) burns (?<n>\d+)/
  timeout 30
  idle 10
alert change "Burn" tts "$p $n"
)");
  EXPECT_EQ(f.line(0, "Ann burns 1"), (Lines{"0 start T", "0 begin T Burn Ann", "0 alert T Burn Ann: Ann 1"}));
  EXPECT_EQ(f.line(0, "Bob burns 1"), (Lines{"0 begin T Burn Bob", "0 alert T Burn Bob: Bob 1"}));
  // A replaced row takes the new captures, fires only its change alerts,
  // and idles from the replace on; its timeout counts from the begin.
  EXPECT_EQ(f.line(5, "Ann burns 2"), (Lines{"5 change T Burn Ann", "5 alert T Burn Ann: Ann 2"}));
  EXPECT_EQ(f.line(5, "Bob burns 2"), (Lines{"5 change T Burn Bob", "5 alert T Burn Bob: Bob 2"}));
  f.line(10, "Bob burns 3");
  // Ann was last changed at 5 and idles out at 15, before the line of that second is applied. Bob,
  // changed at 10, is still up and takes the change.
  EXPECT_EQ(f.line(15, "Bob burns 3"), (Lines{"15 timeout T Burn Ann", "15 change T Burn Bob", "15 alert T Burn Bob: Bob 3"}));
  f.line(20, "Bob burns 3");
  f.line(25, "Bob burns 3");
  // The lines up to 25 put Bob's idle end off to 35, so the timeout counted from his begin at 0
  // comes first, at 30.
  EXPECT_EQ(f.advance(40), (Lines{"30 timeout T Burn Bob"}));
}

TEST(Rows, EndsOnlyTheRowOfItsKey) {
  Fed f(R"(timeline "T"
start always
show "Hexed" per $player
  begin line /(?<player>\w+) is hexed/
  end line /(?<player>\w+) is cured/
show "Pair" per "$a and $b"
  begin line /(?<a>\w+) links (?<b>\w+)?/
  end line /unlink (?<a>\w+) (?<b>\w+)/
)");
  f.line(0, "Ann is hexed");
  f.line(0, "Cid is hexed");
  EXPECT_EQ(f.line(1, "Cid is cured"), Lines{"1 end T Hexed Cid"});
  // No row has the key Zed, so nothing ends.
  EXPECT_EQ(f.line(2, "Zed is cured"), Lines{});
  // A begin that lacks a capture keeps the reference in its key.
  EXPECT_EQ(f.line(3, "Ann links "), Lines{"3 begin T Pair Ann and $b"});
  // The open row's key is "Ann and $b", while this end builds "ann and bob", so they differ by
  // more than case.
  EXPECT_EQ(f.line(4, "unlink ann bob"), Lines{});
  EXPECT_EQ(f.line(5, "Ann links Bob"), Lines{"5 begin T Pair Ann and Bob"});
  // Case does not matter when keys are compared for an end. The row still keyed "Ann and $b" is
  // not touched.
  EXPECT_EQ(f.line(6, "unlink ANN BOB"), Lines{"6 end T Pair Ann and Bob"});
}

// The names are chosen to tell the orders apart: by plain bytes "bob" would come after "Cid", and
// the order of begin is the reverse of the order by key.
TEST(Rows, ShownOrder) {
  for (const bool byKey : {true, false}) {
    Fed f(fmt::format(R"(timeline "T"
start always
show "S" text "v $value"
show "L" per $p{}
  begin line /(?<p>\w+) in/
)",
                      byKey ? "\n  sort key" : ""));
    f.line(0, "x");
    f.line(1, "Cid in");
    f.line(2, "bob in");
    f.line(3, "Ann in");
    // A one-value show with no field set is not on screen.
    const Lines want = byKey ? Lines{"L/Ann: Ann", "L/bob: bob", "L/Cid: Cid"} : Lines{"L/Cid: Cid", "L/bob: bob", "L/Ann: Ann"};
    EXPECT_EQ(texts(f->Shown()), want);
  }
}

TEST(Rows, NextEntriesAhead) {
  Fed f(R"(timeline "T"
start always
0:05 "Gone"
0:30 "Soon"
cycle every 60
  0:14 "Adds"
cycle every 60 times 1
  0:20 "Once"
)");
  f.line(0, "x");
  auto next = [&](double now, int limit) {
    Lines s;
    for (const Upcoming& u : f->Next(At(now), limit)) {
      s.push_back(fmt::format("{:g} {}{}", core::Seconds(u.At - At(0)), u.Entry, u.First ? " first" : ""));
    }
    return s;
  };
  // Gone was due at 5 and is left out.
  EXPECT_EQ(next(10, 0), (Lines{"14 Adds first", "20 Once", "30 Soon"}));
  // Soon is past and Once has used its single round. The second Adds, at 14 + 60 = 74, is past as
  // well, so the third at 134 is given.
  EXPECT_EQ(next(80, 0), (Lines{"134 Adds first"}));
  EXPECT_EQ(next(10, 2), (Lines{"14 Adds first", "20 Once"}));
}

// Two blocks of one name (two guides each with a "Trash" section) are told
// apart by the block each report, entry ahead and shown row is of.
TEST(Rows, ReportsNameTheirBlock) {
  Fed f(R"(timeline "Trash"
start always
0:30 "Adds"
show "L" per $p
  begin line /(?<p>\w+) in/

timeline "Trash"
start always
0:40 "Adds"
stop line /halt/
)");
  // The names are equal, so the blocks can be told apart only by address.
  const Timeline* first = f.timelines()[0].get();
  const Timeline* second = f.timelines()[1].get();
  std::vector<const Timeline*> started;
  f.line(0, "Ann in");
  for (const Output& o : f.outs) {
    if (o.Kind == OutputKind::kStart) started.push_back(o.Block);
  }
  // One line starts both blocks, in the order of the script.
  EXPECT_EQ(started, (std::vector<const Timeline*>{first, second}));
  const std::vector<Upcoming> next = f->Next(At(1), 0);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].Block, first);
  EXPECT_EQ(next[1].Block, second);
  const std::vector<Item> shown = f->Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Block, first);
  f.line(2, "halt");
  // Only the second block has a stop line, and the first goes on running without a report.
  ASSERT_EQ(f.outs.size(), 1u);
  EXPECT_EQ(f.outs[0].Kind, OutputKind::kStop);
  EXPECT_EQ(f.outs[0].Block, second);
}

}  // namespace
}  // namespace vantorel::timeline
