/*
 * Tests the fight loader against a fake store and a fake parse, and the URL helpers beside it.
 * Fixture wires a FightLoader to both; a test files records, opens fights and then checks the
 * number of parses and the cache's keys. The parse has a gate: tests that need two loads under way
 * at once shut it, wait until the loads have got far enough and open it again. The mutex of the
 * parse guards the gate, the recorded calls and the count of waiting callers, so one condition
 * variable serves them all.
 */
#include "web/fights.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dispatcher.h"
#include "testsupport/events.h"
#include "testsupport/patience.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// FakeStore reports this as the running session, so the loader looks for its fights in the
// tracker; fights of kOld come from the records.
constexpr std::string_view kRunning = "session-run";
constexpr std::string_view kOld = "session-old";

// FakeStore holds records by session and id; a fight's one stored line
// names its id, or "none" for lines without combat. It counts every call.
class FakeStore : public SavedFights {
 public:
  // Replaces any record already filed under the session and id. At the default 1,000 lines, four
  // fights add up to 4,000, far below the line limit, so the limit on the number of fights acts
  // alone.
  storage::HeaderRef Add(std::string_view session, int64_t id, int64_t lines = 1000) {
    auto h = std::make_shared<storage::Header>();
    h->ID = id;
    h->SessionID = std::string(session);
    h->Title = fmt::format("Fight {}", id);
    h->Kind = "trash";
    h->Zone = "Hall [Raid]";
    h->Lines = lines;
    h->TimeoutSec = 6;
    std::lock_guard lock(mu);
    headers[{std::string(session), id}] = h;
    return h;
  }
  // Records are handed out read-only, so a test changes one by copying it, editing the copy and
  // putting that back under the same key.
  void Put(const storage::HeaderRef& h) {
    std::lock_guard lock(mu);
    headers[{h->SessionID, h->ID}] = h;
  }

  std::string SessionID() const override { return std::string(kRunning); }
  core::Result<storage::HeaderRef> Header(std::string_view session, int64_t id) const override {
    // Counted before the lookup, so a miss counts too and a total of 0 shows that the store was
    // not asked.
    ++calls;
    std::lock_guard lock(mu);
    auto it = headers.find({std::string(session), id});
    if (it == headers.end()) return core::Fail("not found");
    return it->second;
  }
  core::Result<storage::HeaderRef> ArchivedHeader(std::string_view, int64_t) const override {
    ++calls;
    return core::Fail("not archived");
  }
  core::Status Lines(const storage::Header& h, std::vector<std::string>* lines) const override {
    ++calls;
    // Counts down: a value of 1 fails the next read and lets the one after it through.
    if (failReads > 0) {
      --failReads;
      return core::Fail("disk on fire");
    }
    // The line "none" makes the parse return null, which is how a test gets a record without
    // combat.
    lines->push_back(h.Title == "empty" ? "none" : std::to_string(h.ID));
    return {};
  }

  mutable std::mutex mu;
  std::map<std::pair<std::string, int64_t>, storage::HeaderRef> headers;
  mutable std::atomic<int> calls{0};
  mutable std::atomic<int> failReads{0};
};

// CountingParse makes a fight of the stored line and records how it was
// asked. A gate, when set, holds every parse until it opens.
struct CountingParse {
  struct Call {
    std::string line;
    core::Duration timeout;
    std::vector<std::string> allies, proven;
    regex::Options options;
  };

  engine::FightPtr operator()(std::span<const std::string> lines, std::string_view player, std::string_view zone,
                              core::Duration timeout, const std::vector<std::string>& allies,
                              const std::vector<std::string>& proven, const sides::Mobs&,
                              const regex::Options& options) {
    {
      std::unique_lock lock(mu);
      // Noted before the gate, so that a test can see a parse that has begun but is still held.
      calls.push_back({lines.empty() ? "" : lines[0], timeout, allies, proven, options});
      ++started;
      cv.notify_all();
      // The wait lets go of mu, so several parses can stand at the gate together while a test
      // reads the counters.
      cv.wait(lock, [&] { return open; });
    }
    if (lines.empty() || lines[0] == "none") return nullptr;
    auto f = std::make_shared<models::Encounter>();
    // Differs from the "Fight <id>" title of the record, so a test can tell that the loader put
    // the record's title in.
    f->Title = "parsed";
    f->Zone = std::string(zone);
    f->Combatants.emplace(std::string(player), models::NewCombatantStats(player, true));
    f->Combatants.emplace("Lord Grim", models::NewCombatantStats("Lord Grim", false));
    f->Combatants.emplace("a rat", models::NewCombatantStats("a rat", false));
    return f;
  }
  int Count() {
    std::lock_guard lock(mu);
    return static_cast<int>(calls.size());
  }
  // WaitStarted waits (30 s at most) until n parses have begun.
  bool WaitStarted(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, testsupport::Patience(), [&] { return started >= n; });
  }
  void Open(bool o) {
    std::lock_guard lock(mu);
    open = o;
    cv.notify_all();
  }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Call> calls;
  int started = 0;
  bool open = true;
};

struct Fixture {
  explicit Fixture(const engine::FightReader* tracker = nullptr, sides::Mobs mobs = {}) : marks(std::move(mobs)) {
    FightLoader::Options o;
    o.Tracker = tracker;
    o.Store = &store;
    o.KnownPlayers = [](std::string_view server) {
      return server == "Varsoon" ? std::vector<std::string>{"Kael", "Zed"} : std::vector<std::string>{};
    };
    o.Mobs = [this] { return marks; };
    // Goes through a lambda because CountingParse holds a mutex and cannot be copied into the
    // std::function; the calls are recorded in this fixture's parse.
    o.Parse = [this](auto&&... args) { return parse(std::forward<decltype(args)>(args)...); };
    o.Release = [this] { ++released; };
    // Signals through the parse's condition variable, so a test can wait in one place for a second
    // caller to wait or a second parse to begin.
    o.Waiting = [this] {
      std::lock_guard lock(parse.mu);
      ++waiting;
      parse.cv.notify_all();
    };
    o.ReleaseDelay = 1ms;
    loader = std::make_unique<FightLoader>(std::move(o));
  }
  core::Result<LoadedFight> Open(std::string_view session, int64_t id) { return loader->loadEncounter(session, id); }

  FakeStore store;
  CountingParse parse;
  sides::Mobs marks;
  std::atomic<int> released{0};
  int waiting = 0;  // guarded by parse.mu
  // Declared last and so destroyed first: its timer thread is joined while the counter that the
  // Release callback raises still exists.
  std::unique_ptr<FightLoader> loader;
};

// The last part is the record's Archived flag, which is false for the records used here.
std::string Key(std::string_view session, int64_t id) { return fmt::format("{}/{}/false", session, id); }

TEST(FightURLTest, SegmentsAreEscaped) {
  EXPECT_EQ(encounterURL("session-1", 12), "/encounters/session-1/12");
  EXPECT_EQ(encounterRefURL("live", "0"), "/encounters/live/0");
  EXPECT_EQ(encounterRefURL("a b/c", "set-1?x"), "/encounters/a%20b%2Fc/set-1%3Fx");
  EXPECT_TRUE(isZoneRef("zone-3"));
  EXPECT_TRUE(isZoneRef("set-1-2"));
  EXPECT_FALSE(isZoneRef("3"));
}

TEST(FightLoaderTest, RefusalsNeverReachTheStore) {
  Fixture fx;
  struct Case {
    std::string session, ref, err;
  };
  // The bad sessions come with a numeric reference, since loadRef checks the reference before
  // loadFight checks the session. The id of 65 letters is one longer than the one accepted at the
  // end of this test. "live" fails because this fixture has no tracker.
  const Case cases[] = {
      {"../x", "1", "invalid session"},
      {"a b", "1", "invalid session"},
      {"a.b", "1", "invalid session"},
      {std::string(65, 'a'), "1", "invalid session"},
      {"", "1", "invalid session"},
      {std::string(kOld), "zone-3", "several fights together have no single fight's events: open one of the fights"},
      {std::string(kOld), "set-1-2", "several fights together have no single fight's events: open one of the fights"},
      {std::string(kOld), "abc", "invalid encounter id"},
      {std::string(kOld), "", "invalid encounter id"},
      {"live", "0", "no fight in progress"},
  };
  for (const Case& c : cases) {
    auto got = fx.loader->loadRef(c.session, c.ref);
    ASSERT_FALSE(got) << c.session << " " << c.ref;
    EXPECT_EQ(got.error().message(), c.err) << c.session << " " << c.ref;
  }
  EXPECT_EQ(fx.store.calls, 0);
  EXPECT_EQ(fx.parse.Count(), 0);
  // A valid session with no such fight asks the store and finds nothing.
  auto missing = fx.loader->loadRef(kOld, "7");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "encounter not found");
  EXPECT_TRUE(checkSession(std::string(64, 'z')));
}

TEST(FightLoaderTest, OpenAndHeldFightsComeFromTheTracker) {
  auto p = engine::New();
  Fixture fx(&p->Tracker());
  p->ProcessLine(testsupport::L(0, "YOU hit a gnoll for 100 crushing damage."));
  const engine::FightPtr a = fx.loader->loadFight("live", 0)->Fight;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->TotalDamage, 100);
  EXPECT_EQ(fx.loader->loadFight("live", 99)->Fight->TotalDamage, 100);
  p->Tracker().EndEncounter();
  const int64_t id = p->Tracker().GetEncounters().back()->ID;
  // Ended in the running session and not saved yet: served from memory,
  // with no record, never parsed, never cached.
  auto held = fx.loader->loadEncounter(kRunning, id);
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_EQ(held->Fight, p->Tracker().GetEncounters().back());
  EXPECT_EQ(held->Record, nullptr);
  // Another session's fight with the same id is parsed from its lines.
  fx.store.Add(kOld, id);
  // The tracker still holds a fight with this id, but the session is not the running one, so the
  // loader skips the tracker and parses the stored line.
  auto saved = fx.loader->loadEncounter(kOld, id);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->Fight->Title, fmt::format("Fight {}", id));
  EXPECT_EQ(fx.parse.Count(), 1);
  EXPECT_THAT(fx.loader->CachedKeys(), ElementsAre(Key(kOld, id)));
  ASSERT_FALSE(fx.loader->loadFight("live", 0));
}

TEST(FightLoaderTest, CacheKeepsTheLastFourInOrderOfArrival) {
  Fixture fx;
  for (int64_t id = 1; id <= 5; ++id) fx.store.Add(kOld, id);
  for (int64_t id = 1; id <= 5; ++id) ASSERT_TRUE(fx.Open(kOld, id));
  EXPECT_EQ(fx.parse.Count(), 5);
  EXPECT_THAT(fx.loader->CachedKeys(), ElementsAre(Key(kOld, 2), Key(kOld, 3), Key(kOld, 4), Key(kOld, 5)));
  // A hit neither parses nor renews the entry.
  ASSERT_TRUE(fx.Open(kOld, 2));
  EXPECT_EQ(fx.parse.Count(), 5);
  // Fight 1 returns at the back and pushes out 2, although 2 was opened just before. Had that hit
  // renewed 2, fight 3 would have gone instead.
  ASSERT_TRUE(fx.Open(kOld, 1));
  EXPECT_EQ(fx.parse.Count(), 6);
  EXPECT_THAT(fx.loader->CachedKeys(), ElementsAre(Key(kOld, 3), Key(kOld, 4), Key(kOld, 5), Key(kOld, 1)));
}

// Opening 2 brings the sum to 2,000,000 and drops 1; 2 then stays at 1,500,000 because it is
// alone. Opening 3 makes 2,200,000 and drops 2. The 700,000 left and the 500,000 of fight 4 reach
// the limit without passing it, so both stay.
TEST(FightLoaderTest, LineLimitKeepsTheNewestEvenAlone) {
  Fixture fx;
  fx.store.Add(kOld, 1, 500'000);
  fx.store.Add(kOld, 2, 1'500'000);
  fx.store.Add(kOld, 3, 700'000);
  fx.store.Add(kOld, 4, 500'000);
  ASSERT_TRUE(fx.Open(kOld, 1));
  ASSERT_TRUE(fx.Open(kOld, 2));
  EXPECT_THAT(fx.loader->CachedKeys(), ElementsAre(Key(kOld, 2)));
  ASSERT_TRUE(fx.Open(kOld, 3));
  EXPECT_THAT(fx.loader->CachedKeys(), ElementsAre(Key(kOld, 3)));
  ASSERT_TRUE(fx.Open(kOld, 4));  // 1,200,000 exactly is within the limit
  EXPECT_THAT(fx.loader->CachedKeys(), ElementsAre(Key(kOld, 3), Key(kOld, 4)));
}

TEST(FightLoaderTest, DroppedFightsHandMemoryBack) {
  Fixture fx;
  for (int64_t id = 1; id <= 8; ++id) fx.store.Add(kOld, id);
  for (int64_t id = 1; id <= 4; ++id) ASSERT_TRUE(fx.Open(kOld, id));
  EXPECT_EQ(fx.released, 0);  // nothing dropped yet
  for (int64_t id = 5; id <= 8; ++id) ASSERT_TRUE(fx.Open(kOld, id));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return fx.released > 0; }, 1ms));
  // Opening 5 to 8 drops one fight each time and arms the timer four times. Arms that fall within
  // the 1 ms delay merge into one release, so the count may lie anywhere from 1 to 4.
  EXPECT_GE(fx.released, 1);
  EXPECT_LE(fx.released, 4);
}

TEST(FightLoaderTest, OneParsePerFightAtATime) {
  Fixture fx;
  fx.store.Add(kOld, 1);
  fx.parse.Open(false);
  auto first = std::async(std::launch::async, [&] { return fx.loader->loadFight(kOld, 1); });
  ASSERT_TRUE(fx.parse.WaitStarted(1));
  // The first parse has begun, so its entry among the running loads is already there for the
  // second caller to find.
  auto second = std::async(std::launch::async, [&] { return fx.loader->loadFight(kOld, 1); });
  // The parse stays shut until the second caller waits for it, or has
  // started a parse of its own.
  bool decided = false;
  {
    std::unique_lock lock(fx.parse.mu);
    // Waiting for either outcome lets a loader that parses twice fail at the checks below instead
    // of sitting out the time limit.
    decided = fx.parse.cv.wait_for(lock, testsupport::Patience(),
                                   [&] { return fx.waiting > 0 || fx.parse.started > 1; });
  }
  // Opened before the ASSERT: a failed one leaves the test and destroys the futures, and those
  // from std::async block until their task ends.
  fx.parse.Open(true);
  ASSERT_TRUE(decided);
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Fight, b->Fight);
  EXPECT_EQ(fx.parse.Count(), 1);
  EXPECT_EQ(fx.waiting, 1);
}

TEST(FightLoaderTest, DifferentFightsParseSideBySide) {
  Fixture fx;
  fx.store.Add(kOld, 1);
  fx.store.Add(kOld, 2);
  fx.parse.Open(false);
  auto one = std::async(std::launch::async, [&] { return fx.Open(kOld, 1); });
  auto two = std::async(std::launch::async, [&] { return fx.Open(kOld, 2); });
  // Both parses begin while neither may finish.
  EXPECT_TRUE(fx.parse.WaitStarted(2));
  fx.parse.Open(true);
  EXPECT_TRUE(one.get());
  EXPECT_TRUE(two.get());
}

TEST(FightLoaderTest, FailuresAreNotKept) {
  Fixture fx;
  fx.store.Add(kOld, 1);
  fx.store.failReads = 1;
  auto failed = fx.Open(kOld, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "could not read saved encounter: disk on fire");
  EXPECT_TRUE(fx.loader->CachedKeys().empty());
  // The single failure is used up, so this open succeeds provided that the failed load left
  // nothing behind, neither in the cache nor among the running loads.
  auto again = fx.Open(kOld, 1);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->Fight->ID, 1);

  auto empty = fx.store.Add(kOld, 2);
  auto copy = std::make_shared<storage::Header>(*empty);
  copy->Title = "empty";
  fx.store.Put(copy);
  auto none = fx.Open(kOld, 2);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "saved encounter has no combat");
  EXPECT_THAT(fx.loader->CachedKeys(), ElementsAre(Key(kOld, 1)));
}

TEST(FightLoaderTest, ParsesAsTheFightWasRecorded) {
  Fixture fx;
  auto h = std::make_shared<storage::Header>(*fx.store.Add(kOld, 3));
  h->TimeoutSec = 10;  // while today's setting may say 6 s
  h->Allies = {"Ann", "Bob"};
  h->Players = {"Ann"};
  h->Server = "Varsoon";
  fx.store.Put(h);
  regex::Options opts;
  opts.IncludeInterceptFocus = true;
  FightLoader::Options o;
  o.Store = &fx.store;
  o.KnownPlayers = [](std::string_view) { return std::vector<std::string>{"Kael"}; };
  o.ParseOptions = [opts] { return opts; };
  o.Parse = [&fx](auto&&... args) { return fx.parse(std::forward<decltype(args)>(args)...); };
  FightLoader withOptions(std::move(o));
  ASSERT_TRUE(withOptions.loadFight(kOld, 3));
  // This is another loader with a cache of its own, so the fight is parsed a second time and
  // calls[1] holds what it was asked.
  ASSERT_TRUE(fx.Open(kOld, 3));  // no options given: the defaults
  ASSERT_EQ(fx.parse.Count(), 2);
  const CountingParse::Call& c = fx.parse.calls[0];
  EXPECT_EQ(c.line, "3");
  EXPECT_EQ(c.timeout, 10s);
  EXPECT_THAT(c.allies, ElementsAre("Ann", "Bob"));
  EXPECT_THAT(c.proven, ElementsAre("Ann", "Kael"));
  EXPECT_EQ(c.options, opts);
  EXPECT_THAT(fx.parse.calls[1].proven, ElementsAre("Ann", "Kael", "Zed"));
  EXPECT_EQ(fx.parse.calls[1].options, regex::Options());
}

TEST(FightLoaderTest, LaterBossMarksShowWithoutAParse) {
  // The fixture gets a copy of these marks. The mark learned below through this object has to
  // reach that copy, so the test relies on copies sharing their state.
  sides::Mobs marks = sides::NewMobs();
  Fixture fx(nullptr, marks);
  fx.store.Add(kOld, 4);
  auto before = fx.Open(kOld, 4);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->Fight->Title, "Fight 4");
  EXPECT_EQ(before->Fight->Kind, "trash");
  EXPECT_TRUE(before->Fight->Bosses.empty());

  // The mark comes; the store judges its record again.
  ASSERT_TRUE(marks.Learn("Hall [Raid]", "a rat", "boss", "you"));
  auto judged = std::make_shared<storage::Header>(*fx.store.Add(kOld, 4));
  judged->Title = "a rat";
  judged->Kind = "named";
  fx.store.Put(judged);
  auto after = fx.Open(kOld, 4);
  ASSERT_TRUE(after);
  // The changed record keeps its session, id and archive flag and so its cache key: the second
  // open is a hit, and asShown alone brings in the new title, kind and bosses.
  EXPECT_EQ(fx.parse.Count(), 1);
  EXPECT_EQ(after->Fight->Title, "a rat");
  EXPECT_EQ(after->Fight->Kind, "named");
  // "Lord Grim" looks named, but only by its name.
  EXPECT_THAT(after->Fight->Bosses, ElementsAre("a rat"));
  // The cached fight stays as parsed.
  auto raw = fx.loader->loadFight(kOld, 4);
  // loadFight does not go through asShown, so this is the cached fight itself, with the title the
  // record had when it was parsed.
  EXPECT_EQ(raw->Fight->Title, "Fight 4");
  EXPECT_TRUE(raw->Fight->Bosses.empty());
  EXPECT_NE(raw->Fight, after->Fight);
  // A fight already shown as its record says is not copied.
  EXPECT_EQ(fx.loader->asShown(after->Fight, judged.get()), after->Fight);
  EXPECT_EQ(fx.loader->asShown(raw->Fight, nullptr), raw->Fight);
}

}  // namespace
}  // namespace vantorel::web
