/*
 * Checks the loot formatting both directly and through a running server's routes. The plain tests
 * call the tier, origin and CSV functions on hand-made values, while the fixture builds an engine
 * and a server, adds entries to the engine and reads them back through requests. Tests therefore
 * call Start first, then add rows, then send requests. The expected dates and times are those of
 * fixed Unix seconds, so changes to grouping or time formats show up here.
 */
#include "web/loot_page.h"

#include <filesystem>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loot/engine.h"
#include "loot/ledger.h"
#include "loot/testing/rows.h"
#include "testsupport/scratch_dir.h"
#include "web/server.h"
#include "web/funcs.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using testsupport::BobsPants;
using testsupport::LootRow;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using testing::kForm;
// Spelled out in full, so a renamed, added or moved export column fails the tests instead of
// changing the file unnoticed.
constexpr std::string_view kHeader =
    "id,date,time,zone,player,item,item id,how,source,amount,tier,adornments,points,note\n";

TEST(LootTiersTest, ClassNameAndRank) {
  struct Case {
    std::string tier, cls, name;
    int rank;
  };
  // The mixed and padded texts matter most: "MASTERCRAFTED FABLED" must take its class and rank
  // from FABLED but keep both words in its name, and " celestial " must match despite its case and
  // spaces.
  const Case cases[] = {
      {"MASTERCRAFTED FABLED", "tier-fabled", "Mastercrafted Fabled", 4},
      {"UNKNOWN", "", "", 0},
      {"", "", "", 0},
      {" celestial ", "tier-celestial", "Celestial", 6},
      {"MASTERCRAFTED", "tier-legendary", "Mastercrafted", 3},
      {"LEGENDARY", "tier-legendary", "Legendary", 3},
      {"TREASURED", "tier-treasured", "Treasured", 2},
      {"HANDCRAFTED", "tier-handcrafted", "Handcrafted", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tierClass(c.tier), c.cls) << c.tier;
    EXPECT_EQ(tierName(c.tier), c.name) << c.tier;
    EXPECT_EQ(loot::TierRank(c.tier), c.rank) << c.tier;
  }
  // This entry has no zone entry time, so the row must lack "run" and its group must fall back to
  // the day of 1700000000, which is 2023-11-14.
  loot::LootEntry e = LootRow(1700000000, "Ann", 7, "A Thing");
  e.ID = e.Key();
  e.Tier = "UNKNOWN";
  const nlohmann::json row = nlohmann::json::parse(lootRow(e));
  EXPECT_FALSE(row.contains("tier"));
  EXPECT_FALSE(row.contains("tc"));
  EXPECT_FALSE(row.contains("run"));
  EXPECT_EQ(row["rank"], 0);
  EXPECT_EQ(row["g"], "Halls of Fate [Heroic]|2023-11-14");
}

TEST(LootTiersTest, OnlyPlainWebOriginsServeAsTheItemSite) {
  EXPECT_EQ(validItemSite("https://items.example"), "https://items.example");
  EXPECT_EQ(validItemSite("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
  // Each text breaks one rule: no scheme or a wrong one, a path, a user name, a query, or
  // characters that could end an HTML attribute.
  for (const char* bad : {"", "javascript:alert(1)", "https://a.example/path", "https://u@a.example",
                          "ftp://a.example", "https://a.example?x", "https://\"><img>"}) {
    EXPECT_EQ(validItemSite(bad), "") << bad;
  }
}

class LootPageTest : public testsupport::ScratchDir {
 protected:
  void Start(bool withEngine = true) {
    // The engine starts without a ledger, so these tests keep their rows in memory unless a test
    // calls UseLedger.
    if (withEngine) engine_ = loot::NewEngine(nullptr);
    ServerPorts ports;
    // The server gets a bare pointer, which is null when Start was called without an engine; that
    // is how the empty case is reached.
    ports.Loot = engine_.get();
    auto s = NewServer({}, std::move(ports));
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }
  Response Get(std::string target, std::initializer_list<std::pair<std::string, std::string>> headers = {}) {
    return testing::Call(*server_, "GET", std::move(target), headers);
  }
  Response Tag(std::string body, std::pair<std::string, std::string> extra = {"X-None", "1"}) {
    // The extra header has a default that the routes do not need, so the call can pass two headers
    // whether or not a test sets its own, such as Origin.
    return testing::Call(*server_, "POST", "/loot/tag", {kForm, extra}, std::move(body));
  }
  // Declared before the server so that it is destroyed after it, since the server holds a pointer
  // to this engine.
  std::unique_ptr<loot::Engine> engine_;
  std::unique_ptr<Server> server_;
};

TEST_F(LootPageTest, RowsComeNewestFirstInThePagesForm) {
  Start();
  // 4294967295 is the largest unsigned 32-bit number, so a signed conversion on the way to the
  // JSON would show. The item name is markup, to prove that "<" is escaped in the body and still
  // reads back unchanged.
  loot::LootEntry lotto = LootRow(1700000100, "Ann", 4294967295, "<img src=x onerror=window.__x=1>", "Lotto", 2);
  lotto.ZoneEntered = core::Time::FromUnix(1699999000);
  lotto.Action = std::string(loot::kWonLotto);
  lotto = testsupport::Adorned(lotto, 51118);
  engine_->add(BobsPants(), false);
  engine_->add(lotto, false);
  const Response w = Get("/loot/data");
  EXPECT_EQ(w.headers.Get("Content-Type"), "application/json");
  EXPECT_THAT(w.body, Not(HasSubstr("<img")));  // escaped inside the JSON
  // The lotto row was added last and must come first.
  const nlohmann::json rows = nlohmann::json::parse(w.body)["rows"];
  ASSERT_EQ(rows.size(), 2u);
  const nlohmann::json& first = rows[0];
  EXPECT_EQ(first["item"], "<img src=x onerror=window.__x=1>");
  EXPECT_EQ(first["how"], "Lotto");
  EXPECT_EQ(first["census"], 4294967295u);
  EXPECT_FALSE(first.contains("tier"));  // no item data: unknown
  EXPECT_EQ(first["g"], "Halls of Fate [Heroic]|1699999000");
  EXPECT_EQ(first["run"], 1699999000);
  EXPECT_EQ(first["qty"], 2);
  ASSERT_EQ(first["ad"].size(), 1u);
  EXPECT_EQ(first["ad"][0]["census"], 51118);
  EXPECT_EQ(rows[1]["how"], "Assigned");

  // Entries keeps the order of adding, so index 1 is the lotto row. It already has an entry time
  // and an adornment; with tier, points and note set below, each optional key of lootRow appears.
  loot::LootEntry full = engine_->Entries()[1];
  full.Tier = "MASTERCRAFTED FABLED";
  full.Points = 2.5;
  full.Note = "tank";
  // An ordered_json keeps keys as they were written, while the plain json type sorts them and
  // would hide a changed order.
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(lootRow(full));
  std::vector<std::string> keys;
  for (const auto& [k, v] : parsed.items()) keys.push_back(k);
  EXPECT_THAT(keys, ::testing::ElementsAre("id", "g", "t", "run", "zone", "who", "item", "census", "link", "qty",
                                          "how", "src", "tier", "rank", "tc", "ad", "pts", "note"));
  EXPECT_EQ(parsed["tier"], "Mastercrafted Fabled");
  EXPECT_EQ(parsed["tc"], "tier-fabled");
  EXPECT_EQ(parsed["rank"], 4);
}

TEST_F(LootPageTest, TheRowsAreCompressedWhenAskedAndThePageNever) {
  Start();
  engine_->add(BobsPants(), false);
  // A lower preference such as q=0.5 still accepts gzip, while q=0 in the next request refuses it.
  const Response zipped = Get("/loot/data", {{"Accept-Encoding", "deflate, gzip;q=0.5"}});
  EXPECT_EQ(zipped.headers.Get("Content-Encoding"), "gzip");
  EXPECT_EQ(zipped.headers.Get("Vary"), "Accept-Encoding");
  EXPECT_FALSE(Get("/loot/data", {{"Accept-Encoding", "gzip;q=0"}}).headers.Has("Content-Encoding"));
  const Response page = Get("/loot", {{"Accept-Encoding", "gzip"}});
  EXPECT_FALSE(page.headers.Has("Content-Encoding"));
  EXPECT_THAT(page.body, HasSubstr(R"(data-table="loot" data-src="/loot/data" data-item-site="")"));
  EXPECT_THAT(page.body, HasSubstr(R"(id="lootIconCopy")"));
  EXPECT_THAT(page.body, HasSubstr("<title>Loot · Vantorel</title>"));
  EXPECT_THAT(page.body, HasSubstr(R"(<a href="/loot" class="active" aria-current="page">)"));
  EXPECT_THAT(page.body, Not(HasSubstr("This page isn't built yet.")));
}

TEST_F(LootPageTest, TagsAnswerWhatWasKept) {
  Start();
  engine_->add(BobsPants(), false);
  // The ID goes into a form body, where characters such as "|", "&" or "+" would change its
  // meaning unless escaped.
  const std::string id = "id=" + QueryEscape(engine_->Entries()[0].ID);
  struct Case {
    std::string fields;
    int status;
    std::string body;
  };
  // The cases run in order on the same row. "2%2C5" decodes to "2,5" and is kept as 2.5, and
  // "+won+" decodes to " won " and is kept trimmed. The last case clears the points that the first
  // one set.
  const Case cases[] = {
      {"&points=2%2C5&note=+won+", 200, R"({"note":"won","pts":2.5})"},
      {"&points=1%2C000.5&note=", 400, "points must be a number\n"},
      {"&points=NaN&note=", 400, "points must be a number\n"},
      {"&points=inf&note=", 400, "points must be a number\n"},
      {"&points=&note=", 200, R"({"note":"","pts":null})"},
  };
  for (const Case& c : cases) {
    const Response w = Tag(id + c.fields);
    EXPECT_EQ(w.status, c.status) << c.fields;
    EXPECT_EQ(w.body, c.body) << c.fields;
  }
  // Holds because the last case above cleared the points; a case added after it that sets points
  // would break this and the check at the end.
  EXPECT_FALSE(engine_->Entries()[0].Points);
  const Response unknown = Tag("id=nope&points=1&note=");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "no such loot row\n");
  // A foreign page may not tag.
  EXPECT_EQ(Tag(id + "&points=3&note=", {"Origin", "http://evil.example"}).status, 403);
  EXPECT_FALSE(engine_->Entries()[0].Points);
}

TEST_F(LootPageTest, ATagFileThatCannotBeWrittenIsABadRequest) {
  Start();
  // With a folder of that name in place, saving a tag has to fail, whatever rights the test runs
  // with.
  Mkdir("loot/tags.json/x");  // a folder where the file would go
  (void)engine_->UseLedger(loot::OpenLedger(Path("loot")));
  engine_->add(BobsPants(), false);
  const Response w = Tag("id=" + QueryEscape(engine_->Entries()[0].ID) + "&points=1&note=");
  EXPECT_EQ(w.status, 400);
  EXPECT_THAT(w.body, Not(::testing::IsEmpty()));
  // A tag that could not be saved must not stay on the row, or the page would show points that are
  // gone after a restart.
  EXPECT_FALSE(engine_->Entries()[0].Points);
}

TEST_F(LootPageTest, WithoutAnEngineTheListsAreEmpty) {
  Start(false);
  EXPECT_EQ(Get("/loot/data").body, R"({"rows":[]})");
  const Response tag = Tag("id=x&points=1");
  // The message is "no loot"; Error ends the body with a line break, as the other error bodies
  // here show.
  EXPECT_EQ(tag.status, 404);
  EXPECT_EQ(tag.body, "no loot\n");
  // An export of everything succeeds without rows, so the file is just the byte order mark and the
  // column names.
  EXPECT_EQ(Get("/loot/csv").body, "\xEF\xBB\xBF" + std::string(kHeader));
}

TEST_F(LootPageTest, TheExport) {
  Start();
  loot::LootEntry noted = BobsPants();
  noted = testsupport::Adorned(noted, 900000009);  // no item data: no name
  engine_->add(noted, false);
  // Tagging goes through the engine, so the note is stored as typed and the apostrophe can only
  // come from the export.
  ASSERT_TRUE(engine_->SetTag(engine_->Entries()[0].ID, 1.5, "=SUM(A1)"));
  // 1700050000 is 12:06:40 on 2023-11-15 in UTC, which gives the "2023-11-15 1206" in the file
  // name below. The comma and quotes in the item name force quoting.
  loot::LootEntry lotto = LootRow(1700050000, "Ann", 51118, "Amber, \"Scrying\" Stone", "Lotto");
  lotto.Zone = "Ruins: Deep/Lower";
  lotto.Action = std::string(loot::kWonLotto);
  engine_->add(lotto, false);

  const Response all = Get("/loot/csv");
  EXPECT_EQ(all.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_THAT(all.body, StartsWith("\xEF\xBB\xBF" + std::string(kHeader)));
  EXPECT_THAT(all.body, HasSubstr(",1.5,'=SUM(A1)\n"));
  // The adornment has no name, so its number stands in the adornments column.
  EXPECT_THAT(all.body, HasSubstr(",900000009,"));
  EXPECT_THAT(all.body, HasSubstr(",\"Amber, \"\"Scrying\"\" Stone\",51118,Lotto,"));
  EXPECT_THAT(all.headers.Get("Content-Disposition"), HasSubstr("Loot everything "));
  // In the JSON the note stays as typed.
  EXPECT_THAT(Get("/loot/data").body, HasSubstr(R"j("note":"=SUM(A1)")j"));

  // A run without an entry time: grouped by zone and day, titled by its
  // first loot time, with the characters names can't hold replaced.
  const Response run = Get("/loot/csv?g=Ruins%3A+Deep%2FLower%7C2023-11-15");
  EXPECT_EQ(run.status, 200);
  EXPECT_THAT(run.headers.Get("Content-Disposition"), HasSubstr("Loot Ruins_ Deep_Lower 2023-11-15 1206.csv"));
  // Bob's row is in another zone, so finding it here would mean the group filter let it through.
  EXPECT_THAT(run.body, Not(HasSubstr("Bob")));

  // This run has an entry time, so its key ends in Unix seconds instead of a day.
  const Response tab = Get("/loot/csv?sep=tab&g=Halls+of+Fate+%5BHeroic%5D%7C1699999000");
  EXPECT_EQ(tab.headers.Get("Content-Type"), "text/tab-separated-values; charset=utf-8");
  EXPECT_FALSE(tab.headers.Has("Content-Disposition"));
  EXPECT_THAT(tab.body, StartsWith("id\tdate\ttime\t"));
  // The row's time is 1700000000, which is 22:13:20 on 2023-11-14 in UTC; the key's 1699999000 is
  // the earlier zone entry and must not show up in these columns.
  EXPECT_THAT(tab.body, HasSubstr("\t2023-11-14\t22:13:20\tHalls of Fate [Heroic]\tBob\t"));

  const Response none = Get("/loot/csv?g=Nowhere%7C1");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, "no such zone run\n");
}

TEST(LootCSVTest, QuotingAndFormulas) {
  EXPECT_EQ(csvText("=SUM(A1)"), "'=SUM(A1)");
  EXPECT_EQ(csvText("+1"), "'+1");
  EXPECT_EQ(csvText("-1"), "'-1");
  EXPECT_EQ(csvText("@x"), "'@x");
  EXPECT_EQ(csvText("a=b"), "a=b");
  // Neither text holds a tab, so the quotes expected below come from the leading space and from
  // the line break.
  loot::LootEntry e = LootRow(1700000000, "Bob", 7, " leading", "line\nbreak");
  e.ID = "k";
  const std::string tab = writeLootTable({e}, '\t');
  EXPECT_THAT(tab, HasSubstr("\t\" leading\"\t"));
  EXPECT_THAT(tab, HasSubstr("\t\"line\nbreak\"\t"));
}

}  // namespace
}  // namespace vantorel::web
