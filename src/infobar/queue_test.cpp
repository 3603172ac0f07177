/*
 * Drives the queue with made-up times, so nothing here sleeps or depends on the clock. Each test
 * pushes messages at chosen seconds after t0 and asks for the state at later ones. Asking moves
 * the queue on for good, so the times given to one queue never go back. The last test covers the
 * colour parsers and the default colours.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "infobar/infobar.h"

namespace vantorel::infobar {
namespace {

using std::chrono::seconds;

const core::Time t0 = core::Time::FromUnix(1800000000);
// Takes fractional seconds, so a test can ask just before a change, such as at 4.999.
core::Time at(double s) { return t0 + std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(s)); }

// An empty result means an idle bar; it can't be a message, since Push ignores empty texts.
std::string currentText(Queue& q, double s) {
  auto st = q.State(at(s));
  return st.Current ? st.Current->Text : "";
}

TEST(QueueTest, MessagesFollowEachOtherOnTheirOwnTime) {
  Queue q;
  q.Push(at(0), "first", seconds(5), DefaultText(), DefaultBackground());
  q.Push(at(1), "second", seconds(2), DefaultText(), DefaultBackground());
  EXPECT_EQ(q.State(at(1)).Waiting, 1);
  EXPECT_EQ(currentText(q, 4.999), "first");
  EXPECT_EQ(currentText(q, 5), "second");
  EXPECT_EQ(q.State(at(5)).Waiting, 0);
  EXPECT_EQ(currentText(q, 6.9), "second");
  // The first message runs from 0 to 5 and the second from 5 to 7, so at 7 nothing is left.
  EXPECT_EQ(currentText(q, 7), "");

  // Asked first long after: the second's time ran from 5 s, not from now.
  Queue late;
  late.Push(at(0), "first", seconds(5), DefaultText(), DefaultBackground());
  late.Push(at(1), "second", seconds(2), DefaultText(), DefaultBackground());
  EXPECT_EQ(currentText(late, 6), "second");
  Queue unasked;
  unasked.Push(at(0), "first", seconds(5), DefaultText(), DefaultBackground());
  unasked.Push(at(1), "second", seconds(2), DefaultText(), DefaultBackground());
  auto st = unasked.State(at(20));
  EXPECT_FALSE(st.Current);
  EXPECT_EQ(st.Waiting, 0);
}

TEST(QueueTest, FiftyWaitAtMost) {
  Queue q;
  q.Push(at(0), "current", seconds(100), DefaultText(), DefaultBackground());
  // With 60 pushed behind the current message and room for 50, m1 to m10 go.
  for (int i = 1; i <= 60; ++i) q.Push(at(1), "m" + std::to_string(i), seconds(1), DefaultText(), DefaultBackground());
  EXPECT_EQ(q.State(at(1)).Waiting, 50);
  // The first ten behind the current one were dropped.
  EXPECT_EQ(currentText(q, 100), "m11");
  // m11 runs from 100 to 101 and each later one a second after, so m60 has 149 to 150.
  EXPECT_EQ(currentText(q, 149.5), "m60");
  EXPECT_EQ(currentText(q, 150), "");
}

TEST(QueueTest, DefaultsEmptyTextsAndClear) {
  Queue q;
  q.Push(at(0), "", seconds(3), DefaultText(), DefaultBackground());
  EXPECT_FALSE(q.State(at(0)).Current);
  const Color red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  q.Push(at(0), "zero", seconds(0), red, blue);
  q.Push(at(0), "negative", seconds(-4), red, blue);
  auto st = q.State(at(4.9));
  ASSERT_TRUE(st.Current);
  // The duration of 0 was stored as 5 s, so the message still shows at 4.9.
  EXPECT_EQ(*st.Current, (Message{"zero", seconds(5), red, blue}));
  // The negative duration became 5 s too, counted from the first one's end: 5 to 10.
  EXPECT_EQ(currentText(q, 9.9), "negative");
  EXPECT_EQ(currentText(q, 10), "");

  // The bar is idle by 20, so "a" shows at once and "b" waits, which gives Clear both kinds to
  // drop.
  q.Push(at(20), "a", seconds(5), red, blue);
  q.Push(at(20), "b", seconds(5), red, blue);
  q.Clear();
  st = q.State(at(20));
  EXPECT_FALSE(st.Current);
  EXPECT_EQ(st.Waiting, 0);
  // After a clear the next message starts at once.
  q.Push(at(21), "c", seconds(1), red, blue);
  EXPECT_EQ(currentText(q, 21.5), "c");
}

TEST(QueueTest, ParseColor) {
  // An alpha other than 255 shows whether the fallback comes back untouched.
  const Color def{1, 2, 3, 77};
  struct Case {
    std::string_view in;
    Color want;
  };
  const Case cases[] = {
      {"#ff8000", {255, 128, 0, 255}},
      {"ff8000", {255, 128, 0, 255}},
      {"#FF8000", {255, 128, 0, 255}},
      {"Ff8000", {255, 128, 0, 255}},
      {"#000000", {0, 0, 0, 255}},
      {"#f80", def},
      {"red", def},
      {"", def},
      {"#", def},
      {"##ff8000", def},
      {"#ff800g", def},
      {"#ff80000", def},
      {" ff8000", def},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseColor(c.in, def), c.want) << c.in;
    // ParseColorN must differ from ParseColor only in alpha, so on a fallback 77 turns into 255.
    Color n = c.want;
    n.A = 255;
    EXPECT_EQ(ParseColorN(c.in, def), n) << c.in;
  }
  EXPECT_EQ(DefaultText(), (Color{255, 255, 255, 255}));
  EXPECT_EQ(DefaultBackground(), (Color{0x14, 0x18, 0x20, 255}));
}

}  // namespace
}  // namespace vantorel::infobar
