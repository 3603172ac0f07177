/*
 * Checks fight sets at three depths: resolving references against made-up records, summing runs
 * from a fake source of totals, and asking a whole dashboard for pages and JSON. The first two
 * call the free functions directly. The page tests save five fights in a scratch store while the
 * fake supplies the combat under the same ids, and its parse counter tells a fresh sum from a
 * reused one. One manual clock drives the store and the kept view, so expiry is reached without
 * waiting.
 */
#include "web/sets.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testsupport/fights.h"
#include "testsupport/scratch_dir.h"
#include "web/encounter.h"
#include "web/encounters_family.h"
#include "web/run_totals.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// 2023-03-07 21:04:09 UTC (the tests run with TZ=UTC).
constexpr int64_t kT = 1678223049;

// Offsets count from 21:04:09, so at(-60) is 21:03:09, a zone entry one minute before the first
// fight.
core::Time at(int64_t sec) { return core::Time::FromUnix(kT + sec); }

// Start and entered are offsets from kT. An entered of 0 leaves the zone entry unset, so an entry
// at exactly kT cannot be written this way.
storage::HeaderRef record(std::string session, int64_t id, std::string title, std::string zone, int64_t start,
                          int64_t seconds, int64_t entered = 0) {
  auto h = std::make_shared<storage::Header>();
  h->SessionID = std::move(session);
  h->ID = id;
  h->Title = std::move(title);
  h->Zone = std::move(zone);
  h->StartTime = at(start);
  h->EndTime = at(start + seconds);
  h->DurationSec = static_cast<double>(seconds);
  if (entered != 0) h->ZoneEntered = at(entered);
  return h;
}

// Sessions is a fake store's records by session; Read counts the reads.
struct Sessions {
  std::map<std::string, std::vector<storage::HeaderRef>, std::less<>> records;
  // Mutable because the tests hold their Sessions as const while the reader still has to log.
  mutable std::vector<std::string> read;

  // The function returned holds a pointer to this object, so the object must outlive every use of
  // it.
  HeadersFunc func() const {
    return [this](std::string_view s) -> core::Result<std::vector<storage::HeaderRef>> {
      // Logged before the lookup, so a read of an unknown session is recorded too.
      read.emplace_back(s);
      auto it = records.find(s);
      if (it == records.end()) return core::Fail(std::string("session not found"));
      return it->second;
    };
  }
};

// Session A: one run in "Keep" (fights 1-4, entered at -60), then "Yard"
// (5). Session B: another log of fight 2 and a later fight.
Sessions twoLogs() {
  // A's fight 2 and B's fight 12 share title, zone and start but last 90 and 91 s: the same fight
  // seen by two logs, which a set must count once.
  Sessions s;
  s.records["A"] = {record("A", 1, "a guard", "Keep", 0, 60, -60), record("A", 2, "Vex", "Keep", 600, 90, -60),
                    record("A", 3, "a guard", "Keep", 1200, 30, -60), record("A", 4, "a guard", "Keep", 1800, 60, -60),
                    record("A", 5, "a rat", "Yard", 7200, 60, 7100)};
  s.records["B"] = {record("B", 12, "Vex", "Keep", 600, 91, -50), record("B", 13, "a guard", "Keep", 9000, 60, 8900)};
  return s;
}

// Each row is either refused with its error or resolves to a title, zone and counts. Equal titles
// give "a guard: 3 fights", mixed ones "3 fights: Keep".
TEST(PickedRunTest, ReferencesResolveOrAreRefused) {
  struct Case {
    std::string ref;
    std::string error;  // empty: resolves
    std::string title = "";
    std::string zone = "";
    int64_t of = 0;
    int64_t left = 0;
  };
  // Numbers before any ~ are fights of session A; ~B. opens a group from session B. The last row
  // names four fights, drops B's 12 as another log of A's 2, and keeps three with one left out. Of
  // is 4 only where all the fights belong to A's run in Keep.
  const Case cases[] = {
      {"set-1", std::string(kPickTwo)},
      {"set-2~B.12", std::string(kPickTwo), "", "", 0, 1},
      {"set-1.1", std::string(kFightsNotFound)},
      {"set-1.01", std::string(kPickTwo)},  // the same record, written two ways
      {"set-1.3~B..12", std::string(kFightsNotFound)},
      {"set-1.3~B.x", std::string(kFightsNotFound)},
      {"set-1.3~B", std::string(kFightsNotFound)},
      {"set-1.3~C.1", std::string(kFightsNotFound)},
      {"set-1.99", std::string(kFightsNotFound)},
      {"set-", std::string(kFightsNotFound)},
      {"set-1.3.4", "", "a guard: 3 fights", "Keep", 4},
      {"set-1.2.3", "", "3 fights: Keep", "Keep", 4},
      {"set-4.5", "", "2 fights: several zones", "several zones"},
      {"set-3~B.13", "", "a guard: 2 fights", "Keep"},  // another session: no run's count
      {"set-1.2~B.12.13", "", "3 fights: Keep", "Keep", 0, 1},
  };
  const Sessions s = twoLogs();
  for (const Case& c : cases) {
    auto run = pickedRun("A", c.ref, s.func());
    if (!c.error.empty()) {
      ASSERT_FALSE(run) << c.ref;
      EXPECT_EQ(run.error().message(), c.error) << c.ref;
      continue;
    }
    ASSERT_TRUE(run) << c.ref << ": " << run.error().message();
    EXPECT_EQ(run->Title(), c.title) << c.ref;
    EXPECT_EQ(run->Zone, c.zone) << c.ref;
    EXPECT_EQ(run->Of, c.of) << c.ref;
    EXPECT_EQ(run->Left, c.left) << c.ref;
    EXPECT_TRUE(run->Picked);
    EXPECT_EQ(run->Ref, c.ref);
  }

  // A set inside one run takes its entry; fights run by start, whatever
  // the order written, and the set starts at its first fight.
  auto inRun = pickedRun("A", "set-3.1", s.func());
  // An assertion rather than an expectation, since the lines below dereference the result.
  ASSERT_TRUE(inRun);
  EXPECT_EQ(inRun->Entered, at(-60));
  EXPECT_EQ(inRun->Start, at(0));
  EXPECT_EQ(inRun->Headers[0]->ID, 1);
  EXPECT_EQ(inRun->Fights, 2);
}

// A name with a path, an empty name and one with a space are turned down before the store is asked
// for them. Only A, the page's own session, is read, and not even that when the page's session is
// itself invalid.
TEST(PickedRunTest, AGroupNamingNoValidSessionReadsNothing) {
  const Sessions s = twoLogs();
  for (const char* ref : {"set-1~../x.3", "set-1~.3", "set-1~a b.3"}) {
    // The log grows across calls, so it is emptied for each reference.
    s.read.clear();
    auto run = pickedRun("A", ref, s.func());
    ASSERT_FALSE(run) << ref;
    EXPECT_EQ(run.error().message(), kFightsNotFound) << ref;
    EXPECT_THAT(s.read, ElementsAre("A")) << ref;
  }
  s.read.clear();
  EXPECT_FALSE(pickedRun("..", "set-1.2", s.func()));
  EXPECT_TRUE(s.read.empty());
}

// A bare fight number finds the run that holds it, so 3 gives zone-1. A run goes by its first
// fight, so zone-3 is not found although fight 3 exists.
TEST(ZoneRunForTest, ByRunFightOrSet) {
  const Sessions s = twoLogs();
  struct Case {
    std::string session, ref, want;  // want: the run's Ref, or the error
  };
  const Case cases[] = {
      {"A", "zone-1", "zone-1"},       {"A", "zone-5", "zone-5"},           {"A", "3", "zone-1"},
      {"A", "5", "zone-5"},            {"A", "zone-3", "zone not found"},   {"A", "9", "zone not found"},
      {"A", "set-1.2", "set-1.2"},     {"C", "zone-1", "session not found"}, {"a/b", "zone-1", "zone not found"},
  };
  for (const Case& c : cases) {
    auto run = zoneRunFor(c.session, c.ref, s.func());
    EXPECT_EQ(run ? run->Ref : run.error().message(), c.want) << c.session << " " << c.ref;
  }
}

// A fight of YOU and the named hitters against a gnoll, each hitting
// once for the amount.
engine::FightPtr gnollFight(int64_t seconds, const std::map<std::string, double>& hits) {
  testsupport::FightBuilder b("a gnoll", "Keep", kT, seconds);
  b.Combatant("a gnoll", false);
  for (const auto& [name, amount] : hits) {
    b.Combatant(name, true);
    b.Event({name, "a gnoll", "Strike", amount});
  }
  return b.Done();
}

// FakeTotals stands in for the store: totals are current for the ids in
// current, and every other fight is parsed again (counted).
class FakeTotals : public TotalsSource {
 public:
  // A fight absent from this map parses without an error to a null fight, which is how the source
  // says there was no combat.
  std::map<int64_t, engine::FightPtr> fights;  // by id; none: no combat
  std::set<int64_t> current;
  std::map<int64_t, std::string> broken;  // by id: the parse's error
  std::string saveError;
  std::function<void(int64_t)> onParse;
  // Atomic because runTotals may parse on several workers at once, and mutable because the
  // interface's methods are const.
  mutable std::atomic<int> parses{0};
  mutable std::atomic<int> saves{0};

  std::shared_ptr<const totals::Fight> Totals(const storage::Header& h) const override {
    if (!current.contains(h.ID)) return nullptr;
    // Throws for an id without a fight, so whatever is put in current must be in fights as well.
    return std::make_shared<const totals::Fight>(totals::Of(*fights.at(h.ID)));
  }
  core::Status SaveTotals(const storage::Header&, const totals::Fight&) const override {
    // Counted before the error is returned, so a failed save shows up as an attempt.
    ++saves;
    if (!saveError.empty()) return core::Fail(saveError);
    return {};
  }
  core::Result<engine::FightPtr> Reparse(const storage::Header& h) const override {
    // The order matters: the parse is counted, then the hook may hold it back, and only then does
    // it fail or succeed. Broken parses are therefore counted too.
    ++parses;
    if (onParse) onParse(h.ID);
    if (auto it = broken.find(h.ID); it != broken.end()) return core::Fail(it->second);
    auto it = fights.find(h.ID);
    return it == fights.end() ? nullptr : it->second;
  }
};

// Fight i starts at i times 600 s and lasts 10 times i, so three fights have 10 + 20 + 30 = 60 s.
ZoneRun RunOf(int n) {
  ZoneRun run;
  run.Ref = "zone-1";
  for (int i = 1; i <= n; ++i) run.add(record("A", i, "a gnoll", "Keep", i * 600, 10 * i, -60));
  return run;
}

TEST(RunTotalsTest, CurrentSideFilesSumWithoutParsing) {
  FakeTotals src;
  for (int i = 1; i <= 3; ++i) {
    // The 99 s differ on purpose from the records' lengths, so the sum of seconds below shows
    // which of the two was used. The damage is 100 + 200 + 300 = 600.
    src.fights[i] = gnollFight(99, {{"Ann", 100.0 * i}});
    src.current.insert(i);
  }
  auto set = runTotals(RunOf(3), src, 2);
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ(src.parses, 0);
  EXPECT_EQ((*set)->Fights, 3);
  EXPECT_EQ((*set)->Seconds, 60);  // the records' seconds: 10 + 20 + 30
  EXPECT_EQ((*set)->Category("Ann", *drilldown::CategoryByKey("outgoing-damage")).Total, 600);
}

// The record says 10 s and the parsed fight 42, and the parsed length has to win. A side file that
// cannot be written is only logged: the totals still come back without an error.
TEST(RunTotalsTest, StaleFightsAreParsedAndStored) {
  FakeTotals src;
  src.fights[1] = gnollFight(42, {{"Ann", 100}});
  src.saveError = "disk full";
  const ZoneRun run = RunOf(1);
  ::testing::internal::CaptureStderr();
  const FightTotals got = fightTotals(*run.Headers[0], src);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Web] could not write the side file of A/1: disk full\n");
  ASSERT_NE(got.Totals, nullptr);
  EXPECT_FALSE(got.Err);
  EXPECT_EQ(got.Seconds, 42);  // the parsed fight's length
  EXPECT_EQ(src.parses, 1);
  EXPECT_EQ(src.saves, 1);
}

// The failure that comes first in time belongs to fight 5, yet the message must be that of fight
// 3, so the outcome does not depend on how the workers are scheduled.
TEST(RunTotalsTest, TheFirstFailureInRunOrderWins) {
  FakeTotals src;
  for (int i = 1; i <= 5; ++i) src.fights[i] = gnollFight(10, {{"Ann", 100}});
  src.broken[3] = "third broken";
  src.broken[5] = "fifth broken";
  // The third waits until the fifth has failed.
  std::latch fifthFailed(1);
  // Holding fight 3 needs a second worker free to reach fight 5; with a single worker the wait
  // would never end.
  src.onParse = [&](int64_t id) {
    if (id == 3) fifthFailed.wait();
    if (id == 5) fifthFailed.count_down();
  };
  auto set = runTotals(RunOf(5), src, 4);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message(), "could not read a saved fight: third broken");
}

TEST(RunTotalsTest, NoCombatAnywhere) {
  FakeTotals src;  // no fight parses to a fight
  auto set = runTotals(RunOf(2), src, 1);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message(), "this zone has no combat");
  EXPECT_EQ(src.saves, 0);
}

// Half is rounded down and then held between 1 and 4: 7 gives 3, 16 gives 4. The 0 is what the
// standard library reports when the processor count is unknown.
TEST(RunTotalsTest, WorkersAreHalfTheProcessorsFromOneToFour) {
  const std::pair<unsigned, int> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {7, 3}, {8, 4}, {16, 4}};
  for (const auto& [processors, workers] : cases) EXPECT_EQ(runWorkers(processors), workers) << processors;
}

TEST(SetKeyTest, AnyChangeToAFightOrTheOptionsGivesANewKey) {
  const ZoneRun run = RunOf(2);
  const regex::Options options;
  const std::string key = setKey("A", run, options);
  // Cut at the first bar, which leaves the head and drops the parts of the fights.
  EXPECT_EQ(key.substr(0, key.find('|')),
            "A/zone-1 {MultiDamageAsOne:true RecalcWardedHits:true IncludeInterceptFocus:false "
            "ACTChannelerPets:true PowerWardsAsReplenish:false}");
  // A second run built from new records has the same key, since the key depends on values and not
  // on objects.
  EXPECT_EQ(setKey("A", RunOf(2), options), key);

  using Edit = std::function<void(storage::Header&)>;
  const std::pair<std::string, Edit> edits[] = {
      {"parsed again", [](storage::Header& h) { h.Lines = 7; }},
      {"another end", [](storage::Header& h) { h.EndTime = h.EndTime + 1s; }},
      {"archived", [](storage::Header& h) { h.Archived = true; }},
      {"retitled", [](storage::Header& h) { h.Title = "Vex"; }},
      {"marked named", [](storage::Header& h) { h.Kind = "named"; }},
  };
  for (const auto& [what, edit] : edits) {
    ZoneRun changed;
    changed.Ref = run.Ref;
    // Each edit works on a copy, so the run stays as it was for the next one, and fight 1 is added
    // unchanged: one field of fight 2 is the sole difference.
    storage::Header h = *run.Headers[1];
    edit(h);
    changed.add(run.Headers[0]);
    changed.add(std::make_shared<const storage::Header>(h));
    EXPECT_NE(setKey("A", changed, options), key) << what;
  }
  ZoneRun deleted;
  // The reference is kept, so only the missing fight can change the key.
  deleted.Ref = run.Ref;
  deleted.add(run.Headers[0]);
  EXPECT_NE(setKey("A", deleted, options), key);
  regex::Options other;
  other.PowerWardsAsReplenish = true;
  EXPECT_NE(setKey("A", run, other), key);
}

// The end, 54 minutes after 21:04:09, reads 21:58, and 2467 s are 41 × 60 + 7, hence 41:07.
TEST(RunMetaTest, CountsAndTimes) {
  ZoneRun run;
  run.Zone = "Keep";
  run.Fights = 12;
  run.Named = 3;
  run.Entered = at(-5);  // 21:04
  run.Start = at(0);
  auto [meta, when] = runMeta(run, at(54 * 60), 2467);
  EXPECT_EQ(meta, "Keep · 12 fights (3 named)");
  EXPECT_EQ(when, "zoned in Mar 7 21:04, last fight ended 21:58 · 41:07 of fighting");

  run.Picked = true;
  run.Fights = 3;
  run.Named = 1;
  run.Of = 12;
  run.Left = 1;
  // The zero time stands for no known zone entry and switches the line to "first fight".
  run.Entered = core::Time();
  // Three hours after the start is 00:04 the next day, and 90.5 s round up to 1:31.
  std::tie(meta, when) = runMeta(run, at(3 * 3600), 90.5);
  EXPECT_EQ(meta, "Keep · 3 of this run's 12 fights (1 named) · 1 left out: the same fight from another log");
  // Past midnight the end shows its day.
  EXPECT_EQ(when, "first fight Mar 7 21:04, last fight ended Mar 8 00:04 · 1:31 of fighting");

  run.Named = 0;
  // Still a picked set, but without a run's count it is worded like a whole run.
  run.Of = 0;
  run.Left = 0;
  EXPECT_EQ(runMeta(run, at(60), 60).first, "Keep · 3 fights");
}

TEST(SetRolesTest, ProvenPlayersAndPetsFoldingIntoTheirOwners) {
  auto set = std::make_shared<totals::Set>(totals::NewSet());
  // Cy only swings: without proof a name like that is taken for a pet.
  testsupport::FightBuilder b("a gnoll", "Keep", kT, 10);
  b.Combatant("a gnoll", false);
  for (const char* name : {"Ann", "Ann's wolf", "Cy"}) b.Combatant(name, true);
  b.Event({"Ann", "a gnoll", "Strike", 100});
  b.Event({"Ann's wolf", "a gnoll", "Strike", 300});
  b.Event({"Cy", "a gnoll", "", 50, models::SwingType::AutoAttack});
  set->Add(totals::Of(b.Fight()), 10);
  // Copied into a header that can be changed, so that the server is set before the run takes it.
  auto h = std::make_shared<storage::Header>(*record("A", 1, "a gnoll", "Keep", 0, 10));
  h->Server = "Antonia";
  auto run = std::make_shared<ZoneRun>();
  run->add(h);
  // Answers for one server only, so Cy is proven just when the server name really comes from the
  // record.
  const auto known = [](std::string_view server) {
    return server == "Antonia" ? std::vector<std::string>{"Cy"} : std::vector<std::string>{};
  };

  const sides::Roles roles = setRoles(*run, *set, known);
  EXPECT_TRUE(roles.Player("Ann"));
  EXPECT_TRUE(roles.Player("Cy"));
  EXPECT_EQ(roles.Pet("Ann's wolf"), "Ann");
  // Without remembered names nothing proves Cy, and no owner is made up for him either.
  EXPECT_EQ(setRoles(*run, *set, nullptr).Pet("Cy"), "");

  const auto view = newSetView("k", at(0), run, set, roles);
  const engine::ParseSum sum = view->parseSum();
  EXPECT_EQ(sum.Owner("Ann's wolf"), "Ann");
  // The largest hit stays under the wolf's own name, while the Owner function leads from it to
  // Ann.
  EXPECT_EQ(sum.MaxHit.Source, "Ann's wolf");
  EXPECT_EQ(sum.MaxHit.Amount, 300);
  const PlayerData data = view->PlayerData("/p", classes::Learner());
  // Three allies and the gnoll, which dealt nothing and gets its row for the damage it took.
  ASSERT_EQ(data.Rows.size(), 4u);
  EXPECT_EQ(data.Rows[0].Name, "Ann's wolf");  // by damage
  EXPECT_TRUE(data.Rows[0].Pet);
  EXPECT_EQ(data.Rows[0].Owner, "Ann");
}

// A dashboard over a session store of five saved fights in one run, whose
// totals come from a fake that parses every fight again and counts it.
class SetPageTest : public testsupport::ScratchDir {
 protected:
  // The store gives the records and the fake gives the combat, joined by the fight's id. The
  // fake's current set stays empty, so every new sum of the run costs exactly five parses.
  void SetUp() override {
    store_ = storage::NewManager(Path("data"), clock_);
    // Ann fights all five (10..50 s); Bob only the second and fourth.
    for (int64_t id = 1; id <= 5; ++id) {
      testsupport::FightSpec spec;
      spec.id = id;
      spec.title = id == 5 ? "Vex" : "a gnoll";
      spec.zone = "Keep";
      // The fights start ten minutes apart, the first at 17:10 and the last at 17:50, and last 10
      // to 50 s: 150 s in all.
      spec.start = testsupport::kNow.Add(-std::chrono::hours(3)).Add(std::chrono::minutes(10 * id));
      spec.seconds = static_cast<int>(10 * id);
      ASSERT_TRUE(store_->Save(testsupport::MakeFight(spec), "YOU", 6s));
      std::map<std::string, double> hits = {{"Ann", 100.0 * id}};
      // Bob's 300 in fights 2 and 4 make 600 over 20 + 40 s, a rate of 10 wherever his own fights
      // are the divisor.
      if (id % 2 == 0) hits["Bob"] = 300;
      fake_->fights[id] = gnollFight(10 * id, hits);
    }
    store_->Flush();
    auto s = NewServer({}, {.Store = store_.get(), .Totals = fake_, .SetClock = &clock_});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    base_ = "/encounters/" + store_->SessionID();
  }

  // Calls the page builder directly with the path values filled in by hand, so the tests can read
  // the page's fields. get goes through the server and gives the finished answer.
  std::pair<EncounterPage, int> page(const std::string& ref, const std::string& query = "") {
    Request r;
    r.method = "GET";
    r.target = base_ + "/" + ref + query;
    r.pathValues = {{"session", store_->SessionID()}, {"id", ref}};
    return server_->Encounters().buildEncounterPage(r);
  }
  Response get(const std::string& target) { return testing::Call(*server_, "GET", base_ + target); }

  // Members are destroyed in reverse order, so the server goes before the store it points to, and
  // the store before the clock.
  core::ManualClock clock_{testsupport::kNow};
  std::unique_ptr<storage::Manager> store_;
  std::shared_ptr<FakeTotals> fake_ = std::make_shared<FakeTotals>();
  std::unique_ptr<Server> server_;
  std::string base_;
};

// The page, its players and its outline share one sum. Each use restarts the 300 s: the second
// wait of 299 s ends 598 s after the first requests and still finds the view. Parses then go 5, 10
// at expiry, 12 after a picked pair, and 17 when the run has to be summed again.
TEST_F(SetPageTest, ThePageAndItsDataSumOnceWhileInUse) {
  EXPECT_EQ(get("/zone-1").status, 200);
  EXPECT_EQ(get("/zone-1/players").status, 200);
  EXPECT_EQ(get("/zone-1/outline").status, 200);
  EXPECT_EQ(fake_->parses, 5);
  clock_.Advance(299s);
  EXPECT_EQ(get("/zone-1/outline?c=Ann").status, 200);
  clock_.Advance(299s);  // 299 s after the last use
  EXPECT_EQ(get("/zone-1").status, 200);
  EXPECT_EQ(fake_->parses, 5);
  clock_.Advance(300s);
  EXPECT_EQ(get("/zone-1").status, 200);
  EXPECT_EQ(fake_->parses, 10);
  // Another set takes the kept place; the run is summed again after it.
  EXPECT_EQ(get("/set-1.2").status, 200);
  EXPECT_EQ(fake_->parses, 12);
  EXPECT_EQ(get("/zone-1/players").status, 200);
  EXPECT_EQ(fake_->parses, 17);
}

TEST_F(SetPageTest, RefusalsAnswer404PlainText) {
  const std::pair<std::string, std::string> cases[] = {
      {"/set-1", "pick at least two different fights to view together"},
      {"/set-1.1", "fights not found"},
      {"/zone-9", "zone not found"},
      {"/zone-1?c=Ann&cat=nope", "unknown category"},
      {"/zone-1/outline?c=Ann&cat=nope", "unknown category"},
      {"/set-1.2~..%2Fx.3/players", "fights not found"},
  };
  // The unknown categories are refused only after the run has been summed, so those requests leave
  // a kept view behind.
  for (const auto& [target, text] : cases) {
    const Response w = get(target);
    EXPECT_EQ(w.status, 404) << target;
    EXPECT_EQ(w.headers.Get("Content-Type"), "text/plain; charset=utf-8") << target;
    EXPECT_EQ(w.body, text + "\n") << target;
  }
  clock_.Advance(300s);  // the run summed for the category is no longer kept
  fake_->broken[3] = "gone";
  EXPECT_EQ(get("/zone-1").body, "could not read a saved fight: gone\n");
  // The clock need not move here: the failed load before it kept nothing, so the next request sums
  // again and finds no combat.
  fake_->broken.clear();
  fake_->fights.clear();
  EXPECT_EQ(get("/zone-1").body, "this zone has no combat\n");
}

// Ann's 100 to 500 make 1500 and Bob adds 600: 2100 damage, shown as 2.1K, over 150 s is 14 per
// second.
TEST_F(SetPageTest, RunPageTitleCardAndLevels) {
  auto [run, status] = page("zone-1");
  ASSERT_EQ(status, 200) << run.Error;
  EXPECT_EQ(run.Title, "All: Keep");
  EXPECT_EQ(run.Meta, "Keep · 5 fights (1 named)");
  EXPECT_THAT(run.When, ::testing::StartsWith("first fight Mar 15 17:10, last fight ended 17:50 · 2:30 of fighting"));
  std::vector<std::string> stats;
  for (const Stat& s : run.Stats) stats.push_back(s.Label + "=" + s.Value);
  EXPECT_THAT(stats, ElementsAre("Total damage=2.1K", "Total DPS=14", "Healing=0", "Kills=0", "Deaths=0"));
  EXPECT_THAT(run.ChatParse, HasSubstr("All: Keep"));
  EXPECT_EQ(run.Level, 1);
  EXPECT_TRUE(run.Table.Rows.empty());  // level 1 is the browser's players table
  EXPECT_EQ(run.GraphsURL, base_ + "/zone-1?view=graphs");
  EXPECT_EQ(run.StoryURL, "");

  // Bob fought 2 of the 5 fights (20 + 40 s): his rates are over those.
  auto [bob, bobStatus] = page("zone-1", "?c=Bob&classic=1&view=graphs");
  ASSERT_EQ(bobStatus, 200);
  EXPECT_EQ(bob.Level, 2);
  EXPECT_FALSE(bob.Graphs);
  EXPECT_EQ(bob.Chart, "");
  ASSERT_EQ(bob.Table.Rows.size(), 2u);  // outgoing damage, and its abilities
  size_t ps = 0;
  while (bob.Table.Columns[ps].Key != "ps") ++ps;
  for (const Row& row : bob.Table.Rows) EXPECT_EQ(row.Cells[ps].Text, "10");  // 600 over 60 s
  // The crumb's address is built anew from the state, without the two parameters that had no
  // effect.
  EXPECT_EQ(bob.Crumbs.back().URL, base_ + "/zone-1?c=Bob");

  // The ability in the query is passed over, and the page stays at the category's table.
  auto [abilities, abilitiesStatus] = page("zone-1", "?a=Strike&c=Bob&cat=outgoing-damage");
  ASSERT_EQ(abilitiesStatus, 200);
  EXPECT_EQ(abilities.Level, 3);  // no level 4
  EXPECT_EQ(abilities.Chart, "");
  EXPECT_THAT(abilities.Summary, HasSubstr("single swings are in each fight's own page"));
  // Ability rows carry no link because a set has no level below them.
  for (const Row& row : abilities.Table.Rows) EXPECT_EQ(row.Cells[0].Link, "");

  auto [graphs, graphsStatus] = page("zone-1", "?view=graphs");
  ASSERT_EQ(graphsStatus, 200);
  EXPECT_TRUE(graphs.Graphs);
  EXPECT_EQ(graphs.ChartSrc, base_ + "/zone-1/timeline");
  const Response body = get("/zone-1");
  EXPECT_THAT(body.body, HasSubstr("<span class=\"badge badge-set\">Zone run</span>"));
  EXPECT_THAT(body.body, Not(HasSubstr(">Story</a>")));
}

// The fights are written out of order and still resolve. Fight 5 has another title, so the three
// are named by count and zone, while 2 and 4 share theirs and are named by it.
TEST_F(SetPageTest, PickedSetInsideTheRun) {
  auto [set, status] = page("set-2.5.4");
  ASSERT_EQ(status, 200) << set.Error;
  EXPECT_EQ(set.Title, "3 fights: Keep");
  EXPECT_EQ(set.Meta, "Keep · 3 of this run's 5 fights (1 named)");
  EXPECT_THAT(get("/set-2.4").body, HasSubstr("<span class=\"badge badge-set\">Picked fights</span>"));
  EXPECT_THAT(get("/set-2.4").body, HasSubstr("a gnoll: 2 fights"));
}

TEST_F(SetPageTest, PlayersDataHasALinePointPerFight) {
  const nlohmann::json data = nlohmann::json::parse(get("/zone-1/players").body);
  EXPECT_EQ(data["title"], "All: Keep");
  EXPECT_EQ(data["duration"], 150);
  EXPECT_EQ(data["slice"], 0);
  EXPECT_EQ(data["fights"], 5);
  EXPECT_EQ(data["noGroups"], true);
  EXPECT_EQ(data["perFight"], true);
  // Stays null until the loop finds Bob, which the assertion after it checks before any field is
  // read.
  nlohmann::json bob;
  for (const auto& row : data["rows"]) {
    if (row["name"] == "Bob") bob = row;
  }
  ASSERT_FALSE(bob.is_null()) << data.dump();
  EXPECT_EQ(bob["fights"], 2);
  EXPECT_EQ(bob["dur"], 2);        // active: at least 1 s in each fight
  EXPECT_EQ(bob["encDps"], 10);    // 600 over his fights' 60 s
  EXPECT_EQ(bob["medHit"], 0);
  EXPECT_EQ(bob["url"], base_ + "/zone-1?c=Bob");
  // Fights Bob missed keep their place as 0, so the points line up with the run's five fights. 300
  // over 40 s is 7.5 and rounds to 8.
  EXPECT_EQ(bob["dmgLine"], nlohmann::json({0, 15, 0, 8, 0}));  // 300/20, 300/40 rounded
  EXPECT_FALSE(bob.contains("group"));

  // The outline's ability level stops at the category.
  const nlohmann::json level = nlohmann::json::parse(get("/zone-1/outline?c=Bob&cat=outgoing-damage").body);
  ASSERT_EQ(level["children"].size(), 1u);
  EXPECT_EQ(level["children"][0]["title"], "Strike");
  // The address names the person and category but not the ability, since no page exists for it
  // under a set.
  EXPECT_EQ(level["children"][0]["url"], base_ + "/zone-1?c=Bob&cat=outgoing-damage");
}

}  // namespace
}  // namespace vantorel::web
