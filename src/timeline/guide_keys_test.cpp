/*
 * Compares complete result texts, so a line changed by accident fails a case just as a wrong vl or
 * #off line does. The wrappers setVL and setOff reduce a result to a plain string where the edit
 * must succeed, while Failures calls the real functions and checks the error message. The tests
 * share no state.
 */
#include "timeline/guide_keys.h"

#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "timeline/guide.h"

namespace vantorel::timeline {
namespace {

// A failed edit is recorded without ending the test and comes back as "(failed)", which equals
// none of the wanted texts, so a table goes on to its next case.
std::string setVL(std::string_view text, int64_t line, const VLValues& changes) {
  auto r = SetVL(text, line, changes);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : std::string("(failed)");
}

std::string setOff(std::string_view text, int64_t line, bool off) {
  auto r = SetOff(text, line, off);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : std::string("(failed)");
}

TEST(SetVL, InsertsAtThePartsInsertionPoint) {
  const struct {
    std::string_view text;
    int64_t line;
    std::string_view want;
  } cases[] = {
      {"---\nzone: Z\n---\nintro\n# Title\nnotes\n## A\n", 0,
       "---\nzone: Z\n---\nintro\n# Title\n<!-- vl id=1 -->\nnotes\n## A\n"},
      {"---\nzone: Z\n---\nnotes\n", 0, "---\nzone: Z\n---\n<!-- vl id=1 -->\nnotes\n"},
      {"notes\n", 0, "<!-- vl id=1 -->\nnotes\n"},
      {"", 0, "<!-- vl id=1 -->\n"},
      // A title inside a fence is not the title.
      {"```\n# Not\n```\n", 0, "<!-- vl id=1 -->\n```\n# Not\n```\n"},
      {"## A\n### T\n#off\n", 2, "## A\n### T\n<!-- vl id=1 -->\n#off\n"},
      // The existing line is changed in place, further ones left alone.
      {"## A\n#x\n<!-- vl from=me -->\n<!-- vl from=you -->\n", 1,
       "## A\n#x\n<!-- vl from=me id=1 -->\n<!-- vl from=you -->\n"},
      // A vl line inside a fence, or under the next heading, is not the part's.
      {"## A\n```\n<!-- vl id=9 -->\n```\n### T\n<!-- vl id=8 -->\n", 1,
       "## A\n<!-- vl id=1 -->\n```\n<!-- vl id=9 -->\n```\n### T\n<!-- vl id=8 -->\n"},
  };
  // The key goes in as "ID" and the wanted texts have id=1, so each case also checks the
  // lower-casing.
  for (const auto& c : cases) EXPECT_EQ(setVL(c.text, c.line, {{"ID", "1"}}), c.want) << c.text;
}

TEST(SetVL, EmptyingEveryKeyGivesTheFirstTextBack) {
  const std::string text = "## A\n### T\nnotes\n";
  const std::string added = setVL(text, 2, {{"fp", "ab"}, {"from", "Ann Smith"}});
  EXPECT_EQ(added, "## A\n### T\n<!-- vl fp=ab from=\"Ann Smith\" -->\nnotes\n");
  EXPECT_EQ(setVL(added, 2, {{"fp", ""}, {"from", ""}}), text);
  EXPECT_EQ(setVL(text, 2, {{"fp", ""}}), text);  // nothing to set, nothing to remove
}

// One CR LF pair switches the whole text: in the second case "## A" ends in a bare LF and still
// comes back with CR LF.
TEST(SetVL, CRLFComesBackOnEveryLine) {
  EXPECT_EQ(setVL("## A\r\nx\n### T\r\n", 1, {{"id", "1"}}), "## A\r\n<!-- vl id=1 -->\r\nx\r\n### T\r\n");
  EXPECT_EQ(setOff("## A\nx\r\n", 1, true), "## A\r\n#off\r\nx\r\n");
}

// Where #off shares a line only that word goes, so "#off #ordered" stays in place as "#ordered",
// whereas "  #off   #Off" is left empty and its line disappears.
TEST(SetOff, TurnsAGuideOrSectionOffAndOn) {
  const struct {
    std::string_view text;
    int64_t line;
    bool off;
    std::string_view want;
  } cases[] = {
      {"## A\nnotes\n#off #ordered\n", 1, true, "## A\n#off\nnotes\n#ordered\n"},
      {"## A\nnotes\n", 1, false, "## A\nnotes\n"},
      {"## A\n#OFF\n  #off   #Off\nx\n", 1, false, "## A\nx\n"},
      // Already off: exactly one #off, right under the heading.
      {"## A\n#off\n", 1, true, "## A\n#off\n"},
      // Removed lines above the insertion point move it up.
      {"#off\n# T\nx\n## A\n#off\n", 0, true, "# T\n#off\nx\n## A\n#off\n"},
      {"---\nzone: Z\n---\n#off\n", 0, false, "---\nzone: Z\n---\n"},
      // Fences are never read or changed.
      {"## A\n```\n#off\n```\n", 1, true, "## A\n#off\n```\n#off\n```\n"},
      {"## A\n```\n#off\n```\n", 1, false, "## A\n```\n#off\n```\n"},
      // A section's part stops at its first ###.
      {"## A\n### T\n#off\n", 1, false, "## A\n### T\n#off\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(setOff(c.text, c.line, c.off), c.want) << c.text;
}

TEST(GuideKeys, Failures) {
  const std::string text = "## A\nx\n### T\n";
  const struct {
    core::Result<std::string> got;
    std::string_view want;
  } cases[] = {
      {SetVL(text, 2, {{"id", "1"}}), "line 2 isn't a ## or ### heading"},
      {SetVL(text, 9, {{"id", "1"}}), "line 9 isn't a ## or ### heading"},
      {SetVL(text, -1, {{"id", "1"}}), "line -1 isn't a ## or ### heading"},
      {SetOff(text, 3, true), "line 3 isn't a ## heading"},
      {SetOff(text, 2, true), "line 2 isn't a ## or ### heading"},
      {SetVL("---\nx\n", 0, {{"id", "1"}}), "line 1: the --- at the top isn't closed"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.want;
    EXPECT_EQ(c.got.error().message(), c.want);
  }
}

// Twenty draws of 32 bits make 190 pairs, so a repeat by chance comes about once in 22 million
// runs.
TEST(NewGuideID, EightLowerHexDigitsEachTimeNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto id = NewGuideID();
    ASSERT_TRUE(id) << id.error().message();
    // Checked apart from the digits, since an empty id would pass the search below.
    EXPECT_EQ(id->size(), 8u);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace vantorel::timeline
