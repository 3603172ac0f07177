/*
 * Checks the rules of a single loot row: its shown action, tier rank, key, chat link, item data
 * and JSON form. The action and rank tests walk tables of cases, while the others start from a
 * sample row and change one thing at a time. The expected JSON is compared as whole text, so a
 * renamed, reordered or newly written member fails the test.
 */
#include "loot/entry.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "loot/testing/rows.h"
#include "testsupport/zone_guard.h"

namespace vantorel::loot {
namespace {

using testsupport::BobsPants;

TEST(LootEntryTest, HowTellsAssignedItemsUnderLeaderOnlyLooting) {
  struct Case {
    std::string_view action, leader_only, tier, want;
  } cases[] = {
      {kLooted, "", "LEGENDARY", kLooted},
      {kLooted, "treasured", "TREASURED", kAssigned},
      {kLooted, "treasured", "LEGENDARY", kAssigned},
      {kLooted, "treasured", "MASTERCRAFTED FABLED", kAssigned},
      {kLooted, "legendary", "TREASURED", kLooted},
      {kLooted, "treasured", "COMMON", kLooted},
      {kLooted, "treasured", "UNKNOWN", kLooted},
      {kLooted, "all", "COMMON", kAssigned},
      {kLooted, "all", "UNKNOWN", kAssigned},
      {kWonLotto, "all", "FABLED", kWonLotto},
      {kWonLotto, "treasured", "FABLED", kWonLotto},
      {kReceived, "treasured", "FABLED", kReceived},
  };
  // The treasured cases cover a tier equal to the threshold, two above it and two of rank 0, which
  // stay looted. Under "all" even an unknown tier counts as assigned, because How answers before
  // it looks at the rank. Lotto wins and received items keep their action whatever the setting.
  for (const Case& c : cases) {
    LootEntry e;
    e.Action = LootAction(c.action);
    e.LeaderOnly = c.leader_only;
    e.Tier = c.tier;
    EXPECT_EQ(e.How(), c.want) << c.action << " under " << c.leader_only << " of " << c.tier;
  }
}

TEST(LootEntryTest, TierRankIgnoresCaseAndTakesTheStrongerWord) {
  struct Case {
    std::string_view tier;
    int want;
  } cases[] = {
      {"ETHEREAL", 7},           {"Celestial", 6},           {"MYTHICAL", 5},
      {"FABLED", 4},             {"MASTERCRAFTED FABLED", 4}, {"MASTERCRAFTED MYTHICAL", 5},
      {"LEGENDARY", 3},          {"mastercrafted legendary", 3}, {"MASTERCRAFTED", 3},
      {"treasured", 2},          {"HANDCRAFTED", 1},          {"UNCOMMON", 0},
      {"COMMON", 0},             {"UNKNOWN", 0},              {"", 0},
  };
  // "UNCOMMON" and "COMMON" contain none of the ranked words, so they get 0, as the empty text
  // does.
  for (const Case& c : cases) EXPECT_EQ(TierRank(c.tier), c.want) << c.tier;
}

TEST(LootEntryTest, KeyIsTheSameLootWhoeverSawItWhere) {
  const LootEntry e = BobsPants();
  // The parts are Unix second, player, first raw number, source and quantity, in that order.
  EXPECT_EQ(e.Key(), "1700000000|Bob|3338447|chest of the Warpwolf|1");

  LootEntry elsewhere = e;
  elsewhere.Zone = "Another Zone";
  elsewhere.SeenBy = "Alice";
  elsewhere.Adorns.push_back(Adornment{5, 5, {}, {}});
  elsewhere.Loc = {1, 2, 3};
  EXPECT_EQ(elsewhere.Key(), e.Key());

  LootEntry two = e;
  // Quantity and source are part of the key, so a stack of two or another chest makes a different
  // row.
  two.Quantity = 2;
  LootEntry other_chest = e;
  other_chest.Source = "a chest";
  EXPECT_NE(two.Key(), e.Key());
  EXPECT_NE(other_chest.Key(), e.Key());
}

TEST(LootEntryTest, LinkKeepsTheRawNumbers) {
  LootEntry e;
  // A negative number shows that the link prints the signed value, not the census id cut from it.
  e.RawID1 = -12345;
  e.RawID2 = 7;
  e.ItemName = "Name";
  e.CensusID = internal::censusID(e.RawID1);
  EXPECT_EQ(e.Link(), "\\aITEM -12345 7:Name\\/a");
  // The low 32 bits of -12345 are 4294967296 - 12345 = 4294954951.
  EXPECT_EQ(e.CensusID, 4294954951u);
}

TEST(LootEntryTest, ItemDataFillsTheRowAndItsAdornments) {
  LootEntry e = testsupport::Adorned(testsupport::Adorned(BobsPants(), -5), 77);
  auto pants = std::make_shared<const census::CensusItem>(
      census::CensusItem{3338447, "Mordant Pants of the Warpwolf", "LEGENDARY", "Armor", "Legs", 132, true, 0, false});
  internal::setCensus(e, pants);
  EXPECT_EQ(e.Tier, "LEGENDARY");
  EXPECT_EQ(e.ItemType, "Armor");
  EXPECT_EQ(e.Slot, "Legs");
  EXPECT_EQ(e.ItemLevel, 132);
  EXPECT_TRUE(e.IsHeirloom);
  // Compares pointers: the row holds the very object it was given, not a copy.
  EXPECT_EQ(e.Enriched, pants);

  // This id is 4294967296 - 5, the census id of raw number -5, so it matches the first adornment
  // and leaves the second unnamed.
  const census::CensusItem rune{4294967291u, "Rune of Fire", "FABLED", "Adornment", "", 0, false, 0, false};
  EXPECT_TRUE(internal::setAdornCensus(e, rune));
  EXPECT_EQ(e.Adorns[0].Name, "Rune of Fire");
  EXPECT_EQ(e.Adorns[0].Tier, "FABLED");
  EXPECT_EQ(e.Adorns[1].Name, "");
  // The pants' own id, 3338447, belongs to neither adornment, so nothing is named and the result
  // is false.
  EXPECT_FALSE(internal::setAdornCensus(e, *pants));

  // A snapshot's adornments are its own; the item data is shared.
  LootEntry copy = internal::snapshot(e);
  copy.Adorns[0].Name = "changed";
  EXPECT_EQ(e.Adorns[0].Name, "Rune of Fire");
  EXPECT_EQ(copy.Enriched.get(), e.Enriched.get());
}

TEST(LootEntryTest, JSONFormWithLocalTimes) {
  // In POSIX zone text the sign is reversed, so "CET-1" is one hour ahead of UTC: second
  // 1700000000, 22:13:20 in UTC, is expected as 23:13:20+01:00. The guard must stand before the
  // time is formatted below.
  testsupport::ZoneGuard zone("CET-1");
  LootEntry e = testsupport::Adorned(BobsPants(), -5);
  e.ID = e.Key();
  e.FormattedTime = e.Timestamp.Format("%H:%M:%S");
  e.Loc = {1.5, -2, 30};
  internal::setCensus(e, std::make_shared<const census::CensusItem>(census::CensusItem{
                             3338447, "Mordant Pants of the Warpwolf", "LEGENDARY", "Armor", "Legs", 132, true, 0, false}));
  e.Adorns[0].Name = "Rune";
  e.Adorns[0].Tier = "FABLED";
  // Zero points are still a set value, so "points":0 is expected in the text; only an unset
  // optional is left out.
  e.Points = 0;
  e.Note = "<b>&";
  EXPECT_EQ(core::ToJSON(e),
            R"({"id":"1700000000|Bob|3338447|chest of the Warpwolf|1","timestamp":"2023-11-14T23:13:20+01:00",)"
            R"("formattedTime":"23:13:20","zone":"Halls of Fate [Heroic]","zoneEntered":"2023-11-14T22:56:40+01:00",)"
            R"("player":"Bob","seenBy":"Bob","itemName":"Mordant Pants of the Warpwolf","rawId1":3338447,)"
            R"("rawId2":-12345,"censusId":3338447,"quantity":1,"source":"chest of the Warpwolf","loc":[1.5,-2,30],)"
            R"("action":"Looted","leaderOnly":"treasured","tier":"LEGENDARY","itemType":"Armor","slot":"Legs",)"
            R"("itemLevel":132,"isHeirloom":true,"enriched":{"id":3338447,"displayName":"Mordant Pants of the )"
            R"(Warpwolf","tier":"LEGENDARY","type":"Armor","slot":"Legs","itemLevel":132,"isHeirloom":true,)"
            R"("cachedAt":0},"adorns":[{"rawId":-5,"censusId":4294967291,"name":"Rune","tier":"FABLED"}],)"
            R"("points":0,"note":"\u003cb\u003e\u0026"})");

  // Empty members are left out, except the zone-entry time: the zero time.
  LootEntry bare;
  // The 250 milliseconds are expected as ".25", without a trailing zero.
  bare.Timestamp = core::Time::FromUnix(1700000000) + std::chrono::milliseconds(250);
  bare.Action = LootAction(kReceived);
  bare.Tier = "UNKNOWN";
  EXPECT_EQ(core::ToJSON(bare),
            R"({"id":"","timestamp":"2023-11-14T23:13:20.25+01:00","formattedTime":"","zone":"",)"
            R"("zoneEntered":"0001-01-01T00:00:00Z","player":"","itemName":"","rawId1":0,"rawId2":0,)"
            R"("censusId":0,"quantity":0,"source":"","action":"Received","tier":"UNKNOWN"})");
}

}  // namespace
}  // namespace vantorel::loot
