/*
 * Checks the item table reader on small texts, the embedded table as a whole, and the JSON form of
 * an item. The reader's cases pin down which oddities are tolerated and which stop the read, with
 * the exact error text. The embedded table is walked a second time here without ReadItems, so that
 * its row count is an independent measure of what the reader kept.
 */
#include "census/item.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "census/embedded.h"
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
  // The earlier row for 9 had the flag set and this one says "yes", so the false shows that the
  // whole item is replaced, not merged field by field.
  EXPECT_FALSE(t->at(9).IsHeirloom);
  // This is the largest id that fits 32 bits, on a last row without a newline.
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

// The built-in table is data that is replaced as a whole: what it holds is
// not the code's business, only that every row of it reaches the table.
TEST(ShippedTest, TheBuiltInTableReadsWithDistinctIds) {
  EXPECT_EQ(ShippedError(), "");
  const ItemTable& t = Shipped();
  // The same address twice means the second call did not build another table.
  EXPECT_EQ(&t, &Shipped());
  EXPECT_FALSE(t.empty());

  std::string_view data;
  for (const core::EmbeddedFile& f : EmbeddedItems()) {
    if (f.Name == "items.tsv") data = f.Data;
  }
  ASSERT_FALSE(data.empty());
  std::set<std::string> ids;
  size_t rows = 0;
  for (size_t at = 0; at < data.size();) {
    size_t end = data.find('\n', at);
    if (end == std::string_view::npos) end = data.size();
    const std::string_view line = data.substr(at, end - at);
    // When the last line has no newline, end is data.size(), so at passes the end and the loop
    // stops.
    at = end + 1;
    if (line.empty() || line.starts_with('#')) continue;
    ++rows;
    // Six tabs make the seven fields that ReadItems demands.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
    // Ids are compared as text here, so "7" and "07" would pass as distinct. The reader turns both
    // into 7, and the size check below would then fail.
    EXPECT_TRUE(ids.insert(std::string(line.substr(0, line.find('\t')))).second) << "repeated id: " << line;
  }
  // A later row with an earlier row's id would silently replace it.
  EXPECT_EQ(t.size(), rows);
}

TEST(CensusItemTest, JSONLeavesOutEmptyOptionalMembers) {
  CensusItem pants{.ID = 3338447,
                   .DisplayName = "Mordant Pants of the Warpwolf",
                   .Tier = "LEGENDARY",
                   .Type = "Armor",
                   .Slot = "Legs",
                   .ItemLevel = 132,
                   .IsHeirloom = true,
                   .CachedAt = 1700000000};
  EXPECT_EQ(core::ToJSON(pants),
            R"({"id":3338447,"displayName":"Mordant Pants of the Warpwolf","tier":"LEGENDARY","type":"Armor",)"
            R"("slot":"Legs","itemLevel":132,"isHeirloom":true,"cachedAt":1700000000})");
  // Name, tier and type are written even when empty, and so is cachedAt; slot, level and the two
  // flags disappear.
  EXPECT_EQ(core::ToJSON(CensusItem{.ID = 5, .CachedAt = 9, .Missing = true}),
            R"({"id":5,"displayName":"","tier":"","type":"","cachedAt":9,"missing":true})");
  // The text has no "missing" member, as it is false for this item, so the round trip also needs
  // decoding to leave an absent member at its default.
  auto doc = core::ParseJSON(core::ToJSON(pants));
  ASSERT_TRUE(doc.has_value());
  CensusItem back;
  ASSERT_TRUE(core::DecodeJSON(doc->Root(), back).has_value());
  EXPECT_EQ(back, pants);
}

}  // namespace
}  // namespace vantorel::census
