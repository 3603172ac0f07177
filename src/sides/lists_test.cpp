/*
 * Checks three things: how list text becomes zone maps, how the lookups answer for a zone and mob,
 * and whether the compiled-in data is well formed. The parsing tests hand in-memory files to
 * ParseLists and inspect the maps it returns. The lookup test puts its own lists in place through
 * ScopedLists, while the last two tests read the shipped files, so editing those can change their
 * results.
 */
#include "sides/lists.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"

namespace vantorel::sides {
namespace {

using ::testing::ElementsAre;
using internal::ParseLists;

TEST(ListsTest, ParsesLinesCommentsAndBadLines) {
  // The files are handed over out of name order, b.tsv before a.tsv, so ParseLists has to order
  // them itself for the expectations to hold.
  const std::vector<core::EmbeddedFile> files = {
      {"b.tsv",
       "# a comment\tline\r\n"
       "\n"
       "Hall\tLone Boss\r\n"
       "Hall\tOnly a zone\t  Pair  \n"
       "Hall\tOnly a zone\n"  // a later line for the same boss replaces the earlier one
       "Hall\n"               // one field
       "\tNo Zone\n"
       "Hall\t\tNo boss\n"
       "Hall\tTwin A\tTwins\n"
       "Hall\tTwin B\tTwins"},  // no final line end
      {"a.tsv", "Hall\tLone Boss\tFirst File\nCave\tRat King\n"},
  };
  const internal::BossLists lists = ParseLists(files);
  // Only Hall and Cave count: the line with an empty zone field must not create a zone named "".
  ASSERT_EQ(lists.size(), 2u);
  const internal::ZoneList& hall = lists.at("Hall");
  // a.tsv is read first, so b.tsv's line for Lone Boss wins.
  EXPECT_EQ(hall.title.at("Lone Boss"), "");
  // The replacing line has no third field, so the title falls back to "" and does not keep "Pair".
  EXPECT_EQ(hall.title.at("Only a zone"), "");
  EXPECT_EQ(hall.title.at("Twin B"), "Twins");
  // The four are Lone Boss, Only a zone, Twin A and Twin B; the one-field line and the line with
  // an empty boss add nothing.
  EXPECT_EQ(hall.title.size(), 4u);
  EXPECT_THAT(hall.groups.at("Twins"), ElementsAre("Twin A", "Twin B"));
  // Replacing a boss's line clears its title but leaves it in the group the earlier line made. The
  // key also shows that blanks around "  Pair  " are trimmed.
  EXPECT_THAT(hall.groups.at("Pair"), ElementsAre("Only a zone"));
  EXPECT_TRUE(lists.at("Cave").title.contains("Rat King"));
}

TEST(ListsTest, AGroupNamedAfterOneOfItsZonesBossesIsLedByIt) {
  const std::vector<core::EmbeddedFile> files = {{"x.tsv",
                                                  "Keep\tAdd One\tThe Warlord\n"
                                                  "Keep\tAdd Two\tThe Warlord\n"
                                                  "Keep\tThe Warlord\n"
                                                  "Keep\tFoo\tNot A Boss\n"}};
  const internal::BossLists lists = ParseLists(files);
  const internal::ZoneList& keep = lists.at("Keep");
  // The Warlord's own line comes last and names no encounter, yet it moves to the front of the
  // group that bears its name.
  EXPECT_THAT(keep.groups.at("The Warlord"), ElementsAre("The Warlord", "Add One", "Add Two"));
  EXPECT_THAT(keep.groups.at("Not A Boss"), ElementsAre("Foo"));
}

TEST(ListsTest, LookupsUseTheZonesBaseName) {
  // The temporary vector lives until this statement ends, which is long enough because the parsed
  // lists own their strings.
  internal::ScopedLists scoped(ParseLists(std::vector<core::EmbeddedFile>{
      {"l.tsv", "Keep\tAdd One\tWarlord Pair\nKeep\tAdd Two\tWarlord Pair\nKeep\tSolo Boss\n"}}));

  struct Case {
    std::string zone;
    bool listed;
  };
  // An unclosed bracket stays part of the name, and "Keeper" shows that whole names are compared,
  // not prefixes.
  for (const Case& c : std::vector<Case>{{"Keep", true},
                                         {"Keep [Heroic]", true},
                                         {"  Keep [Solo]  ", true},
                                         {"Keep [Raid", false},
                                         {"Keeper [Heroic]", false},
                                         {"", false}}) {
    EXPECT_EQ(Listed(c.zone), c.listed) << c.zone;
  }

  EXPECT_EQ(EncounterTitle("Keep [Heroic]", "Add Two"), "Warlord Pair");
  EXPECT_EQ(EncounterTitle("Keep [Heroic]", "Solo Boss"), "Solo Boss");
  EXPECT_EQ(EncounterTitle("Elsewhere", "Add Two"), "Add Two");
  EXPECT_THAT(EncounterMobs("Keep [Heroic]", "Warlord Pair"), ElementsAre("Add One", "Add Two"));
  EXPECT_THAT(EncounterMobs("Keep [Heroic]", "Solo Boss"), ElementsAre("Solo Boss"));
  EXPECT_THAT(EncounterMobs("Elsewhere", "Warlord Pair"), ElementsAre("Warlord Pair"));
}

TEST(ListsTest, BuiltinListsAreCompiledIn) {
  const auto files = internal::BuiltinListFiles();
  ASSERT_FALSE(files.empty());
  const internal::BossLists lists = ParseLists(files);
  EXPECT_FALSE(lists.empty());
  for (const auto& [zone, zl] : lists) {
    EXPECT_FALSE(zl.title.empty()) << zone;
    // Lookups strip the bracketed instance first, so a key containing one would not be found.
    EXPECT_EQ(zone.find('['), std::string::npos) << "a list names base zones: " << zone;
  }
}

// The shipped list reads whole: every boss line is taken (none malformed,
// none replacing another), with the counts its notice states.
TEST(ListsTest, ShippedListReadsWhole) {
  const auto files = internal::BuiltinListFiles();
  size_t boss_lines = 0;
  size_t named_lines = 0;
  for (const core::EmbeddedFile& f : files) {
    // Counts the raw lines without ParseLists, which gives the comparison below an independent
    // figure.
    for (std::string_view line : core::Split(f.Data, "\n")) {
      if (line.empty() || line.front() == '#') continue;
      ++boss_lines;
      if (core::Split(line, "\t").size() > 2) ++named_lines;
    }
  }
  EXPECT_EQ(boss_lines, 162u);
  EXPECT_EQ(named_lines, 13u);

  const internal::BossLists lists = ParseLists(files);
  size_t bosses = 0;
  size_t encounters = 0;
  for (const auto& [zone, zl] : lists) {
    bosses += zl.title.size();
    encounters += zl.groups.size();
  }
  EXPECT_EQ(lists.size(), 30u);
  // A skipped line, or two lines for one zone and boss, would leave fewer titles than lines.
  EXPECT_EQ(bosses, boss_lines) << "a boss line was skipped or replaced another";
  EXPECT_EQ(encounters, 6u);
  const auto temple = lists.find("The Fabled Ssraeshza Temple: Inner Sanctum");
  ASSERT_NE(temple, lists.end());
  EXPECT_TRUE(temple->second.title.contains("Pov Xin'Kaas"));
  EXPECT_TRUE(Listed("Zon Zobboz: Revelations of Consequence [Raid]"));
}

}  // namespace
}  // namespace vantorel::sides
