/*
 * Checks the section lookup, the written section text and the splice against literal guides and
 * exact expected strings. Text that should load goes through the real parser, so the written
 * quoting is tested by reading it back. The splice cases fix the blank lines, line endings and
 * line numbers of errors byte for byte.
 */
#include "timeline/boss.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::timeline {
namespace {

// A guide that fails to parse marks the test failed but still yields an empty Guide, so the caller
// runs on; the error is read only when the expectation fails.
Guide parsed(std::string_view text) {
  auto g = ParseGuide(text);
  EXPECT_TRUE(g) << g.error().String();
  return g ? *std::move(g) : Guide();
}

TEST(FindBoss, NamesAndVersions) {
  // The trailing numbers are the section indexes that the expected results refer to.
  const Guide g = parsed(
      "## Kladnog [Heroic]\n"                                          // 0
      "## Kladnog [Raid]\n"                                            // 1
      "## Kladnog [Defiler]\n"                                         // 2: class-tagged, never answers
      "## Grimgut the Tasteless, Grubnak the Sloppy\n"                 // 3
      "```timeline\nstart engage \"Third One\"\n```\n"                 //
      "## Sleeper (off)\n"                                             // 4
      "## Priest Only [Priest]\n");                                    // 5
  // For "Kladnog", "Raid" passes over section 0 and fits section 1, giving {2, 1}. "Solo" fits
  // neither, so the later of the two comes back as {1, 1}. An empty list of names matches nothing.
  const struct {
    std::vector<std::string> names;
    std::string_view version;
    FoundBoss want;
  } cases[] = {
      {{"Kladnog"}, "Raid", {2, 1}},
      {{"kladnog"}, "Heroic II", {2, 0}},
      {{"Kladnog"}, "Solo", {1, 1}},
      {{"GRUBNAK THE SLOPPY"}, "", {2, 3}},
      {{"nobody", "grimgut the tasteless, grubnak the sloppy"}, "Raid", {2, 3}},
      {{"third one"}, "", {2, 3}},
      {{"Sleeper"}, "", {2, 4}},
      {{"Priest Only"}, "", {0, -1}},
      {{"Nobody"}, "", {0, -1}},
      {{}, "", {0, -1}},
  };
  for (const auto& c : cases) {
    const FoundBoss got = g.FindBoss(c.names, c.version);
    EXPECT_EQ(got.Kind, c.want.Kind) << c.names.size() << " " << c.version;
    EXPECT_EQ(got.Index, c.want.Index) << c.version;
  }
}

TEST(BossSectionText, HeadingTagAndStart) {
  // Brackets would read as a tag in the heading, so they become parentheses there, while the
  // engage line keeps the mob's real name.
  auto s = BossSectionText({"Lord [Red]", "Ally"}, "Heroic", "");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(*s, "## Lord (Red), Ally [Heroic]\n\n```timeline\nstart engage \"Lord [Red]\"\n```\n");
  // "Foo" is no tag, so it vanishes from the heading without an error.
  auto foo = BossSectionText({"Lord"}, "Foo", "The Zone");
  ASSERT_TRUE(foo);
  EXPECT_EQ(*foo, "## Lord\n\n```timeline\nzone \"The Zone\"\nstart engage \"Lord\"\n```\n");
}

// Double quotes and brackets in a name, and quotes in a zone, must come back unchanged after
// parsing.
TEST(BossSectionText, NamesReadBackAsWritten) {
  const std::string name = "Say \"Hi\" [x]";
  auto s = BossSectionText({name}, "", "Zone \"Q\"");
  ASSERT_TRUE(s) << s.error().message();
  const Guide g = parsed(*s);
  ASSERT_EQ(g.Sections.size(), 1u);
  ASSERT_EQ(g.Sections[0].Timelines.size(), 1u);
  EXPECT_EQ(g.Sections[0].Timelines[0]->Boss, name);
  EXPECT_EQ(g.Sections[0].Timelines[0]->Zone, "Zone \"Q\"");

  // The bad text stands in a first name, a second name and a zone in turn, so checking only the
  // first name would fail here.
  for (const auto& [names, zone] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"back\\slash"}, ""}, {{"ok", "tab\there"}, ""}, {{"line\nfeed"}, ""}, {{"ok"}, "zone\\"}}) {
    auto bad = BossSectionText(names, "", zone);
    ASSERT_FALSE(bad) << names.back();
    EXPECT_TRUE(bad.error().message().starts_with(
        "a name with a backslash or a control character can't go in a guide: "))
        << bad.error().message();
  }
  EXPECT_FALSE(BossSectionText({}, "", ""));
}

TEST(AddSection, OneEmptyLineOnEachSide) {
  // The CR LF inside and the extra line feeds at the end must both be gone from every result.
  const std::string section = "## New\r\nnotes\n\n\n";
  // Index 7 lies past the last section and so means the end. A text of blank lines alone counts as
  // empty, so no empty line comes before the new section.
  const struct {
    std::string_view text;
    int64_t after;
    std::string_view want;
  } cases[] = {
      {"## A\nx\n\n\n\n## B\n\n\ny\n", 0, "## A\nx\n\n## New\nnotes\n\n## B\n\n\ny\n"},
      {"## A\nx\n## B\ny", 0, "## A\nx\n\n## New\nnotes\n\n## B\ny"},
      {"# G\n## A\nx\n\n\n", 0, "# G\n## A\nx\n\n## New\nnotes\n"},
      {"# G\n## A\nx", -1, "# G\n## A\nx\n\n## New\nnotes\n"},
      {"## A\n## B\n", 7, "## A\n## B\n\n## New\nnotes\n"},
      {"", -1, "## New\nnotes\n"},
      {"\n\n", 0, "## New\nnotes\n"},
      {"## A\r\nx\r\n## B\r\n", 0, "## A\r\nx\r\n\r\n## New\r\nnotes\r\n\r\n## B\r\n"},
  };
  for (const auto& c : cases) {
    auto r = AddSection(c.text, c.after, section);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->Text, c.want) << c.text;
    EXPECT_EQ(r->Guide.Sections.back().Line > 0, true);
  }
  // This text fails the parse made before the splice, hence the prefix on the message.
  auto broken = AddSection("### x", 0, section);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("the guide doesn't load as it is: line 1: "));
  auto bad = AddSection("## A\n", 0, "## B\n```timeline\nbogus\n```");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "line 5: unknown statement \"bogus\"");
}

}  // namespace
}  // namespace vantorel::timeline
