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

}  // namespace
}  // namespace vantorel::core
