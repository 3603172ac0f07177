/*
 * Tests the tree's data from the cutting of fights into zone runs up to the JSON of the routes,
 * with the players table and the outline. The plain tests pass records or events built in memory
 * straight to the functions. The fixtures put saved fights in a scratch folder, open a store on it
 * and call a server over that store. Most expected times are worked out as offsets from one fixed
 * second.
 */
#include "web/tree.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "storage/files.h"
#include "testsupport/files.h"
#include "testsupport/fights.h"
#include "testsupport/scratch_dir.h"
#include "web/players.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::SizeIs;

// 2023-03-07 21:04:09 UTC (the tests run with TZ=UTC).
constexpr int64_t kT = 1678223049;

// Offsets may be negative, as for a zone entry before the first fight.
core::Time at(int64_t sec) { return core::Time::FromUnix(kT + sec); }

// The ID picks the title: odd ones are "Gorak", which counts as named, and even ones "a goblin",
// which does not. An entered of 0 stands for an unknown zone entry, so an entry exactly at offset
// 0 cannot be written.
storage::Header record(int64_t id, std::string zone, int64_t start, int64_t seconds, int64_t entered = 0) {
  storage::Header h;
  h.ID = id;
  h.Title = id % 2 == 0 ? "a goblin" : "Gorak";
  h.Zone = std::move(zone);
  h.StartTime = at(start);
  h.EndTime = at(start + seconds);
  h.DurationSec = static_cast<double>(seconds);
  h.ZoneEntered = entered == 0 ? core::Time() : at(entered);
  h.Damage = 1000;
  return h;
}

// Copies each header into a shared one, so the refs outlive the list passed in.
std::vector<storage::HeaderRef> refs(const std::vector<storage::Header>& list) {
  std::vector<storage::HeaderRef> out;
  for (const storage::Header& h : list) out.push_back(std::make_shared<const storage::Header>(h));
  return out;
}

std::vector<std::string> runRefs(const std::vector<ZoneRun>& runs) {
  std::vector<std::string> out;
  for (const ZoneRun& r : runs) out.push_back(r.Ref);
  return out;
}

TEST(ZoneRunsTest, FightsJoinARunByZoneEntryOrByAnHourApart) {
  struct Case {
    std::string name;
    std::vector<storage::Header> records;
    std::vector<std::string> runs;
  };
  // Without a known entry the gap runs from one fight's end to the next one's start: the first
  // ends at 60, so a start at 3660 is just one hour on and joins, while 3661 opens a new run.
  // Different entries split a run even when the fights are 40 s apart. A run's ref takes the ID of
  // its first fight by time, whatever order the records came in.
  const Case cases[] = {
      {"one entry, hours apart",
       {record(1, "Keep", 0, 60, -10), record(2, "Keep", 4 * 3600, 60, -10), record(3, "Keep", 8 * 3600, 60, -10)},
       {"zone-1"}},
      {"unknown entry, within the hour", {record(1, "Keep", 0, 60), record(2, "Keep", 60 + 3600, 60)}, {"zone-1"}},
      {"unknown entry, over the hour", {record(1, "Keep", 0, 60), record(2, "Keep", 61 + 3600, 60)},
       {"zone-1", "zone-2"}},
      {"two entries of one zone", {record(1, "Keep", 0, 60, -10), record(2, "Keep", 100, 60, 90)},
       {"zone-1", "zone-2"}},
      {"given out of order", {record(2, "Keep", 100, 60), record(1, "", 0, 60)}, {"zone-1", "zone-2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(runRefs(zoneRuns(refs(c.records))), c.runs) << c.name;

  const auto runs = zoneRuns(refs({record(1, "", 0, 60, -10), record(2, "", 100, 30, -10)}));
  ASSERT_THAT(runs, SizeIs(1));
  EXPECT_EQ(runs[0].Zone, "Unknown Zone");
  EXPECT_EQ(runs[0].Start, at(-10));  // the zone entry, being earlier
  EXPECT_EQ(runs[0].End, at(130));
  EXPECT_EQ(runs[0].Fights, 2);
  EXPECT_EQ(runs[0].Named, 1);
  // The sum of the fights, 60 + 30, not the 140 s between the run's start and end.
  EXPECT_EQ(runs[0].DurationSec, 90);
}

// TreeDataTest serves a store with an earlier session on disk, an
// imported one, and the archive of a session whose folder is gone.
class TreeDataTest : public testsupport::ScratchDir {
 protected:
  // The index files are written before the manager is made over the folder, and the manager before
  // the server that gets a pointer to it.
  void SetUp() override {
    std::vector<storage::Header> earlier = {
        record(1, "Keep [Heroic]", 0, 60, -9),  // run 0: kept
        record(2, "Keep [Heroic]", 100, 60, -9),
        record(3, "Hall", 600, 45, 590),  // run 1: nothing kept
        record(4, "Tower", 9000, 20),     // run 2: no zone entry, kept
    };
    // Only fights 1 and 4 are kept. Run 0 is therefore kept in part and run 1 not at all, which
    // the kept view's counts and order gaps depend on.
    earlier[0].Kept = true;
    earlier[0].Note = "wipe";
    earlier[3].Kept = true;
    earlier[3].ArchiveTag = "farm";
    writeIndex("sessions/" + kEarlier + "/index.json", kEarlier, earlier);
    storage::Header gone = record(7, "Crypt", 20000, 30);
    // Kept is left unset here: being archived is enough for the row to come out as kept.
    gone.Archived = true;
    writeIndex("archive/index.json", kGone, {gone});
    store_ = storage::NewManager(Path("data"), clock_);
    auto s = NewServer({}, {.Store = store_.get()});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }

  // The list is taken by value, so the session ID is filled in on a copy. The path is relative to
  // the data folder, whose missing parents are created.
  void writeIndex(const std::string& rel, const std::string& session, std::vector<storage::Header> list) {
    for (storage::Header& h : list) h.SessionID = session;
    const std::filesystem::path p = Path("data/" + rel);
    std::filesystem::create_directories(p.parent_path());
    testsupport::WriteAll(p, storage::internal::encodeHeaders(list));
  }

  // A 200 answer is parsed, while any other expected status gives the raw text as a JSON string. A
  // wrong status is only recorded, so the parse still runs on whatever came back.
  nlohmann::json get(const std::string& target, int status = 200) {
    const Response w = testing::Call(*server_, "GET", target);
    EXPECT_EQ(w.status, status) << target << ": " << w.body;
    return status == 200 ? nlohmann::json::parse(w.body) : nlohmann::json(w.body);
  }

  const std::string kEarlier = "session-20230307-210000";
  const std::string kGone = "session-20230101-000000";
  // The order of these three matters: destruction runs backwards, so the server goes before the
  // store it points to, and the store before the clock it was made with.
  core::ManualClock clock_{testsupport::kNow};
  std::unique_ptr<storage::Manager> store_;
  std::unique_ptr<Server> server_;
};

TEST_F(TreeDataTest, SessionViewListsRunsWithTheirTimes) {
  const nlohmann::json d = get("/encounters/data?session=" + kEarlier);
  EXPECT_EQ(d["session"], kEarlier);
  EXPECT_FALSE(d.contains("view"));
  const nlohmann::json& keep = d["groups"]["zone-1"];
  EXPECT_EQ(keep["zone"], "Keep [Heroic]");
  // The entry lies 9 s before 21:04:09. The last fight starts 100 s after that time and lasts 60,
  // which makes 21:06:49.
  EXPECT_EQ(keep["when"], "zoned in Mar 7 21:04:00");
  EXPECT_EQ(keep["note"], "Zoned in 21:04:00; the last fight ended 21:06:49");
  EXPECT_EQ(keep["fights"], 2);
  EXPECT_EQ(keep["named"], 1);
  EXPECT_FALSE(keep.contains("session"));
  // The run is named after its first fight, ID 4. It starts 9000 s, or two and a half hours, after
  // 21:04:09.
  const nlohmann::json& tower = d["groups"]["zone-4"];
  EXPECT_EQ(tower["when"], "first fight Mar 7 23:34:09");
  EXPECT_EQ(tower["note"], "Saved before zone-ins were recorded: fights in this zone less than an hour apart");

  // Three "All" rows and four fights, group after group.
  ASSERT_THAT(d["rows"], SizeIs(7));
  const nlohmann::json& all = d["rows"][0];
  EXPECT_EQ(all["run"], "zone-1");
  EXPECT_EQ(all["all"], true);
  EXPECT_EQ(all["url"], "/encounters/" + kEarlier + "/zone-1");
  EXPECT_EQ(all["note"], "Every fight of this run together");
  EXPECT_EQ(all["dur"], 120);
  // Two fights of 1000 damage and 60 s each.
  EXPECT_EQ(all["dps"], 2000.0 / 120);
  const nlohmann::json& first = d["rows"][1];
  EXPECT_EQ(first["url"], "/encounters/" + kEarlier + "/1");
  EXPECT_EQ(first["note"], "wipe");
  EXPECT_EQ(first["kept"], true);
  EXPECT_EQ(first["kind"], "named");
  EXPECT_EQ(first["start"], kT);
  EXPECT_EQ(d["rows"][6]["length"], "fight-short");
  EXPECT_EQ(d["rows"][6]["note"], "Under 30 seconds");
  EXPECT_EQ(d["rows"][6]["tag"], "farm");
}

TEST_F(TreeDataTest, KeptViewDropsUnkeptRunsAndKeepsTheOrderGaps) {
  const nlohmann::json d = get("/encounters/data?session=" + kEarlier + "&kept=1");
  EXPECT_EQ(d["kept"], true);
  ASSERT_THAT(d["groups"], SizeIs(2));
  EXPECT_EQ(d["groups"]["zone-1"]["order"], 0);
  // Fight 2 belongs to the same run but is not kept, so it is not counted.
  EXPECT_EQ(d["groups"]["zone-1"]["fights"], 1);
  EXPECT_EQ(d["groups"]["zone-4"]["order"], 2);
  std::vector<std::string> urls;
  for (const auto& r : d["rows"]) urls.push_back(r["url"]);
  EXPECT_THAT(urls, ElementsAre("/encounters/" + kEarlier + "/1", "/encounters/" + kEarlier + "/4"));
  // Only "1" turns the kept view on.
  EXPECT_FALSE(get("/encounters/data?session=" + kEarlier + "&kept=true").contains("kept"));
}

TEST_F(TreeDataTest, ZonesViewHoldsEveryRunNewestFirst) {
  const nlohmann::json d = get("/encounters/data?view=zones");
  EXPECT_EQ(d["view"], "zones");
  EXPECT_FALSE(d.contains("session"));
  const nlohmann::json& gone = d["groups"][kGone + "/zone-7"];
  // Crypt starts 20000 s after the base time, later than any other run here. Its session has the
  // earlier date in its name, so the order follows the run's start and not the session ID.
  EXPECT_EQ(gone["order"], 0);
  EXPECT_EQ(gone["session"], kGone);
  const nlohmann::json& keep = d["groups"][kEarlier + "/zone-1"];
  // Crypt, Tower at 9000 s and Hall at 590 s come before it, with Keep last at -9 s.
  EXPECT_EQ(keep["order"], 3);
  EXPECT_EQ(keep["name"], "Keep");
  EXPECT_EQ(keep["tag"], "Heroic");
  EXPECT_EQ(keep["when"], "Tue Mar 7 21:04");
  EXPECT_EQ(d["rows"][0]["run"], kGone + "/zone-7");
  EXPECT_EQ(d["rows"][0]["url"], "/encounters/" + kGone + "/zone-7");
}

TEST_F(TreeDataTest, BadSessionsGiveTheEmptyTreeOrTheStoresText) {
  const Response w = testing::Call(*server_, "GET", "/encounters/data?session=../x");
  // An invalid ID is no error: it gets the empty tree with status 200 and is given back as it was
  // sent.
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "{\"session\":\"../x\",\"groups\":{},\"rows\":[]}\n");
  EXPECT_FALSE(std::filesystem::exists(Path("x")));
  const std::string missing = "session-20200101-000000";
  const nlohmann::json text = get("/encounters/data?session=" + missing, 404);
  // The text is the store's own, and it names the session that was asked for.
  EXPECT_THAT(text.get<std::string>(), ::testing::HasSubstr(missing));
  // A session whose folder is gone still lists its archived fights.
  const nlohmann::json d = get("/encounters/data?session=" + kGone);
  // One "All" row and the archived fight.
  ASSERT_THAT(d["rows"], SizeIs(2));
  EXPECT_EQ(d["rows"][1]["kept"], true);
  // Without a store: the empty tree.
  auto bare = NewServer({}, {});
  ASSERT_TRUE(bare);
  // With no store there is no running session to fall back on, so the session stays empty and is
  // left out of the JSON.
  EXPECT_EQ(testing::Call(**bare, "GET", "/encounters/data").body, "{\"groups\":{},\"rows\":[]}\n");
}

// fight makes a fight of the given length from events at given seconds.
struct At {
  // Counted from the fight's start; it may be negative or lie past the end.
  double sec;
  models::CombatEvent ev;
};

// The allies are entered first. A source not among them is added as an enemy when its first event
// comes, but a target alone is not added. Each event's time is set from its offset, whatever
// Timestamp it had.
std::shared_ptr<models::Encounter> fightOf(double seconds, const std::vector<At>& events,
                                           const std::vector<std::string>& allies) {
  const core::Time start = core::Time::FromUnix(testsupport::kStartUnix);
  std::shared_ptr<models::Encounter> f = models::NewEncounter("Keep", start);
  f->Title = "Gorak";
  f->EndTime = start + std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(seconds));
  for (const std::string& a : allies) f->Combatants.insert_or_assign(a, models::NewCombatantStats(a, true));
  for (const At& a : events) {
    models::CombatEvent e = a.ev;
    e.Timestamp = start + std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(a.sec));
    if (!f->Combatants.contains(e.Source)) {
      f->Combatants.insert_or_assign(e.Source, models::NewCombatantStats(e.Source, false));
    }
    f->Events.Append(e, f->Events.Len());
  }
  return f;
}

models::CombatEvent ev(models::EventType type, models::SwingType swing, std::string source, std::string target,
                       double amount, std::string ability) {
  models::CombatEvent e;
  e.Type = type;
  e.Swing = swing;
  e.Source = std::move(source);
  e.Target = std::move(target);
  e.Amount = amount;
  e.Ability = std::move(ability);
  return e;
}
// An ability swing, so its damage counts as Spell in the players table and not as melee.
models::CombatEvent hit(std::string source, std::string target, double amount) {
  return ev(models::EventType::Damage, models::SwingType::Ability, std::move(source), std::move(target), amount,
            "Slash");
}

// The pointer leads into d.Rows, so it holds only while d lives unchanged. A null result means
// that the name has no row.
const PlayerRow* rowOf(const PlayerData& d, std::string_view name) {
  for (const PlayerRow& r : d.Rows) {
    if (r.Name == name) return &r;
  }
  return nullptr;
}

TEST(PlayerDataTest, StepsFollowTheFightLength) {
  struct Case {
    double seconds;
    size_t steps;
    double slice;
  };
  // Steps times slice gives the fight's length: 15 steps of 3 s, 8 of 0.25 s and 40 of 15 s.
  for (const Case& c : {Case{45, 15, 3}, Case{2, 8, 0.25}, Case{600, 40, 15}}) {
    const auto f = fightOf(c.seconds, {{0, hit("Ann", "Gorak", 300)}}, {"Ann"});
    const PlayerData d = buildPlayerData(*f, "/encounters/s/1", {});
    EXPECT_EQ(d.Slice, c.slice) << c.seconds;
    // Ann and Gorak, who has a row just for being hit.
    ASSERT_THAT(d.Rows, SizeIs(2)) << c.seconds;
    EXPECT_THAT(d.Rows[0].DmgLine, SizeIs(c.steps)) << c.seconds;
    EXPECT_THAT(d.Rows[0].HealLine, SizeIs(c.steps)) << c.seconds;
  }
  // Events outside the fight fall into its first and last steps.
  const auto f = fightOf(45, {{-5, hit("Ann", "Gorak", 30)}, {50, hit("Ann", "Gorak", 60)}, {10, hit("Ann", "Gorak", 9)}},
                         {"Ann"});
  const PlayerData d = buildPlayerData(*f, "/encounters/s/1", {});
  const std::vector<double>& line = rowOf(d, "Ann")->DmgLine;
  EXPECT_EQ(line.front(), 10);  // 30 over 3 s
  EXPECT_EQ(line.back(), 20);
  // The event at 10 s falls into the step from 9 to 12 s, and its 9 damage over 3 s gives 3.
  EXPECT_EQ(line[3], 3);
}

TEST(PlayerDataTest, RowsOfEveryoneWhoActedOrWasHit) {
  auto heal = ev(models::EventType::Heal, models::SwingType::Heal, "Cid", "Bob", 500, "Mend");
  auto crit = heal;
  crit.CriticalTier = models::CriticalTier::Legendary;
  auto missed = hit("Ann", "Gorak", 0);
  // The miss still counts as an attempt, so Ann lands one of two and her ToHit is 50.
  missed.Fail = models::FailKind::Missed;
  const auto f = fightOf(30,
                         {{1, hit("Ann", "Gorak", 1000)},
                          {2, hit("Gorak", "Dee", 200)},
                          {3, heal},
                          {4, crit},
                          {5, missed}},
                         {"Ann", "Bob", "Cid", "Dee"});
  const PlayerData d = buildPlayerData(*f, "/encounters/s/1", {});
  EXPECT_EQ(rowOf(d, "Bob"), nullptr);  // only healed
  const PlayerRow* dee = rowOf(d, "Dee");
  ASSERT_NE(dee, nullptr);  // only hit
  EXPECT_EQ(dee->Taken, 200);
  EXPECT_EQ(dee->HitsTaken, 1);
  // Dee did nothing, so these averages and shares have nothing to divide by and must come out as
  // 0.
  for (double v : {dee->ToHit, dee->CritPct, dee->AvgHit, dee->MultiPct, dee->DPS, dee->Dur}) EXPECT_EQ(v, 0);
  const PlayerRow* cid = rowOf(d, "Cid");
  ASSERT_NE(cid, nullptr);
  // One of the two heals was a critical one.
  EXPECT_EQ(cid->HealCritPct, 50);
  EXPECT_EQ(cid->HealPct, 100);
  EXPECT_EQ(cid->Heal, 1000);
  const PlayerRow* ann = rowOf(d, "Ann");
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->URL, "/encounters/s/1?c=Ann");
  EXPECT_EQ(ann->ToHit, 50);
  EXPECT_EQ(ann->DmgPct, 100);
  EXPECT_EQ(ann->Spell, 1000);
  // Over the whole 30 s of the fight, not only the time in which Ann acted.
  EXPECT_EQ(ann->EncDPS, 1000.0 / 30);
  const PlayerRow* gorak = rowOf(d, "Gorak");
  ASSERT_NE(gorak, nullptr);
  EXPECT_FALSE(gorak->Ally);
  EXPECT_EQ(gorak->DmgPct, 100);  // of its own side

  // The JSON never holds a number that is not one.
  core::JSONWriter jw;
  core::EncodeJSON(jw, d);
  // The search covers the names too, so no name or ability in this fight may contain "nan" or
  // "inf".
  const std::string text = jw.Take();
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);
}

TEST(PlayerDataTest, GroupsAreNumberedByDamageAndPetsTakeTheirOwners) {
  drilldown::Combatant a, b, c;
  a.Name = "A";
  a.Damage.Total = 10;
  b.Name = "B";
  b.Damage.Total = 50;
  c.Name = "C";
  c.Damage.Total = 30;
  // The totals are 10, 50 and 30, so B gets 1, C 2 and A 3. Ghost has no combatant of its own and
  // still takes the number of its group.
  const auto numbers = numberGroups({{"A", "Ghost"}, {"B"}, {"C"}}, {a, b, c});
  EXPECT_EQ(numbers.at("B"), 1);
  EXPECT_EQ(numbers.at("C"), 2);
  EXPECT_EQ(numbers.at("A"), 3);
  EXPECT_EQ(numbers.at("Ghost"), 3);

  // A ward over two players joins them; the pet follows its owner.
  auto ward = [](std::string target) {
    return ev(models::EventType::WardAbsorb, models::SwingType::Heal, "Cid", std::move(target), 100, "Shield");
  };
  // Cid shields both Ann and Bob, which ties the two together. The wolf is tied to nobody by a
  // ward and gets its group through Ann.
  const auto f = fightOf(30,
                         {{1, hit("Ann", "Gorak", 1000)},
                          {2, hit("Ann's wolf", "Gorak", 100)},
                          {3, ward("Ann")},
                          {4, ward("Bob")},
                          {5, hit("Bob", "Gorak", 10)}},
                         {"Ann", "Ann's wolf", "Bob", "Cid"});
  const PlayerData d = buildPlayerData(*f, "/encounters/s/1", {});
  const PlayerRow* wolf = rowOf(d, "Ann's wolf");
  ASSERT_NE(wolf, nullptr);
  EXPECT_TRUE(wolf->Pet);
  EXPECT_EQ(wolf->Owner, "Ann");
  EXPECT_EQ(rowOf(d, "Ann")->Group, 1);
  EXPECT_EQ(wolf->Group, 1);
  // Each value is divided by 3 and rounded to a whole number, halves away from zero: 1.5 gives 2
  // and -1.5 gives -2.
  EXPECT_EQ(perSecond({3, 4.5, -4.5}, 3), (std::vector<double>{1, 2, -2}));
}

// OutlineTest serves the running session's saved fight.
class OutlineTest : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    store_ = storage::NewManager(Path("data"), clock_);
    testsupport::FightSpec spec;
    // One plain hit for 10 and two heat hits for 40 and 5. The test below expects them as 10 melee
    // and 45 spell, 55 in total.
    spec.lines = {
        "(1710532200)[Fri Mar 15 19:50:00 2024] YOU hit a Ravasect for 10 damage.",
        "(1710532201)[Fri Mar 15 19:50:01 2024] YOUR Flurry hits a Ravasect for 40 heat damage.",
        "(1710532202)[Fri Mar 15 19:50:02 2024] YOUR  hits a Ravasect for 5 heat damage.",
    };
    ASSERT_TRUE(store_->Save(testsupport::MakeFight(spec), "YOU", 6s));
    store_->Flush();
    auto s = NewServer({}, {.Store = store_.get()});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    // The fight saved above is the session's first, hence the 1 at the end of the address.
    base_ = "/encounters/" + store_->SessionID() + "/1";
  }

  Response get(const std::string& target) { return testing::Call(*server_, "GET", target); }

  core::ManualClock clock_{testsupport::kNow};
  std::unique_ptr<storage::Manager> store_;
  std::unique_ptr<Server> server_;
  std::string base_;
};

// titles lists an outline level's titles and addresses.
std::vector<std::pair<std::string, std::string>> titles(const Response& w) {
  // A failed status shows the body but does not stop the parse that follows.
  EXPECT_EQ(w.status, 200) << w.body;
  std::vector<std::pair<std::string, std::string>> out;
  const nlohmann::json level = nlohmann::json::parse(w.body);
  for (const auto& n : level["children"]) out.emplace_back(n["title"], n["url"]);
  return out;
}

TEST_F(OutlineTest, LevelsOpenOneAfterTheOther) {
  using P = std::pair<std::string, std::string>;
  // A space in a name is written as "+" in the query.
  EXPECT_THAT(titles(get(base_ + "/outline")),
              ElementsAre(P{"YOU", base_ + "?c=YOU"}, P{"a Ravasect", base_ + "?c=a+Ravasect"}));
  const nlohmann::json players = nlohmann::json::parse(get(base_ + "/outline").body)["children"];
  EXPECT_EQ(players[0]["total"], 55);
  EXPECT_EQ(players[0]["children"], true);
  EXPECT_EQ(players[1]["cls"], "enemy-link");
  EXPECT_THAT(titles(get(base_ + "/outline?c=YOU")),
              ElementsAre(P{"Outgoing Damage", base_ + "?c=YOU&cat=outgoing-damage"},
                          P{"Auto-Attack (Out)", base_ + "?c=YOU&cat=auto-attack-out"},
                          P{"Skill/Ability (Out)", base_ + "?c=YOU&cat=skill-ability-out"}));
  // Abilities by total; an empty name is titled but keeps its empty "a".
  const auto abilities = titles(get(base_ + "/outline?c=YOU&cat=outgoing-damage"));
  // This level lists three abilities, but only the first two are compared.
  ASSERT_THAT(abilities, SizeIs(3));
  EXPECT_EQ(abilities[0], (P{"Flurry", base_ + "?a=Flurry&c=YOU&cat=outgoing-damage"}));
  EXPECT_EQ(abilities[1], (P{"(unnamed)", base_ + "?a=&c=YOU&cat=outgoing-damage"}));

  const Response w = get(base_ + "/players");
  ASSERT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("Content-Type"), "application/json");
  const nlohmann::json d = nlohmann::json::parse(w.body);
  EXPECT_EQ(d["title"], "a Ravasect");
  EXPECT_EQ(d["slice"], 0.25);
  EXPECT_EQ(d["rows"][0]["melee"], 10);
  EXPECT_EQ(d["rows"][0]["spell"], 45);
}

TEST_F(OutlineTest, FailuresAnswer404WithTheirText) {
  struct Case {
    std::string target, body;
  };
  // The session is a real one with a single saved fight, so these requests fail on the part after
  // it and not on the session.
  const std::string session = store_->SessionID();
  // The encoded slash in "..%2Fx" keeps the bad session within one part of the path, so the
  // request still matches the route and the handler is what refuses it. The bodies end in a line
  // break.
  const Case cases[] = {
      {base_ + "/outline?c=YOU&cat=nope", "unknown category\n"},
      {"/encounters/" + session + "/99/players", "encounter not found\n"},
      {"/encounters/..%2Fx/1/outline", "invalid session\n"},
      {"/encounters/" + session + "/zone-9/players", "zone not found\n"},
      {"/encounters/" + session + "/set-1.2/outline", "fights not found\n"},
  };
  for (const Case& c : cases) {
    const Response w = get(c.target);
    EXPECT_EQ(w.status, 404) << c.target;
    EXPECT_EQ(w.body, c.body) << c.target;
  }
}

}  // namespace
}  // namespace vantorel::web
