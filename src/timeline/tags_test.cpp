/*
 * Checks tag reading, matching and writing, then the helpers for zone names, stage messages and
 * file names. Several tests run a table of cases and stream the input into the failure text, so a
 * failing row can be told from the others. Error messages are compared in full, which ties these
 * tests to the exact wording.
 */
#include "timeline/tags.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"

namespace vantorel::timeline {
namespace {

using internal::knownZoneTag;
using internal::versionName;
using internal::zoneVersion;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Words = std::vector<std::string>;

// Spells out the version table in its order, so adding, renaming or moving a version there fails
// the unknown-tag cases until this text follows.
const char kUnknownTail[] =
    ": a zone version ([Solo], [Heroic], [Raid], [Untold Heroic], [Event Heroic], [Event Solo], [Expert], "
    "[Challenge], [Advanced Solo], [Duo], [x2 Raid], [Public Quest], [Public], [Contested], [Signature], "
    "[Mythic Passage], [Tradeskill], [City], [Agnostic]) or a class";

TEST(TagsTest, AddReadsZoneVersionsStagesAndClassWords) {
  struct Case {
    std::string text;
    ZoneTag zone;  // empty words: a class word
  };
  // The rows cover blanks and tabs between words, a bare beginning of a name ("x2", "event"), a
  // plus sign before the stage, and class words, whose surrounding blanks go while their case
  // stays.
  const std::vector<Case> cases = {
      {"Heroic II", {{"heroic", "ii"}, 0}},
      {"  heroic\t  ii ", {{"heroic", "ii"}, 0}},
      {"Untold 40", {{"untold"}, 40}},
      {"Untold Heroic 40", {{"untold", "heroic"}, 40}},
      {"untold +7", {{"untold"}, 7}},
      {"x2", {{"x2"}, 0}},
      {"Mythic Passage iii", {{"mythic", "passage", "iii"}, 0}},
      {"event", {{"event"}, 0}},
      {" fury ", {}},
      {"Priest", {}},
  };
  for (const Case& c : cases) {
    Tags t;
    ASSERT_TRUE(t.add(c.text).has_value()) << c.text;
    if (c.zone.Words.empty()) {
      EXPECT_THAT(t.Zones, IsEmpty());
      EXPECT_THAT(t.Classes, ElementsAre(std::string(core::TrimSpace(c.text)))) << c.text;
    } else {
      EXPECT_THAT(t.Zones, ElementsAre(c.zone)) << c.text;
      EXPECT_THAT(t.Classes, IsEmpty());
    }
  }
}

TEST(TagsTest, BadTagsGiveTheirMessageAndChangeNothing) {
  const std::string stage = ": a stage number goes with Untold, like [Untold 40]";
  struct Case {
    std::string text, message;
  };
  // The stage check runs before the version lookup, so "Heroic 2" gets the stage message although
  // Heroic is known. " 40 " shows as [40] because the message quotes the trimmed tag.
  const std::vector<Case> cases = {
      {"Heroic 2", "[Heroic 2]" + stage},
      {" 40 ", "[40]" + stage},
      {"Untold 0", "[Untold 0]" + stage},
      {"Untold -5", "[Untold -5]" + stage},
      {"", "empty tag []"},
      {" \t ", "empty tag []"},
      {"Heroic Raid", "unknown tag [Heroic Raid]" + std::string(kUnknownTail)},
      {"II", "unknown tag [II]" + std::string(kUnknownTail)},
      // Too large for a stage: read as a word.
      {"Untold 99999999999999999999", "unknown tag [Untold 99999999999999999999]" + std::string(kUnknownTail)},
  };
  for (const Case& c : cases) {
    Tags t;
    // One tag of each kind is in place first, so a failed add that dropped, changed or appended
    // one would show in the comparison with before.
    ASSERT_TRUE(t.add("Raid").has_value());
    ASSERT_TRUE(t.add("Fury").has_value());
    const Tags before = t;
    const core::Status st = t.add(c.text);
    ASSERT_FALSE(st.has_value()) << c.text;
    EXPECT_EQ(st.error().message(), c.message);
    EXPECT_EQ(t, before) << c.text;
  }
}

TEST(TagsTest, KnownZoneTags) {
  for (const Words& w : {Words{"untold"}, Words{"event"}, Words{"public"}, Words{"x2"}, Words{"heroic", "iv"},
                         Words{"mythic", "passage", "iii"}, Words{"untold", "heroic", "x"}}) {
    EXPECT_TRUE(knownZoneTag(w)) << w.front();
  }
  // Each list breaks one rule: words of two versions, a numeral alone, a numeral past x, a
  // repeated word, a second numeral, and a capital letter, since the function expects lower-cased
  // words.
  for (const Words& w : {Words{"heroic", "raid"}, Words{"ii"}, Words{"heroic", "xi"}, Words{"solo", "solo"},
                         Words{"raid", "ii", "ii"}, Words{"Heroic"}}) {
    EXPECT_FALSE(knownZoneTag(w)) << w.front();
  }
}

TEST(TagsTest, KnownTag) {
  for (std::string_view tag : {"Heroic", "Raid", "Untold 40", "Templar", "priest", " Heroic II "}) {
    EXPECT_TRUE(KnownTag(tag)) << tag;
  }
  // A stage number goes only with Untold.
  for (std::string_view tag : {"Weird", "Heroic 40", "", "Untold 0"}) EXPECT_FALSE(KnownTag(tag)) << tag;
}

TEST(TagsTest, StringWritesZonesThenClasses) {
  Tags t;
  // Fury is added first yet written last, because zone tags come before class tags whatever the
  // order of the calls.
  for (std::string_view s : {"Fury", "heroic", "raid"}) ASSERT_TRUE(t.add(s).has_value());
  EXPECT_EQ(t.String(), "[Heroic] [Raid] [Fury]");
  Tags u;
  for (std::string_view s : {"untold heroic", "untold 40", "heroic ii", "fury"}) ASSERT_TRUE(u.add(s).has_value());
  EXPECT_EQ(u.String(), "[Untold Heroic] [Untold 40] [Heroic II] [fury]");
  EXPECT_EQ(Tags{}.String(), "");

  EXPECT_EQ(versionName({"x2", "raid"}), "x2 Raid");
  EXPECT_EQ(versionName({"event"}), "Event");
  EXPECT_EQ(versionName({"mythic", "passage", "viii"}), "Mythic Passage VIII");
  EXPECT_EQ(versionName({"ünter", "x"}), "Ünter X");
}

TEST(TagsTest, FitsZoneComparesLeadingWords) {
  // The lambda uses EXPECT_TRUE because gtest's fatal ASSERT macros need a function returning
  // void, and this one returns the tags.
  auto tags = [](std::vector<std::string_view> texts) {
    Tags t;
    for (std::string_view s : texts) EXPECT_TRUE(t.add(s).has_value()) << s;
    return t;
  };
  struct Case {
    Tags t;
    std::string version;
    bool fits;
  };
  // Matching starts at the first word, so [Heroic] misses "Untold Heroic" while [Untold] fits it;
  // [Untold 40] fits as well because the stage is not compared.
  const std::vector<Case> cases = {
      {tags({"Heroic"}), "Heroic", true},
      {tags({"Heroic"}), "heroic ii", true},
      {tags({"Heroic"}), "Untold Heroic", false},
      {tags({"Heroic"}), "", false},
      {tags({"Untold"}), "Untold Heroic", true},
      {tags({"Heroic II"}), "Heroic", false},
      {tags({"Untold 40"}), "Untold Heroic", true},
      {tags({"Solo", "Raid"}), "Raid", true},
      {tags({"Fury"}), "", true},  // no zone tags
      {Tags{}, "anything", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.t.FitsZone(c.version), c.fits) << c.t.String() << " / " << c.version;
}

TEST(TagsTest, FitsClassLooksTheClassUp) {
  Tags t;
  ASSERT_TRUE(t.add("Druid").has_value());
  ASSERT_TRUE(t.add("mage").has_value());
  EXPECT_TRUE(t.FitsClass("Fury"));
  EXPECT_TRUE(t.FitsClass(" warden "));
  EXPECT_TRUE(t.FitsClass("Wizard"));
  EXPECT_FALSE(t.FitsClass("Defiler"));
  EXPECT_FALSE(t.FitsClass("Druid"));  // a pair is no class
  EXPECT_FALSE(t.FitsClass("Nobody"));
  Tags zoneOnly;
  ASSERT_TRUE(zoneOnly.add("Raid").has_value());
  EXPECT_TRUE(zoneOnly.FitsClass("Nobody"));
}

TEST(TagsTest, ZoneNames) {
  struct Case {
    std::string zone, name, version;
    Words words;
  };
  // Version keeps its inner blanks ("Heroic  II") while zoneVersion splits at them. Only a bracket
  // at the end counts, and "[]" is no version because the pattern wants a character inside.
  const std::vector<Case> cases = {
      {"Gerion: Realm of Conquest [Heroic].", "Gerion: Realm of Conquest", "Heroic", {"heroic"}},
      {"A [Heroic] [Raid]", "A [Heroic]", "Raid", {"raid"}},
      {"Halls of Fate", "Halls of Fate", "", {}},
      {"  X [ Heroic  II ]  ", "X", "Heroic  II", {"heroic", "ii"}},
      {"X [Heroic] tail", "X [Heroic] tail", "", {}},
      {"[]", "[]", "", {}},
  };
  for (const Case& c : cases) {
    const ZoneParts parts = SplitZone(c.zone);
    EXPECT_EQ(parts.Name, c.name) << c.zone;
    EXPECT_EQ(parts.Version, c.version) << c.zone;
    EXPECT_EQ(zoneVersion(c.zone), c.words) << c.zone;
  }
}

TEST(TagsTest, StageSet) {
  EXPECT_EQ(StageSet("The Stage has been set to 40!"), 40);
  EXPECT_EQ(StageSet("\\aUntold\\/a: The Stage has been set to 7! Good luck."), 7);
  // The shortest line that says it, and one with capital S's before it.
  EXPECT_EQ(StageSet("The Stage has been set to 4!"), 4);
  EXPECT_EQ(StageSet("Say: Stage The Stage has been set to 3!"), 3);
  // In turn: no digits, no closing "!", a number beyond 64 bits, and small letters where the match
  // is case-sensitive.
  for (std::string_view m : {"The Stage has been set to forty!", "The Stage has been set to 40",
                             "The Stage has been set to 1234567890123456789012345!", "the stage has been set to 4!"}) {
    EXPECT_FALSE(StageSet(m).has_value()) << m;
  }
}

TEST(TagsTest, FileName) {
  EXPECT_EQ(FileName("The Unknown: Steppes of Oblivion [Raid]"), "The Unknown - Steppes of Oblivion Raid");
  // The tab is removed with the other unwanted characters before blanks are joined, so "Hall_2"
  // and "x" run together; the non-ASCII Ö is dropped, not replaced by an O.
  EXPECT_EQ(FileName("  Ölmo's   Hall_2\t(x) "), "lmo's Hall_2x");
  EXPECT_EQ(FileName("Ünë [·]"), "n");
  // A title with no kept character gives an empty name.
  EXPECT_EQ(FileName("ÄÖÜ []"), "");
}

}  // namespace
}  // namespace vantorel::timeline
