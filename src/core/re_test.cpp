#include "core/re.h"

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

TEST(Regex, NamedGroupsAndBothSyntaxes) {
  Regex re = Regex::MustCompile(R"re(^(?P<who>\w+) hits (?<target>\w+) for (\d+))re");
  auto m = re.FindSubmatch("Bob hits gnoll for 12 damage");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Group(re.GroupIndex("who")), "Bob");
  EXPECT_EQ(m->Group(re.GroupIndex("target")), "gnoll");
  EXPECT_EQ(m->Group(3), "12");
  EXPECT_EQ(re.GroupNames()[1], "who");
  EXPECT_EQ(re.GroupIndex("missing"), -1);
}

TEST(Regex, QuotedTextIsNotRewritten) {
  Regex re = Regex::MustCompile(R"re(\Q(?<x>\E(?<y>\d))re");
  auto m = re.FindSubmatch("(?<x>7");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Group(re.GroupIndex("y")), "7");
}

TEST(Regex, CompileErrorIsReported) {
  auto r = Regex::Compile("(unclosed");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("error parsing regexp: "));
}

TEST(Regex, AbsentGroupsAndLeftmostFirst) {
  Regex re = Regex::MustCompile(R"re((a)|(b))re");
  auto m = re.FindSubmatch("xb");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->groups[1].has_value());
  EXPECT_EQ(m->Group(2), "b");
  auto lazy = Regex::MustCompile(R"re(a+?)re").FindSubmatch("aaa");
  EXPECT_EQ(lazy->Group(0), "a");
}

TEST(Regex, InvalidUtf8StillMatchesAndCutsTheOriginal) {
  Regex re = Regex::MustCompile(R"re(^(\S+) hits (.+)\.$)re");
  std::string line = "Bo\xffz hits gn\xfe" "oll.";
  auto m = re.FindSubmatch(line);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Group(1), "Bo\xffz");
  EXPECT_EQ(m->Group(2), "gn\xfe" "oll");
}

TEST(Regex, FindAllAndReplaceAll) {
  Regex re = Regex::MustCompile(R"re((?P<n>\d+))re");
  auto all = re.FindAll("a1 b22 c333");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].Group(0), "333");
  EXPECT_EQ(re.FindAll("a1 b22 c333", 2).size(), 2u);
  EXPECT_EQ(re.ReplaceAll("a1 b22", "<${n}>"), "a<1> b<22>");
  EXPECT_EQ(re.ReplaceAll("a1", "$n$$"), "a1$");
  EXPECT_EQ(re.ReplaceAll("a1", "$1x"), "a");  // $1x names group "1x"
  EXPECT_EQ(Regex::MustCompile("x*").ReplaceAll("abc", "-"), "-a-b-c-");
}

}  // namespace
}  // namespace vantorel::core
