/*
 * Runs the engine against a real ledger in a scratch folder, so that memory, the month files and
 * the tags file can be compared after each step. The fixture opens engines over a census client
 * that knows only the items a test gives it, or over none. Reopening an engine on the same folder
 * stands for the next start of the program. Heard records the hook calls and the log recorder
 * catches save failures. The last test drives add, the hooks and arriving item data from several
 * threads at once.
 */
#include "loot/engine.h"

#include <cerrno>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "census/client.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "testsupport/log_recorder.h"
#include "loot/testing/rows.h"
#include "testsupport/scratch_dir.h"

namespace vantorel::loot {
namespace {

using census::CensusItem;
using testsupport::Adorned;
using testsupport::BobsPants;
using testsupport::LootRow;
using testsupport::ReadAll;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Ids no item table holds: what they are is up to each test.
constexpr int64_t kHelm = 900000001;
constexpr int64_t kRune = 900000002;
constexpr int64_t kGem = 900000003;

// The three items differ in tier, so a row that took its data from the wrong item would show it.
const CensusItem kHelmData{900000001, "Helm of Tests", "FABLED", "Armor", "Head", 130, false, 1700000000, false};
const CensusItem kRuneData{900000002, "Rune of Tests", "MYTHICAL", "Adornment", "", 0, false, 1700000000, false};
const CensusItem kGemData{900000003, "Gem of Tests", "CELESTIAL", "Adornment", "", 0, false, 1700000000, false};

// Records what the hooks were called with, from any thread.
struct Heard {
  std::mutex mu;
  std::vector<LootEntry> events, enriched;

  // The hooks keep a pointer to this object, so it must stay alive for as long as the engine may
  // call them.
  void Listen(Engine& e) {
    e.SetOnLootEvent([this](const LootEntry& row) {
      std::lock_guard lock(mu);
      events.push_back(row);
    });
    e.SetOnLootEnriched([this](const LootEntry& row) {
      std::lock_guard lock(mu);
      enriched.push_back(row);
    });
  }
};

// Gives each test a scratch folder, a log recorder and a hook recorder, with helpers to open an
// engine on the folder and to read back what it wrote. Engines opened in the same test share dir_,
// which is how a restart is played through.
class EngineTest : public testsupport::StoreTest {
 protected:
  // A client whose cache holds the given items, asking no service.
  std::unique_ptr<census::Client> ClientKnowing(const std::vector<CensusItem>& items) {
    // The file has to be written before the client is made, since the items reach the client only
    // through that path.
    Write("census_cache.json", core::ToJSON(items, core::JSONStyle::Indent("  ")));
    return census::NewClient(Path("census_cache.json"), {});
  }

  // An engine over the client with the ledger of the loot folder.
  std::unique_ptr<Engine> Open(census::Client* client) {
    auto e = NewEngine(client, log_.Log());
    // Expects a clean load. A test about damaged files attaches the ledger itself instead.
    auto used = e->UseLedger(OpenLedger(dir_));
    EXPECT_TRUE(used) << used.error().message();
    return e;
  }

  // The saved lines of one month's file, named like "2023-11". The empty piece after the final
  // line break is dropped, so the size is the number of saves.
  std::vector<std::string> Lines(std::string_view month) const {
    std::vector<std::string> out;
    const std::string all = ReadAll(dir_ + "/" + std::string(month) + ".jsonl");
    for (std::string_view s : core::Split(all, "\n")) {
      if (!s.empty()) out.emplace_back(s);
    }
    return out;
  }

  // Item names in the engine's order, for checks of sorting.
  static std::vector<std::string> Items(const std::vector<LootEntry>& rows) {
    std::vector<std::string> out;
    for (const LootEntry& r : rows) out.push_back(r.ItemName);
    return out;
  }

  std::string dir_ = Path("loot");
  testsupport::LogRecorder log_;
  Heard heard_;
};

TEST_F(EngineTest, TheSameLootIsOneRowAndOneEvent) {
  auto client = ClientKnowing({});
  auto engine = Open(client.get());
  heard_.Listen(*engine);

  engine->add(BobsPants(), true);
  LootEntry seen_by_alice = BobsPants();  // the same second in Alice's log
  // Neither the observer nor the zone is part of the key, so this sighting matches the held row
  // despite both differences.
  seen_by_alice.SeenBy = "Alice";
  seen_by_alice.Zone = "Elsewhere";
  engine->add(seen_by_alice, true);
  engine->add(BobsPants(), false);  // read again by a log import

  const auto rows = engine->Entries();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ID, "1700000000|Bob|3338447|chest of the Warpwolf|1");
  // The first sighting wins: the later observer and zone are ignored.
  EXPECT_EQ(rows[0].SeenBy, "Bob");
  EXPECT_EQ(rows[0].Zone, "Halls of Fate [Heroic]");
  ASSERT_EQ(heard_.events.size(), 1u);
  EXPECT_EQ(heard_.events[0].ID, rows[0].ID);
  // Neither repeat brought anything the row lacked, so nothing was written a second time.
  EXPECT_EQ(Lines("2023-11").size(), 1u);

  // A quiet reader's new row is kept and saved, without an event.
  engine->add(LootRow(1700000100, "Bob", kHelm, "Helm of Tests"), false);
  EXPECT_EQ(engine->Entries().size(), 2u);
  EXPECT_EQ(heard_.events.size(), 1u);
  EXPECT_EQ(Lines("2023-11").size(), 2u);
}

TEST_F(EngineTest, LaterAdornmentsAndLocationAreKeptEnrichedAndSaved) {
  auto client = ClientKnowing({kHelmData, kRuneData});
  auto engine = Open(client.get());
  heard_.Listen(*engine);

  const LootEntry plain = LootRow(1700000000, "Bob", kHelm, "Helm of Tests");
  engine->add(plain, true);
  // Same key as the plain row, now with the two things it lacked, so the held row gains both and
  // is saved again.
  LootEntry adorned = Adorned(plain, kRune);
  adorned.Loc = {1, 2, 3};
  engine->add(adorned, true);
  LootEntry moved = Adorned(plain, kGem);  // later sightings fill gaps only
  moved.Loc = {7, 8, 9};
  engine->add(moved, true);

  auto rows = engine->Entries();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Tier, "FABLED");
  // The adornment's name and tier come from the client's cache. The gem from the third sighting is
  // absent because the row already had an adornment by then.
  EXPECT_THAT(rows[0].Adorns, ElementsAre(Adornment{kRune, 900000002, "Rune of Tests", "MYTHICAL"}));
  EXPECT_THAT(rows[0].Loc, ElementsAre(1, 2, 3));
  EXPECT_EQ(heard_.events.size(), 1u);
  // Data found in the cache while adding is part of the new row, not a later completion, so this
  // hook stays silent.
  EXPECT_THAT(heard_.enriched, IsEmpty());
  const auto lines = Lines("2023-11");
  // One line for the new row and one for the filled row; the third sighting changed nothing and
  // wrote nothing.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr("\"adorn\":[900000002],\"loc\":[1,2,3]"));

  // At the next start the first line stays and the later one fills it in.
  auto again = Open(client.get());
  rows = again->Entries();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0].Adorns, ElementsAre(Adornment{kRune, 900000002, "Rune of Tests", "MYTHICAL"}));
  EXPECT_THAT(rows[0].Loc, ElementsAre(1, 2, 3));
  EXPECT_EQ(rows[0].Tier, "FABLED");
}

TEST_F(EngineTest, ArrivingItemDataCompletesEveryRowAndTellsOfTheFirst) {
  auto client = ClientKnowing({});
  auto engine = Open(client.get());
  heard_.Listen(*engine);
  // Three rows hold the helm, one of them with a gem as well, and the row of item 42 must stay as
  // it is throughout.
  engine->add(LootRow(1700000000, "Al", kHelm, "Helm of Tests"), true);
  engine->add(LootRow(1700000100, "Bob", 42, "Something Else"), true);
  engine->add(Adorned(LootRow(1700000200, "Bob", kHelm, "Helm of Tests"), kGem), true);
  engine->add(LootRow(1700000300, "Cy", kHelm, "Helm of Tests"), true);
  // The client's cache is empty, so each row starts without item data.
  for (const LootEntry& r : engine->Entries()) EXPECT_EQ(r.Tier, "UNKNOWN") << r.ID;

  engine->handleCensusLoaded(kHelmData);
  auto rows = engine->Entries();
  for (int i : {0, 2, 3}) {
    EXPECT_EQ(rows[i].Tier, "FABLED");
    EXPECT_EQ(rows[i].Slot, "Head");
    EXPECT_EQ(rows[i].ItemLevel, 130);
    ASSERT_NE(rows[i].Enriched, nullptr);
    // Compares addresses: the rows share a single copy of the item data rather than holding one
    // each.
    EXPECT_EQ(rows[i].Enriched.get(), rows[0].Enriched.get());
  }
  EXPECT_EQ(rows[1].Tier, "UNKNOWN");
  // Three rows were completed by one arrival, yet the hook is called once, with the first of them
  // in the engine's order.
  ASSERT_EQ(heard_.enriched.size(), 1u);
  EXPECT_EQ(heard_.enriched[0].ID, rows[0].ID);
  EXPECT_EQ(heard_.enriched[0].Tier, "FABLED");

  engine->handleCensusLoaded(kGemData);
  rows = engine->Entries();
  // Only the adornment matches this time, which is enough to count as a completed row.
  EXPECT_THAT(rows[2].Adorns, ElementsAre(Adornment{kGem, 900000003, "Gem of Tests", "CELESTIAL"}));
  ASSERT_EQ(heard_.enriched.size(), 2u);
  EXPECT_EQ(heard_.enriched[1].ID, rows[2].ID);

  engine->handleCensusLoaded(kRuneData);  // nobody has it
  EXPECT_EQ(heard_.enriched.size(), 2u);
  // Item data is not saved: the month file holds each row once.
  EXPECT_EQ(Lines("2023-11").size(), 4u);
}

TEST_F(EngineTest, RowsWithoutAClientUseTheBuiltInTable) {
  const census::ItemTable& table = census::Shipped();
  if (table.empty()) GTEST_SKIP() << "the built-in item table is empty in this build";
  const CensusItem& known = table.begin()->second;
  // No ledger is attached either, which shows that adding works without one.
  auto engine = NewEngine(nullptr);
  engine->add(LootRow(1700000000, "Bob", known.ID, known.DisplayName), true);
  // Same second and same looter as the row above, but another item, so the key differs and both
  // rows stay.
  engine->add(LootRow(1700000000, "Bob", kHelm, "Helm of Tests"), true);
  const auto rows = engine->Entries();
  EXPECT_EQ(rows[0].Tier, known.Tier);
  EXPECT_EQ(rows[1].Tier, "UNKNOWN");
}

TEST_F(EngineTest, SetTagKeepsWhatItWasGiven) {
  auto engine = Open(nullptr);
  engine->add(BobsPants(), true);
  const std::string key = engine->Entries()[0].ID;

  auto kept = engine->SetTag(key, 2.5, "  for the alt \n");
  ASSERT_TRUE(kept) << kept.error().message();
  // The returned tag holds the trimmed note, as it was stored, not the text passed in.
  EXPECT_EQ(*kept, (Tag{2.5, "for the alt"}));
  EXPECT_EQ(engine->Entries()[0].Points, 2.5);
  EXPECT_EQ(engine->Entries()[0].Note, "for the alt");
  EXPECT_THAT(ReadAll(dir_ + "/tags.json"), HasSubstr("\"note\": \"for the alt\""));

  // Points 0 are points.
  kept = engine->SetTag(key, 0.0, "");
  ASSERT_TRUE(kept);
  // An optional holding 0 is different from an empty one, so the tag is kept although its note is
  // empty.
  EXPECT_EQ(engine->Entries()[0].Points, 0.0);
  EXPECT_EQ(engine->Entries()[0].Note, "");

  // Neither: the tag goes.
  kept = engine->SetTag(key, std::nullopt, "   ");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, Tag{});
  EXPECT_EQ(engine->Entries()[0].Points, std::nullopt);
  // The entry is removed from the file rather than saved with empty fields.
  EXPECT_EQ(ReadAll(dir_ + "/tags.json"), "{}");

  // A long note is cut at 500 bytes, never inside a character.
  std::string euros;
  for (int i = 0; i < 200; ++i) euros += "€";  // 600 bytes
  kept = engine->SetTag(key, std::nullopt, euros);
  ASSERT_TRUE(kept);
  // Each euro sign takes 3 bytes, so 166 of them fit in 500 and the cut falls at 498.
  EXPECT_EQ(kept->Note.size(), 498u);
  EXPECT_TRUE(core::utf8::Valid(kept->Note));
  EXPECT_EQ(engine->Entries()[0].Note, kept->Note);

  // Tags come back at the next start.
  auto again = Open(nullptr);
  // A new engine reads the tag from the file and applies it to the row as it loads.
  EXPECT_EQ(again->Entries()[0].Note, kept->Note);
}

TEST_F(EngineTest, SetTagRefusesAndChangesNothing) {
  auto engine = Open(nullptr);
  engine->add(BobsPants(), true);
  const std::string key = engine->Entries()[0].ID;
  // A known tag to start from, so that any trace left by the refused calls below would show.
  ASSERT_TRUE(engine->SetTag(key, 1.0, "before"));
  const std::string file = ReadAll(dir_ + "/tags.json");

  // NaN and both infinities are held in a double but are not finite, so each is turned down before
  // the row is even looked up.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    auto refused = engine->SetTag(key, bad, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "points must be a number");
  }
  // Shaped like a real key, but no row has it.
  auto unknown = engine->SetTag("0|Nobody|1|a chest|1", 1.0, "x");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(IsNoSuchLootRow(unknown.error()));
  EXPECT_EQ(unknown.error().message(), "no such loot row");
  EXPECT_FALSE(IsNoSuchLootRow(core::Error("other")));

  // Makes the rename in the file write fail as if access were denied, so SetTag gets as far as
  // saving and has to roll back.
  SetRenameHook([](const char*, const char*) {
    errno = EACCES;
    return -1;
  });
  // Covers both ways of changing the map, replacing the tag and erasing it. Each must be undone
  // after the failed save.
  for (auto [points, note] : {std::pair<std::optional<double>, std::string>{5.0, "after"}, {std::nullopt, ""}}) {
    auto failed = engine->SetTag(key, points, note);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(IsNoSuchLootRow(failed.error()));
  }
  // Back to the real rename; the save further down needs it to work.
  SetRenameHook(nullptr);
  EXPECT_EQ(engine->Entries()[0].Points, 1.0);
  EXPECT_EQ(engine->Entries()[0].Note, "before");
  EXPECT_EQ(ReadAll(dir_ + "/tags.json"), file);

  // The tags in memory were put back too: the next save holds the old tag.
  engine->add(LootRow(1700000100, "Al", kHelm, "Helm of Tests"), true);
  // Tagging another row writes the whole map, so the first row's tag in the file shows what memory
  // held after the rollback.
  ASSERT_TRUE(engine->SetTag(engine->Entries()[1].ID, 3.0, ""));
  EXPECT_THAT(ReadAll(dir_ + "/tags.json"), HasSubstr("\"note\": \"before\""));
}

TEST_F(EngineTest, AnOlderLogsRowsComeLastUntilTheNextStart) {
  {
    auto engine = Open(nullptr);
    engine->add(LootRow(1700000200, "Bob", 1, "Newer"), true);
    engine->add(LootRow(1700000300, "Bob", 2, "Newest"), true);
    engine->add(LootRow(1600000000, "Bob", 3, "Older"), false);  // an import
    engine->add(LootRow(1700000200, "Al", 4, "Same Second"), true);
    // While running, rows stay in the order added, whatever their times.
    EXPECT_THAT(Items(engine->Entries()), ElementsAre("Newer", "Newest", "Older", "Same Second"));
  }
  auto engine = Open(nullptr);
  // After loading, the rows are sorted by time. "Newer" and "Same Second" share the second
  // 1700000200, so they keep the order they were saved in.
  EXPECT_THAT(Items(engine->Entries()), ElementsAre("Older", "Newer", "Same Second", "Newest"));
}

TEST_F(EngineTest, UseLedgerTakesInWhatItCanAndSaysWhatItCouldNot) {
  // One good row beside a tags file that is not valid JSON: the row must load even though the call
  // reports an error.
  Write("loot/2023-11.jsonl", R"({"t":1700000000,"who":"Bob","item":"Kept","id1":1,"qty":1,"how":"Looted"})" "\n");
  Write("loot/tags.json", "{oops");
  auto engine = NewEngine(nullptr, log_.Log());
  auto used = engine->UseLedger(OpenLedger(dir_));
  ASSERT_FALSE(used);
  EXPECT_THAT(used.error().message(), StartsWith("tags.json (moved to tags.json.bad): "));
  EXPECT_THAT(Items(engine->Entries()), ElementsAre("Kept"));
  // The saved line names no container, so that part of the key is empty and leaves two bars side
  // by side.
  EXPECT_EQ(engine->Entries()[0].ID, "1700000000|Bob|1||1");

  // The next tag writes a tags file of its own.
  ASSERT_TRUE(engine->SetTag(engine->Entries()[0].ID, 1.0, ""));
  // Only the new tag is in the file, since the unreadable one was moved aside and nothing was
  // taken from it.
  EXPECT_EQ(ReadAll(dir_ + "/tags.json"), "{\n \"1700000000|Bob|1||1\": {\n  \"pts\": 1\n }\n}");
}

TEST_F(EngineTest, ARowThatCannotBeSavedStaysAndIsLogged) {
  auto engine = Open(nullptr);
  // A plain file where the folder should be makes the append fail while the engine is still
  // running.
  std::filesystem::remove_all(dir_);
  Write("loot", "a file in the folder's place");
  engine->add(BobsPants(), true);
  EXPECT_EQ(engine->Entries().size(), 1u);
  // The load logged nothing, so the single message is the failed save.
  ASSERT_EQ(log_.Messages().size(), 1u);
  EXPECT_THAT(log_.Messages()[0].Text, StartsWith("[Loot] could not save Mordant Pants of the Warpwolf: "));
}

// Hooks that read and tag the engine run after its lock is released, while
// other threads add rows and item data arrives.
TEST_F(EngineTest, HooksMayCallBackWhileOthersAddRows) {
  auto client = ClientKnowing({});
  auto engine = Open(client.get());
  // Entries takes the engine's lock shared and SetTag takes it alone, so neither could finish if
  // the hook were called with the lock still held.
  engine->SetOnLootEvent([&](const LootEntry& row) {
    EXPECT_FALSE(engine->Entries().empty());
    EXPECT_TRUE(engine->SetTag(row.ID, 1.0, "seen"));
  });
  std::atomic<int> enriched = 0;
  // Counted atomically, as hooks run on whichever thread caused them.
  engine->SetOnLootEnriched([&](const LootEntry& row) {
    ++enriched;
    EXPECT_FALSE(engine->Entries().empty());
    EXPECT_TRUE(engine->SetTag(row.ID, 2.0, "enriched"));
  });

  constexpr int kThreads = 4, kRows = 10;
  std::atomic<int> done = 0;
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRows; ++i) {
        // The player's name and the second make each key unique, so 4 threads with 10 rows each
        // give 40 rows and none merge. The item ids cycle through three values.
        engine->add(LootRow(1700000000 + i, "Player" + std::to_string(t), kHelm + i % 3, "Thing"), true);
      }
      ++done;
    });
  }
  threads.emplace_back([&] {
    // Item data keeps arriving until every row is in, and once after.
    for (int i = 0, last = 0; last < 2; ++i) {
      if (done == kThreads) ++last;
      CensusItem item = kHelmData;
      item.ID = static_cast<uint32_t>(kHelm + i % 3);
      engine->handleCensusLoaded(item);
      // Reads a full copy while rows are being added, and each must come back whole.
      for (const LootEntry& r : engine->Entries()) EXPECT_EQ(r.ItemName, "Thing");
    }
  });
  // Destroying a jthread joins it, so from here on no other thread touches the engine.
  threads.clear();

  const auto rows = engine->Entries();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kThreads * kRows));
  // Each row was tagged by the hook of its own add. Whether the points are 1 or 2 depends on
  // timing, so only their presence is checked.
  for (const LootEntry& r : rows) EXPECT_TRUE(r.Points.has_value()) << r.ID;
  // The late passes run with all rows in, and each of the three ids belongs to some row, so at
  // least one completion is certain.
  EXPECT_GT(enriched.load(), 0);
}

}  // namespace
}  // namespace vantorel::loot
