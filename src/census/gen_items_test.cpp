// scripts/gen-items, run against a canned service: the table it writes is
// one that ReadItems reads as the service described the items.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "census/item.h"
#include "testsupport/canned_server.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace vantorel::census {
namespace {

using testsupport::CannedAnswer;
using testsupport::RecordedRequest;

const std::filesystem::path kScript = std::filesystem::path(VANTOREL_TESTDATA) / ".." / "scripts" / "gen-items";

class GenItemsTest : public ::testing::Test {
 protected:
  int run(const std::filesystem::path& ids) {
    const std::string cmd = fmt::format("python3 '{}' --id s:abcdefghijklm --base '{}' --pause 0 --out '{}' '{}' 2>'{}'",
                                        kScript.string(), server_.URL(), out_.string(), ids.string(), err_.string());
    return std::system(cmd.c_str());
  }

  testsupport::CannedServer server_;
  testsupport::TempDir dir_;
  std::filesystem::path out_ = dir_.path() / "items.tsv";
  std::filesystem::path err_ = dir_.path() / "stderr.txt";
};

TEST_F(GenItemsTest, WritesTheTableFromTheServicesAnswers) {
  server_.SetHandler([](const RecordedRequest& r) {
    // The service knows the ids below 1055, not the others.
    const size_t from = r.target.find("?id=") + 4;
    std::string list = r.target.substr(from, r.target.find('&', from) - from);
    std::vector<std::string> items;
    for (size_t at = 0; at < list.size();) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      const int id = std::stoi(list.substr(at, comma - at));
      at = comma + 1;
      if (id >= 1055) continue;
      items.push_back(fmt::format(
          R"({{"id":{0},"displayname":"Item\t{0}","tier":"{1}","type":"Armor","itemlevel":{0},)"
          R"("slot_list":[{{"id":1,"name":"Head"}},{{"id":2,"name":"Ears"}}],"flags":{{"heirloom":{{"value":{2}}}}}}})",
          id, id == 1001 ? "" : "FABLED", id % 2));
    }
    return CannedAnswer{200, fmt::format(R"({{"item_list":[{}],"returned":{}}})", fmt::join(items, ","), items.size())};
  });
  std::string ids = "# looted last week\n";
  for (int id = 1060; id >= 1001; --id) ids += std::to_string(id) + "\n";
  testsupport::WriteAll(dir_.path() / "ids.txt", ids + "1001\n");
  ASSERT_EQ(run(dir_.path() / "ids.txt"), 0) << testsupport::ReadAll(err_);

  const auto got = server_.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_THAT(got[0].target, ::testing::StartsWith("/s:abcdefghijklm/json/get/eq2/item/?id=1001,1002,"));
  EXPECT_THAT(got[0].target, ::testing::EndsWith(
                                 "&c:limit=50&c:show=id,displayname,tier,type,itemlevel,slot_list,flags"));
  EXPECT_EQ(got[0].Header("User-Agent"), "Vantorel/1.0 (EQ2 Live Parser)");

  const std::string text = testsupport::ReadAll(out_);
  EXPECT_THAT(text, ::testing::StartsWith(
                        "# Built-in item table: item facts (id as in the game's item links, tier, type, slot, "
                        "item level, heirloom flag, name) from the answers of the game maker's item data service, "
                        "written by scripts/gen-items.\n"
                        "# The data service's own answers; do not edit by hand: run scripts/gen-items again to "
                        "change it.\n"
                        "#id\ttier\ttype\tslot\titemlevel\theirloom\tname\n"
                        "1001\tCOMMON\tArmor\tHead\t1001\t1\tItem 1001\n"
                        "1002\tFABLED\tArmor\tHead\t1002\t\tItem 1002\n"));
  std::ifstream in(out_);
  auto table = ReadItems(in);
  ASSERT_TRUE(table.has_value()) << table.error().message();
  EXPECT_EQ(table->size(), 54u);
  EXPECT_EQ(table->at(1054), (CensusItem{.ID = 1054,
                                         .DisplayName = "Item 1054",
                                         .Tier = "FABLED",
                                         .Type = "Armor",
                                         .Slot = "Head",
                                         .ItemLevel = 1054}));
}

TEST_F(GenItemsTest, AFailedRequestLeavesTheTableAsItWas) {
  server_.SetDefault({503, ""});
  testsupport::WriteAll(out_, "old");
  testsupport::WriteAll(dir_.path() / "ids.txt", "5\n");
  EXPECT_NE(run(dir_.path() / "ids.txt"), 0);
  EXPECT_EQ(testsupport::ReadAll(out_), "old");
  const std::string err = testsupport::ReadAll(err_);
  EXPECT_THAT(err, ::testing::HasSubstr("census: 503"));
  EXPECT_THAT(err, ::testing::Not(::testing::HasSubstr("abcdefghijklm")));
}

}  // namespace
}  // namespace vantorel::census
