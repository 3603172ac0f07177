/*
 * Feeds log lines through a reader into a real engine and checks the rows and events that come
 * out. The fixture supplies a census cache, a ledger on disk and a fixed clock. Its first test
 * walks one reader through a sequence whose steps build on each other, so the expected counts
 * there are running totals. The table test gives each case a new engine and reader instead, and
 * the last test calls parseItemTag with no engine at all.
 */
#include "loot/reader.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "census/client.h"
#include "core/json_record.h"
#include "core/strings.h"
#include "regex/header.h"
#include "loot/testing/rows.h"
#include "testsupport/scratch_dir.h"

namespace vantorel::loot {
namespace {

using census::CensusItem;
using testsupport::ReadAll;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A row keeps this full name, bracketed part included, even where the line's source says only
// "Halls of Fate".
constexpr std::string_view kHalls = "Halls of Fate [Heroic]";
const core::Time kEntered = core::Time::FromUnix(1699999000);

// The id must equal the first number of the item link in the test's lines; through it the row gets
// the tier "LEGENDARY", which the link does not carry.
const CensusItem kPants{3338447, "Mordant Pants of the Warpwolf", "LEGENDARY", "Armor", "Legs", 130, false,
                        1700000000, false};
const CensusItem kStone{51118, "Amber Scrying Stone", "TREASURED", "Item", "", 0, false, 1700000000, false};

class ReaderTest : public testsupport::StoreTest {
 protected:
  ReaderTest() {
    Write("census_cache.json", core::ToJSON(std::vector<CensusItem>{kPants, kStone}, core::JSONStyle::Indent("  ")));
    client_ = census::NewClient(Path("census_cache.json"), {});
    engine_ = NewEngine(client_.get());
    auto used = engine_->UseLedger(OpenLedger(dir_));
    // An ASSERT macro returns from its function and so cannot be used in a constructor; a failure
    // here is reported and the test body still runs.
    EXPECT_TRUE(used) << used.error().message();
    engine_->SetOnLootEvent([this](const LootEntry& e) { events_.push_back(e); });
  }

  // Feed gives the reader one line as the dispatcher does, its head parsed.
  void Feed(Reader& r, std::string_view line, std::string_view zone = kHalls, core::Time entered = kEntered,
            std::string_view player = "Bob") {
    r.ProcessLine(regex::ParseHeader(line), zone, entered, player);
  }

  // Set before the constructor's body runs, which passes it to OpenLedger.
  std::string dir_ = Path("loot");
  // Declared before engine_, which holds a raw pointer to it: members are destroyed in reverse
  // order, so the engine goes first.
  std::unique_ptr<census::Client> client_;
  std::unique_ptr<Engine> engine_;
  std::vector<LootEntry> events_;
  // Far from the times in the test lines, so a row stamped 1750000000 can only have taken its time
  // from this clock.
  core::ManualClock wall_{core::Time::FromUnix(1750000000)};
};

TEST_F(ReaderTest, LeaderOnlyLootLottoAndCoins) {
  auto reader = NewReader(*engine_, false, wall_);
  Feed(*reader, "(1699999500)[Tue Nov 14 22:05:00 2023] Bob has set Leader-Only looting for Treasured items.");
  EXPECT_THAT(engine_->Entries(), IsEmpty());

  // A raw string, because the log writes a backslash and an "a" around a link; in an ordinary
  // literal \a would become the bell character.
  const std::string pants =
      R"((1700000000)[Tue Nov 14 22:13:20 2023] You loot \aITEM 3338447 -12345:Mordant Pants of the Warpwolf\/a from the chest of the Warpwolf.)";
  Feed(*reader, pants);
  auto rows = engine_->Entries();
  ASSERT_EQ(rows.size(), 1u);
  // The id joins time, player, item id, source and quantity. The source has lost its leading "the"
  // and the closing full stop, whereas "a box" in the table below keeps its article.
  EXPECT_EQ(rows[0].ID, "1700000000|Bob|3338447|chest of the Warpwolf|1");
  EXPECT_EQ(rows[0].Player, "Bob");
  EXPECT_EQ(rows[0].SeenBy, "Bob");
  EXPECT_EQ(rows[0].Zone, kHalls);
  EXPECT_EQ(rows[0].ZoneEntered, kEntered);
  // The mode's tier word, not the item's: the pants are LEGENDARY and the mode was set for
  // Treasured.
  EXPECT_EQ(rows[0].LeaderOnly, "treasured");
  EXPECT_EQ(rows[0].Tier, "LEGENDARY");
  EXPECT_EQ(rows[0].How(), kAssigned);
  EXPECT_EQ(rows[0].FormattedTime, "22:13:20");
  ASSERT_EQ(events_.size(), 1u);
  // The ledger file is named after the year and month of the loot, not of the test run.
  EXPECT_THAT(ReadAll(dir_ + "/2023-11.jsonl"), HasSubstr(R"("lo":"treasured")"));

  // The same line read again by a log import's quiet reader.
  auto quiet = NewReader(*engine_, true, wall_);
  // This reader never saw the mode line, so its own mode is empty. The engine must still know the
  // row as one it has, which works because the mode is no part of the id.
  Feed(*quiet, pants);
  Feed(*reader, pants);
  EXPECT_EQ(engine_->Entries().size(), 1u);
  EXPECT_EQ(events_.size(), 1u);

  // The leader-only mode is still in force here, yet a lotto win must carry none. With no "from"
  // in the line, the source becomes "Lotto".
  Feed(*reader, R"((1700000100)[Tue Nov 14 22:15:00 2023] Ann wins the lotto for \aITEM 51118 7:Amber Scrying Stone\/a.)");
  rows = engine_->Entries();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Player, "Ann");
  EXPECT_EQ(rows[1].Source, "Lotto");
  EXPECT_EQ(rows[1].Action, kWonLotto);
  EXPECT_EQ(rows[1].LeaderOnly, "");
  EXPECT_EQ(rows[1].Tier, "TREASURED");

  // Coins come without an item link, so both totals stay at 2.
  Feed(*reader, "(1700000200)[Tue Nov 14 22:16:40 2023] You loot 12 platinum from the chest.");
  EXPECT_EQ(engine_->Entries().size(), 2u);
  EXPECT_EQ(events_.size(), 2u);
}

// One line after a few set-up lines (read in kHalls), read in zone Zone,
// and the row it should give (none when Want is empty).
struct Case {
  std::string Name;
  std::vector<std::string> Before;
  std::string Line;
  std::string Zone = std::string(kHalls);
  struct Row {
    std::string Player, Item, Source, Zone, Action, LeaderOnly;
    int64_t Quantity = 1;
    std::vector<double> Loc;
    std::vector<int64_t> Adorns;
    int64_t Unix = 0;  // 0: the line's own time is not checked
  };
  // A {} in the table leaves this empty; it does not make a default Row.
  std::optional<Row> Want;
};

// The bracketed date is the same for every t, so cases that depend on time rest on the number in
// parentheses alone.
std::string L(int64_t t, std::string_view msg) { return fmt::format("({})[Tue Nov 14 22:13:20 2023] {}", t, msg); }

TEST_F(ReaderTest, EdgeCases) {
  const std::string kLoot = R"(You loot \aITEM 3338447 -12345:Pants\/a from the chest.)";
  // Takes off two adornments, 77 and 88: each is the second number of its pair at the end of the
  // link's numbers. Both must be remembered, as separate cases receive each of them back.
  const std::string kRemove =
      R"(You successfully removed the adornments from \aITEM 3338447 -12345 0 0 0 1 77 2 88:Pants\/a.)";
  // Received 30 s after kRemove this gives no row, at 31 s it gives one. Received 10 s before the
  // removal it also gives one, so a negative gap must not count as within the limit.
  const std::string kGetRune = R"(You receive \aITEM 77 0:Rune\/a.)";
  using R = Case::Row;
  // The "Ruins in Deep" cases pin how a source with two " in " is split. When the current zone is
  // "Ruins in Deep", the first one wins and the source is "a box". Elsewhere the last one wins,
  // leaving "a box in Ruins" and the zone "Deep". That zone reaches the row only when the current
  // one is empty or "Unknown Zone"; otherwise the current zone stands.
  const std::vector<Case> cases = {
      {"count 2", {}, L(1700000000, R"(Cy loots 2 \aITEM 5 6:Gem\/a from a box.)"),
       std::string(kHalls), R{"Cy", "Gem", "a box", std::string(kHalls), "Looted", "", 2}},
      {"count 0", {}, L(1700000000, R"(Cy loots 0 \aITEM 5 6:Gem\/a from a box.)"),
       std::string(kHalls), R{"Cy", "Gem", "a box", std::string(kHalls), "Looted", "", 1}},
      {"coin word in the source", {}, L(1700000000, R"(Cy loots \aITEM 5 6:Gem\/a from a Gold Chest.)"), "", {}},
      {"coin word in a link only", {}, L(1700000000, R"(Cy loots \aITEM 5 6:Gold Ring\/a from a box.)"),
       std::string(kHalls), R{"Cy", "Gold Ring", "a box", std::string(kHalls), "Looted", ""}},
      {"coin word folding from another script",
       {},
       L(1700000000, "Cy loots \\aITEM 5 6:Gem\\/a from a PLAT\u0130NUM Chest."),
       "",
       {}},
      {"greed", {}, L(1700000000, R"(Cy chooses greed on \aITEM 5 6:Gem\/a.)"), "", {}},
      {"lotto roll", {}, L(1700000000, R"(Now rolling on \aITEM 5 6:Gem\/a.)"), "", {}},
      {"moved into bags", {}, L(1700000000, R"(\aITEM 5 6:Gem\/a was placed in your bag.)"), "", {}},
      {"mode all",
       {L(1699999500, "Bob has set Leader-Only looting (everything).")},
       L(1700000000, kLoot),
       std::string(kHalls),
       R{"Bob", "Pants", "chest", std::string(kHalls), "Looted", "all"}},
      {"another mode clears it",
       {L(1699999500, "Bob has set Leader-Only looting for Fabled items."),
        L(1699999600, "Bob has set Lotto looting for Treasured items.")},
       L(1700000000, kLoot),
       std::string(kHalls),
       R{"Bob", "Pants", "chest", std::string(kHalls), "Looted", ""}},
      {"looting without its blank is not read",
       {L(1699999500, "Bob has set Leader-Only looting for Fabled items."),
        L(1699999600, "Bob has set Lotto looting")},
       L(1700000000, kLoot),
       std::string(kHalls),
       R{"Bob", "Pants", "chest", std::string(kHalls), "Looted", "fabled"}},
      {"a new zone run clears the mode",
       {L(1699999500, "Bob has set Leader-Only looting for Fabled items.")},
       L(1700000000, kLoot),
       "Elsewhere",
       R{"Bob", "Pants", "chest", "Elsewhere", "Looted", ""}},
      {"lotto win under the mode",
       {L(1699999500, "Bob has set Leader-Only looting for Fabled items.")},
       L(1700000000, R"(You win the lotto for a \aITEM 5 6:Gem\/a from the Boss.)"),
       std::string(kHalls),
       R{"Bob", "Gem", "Boss", std::string(kHalls), "WonLotto", ""}},
      {"adornment back in 30 s", {L(1700000000, kRemove)}, L(1700000030, kGetRune), "", {}},
      {"adornment back in 31 s",
       {L(1700000000, kRemove)},
       L(1700000031, kGetRune),
       std::string(kHalls),
       R{"Bob", "Rune", "Direct Award", std::string(kHalls), "Received", ""}},
      {"adornment received before its removal",
       {L(1700000010, kRemove)},
       L(1700000000, kGetRune),
       std::string(kHalls),
       R{"Bob", "Rune", "Direct Award", std::string(kHalls), "Received", ""}},
      {"the second adornment is taken off too", {L(1700000000, kRemove)}, L(1700000005, R"(You receive \aITEM 88 0:Gem\/a.)"), "", {}},
      {"received with a count", {}, L(1700000000, R"(You receive 3 extra \aITEM 5 6:Gem\/a because you are a Member.)"),
       std::string(kHalls), R{"Bob", "Gem", "Direct Award", std::string(kHalls), "Received", "", 3}},
      {"source in the current zone",
       {},
       L(1700000000, R"(Cy loots \aITEM 5 6:Gem\/a from a box in Halls of Fate (1.5, -2, 3).)"),
       std::string(kHalls),
       R{"Cy", "Gem", "a box", std::string(kHalls), "Looted", "", 1, {1.5, -2, 3}}},
      {"Ruins in Deep, in it",
       {},
       L(1700000000, R"(Cy loots \aITEM 5 6:Gem\/a from a box in Ruins in Deep (1, 2, 3).)"),
       "Ruins in Deep",
       R{"Cy", "Gem", "a box", "Ruins in Deep", "Looted", "", 1, {1, 2, 3}}},
      {"Ruins in Deep, elsewhere",
       {},
       L(1700000000, R"(Cy loots \aITEM 5 6:Gem\/a from a box in Ruins in Deep (1, 2, 3).)"),
       "Elsewhere",
       R{"Cy", "Gem", "a box in Ruins", "Elsewhere", "Looted", "", 1, {1, 2, 3}}},
      {"Ruins in Deep, unknown zone",
       {},
       L(1700000000, R"(Cy loots \aITEM 5 6:Gem\/a from a box in Ruins in Deep (1, 2, 3).)"),
       "Unknown Zone",
       R{"Cy", "Gem", "a box in Ruins", "Deep", "Looted", "", 1, {1, 2, 3}}},
      {"zone from the source when none is known",
       {},
       L(1700000000, R"(Cy loots \aITEM 5 6:Gem\/a from a box in Far Hills (1, 2, 3).)"),
       "",
       R{"Cy", "Gem", "a box", "Far Hills", "Looted", "", 1, {1, 2, 3}}},
      {"coordinates without in",
       {},
       L(1700000000, R"(Cy loots \aITEM 5 6:Gem\/a from a box (1, 2, 3).)"),
       std::string(kHalls),
       R{"Cy", "Gem", "a box (1, 2, 3)", std::string(kHalls), "Looted", ""}},
      {"adornment pairs",
       {},
       L(1700000000, R"(Cy loots \aITEM 5 6 0 0 0 1 4294967297 2 -3:Gem\/a from a box.)"),
       std::string(kHalls),
       R{"Cy", "Gem", "a box", std::string(kHalls), "Looted", "", 1, {}, {4294967297, -3}}},
      {"a bad adornment pair",
       {},
       L(1700000000, R"(Cy loots \aITEM 5 6 0 0 0 1 77 x 88:Gem\/a from a box.)"),
       std::string(kHalls),
       R{"Cy", "Gem", "a box", std::string(kHalls), "Looted", ""}},
      {"an even number of extra words",
       {},
       L(1700000000, R"(Cy loots \aITEM 5 6 0 0 0 1 77 2:Gem\/a from a box.)"),
       std::string(kHalls),
       R{"Cy", "Gem", "a box", std::string(kHalls), "Looted", ""}},
      {"a colour code inside the name",
       {},
       L(1700000000, R"(Cy loots \aITEM 5 6:\#FF0000Red Gem of Power\/a from a box.)"),
       std::string(kHalls),
       R{"Cy", "Red Gem of Power", "a box", std::string(kHalls), "Looted", ""}},
      {"a colour code at the end of the name",
       {},
       L(1700000000, R"(Cy loots \aITEM 5 6:Red Gem\#FF0000\/a from a box.)"),
       std::string(kHalls),
       R{"Cy", R"(Red Gem\#FF0000)", "a box", std::string(kHalls), "Looted", ""}},
      {"no head",
       {},
       R"(  Cy loots \aITEM 5 6:Gem\/a from a box.  )",
       std::string(kHalls),
       R{"Cy", "Gem", "a box", std::string(kHalls), "Looted", "", 1, {}, {}, 1750000000}},
      {"a link that does not read", {}, L(1700000000, R"(Cy loots \aITEM x 6:Gem\/a from a box.)"), "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A shared engine would drop rows as duplicates: the "adornment pairs" and "a bad adornment
    // pair" cases agree in time, player, item id, source and quantity, and so in row id. Without a
    // census client no tier is checked here.
    auto engine = NewEngine(nullptr);
    // A new reader keeps a looting mode or a removed adornment from leaking into the next case.
    auto reader = NewReader(*engine, false, wall_);
    for (const std::string& b : c.Before) Feed(*reader, b);
    Feed(*reader, c.Line, c.Zone);
    const auto rows = engine->Entries();
    if (!c.Want) {
      EXPECT_THAT(rows, IsEmpty());
      continue;
    }
    // Guards rows[0]; a failure ends the whole test, so the later cases do not run.
    ASSERT_EQ(rows.size(), 1u);
    const LootEntry& got = rows[0];
    EXPECT_EQ(got.Player, c.Want->Player);
    // The character whose log is read, even when the line says Cy looted.
    EXPECT_EQ(got.SeenBy, "Bob");
    EXPECT_EQ(got.ItemName, c.Want->Item);
    EXPECT_EQ(got.Source, c.Want->Source);
    EXPECT_EQ(got.Zone, c.Want->Zone);
    EXPECT_EQ(got.Action, c.Want->Action);
    EXPECT_EQ(got.LeaderOnly, c.Want->LeaderOnly);
    EXPECT_EQ(got.Quantity, c.Want->Quantity);
    EXPECT_EQ(got.Loc, c.Want->Loc);
    // Compares the raw 64-bit ids, so 4294967297 and -3 must come through whole and not cut to 32
    // bits.
    std::vector<int64_t> adorns;
    for (const Adornment& a : got.Adorns) adorns.push_back(a.RawID);
    EXPECT_EQ(adorns, c.Want->Adorns);
    if (c.Want->Unix) {
      EXPECT_EQ(got.Timestamp.Unix(), c.Want->Unix);
    }
  }
}

TEST(ParseItemTag, IdsAndTheLowBitsOfTheFirst) {
  const auto e = parseItemTag(R"(see \aITEM -1 -12345:  Odd Thing \/a and \aITEM 2 3:Other\/a)");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->RawID1, -1);
  EXPECT_EQ(e->RawID2, -12345);
  // The census id is the low 32 bits of the first id, so -1 becomes 4294967295 while RawID1 keeps
  // its sign.
  EXPECT_EQ(e->CensusID, 4294967295u);
  EXPECT_EQ(e->ItemName, "Odd Thing");
  EXPECT_EQ(e->Quantity, 1);
  EXPECT_FALSE(parseItemTag("no link here"));
}

}  // namespace
}  // namespace vantorel::loot
