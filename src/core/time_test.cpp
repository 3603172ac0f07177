#include "core/time.h"

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

TEST(Time, UnitsAndZero) {
  EXPECT_TRUE(Time().IsZero());
  Time t = Time::FromUnix(1700000000);
  EXPECT_EQ(t.Unix(), 1700000000);
  EXPECT_EQ(t.Add(std::chrono::milliseconds(1500)).UnixMilli(), 1700000001500);
  EXPECT_EQ(Time::FromUnixNano(-1).Unix(), -1);
  EXPECT_EQ(Seconds(Time::FromUnix(10) - Time::FromUnix(4)), 6.0);
}

TEST(Time, LocalUsesTheTestTimeZone) {
  // Tests run with TZ=UTC.
  EXPECT_EQ(Time::FromUnix(1700000000).Format("%Y-%m-%d %H:%M:%S"), "2023-11-14 22:13:20");
}

TEST(Time, BootClockCountsFromTheStartOfTheMachine) {
  // Not the calendar: a machine up for decades is not yet built.
  const Time a = BootClock::Get().Now();
  const Time b = BootClock::Get().Now();
  EXPECT_GT(a.UnixNano(), 0);
  EXPECT_LT(a.Unix(), Time::Now().Unix() / 2);
  EXPECT_GE(b, a);
}

}  // namespace
}  // namespace vantorel::core
