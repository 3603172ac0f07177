#include "regex/shapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/strings.h"
#include "regex/numbers.h"

namespace vantorel::regex::internal {
namespace {

TEST(ParserNames, OwnerAndAbility) {
  struct Case {
    std::string_view text, owner, ability;
    bool apostrophe;
  } cases[] = {
      {"Bob's Fireball", "Bob", "Fireball", true},
      {"Marcus' Strike", "Marcus", "Strike", true},
      {"Inez' Strike", "Inez", "Strike", true},
      {"D'Lere's Fireball", "D'Lere", "Fireball", true},
      {"Bob's Hunter's Dagger", "Bob", "Hunter's Dagger", true},
      {"Bob’s Fireball", "Bob", "Fireball", true},
      {"D’Lere’s Fire", "D'Lere", "Fire", true},
      {"O'Brien", "O'Brien", "", true},
      {"Bob's", "Bob's", "", true},
      {"'Bob's Bash", "Bob", "Bash", true},
      {"Bob", "Bob", "", false},
  };
  for (const auto& c : cases) {
    OwnerAbility r = ownerAndAbility(c.text);
    EXPECT_EQ(r.owner, c.owner) << c.text;
    EXPECT_EQ(r.ability, c.ability) << c.text;
    EXPECT_EQ(r.apostrophe, c.apostrophe) << c.text;
  }
}

// splitOwner cuts the texts from the text where it can; it must give what
// ownerAndAbility gives on every text, cut or rebuilt.
TEST(ParserNames, SplitOwnerAsOwnerAndAbility) {
  const std::string_view pieces[] = {"'", "’", "s", " ", "Bob", "z", "s ", "'s ", "’s "};
  std::vector<std::string> texts = {""};
  for (int len = 0; len < 4; ++len) {
    std::vector<std::string> longer;
    for (const std::string& t : texts) {
      for (std::string_view p : pieces) longer.push_back(t + std::string(p));
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  // Texts with more apostrophes than are cut in place.
  texts.push_back("a'b'c'd'e'f'g'h'i's Fire");
  texts.push_back("a'b'c'd'e'f'g's Fire'’s x");
  // Apostrophes at every place of texts long enough to be searched sixteen
  // bytes at a time, curly ones across a block's edge included.
  for (size_t at = 0; at < 40; ++at) {
    for (std::string_view mark : {"'s ", "’s ", "' ", "’"}) {
      texts.push_back(std::string(at, 'a') + std::string(mark) + "Fire Storm of the Deep");
      texts.push_back("Bob" + std::string(mark) + std::string(at, 'b') + "’s x");
    }
  }
  for (const std::string& t : texts) {
    OwnerAbility held;
    const OwnerAbilityView got = splitOwner(t, held);
    const OwnerAbility want = ownerAndAbility(t);
    EXPECT_EQ(got.owner, want.owner) << t;
    EXPECT_EQ(got.ability, want.ability) << t;
    EXPECT_EQ(got.apostrophe, want.apostrophe) << t;
  }
}

// Damage texts cut where they stand must give the parts that rewriting
// every " and " into ", " and dropping "points of " first gives, whatever
// the separators' neighbours: every text of up to five pieces is tried.
TEST(ParserNames, DamagePartsAsRewritten) {
  const std::string_view pieces[] = {"5 cold", " and ", ", ", ",", " ", "and", "1,2 heat", "points of ", "9", "Heat"};
  std::vector<std::string> texts = {""};
  for (int len = 0; len < 5; ++len) {
    std::vector<std::string> longer;
    for (const std::string& t : texts) {
      for (std::string_view p : pieces) longer.push_back(t + std::string(p));
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  DamageParts parts;
  for (const std::string& t : texts) {
    const std::string rewritten = core::ReplaceAll(core::ReplaceAll(t, " and ", ", "), "points of ", "");
    std::vector<DamagePart> want;
    for (std::string_view piece : core::Split(rewritten, ", ")) {
      piece = core::TrimSpace(piece);
      if (piece.empty()) continue;
      const size_t blank = piece.find(' ');
      const std::string_view kind = blank == std::string_view::npos ? "" : piece.substr(blank + 1);
      want.push_back({ParseEQ2Number(piece.substr(0, blank)).value_or(0), core::TrimSpace(kind)});
    }
    const std::vector<DamagePart> got = parts.Read(t);
    ASSERT_EQ(got.size(), want.size()) << t;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].amount, want[i].amount) << t;
      EXPECT_EQ(got[i].kind, want[i].kind) << t;
    }
    DamageRead ahead;
    if (!ahead.ReadInPlace(t)) continue;
    ASSERT_EQ(ahead.N, want.size()) << t;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(ahead.Parts[i].amount, want[i].amount) << t;
      EXPECT_EQ(ahead.Parts[i].kind, want[i].kind) << t;
    }
  }
}

TEST(ParserNames, PossessivesPetsAndPlaces) {
  EXPECT_EQ(trimPossessive("Bob's"), "Bob");
  EXPECT_EQ(trimPossessive("Bob’s"), "Bob");
  EXPECT_EQ(trimPossessive("Marcus'"), "Marcus");
  EXPECT_EQ(trimPossessive("Marcus’"), "Marcus");
  EXPECT_EQ(trimPossessive("Bob"), "Bob");
  EXPECT_EQ(trimPossessive("Bob's's"), "Bob's");

  EXPECT_TRUE(hitsSelfOrPet("Bob", "Bob"));
  EXPECT_TRUE(hitsSelfOrPet("Bob", "Fluffy <Bob's pet>"));
  EXPECT_TRUE(hitsSelfOrPet("Bob", "<Bob’s warder>"));
  EXPECT_FALSE(hitsSelfOrPet("Bob", "Fluffy <Al's pet>"));
  EXPECT_FALSE(hitsSelfOrPet("Bob", "bob"));
  EXPECT_FALSE(hitsSelfOrPet("Bob", "Fluffy <Bob>"));

  EXPECT_EQ(withoutPlace("a gnoll in The Commonlands"), "a gnoll");
  EXPECT_EQ(withoutPlace("a gnoll in "), "a gnoll in ");
  EXPECT_EQ(withoutPlace(" in Antonica"), " in Antonica");
  EXPECT_EQ(withoutPlace("Al in in X"), "Al");
}

TEST(ParserNames, DamageParts) {
  auto d = damageList("1,234 crushing and 5.2K points of heat, 7 , 3 odd kind");
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].amount, 1234);
  EXPECT_EQ(d[0].kind, "crushing");
  EXPECT_EQ(d[1].amount, 5200);
  EXPECT_EQ(d[1].kind, "heat");
  EXPECT_EQ(d[2].amount, 7);
  EXPECT_EQ(d[2].kind, "");
  EXPECT_EQ(d[3].amount, 3);
  EXPECT_EQ(d[3].kind, "odd kind");
  EXPECT_EQ(damageList("lots of fire")[0].amount, 0);

  // A parser reads every hit's damage into the same buffers: each Read
  // starts afresh, and the parts cut from the message stay in place.
  DamageParts parts;
  EXPECT_EQ(parts.Read("100 cold and 50 magic").size(), 2u);
  const std::string heat = "5 heat";
  const auto& one = parts.Read(heat);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].amount, 5);
  EXPECT_EQ(one[0].kind.data(), heat.data() + 2);

  // Read in place, where no rewriting is needed and the parts are few,
  // the parts are DamageParts' own; else DamageParts is left to read them.
  for (std::string_view text : {"5 heat", "1,234 crushing, 7 , 3 odd kind", "2.5M magic", "lots of fire", "",
                                "1 a, 2 b, 3 c, 4 d", "100 cold and 50 magic", "1,5 a and 2 b and 3 c and 4 d"}) {
    DamageRead ahead;
    ASSERT_TRUE(ahead.ReadInPlace(text)) << text;
    const auto& want = parts.Read(text);
    ASSERT_EQ(ahead.N, want.size()) << text;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(ahead.Parts[i].amount, want[i].amount) << text;
      EXPECT_EQ(ahead.Parts[i].kind.data(), want[i].kind.data()) << text;
      EXPECT_EQ(ahead.Parts[i].kind.size(), want[i].kind.size()) << text;
    }
  }
  for (std::string_view text : {"5 points of heat", "1 a, 2 b, 3 c, 4 d, 5 e", "1 a, 2 b and 3 c",
                                "1 a and 2 b and 3 c and 4 d and 5 e"}) {
    DamageRead ahead;
    EXPECT_FALSE(ahead.ReadInPlace(text)) << text;
    EXPECT_FALSE(ahead.Ok) << text;
  }

  // A single amount and kind is read in place whenever its amount reads
  // quickly, to what the general reading gives; other amounts and kinds are
  // left to it or read in place to the same.
  for (std::string_view amount : {"5", "1,234", "12.5K", "2.50M", "1.5k", "7Q", "3b", "0.001", ",5", "1,2,3.4,5",
                                  "123456789012345", "1234567890123456", "3Qi", "9Sx", "1.", "1.5.", ".5", "1..5",
                                  "1,", "1.5x", "5KK", "1.2.3K", "1.5K."}) {
    for (std::string_view kind : {"heat", "Heat", "", "heat ", " heat", "he at", "he-at"}) {
      const std::string text = std::string(amount) + " " + std::string(kind);
      DamageRead ahead;
      const bool quick = ahead.ReadInPlace(text);
      double want_amount;
      if (kind == "heat" && quickNumber(amount, want_amount) && !amount.ends_with(',')) {
        EXPECT_TRUE(quick) << text;
      }
      if (!quick) continue;
      const auto& want = parts.Read(text);
      ASSERT_EQ(ahead.N, want.size()) << text;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(ahead.Parts[i].amount, want[i].amount) << text;
        EXPECT_EQ(ahead.Parts[i].kind, want[i].kind) << text;
      }
    }
  }

  EXPECT_EQ(autoAttackName("crushing"), "crush");
  EXPECT_EQ(autoAttackName("warded/crushing"), "crush");
  EXPECT_EQ(autoAttackName("slashing/heat"), "slash/burn");
  EXPECT_EQ(autoAttackName("intercepted/warded/focus"), "focus");
  EXPECT_EQ(autoAttackName("crushing/magic/crushing"), "crush/zap");
  EXPECT_EQ(autoAttackName("warded/slashing//heat"), "slash/burn");
  EXPECT_EQ(autoAttackName("warded/intercepted"), "warded/intercepted");
  EXPECT_EQ(autoAttackName("/"), "/");
  EXPECT_EQ(autoAttackName("a/b/c/d/e/f/g/h/i/heat"), "a/b/c/d/e/f/g/h/i/burn");

  EXPECT_EQ(specialOf("critically hits"), "hits");
  EXPECT_EQ(specialOf("multi attacks"), "multi");
  EXPECT_EQ(specialOf("flurries"), "flurry");
  EXPECT_EQ(specialOf("bash"), "bash");
  EXPECT_EQ(specialOf("critically"), "critically");

  EXPECT_EQ(kindOfThirdPerson("slash"), "slashing");
  EXPECT_EQ(kindOfThirdPerson("zaps"), "magic");
  EXPECT_EQ(kindOfThirdPerson("bites"), "bites");
  EXPECT_EQ(kindOfVerb("confound"), "mental");
}

TEST(ParserChat, ChatLineRule) {
  struct Case {
    std::string_view message;
    bool chat;
  } cases[] = {
      {R"(\aPC -1 Al:Al\/a says, "hi")", true},
      {R"(\aPC -1 Al:Al\/a tells General (1),   "hi, "you"")", true},
      {R"(You say to the group,"x")", true},
      {R"(Al shouts, "")", true},
      {R"(, "x")", false},
      {R"("Al", says, "x")", false},
      {R"(YOUR "Big" Fireball hits a gnoll for 5 heat damage.)", false},
      {"YOU hit a gnoll for 5 crushing damage.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isChatLine(c.message), c.chat) << c.message;

  // The one walk that looks for quotes and line feeds together tells the
  // same, wherever they lie against its blocks of sixteen bytes, and sees
  // a line feed before, after or without a quote.
  for (const auto& c : cases) {
    for (size_t pad = 0; pad < 20; ++pad) {
      const std::string padded = std::string(pad, 'a') + " " + std::string(c.message);
      for (size_t nl = 0; nl <= padded.size() + 1; nl += 3) {
        std::string m = padded;
        if (nl <= m.size()) m.insert(nl, "\n");
        const MessageLook look = lookAt(m);
        EXPECT_EQ(look.chat, isChatLine(m)) << m;
        EXPECT_EQ(look.newline, m.find('\n') != std::string::npos) << m;
      }
    }
  }
}

}  // namespace
}  // namespace vantorel::regex::internal
