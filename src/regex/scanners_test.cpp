/*
 * Holds the shape scanners to their patterns by running both on the same messages and comparing
 * the outcome and the groups. A table pairs each pattern with its scanner and with lists of
 * message pieces, from which a seeded generator builds a repeatable corpus. One test runs those
 * corpora through scanner and pattern, another runs a fixed list of corner cases, and a third
 * checks that a scan which gives up still ends in the pattern's answer. The last test takes part
 * of fresh corpora through header parsing and Match, and compares the chosen shape and its groups
 * with a plain search through the patterns in order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/re.h"
#include "core/strings.h"
#include "regex/parser.h"
#include "regex/shapes.h"

namespace vantorel::regex::internal {
namespace {

// Each shape's scanner stands in for its pattern, so the two must agree on
// every message: match or not, and every group. The corpus of each shape is
// made of its pattern's pieces in order, each drawn from texts that do and
// do not fit: the words the pattern looks for inside names, both kinds of
// apostrophe, amounts with and without suffixes, missing or doubled blanks,
// and endings that do not close the shape; then now and then a byte is cut,
// an invalid byte or a line feed is put in, or a second clause follows.

using Slot = std::vector<std::string>;

// Many of these names hold the separators the shapes look for, so a lazy group may have to run
// past a false end or stop early. The empty name and the lone blank probe the rule that ".+?"
// takes at least one byte.
const Slot kNames = {"YOU",       "YOUR",          "Bob",      "Bob's",     "Bob’s",  "Al's Hit Squad",
                     "a gnoll",   "x",             "Guard for Hire", "YOUR Fireball", "Bob's Fire's",
                     "é",         "'s",            "’",        "",          " ",      "a  b",
                     "Inez'",     "for",           "by",       "with",      "hate",   "from",
                     "to",        "Bob's Ward",    "Al’s Cure", "YOU of x", "a.b",    "Bob's x from y",
                     "D'Lere's Taunt", "Fluffy <Bob's pet>", "is hit", "but", "try"};
// Only some of these are whole amounts. In the heal's walk "3Q" fits with "Q" as its suffix, but
// "3S" does not, since "S" counts only before "x". "1Qix" fails at each end tried: after "Qi"
// comes "x", after "Q" comes "i", and after the digit comes "Q".
const Slot kAmounts = {"1",  "1,234", "5.2K", "3Qi", "3Q",   "2Sx", "7T", "1.", ".",  ",",
                       "1Qix", "12M5", "",    "x",   "1 2",  "9B",  "4k", "3S", "6Qi5", "1,0.0M"};
// A doubled phrase parts the shapes. Before "5 heat damage." a hit stops at the first "critical of
// " and leaves "a critical of 5 heat" as damage, while a heal needs an amount there and so takes
// both phrases into group 4. "an critical of " does not begin with "a ", so it can't fill that
// group.
const Slot kCrits = {"",         "a critical of ",  "a Legendary critical of ",  "critical of ", "a ",
                     "a critical of a critical of ", "an critical of ", "a Fabled critical of  "};
// Pick draws evenly, so repeated entries are weights: a single blank comes up four times in six. A
// shape with three such slots gets three single blanks in 8 of 27 messages, which keeps enough of
// them matching.
const Slot kBlank = {" ", " ", " ", " ", "", "  "};
// The doubled forms test which " for " ends the name. In "a heals b for a for 5 hit points." no
// amount follows the first one, so the target becomes "b for a"; a hit would settle on the first.
const Slot kFor = {" for ", " for ", " for ", " for", "for ", " for a for ", " for x for "};
// The shapes allow one optional "s", and the text after it brings its own blank, so " pointss" and
// " points " each spoil an otherwise good message.
const Slot kPoint = {" point", " points", " point", " pointss", "point", " points "};

// One row of the table. The slots are joined in order with nothing between them, so blanks must be
// slots or parts of pieces. The name also matters to the corpus: its length goes into the seed, so
// a rename can change the messages drawn.
struct Case {
  std::string_view name;
  std::string_view pattern;
  Scanner scan;
  std::vector<Slot> slots;
};

// A row added here is picked up by the three tests that loop over the table. A shape that Match
// reports also needs its place in the pattern list of the last test, which is kept separately.
std::vector<Case> Cases() {
  return {
      {"hit by",
       kHitByPattern,
       scanHitBy,
       {kNames,
        kBlank,
        {"is", "are", "am", "is is"},
        kBlank,
        {"hit", "critically hit", "multi attack", "multi attacked", "critically multi attacked", "hits",
         "critically"},
        {" by ", " by ", " by", " by by "},
        kNames,
        kFor,
        kCrits,
        kAmounts,
        {" crushing", " cold and 5 heat", "", " damage. 5 heat"},
        {" damage.", " damage.", " damage", "damage.", " damage. More.", " damage.\n"}}},
      {"hit",
       kHitPattern,
       scanHit,
       {kNames,
        kBlank,
        {"hits", "hit", "bashes", "critically hits", "multi attacks", "flurries", "aoe attack", "hitting"},
        kBlank,
        kNames,
        kFor,
        kCrits,
        kAmounts,
        {" crushing", " cold and 5 heat", ""},
        {" damage.", " damage.", " damage", " damage. More."}}},
      {"heal",
       kHealPattern,
       scanHeal,
       {kNames,
        kBlank,
        {"heals", "critically heals", "critically", "heal", "heals heals", "critically  heals"},
        kBlank,
        kNames,
        kFor,
        kCrits,
        kAmounts,
        {" hit points.", " hit point.", " hit points", " hit pointss.", " hit points. more", "hit points.",
         " hit points.\n", " hit points for 5 hit points."}}},
      {"miss",
       kMissPattern,
       scanMiss,
       {kNames,
        kBlank,
        {"try", "tries", "tried", "try try"},
        {" to ", " to ", " to", " to to "},
        {"crush", "slash", "", "a\nb", "x y", "é"},
        kBlank,
        kNames,
        {"", " with Fireball", " with a, but b"},
        {", but ", ", but ", ",but ", ", but , but "},
        {"Bob parries", "misses", "Bob's double attack misses", "", "x.y", "a\nb"},
        {".", ".", "", ". More.", "..", ".\n."}}},
      {"no damage",
       kNoDamagePattern,
       scanNoDamage,
       {kNames,
        kBlank,
        {"hits", "hit", "critically hits", "flurry", "flurries", "multi attack", "multi attacks",
         "double attacks", "aoe attack", "bashes", "critically"},
        kBlank,
        kNames,
        {" but fails", " but fail", " but failss", " but fails but fails"},
        {" to inflict", " to inflect", " to infl", " to inflict any"},
        {" any damage.", " any damage", "ct any damage.", " any damage. x"}}},
      {"kill",
       kKillPattern,
       scanKill,
       {kNames, kBlank, {"has", "have", "had", "has has"}, {" killed ", " killed", " killed  "}, kNames,
        {".", ".", "", ". x.", " in Antonica.", ".\n."}}},
      {"drain",
       kDrainPattern,
       scanDrain,
       {{"YOUR", "Bob's", "Bob’s", "Inez'", "Al’", "x", "Bob's Fire's", "'s", "YOUR Drain", "a's b's"},
        kBlank,
        kNames,
        kBlank,
        {"slash", "crushes", "slashes", "pierces", "zaps", "diseases", "burn", "smites"},
        kBlank,
        kNames,
        {" draining ", " draining", "draining "},
        kAmounts,
        kPoint,
        {" of power.", " of power", " of power. x"}}},
      {"ward",
       kWardPattern,
       scanWard,
       {kNames,
        {" absorbs ", " absorbs ", " absorb ", "absorbs "},
        kAmounts,
        kPoint,
        {" of damage from being done to ", " of damage from being done to", " of damage from being done "},
        kNames,
        {"", " with ", " with 5 points of damage bleeding through", " with x points of damage bleeding through",
         " with 1.5K point of damage bleeding through"},
        {".", ".", "", "..", ". x"},
        {"", " (5 points remaining)", " (1,2K point remaining)", " (x points remaining)", " (5 points remaining",
         " (5 points remaining)."}}},
      {"refresh",
       kRefreshPattern,
       scanRefresh,
       {kNames,
        kBlank,
        {"refreshes", "critically refreshes", "refresh", "critically"},
        kBlank,
        kNames,
        kFor,
        kCrits,
        kAmounts,
        {" mana points.", " mana point.", " mana points", "mana points.", " mana points. x"}}},
      {"threat",
       kThreatPattern,
       scanThreat,
       {kNames,
        kBlank,
        kNames,
        {" ", " ", " critically ", "  ", " critically"},
        {"increases", "reduces", "increase", "reduces reduces"},
        kBlank,
        kNames,
        {" hate with ", " hate position with ", " hate ", " hate with with ", " hate position  with "},
        kNames,
        {" ", " by ", " for ", " ", "  ", " by by "},
        kCrits,
        kAmounts,
        {" threat.", " positions.", " position.", " threat", "threat.", " positionss.", " threat. x"}}},
      {"cure",
       kCurePattern,
       scanCure,
       {kNames,
        kBlank,
        kNames,
        kBlank,
        {"dispels", "dispel", "relieves", "relieve", "cures", "dispels dispels"},
        kBlank,
        {"YOU of Curse", "YOU of ", "Curse from Bob", "Curse from", "YOU from Bob", "x from y from z", "YOU of a.b",
         "Curse from \nBob", "of x"},
        {".", ".", "", ". x", ".."}}},
      {"intercept",
       kInterceptPattern,
       scanIntercept,
       {kNames,
        {" reduces", " reduce", " reducess", "reduces"},
        {" the damage from ", " the damage from", " the damage from  "},
        kNames,
        {" to ", " to", " to to "},
        kNames,
        {" by ", " by", " by by ", " by 5 by "},
        kAmounts,
        {".", ".", "", ". x"}}},
      {"search player",
       kSearchPlayerPattern,
       scanSearchPlayer,
       {{"[", "[", "[", "[", "", "x["},
        {"125", "125", "1", "1", "", "x", "12a"},
        {" ", " ", " ", "  ", "\t", "", " \t ", "\f", "\v"},
        {"Fury", "Fury", "Erudite Fury", " Fury", "Fury ", "", " ", "Fu]ry", "Fury1", "\t"},
        {"]", "]", "]", "]", "", "]]"},
        {" ", " ", " ", "  ", "\t", ""},
        {"Galdra", "Galdra", "Bob_2", "9", "", "Bob's", "x y"},
        {"", "", " (Erudite Fury)", " (Erudite Fury)", " ()", "(x)", " (a\nb)", " (a) b", " (a)(b)", "  (x)", " (x",
         " (x))", " "}}},
  };
}

// A small fixed generator, so the corpus is the same on every machine.
struct SplitMix {
  // The state moves by an odd step and wraps modulo 2^64, so it passes through all 2^64 values
  // before one returns, and zero is as good a seed as another.
  uint64_t s;
  // The shifts and multiplications carry high bits down into the low ones, which matter most here
  // because callers reduce the result with a small modulus.
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // The list must not be empty, since the modulus would be zero. The result refers into the list
  // and lives no longer than it does.
  const std::string& Pick(const Slot& v) { return v[Next() % v.size()]; }
};

// The draws come from one stream, so adding a slot, a piece or a mutation changes the messages
// that follow. The same table and seed give the same corpus again.
std::vector<std::string> Corpus(const Case& c, uint64_t seed) {
  std::vector<std::string> out;
  SplitMix r{seed};
  for (int i = 0; i < 30000; ++i) {
    std::string m;
    for (const Slot& s : c.slots) m += r.Pick(s);
    // The mutations below take a random position modulo the size, which an empty message would
    // turn into a division by zero.
    if (m.empty()) m = "x";
    // Six values in ten leave the message as built, so mutations do not push the share of matches
    // too low.
    switch (r.Next() % 10) {
      case 0:
        // The cut is by byte, not by character: it can split "é" or "’" and leave invalid UTF-8,
        // on which both sides must still agree. A message of one byte becomes empty here.
        m.erase(r.Next() % m.size(), 1);
        break;
      case 1:
        // This byte occurs nowhere in valid UTF-8. The position is below the size, so it goes in
        // before an existing byte and is not appended.
        m.insert(r.Next() % m.size(), 1, '\xff');
        break;
      case 2:
        // The hand-written walks for hit, heal and miss pass a message with a line feed to the
        // general matcher, so this also exercises that road. Where it lands decides the outcome:
        // inside a name it stops ".", after the closing text it does no harm.
        m.insert(r.Next() % m.size(), 1, '\n');
        break;
      case 3: {
        // A second clause: the tail of another message of the shape.
        std::string tail;
        // Starting halfway repeats the later separators without a new verb. For a heal, "Bob heals
        // x for 5 hit points" may gain "Bob for 5 hit points."; the first amount lacks its ".", so
        // the target stretches to "x for 5 hit pointsBob".
        for (size_t k = c.slots.size() / 2; k < c.slots.size(); ++k) tail += r.Pick(c.slots[k]);
        m += tail;
        break;
      }
      default:
        break;
    }
    out.push_back(std::move(m));
  }
  return out;
}

TEST(ParserScanner, EveryShapeAgreesWithItsPattern) {
  for (const Case& c : Cases()) {
    const core::Regex re = core::Regex::MustCompile(c.pattern);
    // The pattern's count leaves out group 0, the whole match, hence the one more. A heal with
    // five groups has six texts to compare.
    const size_t groups = static_cast<size_t>(re.NumGroups()) + 1;
    ASSERT_LE(groups, kMaxGroups);
    int matched = 0, total = 0;
    for (const std::string& m : Corpus(c, 20240611 + c.name.size())) {
      ++total;
      auto want = re.FindSubmatch(m);
      // A fresh, empty set for each message keeps a group left from an earlier match from passing
      // as this one's.
      GroupTexts got{};
      // Giving up counts as no match here, so a scanner that runs out of steps on a message its
      // pattern accepts fails the test.
      const bool ok = c.scan(m, got) == ScanResult::Matched;
      ASSERT_EQ(ok, want.has_value()) << c.name << ": " << core::Quote(m);
      if (!want) continue;
      ++matched;
      for (size_t i = 0; i < groups; ++i) {
        ASSERT_EQ(got[i], want->Group(i)) << c.name << ": group " << i << " of " << core::Quote(m);
        // Equal text is not enough: a group must also point into the message. Empty groups are
        // left out, as an optional part that took no part need not point anywhere.
        if (!got[i].empty()) {
          ASSERT_GE(got[i].data(), m.data());
          ASSERT_LE(got[i].data() + got[i].size(), m.data() + m.size());
        }
      }
      // Places beyond the pattern's last group must stay empty, so that a reader of the full set
      // finds no leftovers.
      for (size_t i = groups; i < kMaxGroups; ++i) ASSERT_TRUE(got[i].empty()) << c.name;
    }
    // Each corpus must exercise both outcomes.
    EXPECT_GT(matched, total / 50) << c.name;
    // With 30000 messages the floor above is 600 matches. This upper bound makes sure that
    // refusals were compared too, since a corpus that always matched would not test them.
    EXPECT_LT(matched, total) << c.name;
  }
}

// Corners the generated corpus may miss, run against every scanner.
TEST(ParserScanner, HandPickedCorners) {
  // Each text also goes to the scanners of the other shapes, which must refuse or accept it as
  // their patterns do. In "a tries to  b tries to c d, but e." the first attack word is empty, so
  // the attacker becomes "a tries to  b", the attack "c" and the victim "d".
  const std::vector<std::string> corners = {
      "",
      " ",
      "YOUR",
      "a's",
      "\n",
      "a heals b for 5 hit points.",
      "a heals b for 5Qi hit points.",
      "a heals b for 5Qix hit points.",
      "a heals b for 5Q hit points.",
      "a heals b for 5Sx hit points.",
      "a heals b for 5S hit points.",
      "a heals b\nfor 5 hit points.",
      "a\nb heals c for 5 hit points.",
      "a tries to x\ny b, but c.",
      "a tries to x b, but c\n.",
      "a tries to x b\n, but c.",
      "YOUR Taunt increases YOUR hate with a gnoll for 5 threat.",
      "Bob's Taunt increases Bob's hate with a gnoll by a critical of 5 positions.",
      "Bob’s Cure relieves YOU of Curse.",
      "Bob’s Cure relieves Curse from YOU.",
      "Bob's Cure dispels YOU of x from y.",
      "a absorbs 5 points of damage from being done to b. (3 points remaining)",
      "a absorbs 5 points of damage from being done to b with 2 points of damage bleeding through.",
      "a reduces the damage from b to c by d by 5.",
      "a has killed b in c.",
      "a is hit by b for 5 cold damage.",
      "a are critically multi attacked by b for a critical of 5 damage.",
      "YOUR Drain zaps a gnoll draining 5 points of power.",
      "a hits b but fails to inflict any damage.",
      // A hit settles on the first verb whose rest fits: the later verbs,
      // " for "s and " damage."s must not change which.
      "a hits b damage. c hits d for 5 damage.",
      "a hits b for 5 cold damage. c hits d for 6 damage.",
      "a for b hits c for 5 damage.",
      "a hit hits b for 5 damage.",
      "a flurry flurries b for 5 damage.",
      "a hits  for 5 damage.",
      "a hits b for a critical of damage.",
      "a hits b for a critical of 5 damage.",
      "a hits b for a x critical of 5 damage. critical of y damage.",
      "a critically bashes b for a critical of a critical of 5 damage.",
      "a hites b for 5 heat damage.",
      "a bash b for 5 damage.",
      "a critically b for 5 damage.",
      // Likewise a heal: the first " for " and the first "critical of "
      // after which the amount fits decide.
      "a heals b for x for 5 hit points.",
      "a heals b for a critical of x critical of 5 hit points.",
      "a heals b for a critical of x for 5 hit points.",
      "a heals b heals c for 5 hit points.",
      "a critically heals b for 5Qi hit points.",
      "a heals b for 5Q hit point.",
      "a heals b for 1,2.3Sx hit points. for 6 hit points.",
      "a heals b for 5 hit pointss.",
      // And a miss: an attacker whose attack word is missing gives way to a
      // later one; the reason runs to the last ".".
      "a tries to  b tries to c d, but e.",
      "a try to b c, but d. e, but f.",
      "a tries to b c. d, but e",
      "a tries to try to b, but c.",
      "a tries to b c, but .",
  };
  for (const Case& c : Cases()) {
    const core::Regex re = core::Regex::MustCompile(c.pattern);
    for (const std::string& m : corners) {
      auto want = re.FindSubmatch(m);
      GroupTexts got{};
      ASSERT_EQ(c.scan(m, got) == ScanResult::Matched, want.has_value()) << c.name << ": " << core::Quote(m);
      if (!want) continue;
      // The bound is inclusive because group 0 comes on top of the counted ones.
      for (size_t i = 0; i <= static_cast<size_t>(re.NumGroups()); ++i) {
        ASSERT_EQ(got[i], want->Group(i)) << c.name << ": group " << i << " of " << core::Quote(m);
      }
    }
  }
}

// A line built to make the backtracking scanners try a power of its length
// (an emote full of shape words) gives up after a bounded number of steps and
// is matched by RE2 instead, with the same result.
TEST(ParserScanner, PathologicalLineFallsBackToThePattern) {
  // In order, these serve as owner, ability, verb, target and the words up to the amount, but
  // "threat" or "position" never follows. Each lazy part can then be stretched to a later round,
  // and the choices multiply.
  const std::vector<std::string> pieces = {"x's ", "y ", "increases ", "z ", "hate ", "with ", "w ", "for ", "5 "};
  std::string m;
  // A round is 36 bytes, so the text stops in its fourteenth round, at 502 bytes.
  for (size_t i = 0; m.size() < 500; ++i) m += pieces[i % pieces.size()];
  GroupTexts got{};
  // GaveUp is not NoMatch: it leaves the question open, and the caller has to ask the pattern. A
  // larger step budget could make this expectation fail.
  EXPECT_EQ(scanThreat(m, got), ScanResult::GaveUp);

  const core::Regex re = core::Regex::MustCompile(kThreatPattern);
  const bool want = re.FindSubmatch(m).has_value();
  LineParser p = NewLineParser("Me");
  // The parser needs a whole log line, so a header goes before the message that the scanner got
  // bare.
  const auto events = p.Parse("(1700000000)[d] " + m);
  EXPECT_EQ(!events.empty(), want);

  // An ordinary line does not come near the budget.
  EXPECT_EQ(scanThreat("YOUR Taunt increases YOUR hate with a gnoll for 5 threat.", got), ScanResult::Matched);
}

// Match goes by roads of its own for the commonest lines (hits, heals)
// and then searches the shapes after those roads settled; whatever road a
// message takes, it must find what trying every shape's pattern in order
// finds, with the same groups.
TEST(ParserScanner, MatchFindsTheFirstShapeWhosePatternMatches) {
  // A pattern's index here is compared with the shape number Match returns, so this order must
  // follow that numbering. Zone entry holds index 8, between ward and refresh, though it has no
  // row in the table above.
  std::vector<core::Regex> order;
  for (std::string_view pattern :
       {kHitByPattern, kHitPattern, kHealPattern, kMissPattern, kNoDamagePattern, kKillPattern, kDrainPattern,
        kWardPattern, std::string_view(ZoneEntryPattern().pattern()), kRefreshPattern, kThreatPattern,
        kCurePattern, kInterceptPattern}) {
    order.push_back(core::Regex::MustCompile(pattern));
  }
  // Several of these fit more than one shape, and the earlier one must win. "Bob heals Al for 5
  // hit points. Al hits a gnoll for 5 crushing damage." is a heal, but also a hit with attacker
  // "Bob heals Al for 5" and verb "hit", and the hit comes first.
  std::vector<std::string> messages = {
      "Bob is hit by Al for 5 heat damage.",
      "Bob hits Al by the river for 5 heat damage.",
      "Bob hites a gnoll for 5 heat damage.",
      "Bob has killed a rat for 5 damage.",
      "Bob hits Al but fails to inflict any damage.",
      "YOU try to crush Al, but damage.",
      "Bob hits Al\nfor 5 heat damage.",
      "Bob's damage. Ward heals Al for 5 hit points.",
      "Bob heals Al for 5 hit point.",
      "Bob heals Al\nfor 5 hit points.",
      "Bob heals Al for 5 hit points. Al hits a gnoll for 5 crushing damage.",
      "Al hits a gnoll for 5 crushing damage. Bob heals Al for 5 hit points.",
      "Bob says, \"Al hits YOU for 5 heat damage.\"",
      "Bob hits " + std::string(600, 'a') + " for 5 heat damage.",
      "Bob heals " + std::string(600, 'a') + " for 5 hit points.",
  };
  for (const Case& c : Cases()) {
    // The seed base differs from the one used above, so these are other messages. Taking the first
    // 2000 relies on the corpus being at least that long.
    const std::vector<std::string> corpus = Corpus(c, 7 + c.name.size());
    messages.insert(messages.end(), corpus.begin(), corpus.begin() + 2000);
  }
  int shaped = 0;
  for (const std::string& m : messages) {
    const std::string line = "(1700000000)[Tue Nov 14 22:13:20 2023] " + m;
    const Header h = ParseHeader(line);
    ASSERT_TRUE(h.Ok()) << core::Quote(m);
    const Matched got = Match(h);
    // Chat is settled before shapes, so a chat line is checked for that flag alone and then
    // skipped.
    ASSERT_EQ(got.Chat, isChatLine(h.Message)) << core::Quote(m);
    if (got.Chat) continue;
    // Stays at -1 when no pattern fits, which is also what Match must report then; the loop ends
    // at the first that does.
    int want = -1;
    for (size_t i = 0; i < order.size() && want < 0; ++i) {
      if (order[i].Match(h.Message)) want = static_cast<int>(i);
    }
    ASSERT_EQ(got.Shape, want) << core::Quote(m);
    if (want < 0) continue;
    ++shaped;
    const core::Regex& re = order[static_cast<size_t>(want)];
    const auto groups = re.FindSubmatch(h.Message);
    ASSERT_TRUE(groups.has_value()) << core::Quote(m);
    for (size_t i = 0; i <= static_cast<size_t>(re.NumGroups()); ++i) {
      ASSERT_EQ(got.Groups[i], groups->Group(i)) << "group " << i << " of " << core::Quote(m);
    }
  }
  // Messages without a shape skip the group checks, so this floor keeps the test from passing with
  // hardly any groups compared.
  EXPECT_GT(shaped, 1000);
}

}  // namespace
}  // namespace vantorel::regex::internal
