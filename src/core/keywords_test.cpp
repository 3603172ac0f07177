#include "core/keywords.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

TEST(Keywords, FindsTheTextsItHolds) {
  Keywords kw;
  const uint64_t for_bit = kw.Add(" for ");
  const uint64_t hit_bit = kw.Add("hit");
  const uint64_t hits_bit = kw.Add("hits");
  EXPECT_EQ(kw.Add(" for "), for_bit);
  EXPECT_EQ(kw.Add("x"), 0u);
  EXPECT_EQ(kw.Find("a hits b for"), hit_bit | hits_bit);
  EXPECT_EQ(kw.Find("a hits b for 5"), hit_bit | hits_bit | for_bit);
  EXPECT_EQ(kw.Find("hit"), hit_bit);
  EXPECT_EQ(kw.Find("hi"), 0u);
  EXPECT_EQ(kw.Find(""), 0u);
}

// The keyword search has a quick form (every text 4 bytes or more, at most
// 4 first bytes, looked for 64 bytes at a time) and a general one; both
// must find exactly the texts a plain substring search finds, at the very
// start, across the 16- and 64-byte steps and at the very end.
TEST(Keywords, AsSubstringSearch) {
  const std::vector<std::vector<std::string>> lists = {
      {" damage.", " for ", " by ", " to ", " to infl", " the damage from ", ", but ", "You have entered "},
      {" for ", "hit", "hits"},
      {" aaa", ",aaa", "Yaaa", "Xaaa", "Zaaa"},
      // More first bytes than the filter has groups, and bytes of 0x80 up.
      {" of ", " for ", " from ", " to ", " by ", " hit", " hits", " damage.", " \xe2\x80\x99s", " \xff\xfe\xfd",
       " the damage from ", ", but ", "You have entered "},
      // Rare first bytes, no blank.
      {"Your insight to ", "Cure Curse", "\"DarqUI_StatMon:", "\\aPC "},
  };
  const std::vector<std::string> pieces = {" ",    ",",       "a",       "Y",
                                           "Z",    "hit",     " for ",   " to",
                                           " to ", "damage.", " d",      "You have entered ",
                                           "aaa",  "s",       "\xff",    " the damage from ",
                                           " of ", " fro",    "\xe2\x80\x99s", " \xff\xfe\xfd",
                                           "Your", "Cure Curse", "\\aPC", "\"DarqUI_StatMon:"};
  uint32_t seed = 1;
  auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7fff; };
  for (const auto& list : lists) {
    Keywords kw;
    std::vector<uint64_t> bits;
    for (const std::string& w : list) bits.push_back(kw.Add(w));
    for (int i = 0; i < 3000; ++i) {
      std::string text;
      for (unsigned n = next() % 30; n > 0; --n) text += pieces[next() % pieces.size()];
      uint64_t want = 0;
      for (size_t w = 0; w < list.size(); ++w) {
        if (text.find(list[w]) != std::string::npos) want |= bits[w];
      }
      ASSERT_EQ(kw.Find(text), want) << text;
    }
  }
}

// Each word at every place of texts of every length up to 100, in filler
// that begins many near misses: the places at the start, at the end, and
// on each side of every 32-byte step and of the last, shorter step.
TEST(Keywords, AtEveryPlace) {
  const std::vector<std::vector<std::string>> lists = {
      {" damage.", " for ", " of ", " to infl", ", but ", "You have entered ", " \xc3\xa9t\xc3\xa9", " absorbs "},
      {" of ", " for ", " from ", " to ", " by ", " hit", " hits", " damage.", " \xe2\x80\x99s", " \xff\xfe\xfd",
       " the damage from ", ", but ", "You have entered "},
      {"Your insight to ", "Cure Curse", "\\aPC ", "\xe2\x80\x99s "},
      {"hit", "hits", " for "},
  };
  const std::string filler = " fo, bu Yo \xc3\xa9 Cur\\aP t";
  for (const auto& list : lists) {
    Keywords kw;
    for (const std::string& w : list) kw.Add(w);
    for (const std::string& word : list) {
      for (size_t n = word.size(); n <= 100; ++n) {
        for (size_t at = 0; at + word.size() <= n; ++at) {
          std::string text;
          while (text.size() < n) text += filler;
          text.resize(n);
          text.replace(at, word.size(), word);
          uint64_t want = 0;
          for (const std::string& w : list) {
            if (text.find(w) != std::string::npos) want |= kw.Add(w);
          }
          ASSERT_NE(want, 0u);
          ASSERT_EQ(kw.Find(text), want) << "word " << word << " at " << at << " of " << n;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vantorel::core
