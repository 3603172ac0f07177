#include "census/item.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_record.h"

namespace vantorel::census {
namespace {

core::Result<ItemTable> read(const std::string& text) {
  std::istringstream in(text);
  return ReadItems(in);
}

TEST(ReadItemsTest, Rows) {
  auto t = read(
      "# comment\n"
      "\n"
      "51118\tTREASURED\tItem\t\t90\t\tAmber Scrying Stone\n"
      "7\tFABLED\tArmor\tHead\t\t\tNo Level\r\n"
      "8\tFABLED\tArmor\tHead\tabc\t0\tZero Heirloom\r\n"
      "9\tCOMMON\tFood\t\t1\t1\tFirst\n"
      "9\tCOMMON\tFood\t\t2\tyes\tSecond\n"
      "4294967295\tLEGENDARY\tArmor\tLegs\t132\t1\tLast Id");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(t->size(), 5u);
  EXPECT_EQ(t->at(51118), (CensusItem{.ID = 51118,
                                      .DisplayName = "Amber Scrying Stone",
                                      .Tier = "TREASURED",
                                      .Type = "Item",
                                      .ItemLevel = 90}));
  // CRLF reads like LF; an empty or unreadable level is 0; only "1" is an
  // heirloom.
  EXPECT_EQ(t->at(7).DisplayName, "No Level");
  EXPECT_EQ(t->at(7).ItemLevel, 0);
  EXPECT_FALSE(t->at(7).IsHeirloom);
  EXPECT_EQ(t->at(8).ItemLevel, 0);
  EXPECT_FALSE(t->at(8).IsHeirloom);
  // The later of two rows wins.
  EXPECT_EQ(t->at(9).DisplayName, "Second");
  EXPECT_FALSE(t->at(9).IsHeirloom);
  EXPECT_TRUE(t->at(4294967295u).IsHeirloom);
}

TEST(ReadItemsTest, ABadLineStopsTheReadAtItsNumber) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string good = "1\tCOMMON\tItem\t\t1\t\tA\n";
  const std::vector<Case> cases = {
      {"# head\n\n" + good + "2\tCOMMON\tItem\t\t1\tA\n", "line 4: 6 fields, want 7"},
      {good + "\r\n2\tCOMMON\tItem\t\t1\t\tA\textra\r\n", "line 3: 8 fields, want 7"},
      {good + "#\n" + good + "4294967296\tCOMMON\tItem\t\t1\t\tA\n",
       R"(line 4: strconv.ParseUint: parsing "4294967296": value out of range)"},
      {"-1\tCOMMON\tItem\t\t1\t\tA\n", R"(line 1: strconv.ParseUint: parsing "-1": invalid syntax)"},
      {"\tCOMMON\tItem\t\t1\t\tA\n", R"(line 1: strconv.ParseUint: parsing "": invalid syntax)"},
  };
  for (const Case& c : cases) {
    auto t = read(c.text);
    ASSERT_FALSE(t.has_value()) << c.text;
    EXPECT_EQ(t.error().message(), c.error) << c.text;
  }
}

TEST(ShippedTest, TheBuiltInTableReads) {
  EXPECT_EQ(ShippedError(), "");
  const ItemTable& t = Shipped();
  EXPECT_EQ(&t, &Shipped());
  EXPECT_EQ(t.at(51118), (CensusItem{.ID = 51118,
                                     .DisplayName = "Amber Scrying Stone",
                                     .Tier = "TREASURED",
                                     .Type = "Item",
                                     .ItemLevel = 90}));
  EXPECT_EQ(t.at(3338447), (CensusItem{.ID = 3338447,
                                       .DisplayName = "Mordant Pants of the Warpwolf",
                                       .Tier = "LEGENDARY",
                                       .Type = "Armor",
                                       .Slot = "Legs",
                                       .ItemLevel = 132,
                                       .IsHeirloom = true}));
  // Every tier and type of the service appears.
  std::set<std::string> tiers, types;
  for (const auto& [id, item] : t) {
    tiers.insert(item.Tier);
    types.insert(item.Type);
  }
  for (const char* tier : {"COMMON", "UNCOMMON", "TREASURED", "LEGENDARY", "FABLED", "MYTHICAL", "CELESTIAL",
                           "ETHEREAL", "HANDCRAFTED", "MASTERCRAFTED", "MASTERCRAFTED LEGENDARY",
                           "MASTERCRAFTED FABLED", "MASTERCRAFTED MYTHICAL"}) {
    EXPECT_TRUE(tiers.contains(tier)) << tier;
  }
  for (const char* type : {"Item", "Armor", "Weapon", "Shield", "Spell Scroll", "Recipe Book", "House Item", "Book",
                           "Container", "Decoration", "Food"}) {
    EXPECT_TRUE(types.contains(type)) << type;
  }
}

TEST(CensusItemTest, JSONLeavesOutEmptyOptionalMembers) {
  CensusItem pants = Shipped().at(3338447);
  pants.CachedAt = 1700000000;
  EXPECT_EQ(core::ToJSON(pants),
            R"({"id":3338447,"displayName":"Mordant Pants of the Warpwolf","tier":"LEGENDARY","type":"Armor",)"
            R"("slot":"Legs","itemLevel":132,"isHeirloom":true,"cachedAt":1700000000})");
  EXPECT_EQ(core::ToJSON(CensusItem{.ID = 5, .CachedAt = 9, .Missing = true}),
            R"({"id":5,"displayName":"","tier":"","type":"","cachedAt":9,"missing":true})");
  auto doc = core::ParseJSON(core::ToJSON(pants));
  ASSERT_TRUE(doc.has_value());
  CensusItem back;
  ASSERT_TRUE(core::DecodeJSON(doc->Root(), back).has_value());
  EXPECT_EQ(back, pants);
}

}  // namespace
}  // namespace vantorel::census
