#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/re.h"
#include "core/strings.h"
#include "regex/shapes.h"

namespace vantorel::regex::internal {
namespace {

// Pieces the generated messages are made of: names holding verbs, " for ",
// "critical of " and " damage." inside them, critical phrases that do or do
// not begin with "a ", damage texts that run on, and endings that do not
// close the shape.
const std::vector<std::string> kAttackers = {
    "YOU",
    "YOUR Fireball",
    "a gnoll",
    "Al's Hit Squad",
    "Guard for Hire",
    "hits",
    "a hit man",
    "Bob critically",
    "x",
    "Flurry of Blows",
    "multi",
    "aoe attacks",
    "Al’s Bash",
    "é",
    "Al hits Bo",
    "a  gnoll",
    "critically",
};
const std::vector<std::string> kVerbs = {
    "hits",
    "hit",
    "flurry",
    "flurries",
    "multi attacks",
    "multi attack",
    "double attacks",
    "double attack",
    "aoe attacks",
    "aoe attack",
    "bashes",
    "bash",
    "critically hits",
    "critically flurries",
    "critically bash",
    "critically",
    "hitting",
    "bashed",
    "multi",
    "Hits",
    "critically critically hits",
    "hits hits",
};
const std::vector<std::string> kVictims = {
    "a gnoll",
    "YOU",
    "Guard for Hire",
    "a hit for a",
    "x",
    "hits a gnoll",
    "for",
    "Fluffy <Bob's pet>",
    "a gnoll for 5 crushing damage. a",
    "",
};
const std::vector<std::string> kCrits = {
    "",
    "a critical of ",
    "a Legendary critical of ",
    "an Fabled critical of ",
    "critical of ",
    "a critical of a critical of ",
    "a ",
    "a Mythical critical of  ",
};
const std::vector<std::string> kDamages = {
    "1,234 crushing",
    "5.2K heat",
    "100 cold and 50 magic",
    "x",
    "",
    "5 damage. 6 crushing",
    "a critical of 5 heat",
    "1 pain and suffering",
    " ",
    "5 for 6 cold",
};
const std::vector<std::string> kEndings = {
    " damage.", " damage", " damage. More text.", "damage.", " damage.. ", " damage.\n damage.", " Damage.",
};

// A small fixed generator, so the corpus is the same on every machine.
struct SplitMix {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  const std::string& Pick(const std::vector<std::string>& v) { return v[Next() % v.size()]; }
};

std::vector<std::string> Corpus() {
  std::vector<std::string> out;
  SplitMix r{20240611};
  for (int i = 0; i < 40000; ++i) {
    std::string m = r.Pick(kAttackers) + " " + r.Pick(kVerbs) + " " + r.Pick(kVictims) + " for " +
                    r.Pick(kCrits) + r.Pick(kDamages) + r.Pick(kEndings);
    // Now and then a second clause, a missing blank or a stray byte.
    switch (r.Next() % 8) {
      case 0:
        m += " " + r.Pick(kVictims) + " for " + r.Pick(kDamages) + r.Pick(kEndings);
        break;
      case 1:
        m.erase(r.Next() % m.size(), 1);
        break;
      case 2:
        m.insert(r.Next() % m.size(), 1, '\xff');
        break;
      default:
        break;
    }
    out.push_back(std::move(m));
  }
  // Hand-picked corner cases.
  for (const char* m : {
           "",
           " for  damage.",
           "a hits b for c damage.",
           " hits b for c damage.",
           "a hits  for c damage.",
           "a hits b for  damage.",
           "a hits b for a critical of  damage.",
           "a hits b for a critical of 1 damage.",
           "a hits b for a x critical of 1 damage. and a critical of 2 damage.",
           "a hits b for a critical of damage. 5 damage.",
           "a critically hits b for 1 damage.",
           "a critically  hits b for 1 damage.",
           "a hits b for 1 damage",
           "a\nb hits c for 1 damage.",
           "a hits b for 1 damage.\n",
           "a hits b\nfor 1 damage.",
           "a hits b for 1\n damage.",
       }) {
    out.emplace_back(m);
  }
  return out;
}

// The scanner stands in for the hit pattern, so it must agree with it on
// every message: match or not, and all five groups.
TEST(ParserScanner, AgreesWithTheHitPattern) {
  const core::Regex re = core::Regex::MustCompile(kHitPattern);
  int matched = 0;
  for (const std::string& m : Corpus()) {
    auto want = re.FindSubmatch(m);
    auto got = matchHit(m);
    ASSERT_EQ(got.has_value(), want.has_value()) << core::Quote(m);
    if (!want) continue;
    ++matched;
    for (size_t i = 0; i < got->size(); ++i) {
      ASSERT_EQ((*got)[i], want->Group(i)) << "group " << i << " of " << core::Quote(m);
      // Groups are cut from the message itself.
      if (!(*got)[i].empty()) {
        ASSERT_GE((*got)[i].data(), m.data());
        ASSERT_LE((*got)[i].data() + (*got)[i].size(), m.data() + m.size());
      }
    }
  }
  // The corpus must exercise both outcomes.
  EXPECT_GT(matched, 5000);
}

TEST(ParserScanner, Groups) {
  auto g =
      matchHit("Guard for Hire critically hits a hit for a for a Fabled critical of 5 heat damage. Extra.");
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)[0], "Guard for Hire critically hits a hit for a for a Fabled critical of 5 heat damage.");
  EXPECT_EQ((*g)[1], "Guard for Hire");
  EXPECT_EQ((*g)[2], "critically hits");
  EXPECT_EQ((*g)[3], "a hit");
  EXPECT_EQ((*g)[4], "a for a Fabled critical of ");
  EXPECT_EQ((*g)[5], "5 heat");
  EXPECT_FALSE(matchHit("YOU hit a gnoll for 5 crushing"));
  EXPECT_FALSE(matchHit("YOU heal a gnoll for 5 crushing damage."));
}

}  // namespace
}  // namespace vantorel::regex::internal
