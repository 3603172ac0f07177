/*
 * Tests the prefilter in two ways: tables give the exact sets expected for chosen patterns, and
 * property tests compare its verdict with the regex engine's on many lines. Required yields
 * case-sensitive sets to hold against the line itself, while a filter from NewFilter may fold and
 * then looks at a lower-cased copy that the caller supplies. In the property tests Checker treats
 * the engine as the truth and fails when either check rejects a line that the engine matches. Its
 * patterns come from a fixed list of built-in ones and from PatternGen, which builds each pattern
 * together with a sampler for texts likely to match it.
 */
#include "prefilter/prefilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/strings.h"

namespace vantorel::prefilter {
namespace {

using Sets = std::vector<Set>;

// The roster patterns of the line parser.
constexpr const char* kMemberPattern = R"re(^([A-Za-z0-9_'\- ]+?)\s+Lvl\s+(\d+)\s+([A-Za-z ]+)$)re";
// The "s" in "players?" is optional, so the required text can only be "player"; requiring
// "players" would wrongly drop "1 player found".
constexpr const char* kCountPattern = R"re(^(\d+)\s+players?\s+found\.?$)re";
constexpr const char* kAlonePattern = R"re((?i)^Not in a group\.?$)re";

// The order of the sets is part of the expectation, because two vectors are compared. Longer texts
// come first and equal lengths keep pattern order: xyz\d+abcd gives "abcd" before "xyz", but
// abc\x1Adef gives "abc" before "def". Texts shorter than three characters are dropped, so "ab"
// yields nothing.
TEST(Required, Sets) {
  struct Case {
    std::string pattern;
    // The outer list holds requirements that must all be met, an inner list the alternatives of
    // which one is enough. For "Al (?:hits|slashes) you" a line needs "Al ", " you" and either
    // "hits" or "slashes". An empty outer list requires nothing.
    Sets want;
  } cases[] = {
      {kMemberPattern, {{"Lvl"}}},
      {kCountPattern, {{"player"}, {"found"}}},  // longer first
      {kAlonePattern, {}},                       // case-insensitive parts teach nothing
      {"Lvl (?i:warlock)", {{"Lvl "}}},
      // Alternations.
      {"abc|defg", {{"abc", "defg"}}},
      {"(?:abc|d)xyz", {{"xyz"}}},
      {R"(abc|\d+)", {}},
      {"abc|", {}},
      {"|abc", {}},
      {"Al (?:hits|slashes) you", {{"hits", "slashes"}, {" you"}, {"Al "}}},
      // Ties inside an alternative keep the earlier text.
      {R"((?:abc\d+xyz|qqqq))", {{"abc", "qqqq"}}},
      // Short texts, optional and repeated parts.
      {"ab", {}},
      {"(?:abc)?", {}},
      {"(?:abc)*", {}},
      {"(?:abc)+", {{"abc"}}},
      {"(?:abc){2,}", {{"abc"}}},
      {"(?:abc){0,3}", {}},
      {"abc?", {}},
      {"abcd?", {{"abc"}}},
      {R"(xyz\d+abcd)", {{"abcd"}, {"xyz"}}},
      {R"(a\.b[0-9]c.def)", {{"a.b"}, {"def"}}},
      {"((abc))", {{"abc"}}},
      {R"(\babc\b)", {{"abc"}}},
      // Class contents are never literals.
      {"[]abc]def", {{"def"}}},
      {"[[:alpha:]]xyz", {{"xyz"}}},
      {"a{,2}bc", {{"a{,2}bc"}}},
      // The stand-in for invalid bytes is never required.
      {R"(abc\x1Adef)", {{"abc"}, {"def"}}},
      // Patterns that do not parse.
      {"abc(", {}},
      {"(?P=x)abc", {}},
      {"a(?i)*bcd", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Required(c.pattern), c.want) << c.pattern;
}

// One case-insensitive part makes the whole filter fold, so exact parts are lower-cased too and
// can join it: "Lvl (?i:warlock)" becomes "lvl warlock", where Required keeps only "Lvl ".
TEST(NewFilter, FoldedSets) {
  struct Case {
    std::string pattern;
    // Can be true with no sets at all: "(?i)ab" folds, but its text is too short to be required.
    bool fold;
    Sets want;
  } cases[] = {
      {kAlonePattern, true, {{"not in a group"}}},
      {"(?i)You have (?:left|joined) the group",
       true,
       {{" the group"}, {"you have "}, {"left", "joined"}}},
      {R"(Lvl \d+)", false, {{"Lvl "}}},
      {"Lvl (?i:warlock)", true, {{"lvl warlock"}}},
      {"(?i:ABC)DEF", true, {{"abcdef"}}},
      {"(?i)\xC5\xBFtop", true, {{"stop"}}},  // ſ matches s and S
      {"(?i)ab", true, {}},
  };
  for (const Case& c : cases) {
    Filter f = NewFilter(c.pattern);
    EXPECT_EQ(f.Fold(), c.fold) << c.pattern;
    EXPECT_EQ(f.Sets(), c.want) << c.pattern;
  }
}

// Possible takes the line and its lower-cased form, and which of the two it searches depends on
// whether the filter folds.
TEST(NewFilter, TestsTheLowerCasedLineWhenFolding) {
  Filter f = NewFilter("(?i)^Not in a group");
  const std::string line = "NOT IN A GROUP";
  EXPECT_TRUE(f.Possible(line, core::ToLowerText(line)));
  // The raw line is passed as the lower-cased one on purpose. "not in a group" does not occur in
  // it, so the rejection shows that the filter relies on the caller to lower-case and does not do
  // it again.
  EXPECT_FALSE(f.Possible(line, line));
  EXPECT_FALSE(f.Possible("You have joined the group", "you have joined the group"));

  // Without folding the first argument decides: "al lvl 90" lacks "Lvl", so the acceptance can
  // only come from "Al Lvl 90".
  Filter plain = NewFilter("Lvl");
  EXPECT_TRUE(plain.Possible("Al Lvl 90", "al lvl 90"));
  EXPECT_FALSE(plain.Possible("Al LVL 90", "al lvl 90"));

  // The pattern starts with ſ but under (?i) also matches a plain S. The set must therefore hold
  // "stop"; with ſ in it, this line would be lost.
  Filter stop = NewFilter("(?i)\xC5\xBFtop");
  EXPECT_TRUE(stop.Possible("STOP", "stop"));
}

// A pattern the parser refuses must fail open: no sets, no folding, every line passed on.
// Rejecting lines on a pattern that was not understood could hide real matches.
TEST(NewFilter, PatternThatDoesNotParseAcceptsEveryLine) {
  // The parser tests the nesting limit before it recurses into a group, so this depth has to end
  // in a plain refusal instead of ten thousand nested calls. The list below also holds the
  // unclosed form, which must be refused as well.
  const std::string deep = std::string(10000, '(') + "abc" + std::string(10000, ')');
  for (const std::string& p :
       {std::string("abc("), std::string("a(?i)*bcd"), deep, std::string(10000, '(')}) {
    Filter f = NewFilter(p);
    EXPECT_TRUE(f.Sets().empty());
    EXPECT_FALSE(f.Fold());
    EXPECT_TRUE(f.Possible("xyz", "xyz"));
    EXPECT_TRUE(Required(p).empty());
  }
  // A player's pattern is held to a player's budget.
  const std::string big = R"re(abcd\pN{1000})re";
  // A count of 1000 is the highest the parser takes, so the pattern does parse and Required finds
  // "abcd". NewFilter alone gives up on it, and its result is then the same as for a pattern that
  // does not parse.
  EXPECT_TRUE(NewFilter(big).Sets().empty());
  EXPECT_EQ(Required(big), Sets{{"abcd"}});
}

TEST(PrefilterRegexp, SkipsLinesWithoutTheRequiredText) {
  Regexp member = MustCompile(kMemberPattern);
  EXPECT_EQ(member.Sets(), Sets{{"Lvl"}});
  // The first group is lazy but has to stretch until whitespace and "Lvl" follow, so it takes both
  // words, "Al Bob".
  auto m = member.FindStringSubmatch("Al Bob Lvl 90 Warlock");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Group(1), "Al Bob");
  EXPECT_EQ(m->Group(3), "Warlock");
  // "Level" does not contain "Lvl", so the set alone rules the line out. The two matching calls
  // must then report no match, just as the engine would.
  EXPECT_FALSE(member.Possible("Al Bob Level 90 Warlock"));
  EXPECT_FALSE(member.MatchString("Al Bob Level 90 Warlock"));
  EXPECT_FALSE(member.FindStringSubmatch("Al Bob Level 90 Warlock"));

  // MustCompile works with the case-sensitive sets of Required, so this pattern gets none and the
  // upper-case line still reaches the engine.
  Regexp alone = MustCompile(kAlonePattern);
  EXPECT_TRUE(alone.Sets().empty());
  EXPECT_TRUE(alone.MatchString("NOT IN A GROUP."));

  // A line with an invalid byte is matched through a stand-in character
  // that the sets never hold.
  Regexp stand_in = MustCompile(R"(abc\x1Adef)");
  // The literal is split because a hex escape in C++ takes as many hex digits as follow: "\xFFdef"
  // would read d, e and f as part of the number.
  EXPECT_TRUE(stand_in.MatchString(std::string("abc\xFF") + "def"));

  // An empty list of alternatives can never be met, so "nothing required" has to be expressed as
  // no sets, not as a set with nothing in it.
  EXPECT_FALSE(internal::containsAny("abc", {}));
  EXPECT_TRUE(internal::containsAny("abc", {"x", "bc"}));
}

// The soundness property: whenever the engine matches a line, the check
// accepts it, under Required (as MustCompile uses it) and under NewFilter,
// also with "(?i)" in front as the timeline language compiles patterns.
struct Checker {
  // Counts patterns, not lines; one call of Check adds up to two.
  int compiled = 0;
  int matches = 0;
  // Matches where at least one of the two checks had something to require. Without sets a check
  // accepts everything and proves nothing, so the tests put a lower bound on this count.
  int matchesWithSets = 0;
  // Lines without a match that at least one check dropped. It shows that the prefilter does some
  // work, since one that accepts every line would also be sound.
  int rejected = 0;
  int failures = 0;

  void Check(const std::string& pattern, const std::vector<std::string>& lines) {
    CheckOne(pattern, lines);
    // The leading flag covers the whole pattern, including later alternatives, because a flag
    // change lasts across "|".
    CheckOne("(?i)" + pattern, lines);
  }

  void CheckOne(const std::string& pattern, const std::vector<std::string>& lines) {
    auto re = core::Regex::Compile(pattern);
    const Sets required = Required(pattern);
    const Filter filter = NewFilter(pattern);
    // The parser may be stricter than the engine but not looser: whatever the engine refuses must
    // give no sets. The reverse, a valid pattern without sets, is allowed and passes.
    if (!re) {
      EXPECT_TRUE(required.empty()) << pattern;
      EXPECT_TRUE(filter.Sets().empty()) << pattern;
      return;
    }
    ++compiled;
    const Regexp rx(*re, required);
    for (const std::string& line : lines) {
      const std::string lower = core::ToLowerText(line);
      const bool possible = rx.Possible(line);
      const bool filter_possible = filter.Possible(line, lower);
      // The engine is asked directly and not through rx, whose own matching could skip a wrongly
      // rejected line and make the error look like an ordinary mismatch.
      if (!re->Match(line)) {
        if (!possible || !filter_possible) ++rejected;
        continue;
      }
      ++matches;
      if (!required.empty() || !filter.Sets().empty()) ++matchesWithSets;
      // The counter moves only when a check rejected a matching line, and only the first 20 such
      // lines are reported, so that one broken rule does not flood the output.
      if ((!possible || !filter_possible) && ++failures <= 20) {
        ADD_FAILURE() << "pattern " << core::Quote(pattern) << " matches " << core::Quote(line)
                      << " but Required rejects it: " << !possible
                      << ", NewFilter rejects it: " << !filter_possible;
      }
    }
  }
};

TEST(PrefilterProperty, BuiltInPatterns) {
  const std::vector<std::string> patterns = {
      R"re(^(?P<victim>.+?) (?:is|are) (?P<verb>(?:critically )?(?:hit|multi attack(?:ed)?)) by (?P<ability>.+?) for (?P<crit>(?:a .*?critical of ))?(?P<damage>.+?) damage\.)re",
      R"re(^(?P<attacker>.+?) (?P<verb>(?:critically )?(?:hits?|flurry|flurries|multi attacks?|double attacks?|aoe attacks?|bash(?:es)?)) (?P<victim>.+?) for (?P<crit>(?:a .*?critical of ))?(?P<damage>.+?) damage\.)re",
      R"re(^(?P<healer>.+?) (?P<verb>(?:critically heals|heals)) (?P<target>.+?) for (?P<crit>(?:a .*?critical of ))?(?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?) hit points?\.)re",
      R"re(^(?P<attacker>.+?) (?:try|tries) to (?P<attack>[^ ]+) (?P<victim>.+?), but (?P<why>.+)\.)re",
      R"re(^(?P<attacker>.+?) (?P<verb>(?:critically )?(?:hits?|flurry|flurries|multi attacks?|double attacks?|aoe attacks?)) (?P<victim>.+?) but fails? to infl[ie]ct any damage\.)re",
      R"re(^(?P<killer>.+?) (?:has|have) killed (?P<victim>.+)\.)re",
      R"re(^(?P<attacker>(?:YOUR|.+?['’]s?)) (?P<ability>.+?) (?P<verb>(?:slash|crushes|slashes|pierces|zaps|confounds|smites|burns|freezes|poisons|diseases)) (?P<victim>.+?) draining (?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?) points? of power\.)re",
      R"re(^(?P<warder>.+?) absorbs (?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?) points? of damage from being done to (?P<victim>.+?)(?: with (?P<bleed>[\d,.]+(?:[KMBT]|Qi?|Sx)?) points? of damage bleeding through)?\.(?: \((?P<left>[\d,.]+(?:[KMBT]|Qi?|Sx)?) points? remaining\))?)re",
      R"re(^You have entered (?::.+?:)?(?P<zone>.+)\.)re",
      R"re(^(?P<healer>.+?) (?P<verb>(?:critically )?refreshes) (?P<target>.+?) for (?P<crit>(?:a .*?critical of ))?(?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?) mana points?\.)re",
      R"re(^(?:(?P<you>YOUR)|(?P<owner>.+?)['’]s?) (?P<ability>.+?) (?P<crit1>critically )?(?P<way>(?:increases|reduces)) (?P<whose>.+?) hate (?:position )?with (?P<victim>.+?) (?:by |for )?(?P<crit>(?:a .*?critical of ))?(?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?) (?P<unit>(?:threat|positions?))\.)re",
      R"re(^(?P<curer>(?:YOUR|.+?['’]s?)) (?P<ability>.+?) (?P<verb>(?:dispels?|relieves?)) (?:(?P<you>YOU) of (?P<youWhat>.+?)|(?P<what>.+?) from (?P<victim>.+))\.)re",
      R"re(^(?P<interceptor>.+?) reduces? the damage from (?P<from>.+?) to (?P<victim>.+) by (?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?)\.)re",
      R"re((?i)^Unknown command:\s*'([^']+)'(?:\s+(.*))?$)re",
      kMemberPattern,
      R"re((?i)^/(?:whogroup|whoraid)\s+search results(?:\s+for\s+(.*?))?:?$)re",
      R"re(^\[(\d+)\s+([A-Za-z ]+?)\]\s+([A-Za-z0-9_]+)(?:\s+\((.*?)\))?$)re",
      kCountPattern,
      kAlonePattern,
      R"re((?i)^(?:The group has disbanded|You have left the group|You have been removed from the group)\.?$)re",
      R"re((?i)^You have joined the group\.?$)re",
      R"re([A-Za-z]* ?<(?P<owner>[A-Za-z]+)['’]s? .+>)re",
  };
  std::vector<std::string> lines = {
      "YOU are hit by a Fireball for 1,234 heat damage.",
      "a gnoll is critically hit by Ice Storm for a Legendary critical of 2.5K cold damage.",
      "YOU hit a gnoll for 1,234 crushing damage.",
      "YOUR Fireball critically hits a gnoll for a Fabled critical of 5.2K heat damage.",
      "Al's Ice Storm multi attacks a gnoll for 100 cold and 50 magic damage.",
      "a gnoll hits YOU for 1,000 crushing damage.",
      "YOUR Fireball hits Fluffy <Bob's pet> for 10 heat damage.",
      "a goblin hits Al for 275 focus damage.",
      "YOUR Healing Light critically heals Al for a Legendary critical of 1.2K hit points.",
      "Al heals Bob for 100 hit points.",
      "a gnoll tries to crush YOU, but misses.",
      "YOU try to slash a gnoll with Backstab, but a gnoll parries.",
      "a gnoll tries to crush YOU, but a gnoll parries the flurry attack.",
      "a gnoll hits YOU but fails to inflict any damage.",
      "YOUR Fireball hits a gnoll but fails to inflict any damage.",
      "a gnoll has killed you.",
      "YOU have killed a gnoll in The Commonlands.",
      "Bob's Tap Essence slashes a gnoll draining 50 points of power.",
      "YOUR Tap slashes YOU draining 5 points of power.",
      "Al's Shield absorbs 500 points of damage from being done to YOU with 20 points of damage "
      "bleeding through. (1,000 points remaining)",
      "You have entered The Commonlands.",
      "You have entered :Tag:Antonica.",
      "YOUR Mana Flow refreshes Al for 300 mana points.",
      "YOUR Taunt increases THEIR hate with a gnoll for 1,500 threat.",
      "Al's Rescue increases Al's hate position with a gnoll by 2 positions.",
      "Al\xE2\x80\x99s Rescue reduces Al's hate position with a gnoll by 1 position.",
      "YOUR Cure relieves YOU of Noxious Blight.",
      "YOUR Dispel dispels Arcane Shield from a gnoll.",
      "Al reduces the damage from a goblin to Bob by 500.",
      "Unknown command: 'HudMode'",
      "Unknown command: 'dps' now",
      "Al Bob Lvl 90 Warlock",
      "/whoraid search results for Antonica:",
      "/whogroup search results",
      "[90 Templar] Al (Barbarian)",
      "[90 Templar] Al",
      "6 players found.",
      "1 player found",
      "Not in a group",
      "You have left the group.",
      "The group has disbanded",
      "You have joined the group",
      "Fluffy <Bob's pet>",
      "Al says, \"hello there\"",
  };
  // The size is taken before the loop, which appends to the same vector; testing lines.size()
  // instead would never end. The list ends up three times as long, and the upper- and lower-case
  // copies exercise the "(?i)" form of each pattern.
  const size_t n = lines.size();
  for (size_t i = 0; i < n; ++i) {
    lines.push_back(core::ToUpperText(lines[i]));
    lines.push_back(core::ToLowerText(lines[i]));
  }
  Checker c;
  for (const std::string& p : patterns) {
    // Every built-in pattern meets at least one of the lines.
    auto re = core::Regex::MustCompile(p);
    // A pattern that matches no line would pass the soundness check without testing it, so a new
    // pattern needs a line of its own here.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return re.Match(l);
    })) << p;
    c.Check(p, lines);
  }
  // Each pattern has to compile both as written and with "(?i)" in front.
  EXPECT_EQ(c.compiled, 2 * static_cast<int>(patterns.size()));
  EXPECT_GT(c.matchesWithSets, 50);
  EXPECT_GT(c.rejected, 500);
}

// Generates small patterns over a tiny alphabet, so that lines match often,
// together with texts that they are likely to match.
class PatternGen {
 public:
  explicit PatternGen(uint32_t seed) : rng_(seed) {}

  // The pattern text and its sampler are built side by side. The sampler takes its random source
  // as an argument, so drawing texts does not disturb the sequence that shapes later patterns. A
  // sample is likely to match but need not.
  struct Piece {
    std::string re;
    std::function<std::string(std::mt19937&)> sample;
  };

  Piece Pattern() {
    Piece p = Chance(30) ? Alternation(0) : Sequence(0);
    // Only the pattern text changes; the sampler already varies the case of literals.
    if (Chance(15)) p.re = "(?i)" + p.re;
    return p;
  }

  std::string Noise() {
    static constexpr std::string_view kAlphabet = "abcABC .{}-]1,\xFF";
    std::string s;
    const size_t len = Pick(10);
    // The invalid byte \xFF stands last in the alphabet. In 97 of 100 draws the range stops one
    // short of it, at 14 characters; otherwise all 15 are open.
    for (size_t i = 0; i < len; ++i) s += kAlphabet[Pick(kAlphabet.size() - (Chance(3) ? 0 : 1))];
    return s;
  }

 private:
  std::mt19937 rng_;

  // Plain modulo gives the same picks with every standard library, which
  // std::uniform_int_distribution does not promise. n must not be zero.
  size_t Pick(size_t n) { return rng_() % n; }
  bool Chance(int percent) { return static_cast<int>(Pick(100)) < percent; }

  // Flips each letter with a chance of one in three and leaves digits and punctuation alone. Where
  // the pattern is case-sensitive, a flipped sample often stops matching and serves as a near
  // miss.
  static std::string FlipCase(std::mt19937& r, std::string s) {
    for (char& ch : s) {
      if (r() % 3 == 0)
        ch = static_cast<char>(std::isupper(static_cast<unsigned char>(ch)) ? std::tolower(ch)
                                                                            : std::toupper(ch));
    }
    return s;
  }

  // An empty text suits pieces that consume nothing, such as anchors and flag changes.
  static Piece Fixed(std::string re, std::string text) {
    return {std::move(re), [text = std::move(text)](std::mt19937& r) { return FlipCase(r, text); }};
  }

  // Picks a single byte, so members must not be empty and must hold only one-byte characters.
  static Piece OneOf(std::string re, std::string members) {
    return {std::move(re), [members = std::move(members)](std::mt19937& r) {
              return std::string(1, members[r() % members.size()]);
            }};
  }

  Piece Literal() {
    // Pairs a spelling in the pattern with the text it matches. Repeated rows make "a" and "b"
    // likelier. "{,2}" and "{01}" look like counted repeats but are literals, for want of a first
    // number and because of the leading zero. \141 is octal: 64 + 32 + 1 = 97, "a". The ſ row
    // samples "s", which matches only under (?i).
    static const std::vector<std::pair<std::string, std::string>> kLiterals = {
        {"a", "a"},          {"b", "b"},
        {"c", "c"},          {"A", "A"},
        {"B", "B"},          {"a", "a"},
        {"b", "b"},          {" ", " "},
        {R"(\.)", "."},      {"{", "{"},
        {"}", "}"},          {"]", "]"},
        {"-", "-"},          {"1", "1"},
        {",", ","},          {R"(\x61)", "a"},
        {R"(\141)", "a"},    {R"(\x{62})", "b"},
        {R"(\{)", "{"},      {R"(\Qa.b\E)", "a.b"},
        {R"(\Qc*\E)", "c*"}, {"{,2}", "{,2}"},
        {"{01}", "{01}"},    {"\xC5\xBF", "s"},
        {"s", "s"},          {"\xC3\xA9", "\xC3\xA9"},
    };
    const auto& [re, text] = kLiterals[Pick(kLiterals.size())];
    return Fixed(re, text);
  }

  // These pieces contribute no required text. The classes include the awkward endings: in "[]a]"
  // and "[^]b]" the first "]" is a member, so a parser that stopped there would take the rest for
  // literals.
  Piece Other() {
    switch (Pick(16)) {
      case 0:
        return OneOf("[ab]", "ab");
      case 1:
        return OneOf("[^a]", "bc. ");
      case 2:
        return OneOf("[[:alpha:]]", "abcAB");
      case 3:
        return OneOf("[a-c]", "abc");
      case 4:
        return OneOf(R"(\d)", "1");
      case 5:
        return OneOf(R"(\w)", "abc1");
      case 6:
        return OneOf(R"(\s)", " ");
      case 7:
        return OneOf(".", "abc. ");
      case 8:
        return OneOf("[]a]", "]a");
      case 9:
        return OneOf("[^]b]", "ac");
      case 10:
        return OneOf(R"([a\]])", "a]");
      case 11:
        return OneOf(R"(\pL)", "abAB");
      case 12:
        return OneOf(R"([\d.])", "1.");
      case 13:
        // The anchor samples as nothing wherever it stands, so a pattern like "a^b" gets the
        // sample "ab" although it cannot match.
        return Fixed(Chance(50) ? "^" : "$", "");
      case 14:
        return Fixed(Chance(50) ? R"(\b)" : R"(\B)", "");
      default:
        return Fixed(Chance(50) ? R"(\A)" : R"(\z)", "");
    }
  }

  Piece Group(int depth) {
    static const char* kOpen[] = {
        "(", "(?:", "(?P<g>", "(?<g>", "(?i:", "(?-i:", "(?U:", "(?s:", "(?i-s:"};
    Piece inner = Chance(50) ? Alternation(depth + 1) : Sequence(depth + 1);
    // The group's flags change only the pattern; the sampler of the body is passed on as it is.
    return {kOpen[Pick(std::size(kOpen))] + inner.re + ")", inner.sample};
  }

  Piece Atom(int depth) {
    const int r = static_cast<int>(Pick(100));
    if (r < 65) return Literal();
    // This bound ends the recursion through Group, Sequence and Quantified. Groups open at depths
    // 0, 1 and 2, so at most three are nested.
    if (r < 85 || depth >= 3) return Other();
    return Group(depth);
  }

  Piece Quantified(int depth) {
    Piece a = Atom(depth);
    if (!Chance(30)) return a;
    // lo and hi bound how often the sampler repeats the piece. Open-ended operators get a small
    // cap, such as 2 for "*", to keep the lines short.
    static const struct {
      const char* op;
      int lo;
      int hi;
    } kOps[] = {{"*", 0, 2},     {"+", 1, 3},     {"?", 0, 1},   {"{2}", 2, 2}, {"{1,}", 1, 3},
                {"{0,2}", 0, 2}, {"{1,3}", 1, 3}, {"{0}", 0, 0}, {"{2,}", 2, 3}};
    const auto& op = kOps[Pick(std::size(kOps))];
    // The operator is simply appended, so after a literal of several characters it binds to the
    // last one only: \Qa.b\E{2} matches "a.bb", while the sampler repeats the whole text,
    // "a.ba.b".
    std::string re = a.re + op.op + (Chance(30) ? "?" : "");
    auto sample = [s = a.sample, lo = op.lo, hi = op.hi](std::mt19937& r) {
      std::string out;
      // For "{1,3}" this is 1 + r % 3, so 1 to 3; for "{0}" it is 0 + r % 1, so no repetition.
      // Each round samples afresh, and "[ab]{2}" can give "ab".
      const int n = lo + static_cast<int>(r() % static_cast<uint32_t>(hi - lo + 1));
      for (int i = 0; i < n; ++i) out += s(r);
      return out;
    };
    return {std::move(re), sample};
  }

  Piece Sequence(int depth) {
    std::vector<Piece> items;
    const size_t n = 1 + Pick(6);
    for (size_t i = 0; i < n; ++i) {
      // A flag change in the middle applies to the rest of the enclosing group, so one sequence
      // can mix exact and case-insensitive literals.
      if (Chance(6)) {
        static const char* kFlags[] = {"(?i)", "(?-i)", "(?U)", "(?s)"};
        items.push_back(Fixed(kFlags[Pick(std::size(kFlags))], ""));
      }
      items.push_back(Quantified(depth));
    }
    Piece out;
    std::vector<std::function<std::string(std::mt19937&)>> samples;
    for (Piece& p : items) {
      // Joined texts can take on a new meaning: "a", "{", "1" and "}" in a row spell a{1}, a
      // counted repeat, while the sample is the literal text.
      out.re += p.re;
      samples.push_back(std::move(p.sample));
    }
    out.sample = [samples](std::mt19937& r) {
      std::string s;
      for (const auto& f : samples) s += f(r);
      return s;
    };
    return out;
  }

  Piece Alternation(int depth) {
    std::vector<Piece> branches;
    const size_t n = 2 + Pick(2);
    // An empty branch matches anywhere, so it takes away whatever the other branches would
    // require.
    for (size_t i = 0; i < n; ++i) branches.push_back(Chance(8) ? Fixed("", "") : Sequence(depth));
    Piece out;
    std::vector<std::function<std::string(std::mt19937&)>> samples;
    for (size_t i = 0; i < branches.size(); ++i) {
      // No parentheses are added here; Group supplies them, and at the top level the bars may
      // stand bare.
      if (i > 0) out.re += '|';
      out.re += branches[i].re;
      samples.push_back(std::move(branches[i].sample));
    }
    out.sample = [samples](std::mt19937& r) { return samples[r() % samples.size()](r); };
    return out;
  }
};

TEST(PrefilterProperty, GeneratedPatterns) {
  PatternGen gen(20240611);
  std::mt19937 r(7);
  Checker c;
  int with_sets = 0;
  for (int i = 0; i < 400; ++i) {
    PatternGen::Piece p = gen.Pattern();
    std::vector<std::string> lines;
    // Of every four samples one is wrapped in noise, one is upper-cased and two stay as drawn.
    // With the 8 lines of pure noise each pattern meets 24 lines.
    for (int j = 0; j < 16; ++j) {
      std::string s = p.sample(r);
      if (j % 4 == 1) s = gen.Noise() + s + gen.Noise();
      if (j % 4 == 2) s = core::ToUpperText(s);
      lines.push_back(std::move(s));
    }
    for (int j = 0; j < 8; ++j) lines.push_back(gen.Noise());
    if (!Required(p.re).empty() || !NewFilter(p.re).Sets().empty()) ++with_sets;
    c.Check(p.re, lines);
  }
  // 400 patterns in two forms make 800 attempts; the bound leaves room for generated patterns that
  // the engine refuses.
  EXPECT_GT(c.compiled, 600);
  EXPECT_GT(c.matches, 5000);
  // This and the bounds around it keep the test from passing emptily, should a change make the
  // generator or the prefilter yield almost no sets.
  EXPECT_GT(with_sets, 100);
  EXPECT_GT(c.matchesWithSets, 1000);
  EXPECT_GT(c.rejected, 1000);
}

}  // namespace
}  // namespace vantorel::prefilter
