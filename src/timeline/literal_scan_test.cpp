#include "timeline/literal_scan.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace vantorel::timeline::internal {
namespace {

// found counts every literal's occurrences in the text.
std::map<std::string, int> found(const std::vector<std::string>& lits, std::string_view text, bool fold = false,
                                 bool wide = true) {
  LiteralScan s;
  for (const auto& l : lits) s.add(l);
  s.build(fold, wide);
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

// With every literal five bytes or longer the scan samples the text; it
// must still find every occurrence, at either end of the text, overlapping
// or back to back, with and without folding, many samples at a time (texts
// long enough for several rounds of them) or one by one. Checked against
// counting by hand over many random texts of a small alphabet, where
// literals abound.
TEST(LiteralScan, SamplingFindsWhatReadingEveryByteFinds) {
  std::mt19937 rng(7);
  const std::string alphabet = "abAB ";
  auto word = [&](size_t n) {
    std::string w;
    for (size_t i = 0; i < n; ++i) w += alphabet[rng() % alphabet.size()];
    return w;
  };
  auto fold = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    const bool folded = round % 2 == 1;
    std::vector<std::string> lits;
    for (int k = 0; k < 1 + round % 6; ++k) {
      std::string w = word(5 + rng() % 9);
      if (folded) w = fold(w);
      if (std::find(lits.begin(), lits.end(), w) == lits.end()) lits.push_back(w);
    }
    // Texts made of the literals themselves and noise between them.
    std::string text;
    const size_t length = round % 5 == 0 ? 300 + rng() % 400 : rng() % 80;
    while (text.size() < length) text += rng() % 2 ? lits[rng() % lits.size()] : word(rng() % 5);
    std::map<std::string, int> want;
    const std::string seen = folded ? fold(text) : text;
    for (const std::string& l : lits) {
      for (size_t at = seen.find(l); at != std::string::npos; at = seen.find(l, at + 1)) ++want[l];
    }
    EXPECT_EQ(found(lits, text, folded), want) << text;
    EXPECT_EQ(found(lits, text, folded, /*wide=*/false), want) << text;
  }
}

// Samples lie back to back (every four bytes) or apart (every eight); in
// a long text a literal is found at every place, near either end or deep
// inside, whichever sample round it falls in.
TEST(LiteralScan, LongTextsFindEveryPlace) {
  for (const std::string lit : {"at 30%!", "rears back!"}) {
    for (size_t at : {size_t{0}, size_t{1}, size_t{3}, size_t{31}, size_t{250}, size_t{257}, size_t{589}}) {
      std::string text(600, 'x');
      text.replace(at, lit.size(), lit);
      for (const bool wide : {true, false}) {
        EXPECT_EQ(found({lit}, text, false, wide), (std::map<std::string, int>{{lit, 1}})) << lit << " at " << at;
      }
    }
  }
}

TEST(LiteralScan, SameTextSameIdAndEmptyEverywhere) {
  LiteralScan s;
  EXPECT_EQ(s.add("abc"), 0u);
  EXPECT_EQ(s.add("x"), 1u);
  EXPECT_EQ(s.add("abc"), 0u);
  EXPECT_EQ(s.add(""), 2u);
  s.build();
  int empties = 0;
  s.scan("zzzzzzzz", [&](uint32_t id) { empties += id == 2; });
  EXPECT_EQ(empties, 1);

  LiteralScan none;
  none.build();
  int hits = 0;
  none.scan("anything", [&](uint32_t) { ++hits; });
  EXPECT_EQ(hits, 0);
}

}  // namespace
}  // namespace vantorel::timeline::internal
