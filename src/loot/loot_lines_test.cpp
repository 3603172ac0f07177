#include "loot/loot_lines.h"

#include <array>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::loot::internal {

void PrintTo(const LineParts& p, std::ostream* os) {
  *os << "{who=" << p.Who << " qty=" << p.Qty << " item=" << p.Item << " source=" << p.Source << "}";
}

namespace {

// The pieces loot messages are made of, and near misses of them: the hand
// readers must agree with the expressions on every mix of them.
constexpr std::array<std::string_view, 40> kPieces = {
    "You",       "Bob",      "Ann-Marie", "x'y_2",   "Youth",    "loot",    "loots",   "lootss",
    "win",       "wins",     "the",       "lotto",   "for",      "a",       "an",      "12",
    "0",         "extra",    "receive",   "from",    "because",  "you",     "are",     "Member",
    R"(\aITEM 5 6:Gem\/a)", R"(\aITEM -1 -2 0 0 0 1 7 8:Gift from Santa\/a)", R"(\aITEM)", R"(\aITEM  9 9:Two  Blanks\/a)",
    ".",         "..",       "(1, 2, 3)", "box in Ruins in Deep (1.5, -2, 3)", "theater", "chest",
    "\xc3\xa9",  "fromage",  "\xff",      "a\nb",    "Member.",  "",
};
constexpr std::array<std::string_view, 5> kGaps = {" ", " ", "  ", "\t", ""};

// Messages close to each form, then bent: pieces swapped, dropped or
// doubled, gaps of other blanks or none.
std::vector<std::string> messages() {
  const std::vector<std::vector<std::string_view>> forms = {
      {"Bob", "loots", "12", R"(\aITEM 5 6:Gem\/a)", "from", "the", "chest", "."},
      {"You", "loot", R"(\aITEM -1 -2 0 0 0 1 7 8:Gift from Santa\/a)", "from", "box in Ruins in Deep (1.5, -2, 3)"},
      {"Ann-Marie", "wins", "the", "lotto", "for", "a", R"(\aITEM 5 6:Gem\/a)", "from", "the", "chest", "."},
      {"You", "win", "the", "lotto", "for", "12", R"(\aITEM 5 6:Gem\/a)", "."},
      {"You", "receive", "12", "extra", R"(\aITEM 5 6:Gem\/a)", "because", "you", "are", "a", "Member."},
      {"You", "receive", R"(\aITEM  9 9:Two  Blanks\/a)"},
      // Where nothing after the link's blanks fits, a matcher gives some
      // of those blanks back.
      {"Bob", "loots", R"(\aITEM  from the chest)"},
      {"You", "win", "the", "lotto", "for", "\\aITEM \t from x"},
      {"You", "receive", R"(\aITEM  because you are a Member)"},
  };
  std::mt19937 rng(7);
  const auto pick = [&](const auto& from) { return from[rng() % from.size()]; };
  std::vector<std::string> out;
  for (int n = 0; n < 40000; ++n) {
    std::vector<std::string_view> parts = pick(forms);
    const int bends = static_cast<int>(rng() % 4);
    for (int b = 0; b < bends; ++b) {
      const size_t at = rng() % parts.size();
      switch (rng() % 3) {
        case 0: parts[at] = pick(kPieces); break;
        case 1: if (parts.size() > 1) parts.erase(parts.begin() + static_cast<long>(at)); break;
        default: parts.insert(parts.begin() + static_cast<long>(at), parts[at]); break;
      }
    }
    std::string m;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) m += (rng() % 4 == 0) ? pick(kGaps) : std::string_view(" ");
      m += parts[i];
    }
    out.push_back(std::move(m));
  }
  return out;
}

TEST(LootLines, TheHandReadersAgreeWithTheExpressions) {
  const std::vector<std::string> all = messages();
  int read = 0;
  for (const std::string& m : all) {
    SCOPED_TRACE(m);
    const auto loot = ReadLoot(m), lotto = ReadLotto(m), receive = ReadReceive(m);
    ASSERT_EQ(loot, ReadLootByPattern(m));
    ASSERT_EQ(lotto, ReadLottoByPattern(m));
    ASSERT_EQ(receive, ReadReceiveByPattern(m));
    read += loot.has_value() + lotto.has_value() + receive.has_value();
  }
  // Bent as they are, many still read: the agreement is not all on misses.
  EXPECT_GT(read, 5000);
}

TEST(LootLines, Parts) {
  struct Case {
    std::string_view message;
    std::optional<LineParts> loot, lotto, receive;
  };
  const std::vector<Case> cases = {
      {R"(Bob loots 2 \aITEM 5 6:Gem\/a from the chest.)", LineParts{"Bob", "2", R"(\aITEM 5 6:Gem\/a)", "chest"}, {}, {}},
      // The item ends at the first " from ", even inside the link's name.
      {R"(You loot \aITEM 5 6:Gift from Santa\/a from a box)",
       LineParts{"You", "", R"(\aITEM 5 6:Gift)", R"(Santa\/a from a box)"}, {}, {}},
      {R"(Ann wins the lotto for a \aITEM 5 6:Gem\/a.)", {}, LineParts{"Ann", "", R"(\aITEM 5 6:Gem\/a)", ""}, {}},
      {R"(You receive 3 extra \aITEM 5 6:Gem\/a because you are a Member.)", {}, {},
       LineParts{"You", "3", R"(\aITEM 5 6:Gem\/a)", ""}},
      {R"(Youth receive \aITEM 5 6:Gem\/a.)", {}, {}, {}},
      {R"(Bob loots \aITEM  from it)", LineParts{"Bob", "", R"(\aITEM )", "it"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ReadLoot(c.message), c.loot);
    EXPECT_EQ(ReadLotto(c.message), c.lotto);
    EXPECT_EQ(ReadReceive(c.message), c.receive);
  }
}

}  // namespace
}  // namespace vantorel::loot::internal
