#include "models/naming.h"

#include <gtest/gtest.h>

namespace vantorel::models {
namespace {

TEST(IsNamedMob, Cases) {
  struct Case {
    const char* name;
    bool named;
  } cases[] = {
      {"Grimtooth Ravager", true},
      {"Grimtooth the Ravager", true},  // a small word after the first
      {"Lord of THE Deep", true},       // small words in any case
      {"the Ravager", false},           // never as the first word
      {"a gnoll guard", false},
      {"Guard #2", true},   // a non-letter word after the first
      {"#2 Guard", false},  // but not first
      {"  Unknown  ", false},
      {"Unknown Encounter", false},
      {"Training Dummy", false},
      {"unknown", false},
      {"", false},
      {"   ", false},
      {"Élodie Vane", true},  // a non-ASCII capital
      {"Zek ōni", false},     // a lower-case letter without ASCII
      {"Tower 二", false},    // a letter without case fails
      {"\xff Guard", false},  // an invalid byte is no letter: fails first
  };
  for (const Case& c : cases) EXPECT_EQ(IsNamedMob(c.name), c.named) << c.name;
  EXPECT_EQ(KindOf("Grimtooth Ravager"), "named");
  EXPECT_EQ(KindOf("a gnoll guard"), "trash");
}

TEST(ZoneParts, Cases) {
  struct Case {
    const char* zone;
    const char* name;
    const char* instance;
  } cases[] = {
      {"Zone Name [Heroic]", "Zone Name", "Heroic"},
      {"  Zone Name [Heroic]  ", "Zone Name", "Heroic"},
      {"Zone Name [Heroic] x", "Zone Name [Heroic] x", ""},
      {"[Solo]", "[Solo]", ""},
      {"A [b] [c]", "A [b]", "c"},
      {"Empty []", "Empty", ""},
      {"Plain", "Plain", ""},
  };
  for (const Case& c : cases) {
    ZonePart got = ZoneParts(c.zone);
    EXPECT_EQ(got.Name, c.name) << c.zone;
    EXPECT_EQ(got.Instance, c.instance) << c.zone;
  }
}

TEST(PetOwner, Cases) {
  NameTest players = [](std::string_view n) { return n == "Alice" || n == "Dan's imp"; };
  struct Case {
    const char* name;
    const char* owner;
  } cases[] = {
      {"Alice's wolf", "Alice"},
      {"'s wolf", ""},          // nothing before it
      {"Alice's", ""},          // no blank after it
      {"Carol's wolf", ""},     // not a player
      {"Dan's imp's wolf", ""},  // only the first "'s " counts
      {"Alice's wolf's imp", "Alice"},
  };
  for (const Case& c : cases) EXPECT_EQ(PetOwner(c.name, players), c.owner) << c.name;
}

TEST(TaggedPetOwner, Cases) {
  NameTest players = [](std::string_view n) { return n == "Bob"; };
  struct Case {
    const char* name;
    const char* owner;
  } cases[] = {
      {"Fluffy <Bob's pet>", "Bob"},
      {"Fluffy <Bob\u2019s pet>", "Bob"},
      {"<Bob' spirit>", "Bob"},
      {"Fluffy <Al's pet>", ""},   // not a player
      {"Fluffy <Bob's>", ""},      // nothing after the possessive
      {"Fluffy <Bob's pet", ""},   // not closed
      {"Fluffy <Bobs pet>", ""},   // no apostrophe
      {"Bob's pet", ""},           // the plain possessive is PetOwner's
      {"Fluffy", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TaggedPetOwner(c.name, players), c.owner) << c.name;
}

}  // namespace
}  // namespace vantorel::models
