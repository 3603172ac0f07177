#include "timeline/literal_scan.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace vantorel::timeline::internal {
namespace {

// found counts every literal's occurrences in the text.
std::map<std::string, int> found(const std::vector<std::string>& lits, std::string_view text, bool fold = false) {
  LiteralScan s;
  for (const auto& l : lits) s.add(l);
  s.build(fold);
  std::map<std::string, int> out;
  s.scan(text, [&](uint32_t id) { ++out[lits[id]]; });
  return out;
}

TEST(LiteralScan, FindsOverlappingAndNestedLiterals) {
  const std::vector<std::string> lits = {"he", "she", "his", "hers", "rears back", "ear"};
  EXPECT_EQ(found(lits, "ushers"), (std::map<std::string, int>{{"he", 1}, {"she", 1}, {"hers", 1}}));
  EXPECT_EQ(found(lits, "grimgut rears back and rears"),
            (std::map<std::string, int>{{"ear", 2}, {"rears back", 1}}));
  EXPECT_EQ(found(lits, "nothing to see"), (std::map<std::string, int>{}));
  // Bytes outside every literal, and UTF-8, send the scan back to its start.
  EXPECT_EQ(found({"ab", "é!"}, "aéab\xffé!"), (std::map<std::string, int>{{"ab", 1}, {"é!", 1}}));
  // Folding reads ASCII capitals as small letters, and nothing else.
  EXPECT_EQ(found({"rears back", "é"}, "REARS Back É", true), (std::map<std::string, int>{{"rears back", 1}}));
  EXPECT_EQ(found({"rears back"}, "REARS BACK"), (std::map<std::string, int>{}));
}

TEST(LiteralScan, SameTextSameIdAndEmptyEverywhere) {
  LiteralScan s;
  EXPECT_EQ(s.add("abc"), 0u);
  EXPECT_EQ(s.add("x"), 1u);
  EXPECT_EQ(s.add("abc"), 0u);
  EXPECT_EQ(s.add(""), 2u);
  s.build();
  int empties = 0;
  s.scan("zzz", [&](uint32_t id) { empties += id == 2; });
  EXPECT_EQ(empties, 1);

  LiteralScan none;
  none.build();
  int hits = 0;
  none.scan("anything", [&](uint32_t) { ++hits; });
  EXPECT_EQ(hits, 0);
}

}  // namespace
}  // namespace vantorel::timeline::internal
