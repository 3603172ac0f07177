/*
 * Tests the log import from its text helpers up to whole imports over real files. The helper tests
 * call the functions directly. The ImportTest fixture builds an ImportFamily over the test
 * server's renderer and fight cache, and calls its handlers by name through a route table. Two
 * hooks make the timing certain: one can hold the import task before it reads, the other runs
 * after a decided fight. A test writes its files, opens the fixture, starts an import, waits for
 * its end, and then looks at the counters, the store and the rendered page.
 */
#include "web/import.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/file.h"
#include "storage/files.h"
#include "storage/storage.h"
#include "testsupport/log_recorder.h"
#include "web/funcs.h"
#include "web/import_family.h"
#include "web/layout.h"
#include "web/routes.h"
#include "web/testing/saved_fights.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::kFightStart;
using testing::SavedFight;
using testing::Stamped;

// Covers both sources of the owner: a typed name is ignored when the file name has one, and is
// otherwise trimmed, checked and put into the game's capitalization.
TEST(LogOwnerTest, TheFileNameWinsElseATypedNameOfLetters) {
  struct Case {
    std::string path, typed, owner, error;
  };
  // An empty error column means that the call must succeed. The last two rows show that letters
  // outside ASCII are accepted and change case too.
  const Case cases[] = {
      {"/logs/Halls/eq2log_Aldar.txt", "Bryn", "Aldar", ""},
      {"/logs/combat.txt", "", "",
       "combat.txt doesn't say whose log it is (a name like eq2log_Name.txt does). Fill in whose log it is: "
       "the character who wrote it."},
      {"/logs/combat.txt", "  bRYN ", "Bryn", ""},
      {"/logs/combat.txt", "Bryn2", "", "\"Bryn2\" isn't a character's name: letters only, as in the game."},
      {"/logs/combat.txt", "Bryn Two", "", "\"Bryn Two\" isn't a character's name: letters only, as in the game."},
      {"/logs/combat.txt", "Þórr", "Þórr", ""},
      {"/logs/combat.txt", "þÓRR", "Þórr", ""},
  };
  for (const Case& c : cases) {
    auto got = logOwner(c.path, c.typed);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.typed << ": " << got.error().message();
      EXPECT_EQ(*got, c.owner) << c.typed;
    } else {
      ASSERT_FALSE(got) << c.typed;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

// Pins the rounding at the edges, where a change in the helpers would show first.
TEST(ImportProgressTest, Texts) {
  EXPECT_EQ(sizeText(0), "0 KB");
  EXPECT_EQ(sizeText(1), "1 KB");
  // KB are rounded up, so one byte over 1024 makes 2 KB. One byte below 1 MiB is still shown in
  // KB, as 1024 KB.
  EXPECT_EQ(sizeText(1025), "2 KB");
  EXPECT_EQ(sizeText(1024 * 1024 - 1), "1024 KB");
  EXPECT_EQ(sizeText(1024 * 1024), "1 MB");
  // From 1 MiB on the size is rounded to the nearest: 5 MiB and 600 KiB are about 5.59 MB, shown
  // as 6 MB.
  EXPECT_EQ(sizeText(int64_t{5} * 1024 * 1024 + 600 * 1024), "6 MB");
  // 3723 seconds are 3600 + 2 * 60 + 3. The smaller units stay once a larger one is there, as in
  // 1h0m0s below.
  EXPECT_EQ(elapsedText(std::chrono::seconds(3723)), "1h2m3s");
  EXPECT_EQ(elapsedText(std::chrono::seconds(245)), "4m5s");
  EXPECT_EQ(elapsedText(std::chrono::milliseconds(6400)), "6s");
  EXPECT_EQ(elapsedText(std::chrono::milliseconds(400)), "0s");
  EXPECT_EQ(elapsedText(std::chrono::seconds(3600)), "1h0m0s");
  EXPECT_EQ(perSecondText(12345), "12,300");
  EXPECT_EQ(perSecondText(12350), "12,400");  // halves away from zero
  // Rounding to three figures can add a digit: 999.5 becomes 1,000 and gets its comma.
  EXPECT_EQ(perSecondText(999.5), "1,000");
  EXPECT_EQ(perSecondText(523.4), "523");
  EXPECT_EQ(perSecondText(1234567), "1,230,000");
  // Blanks around a number are allowed. What isn't a finite number of 0 or more gives 0, including
  // 1e400, which is too large for a double.
  for (const auto& [text, secs] : std::vector<std::pair<std::string, double>>{
           {"30", 30}, {" 12.5 ", 12.5}, {"", 0}, {"x", 0}, {"-5", 0}, {"NaN", 0}, {"Inf", 0}, {"1e400", 0}}) {
    EXPECT_EQ(importMinSecs(text), secs) << text;
  }
}

// Sets a job's fields by hand, without a task, so that the snapshot can be checked at fixed times.
TEST(ImportProgressTest, PercentAndLink) {
  ImportJob job;
  job.Name = "eq2log_Aldar.txt";
  job.Size = 4 * 1024 * 1024;
  job.Started = core::Time::FromUnix(1000);
  // 1 MiB of 4 MiB gives 25 percent, and 12345 lines in the one second since the start give the
  // rate of 12,300.
  job.read = 1024 * 1024;
  job.lines = 12345;
  ImportProgress p = job.progress(core::Time::FromUnix(1001));
  EXPECT_EQ(p.Percent, 25);
  EXPECT_EQ(p.Read, "1 MB of 4 MB");
  EXPECT_EQ(p.Lines, "12,345");
  EXPECT_EQ(p.PerSecond, "12,300");
  EXPECT_EQ(p.OpenURL, "");
  {
    // These fields are guarded by the job's mutex. The block ends before the next snapshot, which
    // reads the same fields.
    std::lock_guard lock(job.mu);
    job.sessionID = "import-20240307-210400";
    job.saved = 1;
    job.done = true;
    job.finished = core::Time::FromUnix(1002);
  }
  // The time passed in is far later, but a finished job's time runs to finished: 1002 - 1000 gives
  // 2s. The read count still stands at 1 MiB, yet a job that is done shows its whole size.
  p = job.progress(core::Time::FromUnix(5000));
  EXPECT_EQ(p.Percent, 100);
  EXPECT_EQ(p.Read, "4 MB of 4 MB");
  EXPECT_EQ(p.Elapsed, "2s");
  EXPECT_EQ(p.OpenURL, "/encounters?session=import-20240307-210400&view=session");
  // A cancelled job is not forced to the end.
  job.stopped = true;
  EXPECT_EQ(job.progress(core::Time::FromUnix(5000)).Percent, 25);
}

// A night's log: fights of "YOU hit a gnoll" lines, one a second.
struct LogFight {
  // The tests put starts at least 100 seconds apart, so that ten lines are followed by a long
  // silence and the next line begins another fight.
  int64_t start = 0;  // seconds after kFightStart
  int lines = 10;
  bool stats = false;  // stat-monitor lines inside the fight
};

// Writes one stamped hit a second for each fight, in the order given; the starts must rise for the
// log to run forward in time.
std::string logOf(const std::vector<LogFight>& fights) {
  std::string out;
  for (const LogFight& f : fights) {
    for (int i = 0; i < f.lines; ++i) {
      out += Stamped(kFightStart + f.start + i, "YOU hit a gnoll for 100 crushing damage.") + "\n";
      // The stat line comes right after the third hit and has the same second, so it lies within
      // the fight. A fight with stats therefore needs at least three lines.
      if (f.stats && i == 2) {
        out += Stamped(kFightStart + f.start + i, "You tell Darq (3), \"DarqUI_StatMon:Potency:150%\"") + "\n";
      }
    }
  }
  return out;
}

// The fixture of the tests that need a store and a family. A test sets hold_ or afterDecision_
// before it starts an import, because the import task reads them.
class ImportTest : public testing::SavedFightsTest {
 protected:
  ~ImportTest() override {
    // The order matters: the family's destructor joins the task, and a task still held at the
    // latch would never end.
    Release();
    family_.reset();
  }

  // Release lets a held import read.
  void Release() {
    // The exchange lets the latch be counted down once, although a test and the destructor both
    // call this. Counting a latch below zero is undefined.
    if (!released_.exchange(true)) release_.count_down();
  }

  // Open starts the dashboard over the store, and the import family over
  // it with the test's hooks.
  void Open(std::function<LogStatus()> logs = {}) {
    // The family uses the server's own fight cache, so a test can load a fight there and see
    // whether the import drops it. PickPath stays empty, which means that no file dialog exists.
    Start();
    ImportFamily::Deps d;
    d.Render = &server_->Render();
    d.Fights = &server_->Fights();
    d.Store = store_.get();
    d.LogStatusOf = std::move(logs);
    d.Clock = &clock_;
    d.Log = log_.Log();
    d.BeforeRead = [this] {
      // The latch opens once for good, so after Release later imports of the same test are not
      // held.
      if (hold_) release_.wait();
    };
    d.AfterDecision = [this] {
      if (afterDecision_) afterDecision_();
    };
    family_ = std::make_unique<ImportFamily>(d);
    // Do finds the handlers in this table.
    family_->Register(table_);
  }

  // Calls a handler by its name and not by its path, so the path in target isn't matched against
  // the table; the handlers tested here use its query. The default peer is this machine, which the
  // browse routes ask for.
  Response Do(std::string_view handler, std::string target, std::string body = "",
              std::string peer = "127.0.0.1") {
    Request r;
    r.target = std::move(target);
    r.body = std::move(body);
    r.peer = std::move(peer);
    Response w;
    for (size_t i = 0; i < table_.Rows().size(); ++i) {
      if (table_.Rows()[i].Handler == handler) {
        r.method = std::string(table_.Rows()[i].Method);
        table_.HandlerAt(i)(r, w);
        return w;
      }
    }
    // Reached when the name isn't in the table, for instance after a handler was renamed. The test
    // fails, and an untouched response goes back.
    ADD_FAILURE() << "no handler " << handler;
    return w;
  }

  // WaitDone waits until the current job has ended.
  std::shared_ptr<ImportJob> WaitDone() {
    auto job = family_->currentImport();
    EXPECT_NE(job, nullptr);
    // The limit turns an import that hangs into a failed expectation instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (job != nullptr && !job->Done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(job != nullptr && job->Done());
    return job;
  }

  std::vector<std::string> ImportFolders() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code a sessions folder that doesn't exist gives an empty list and throws
    // nothing.
    for (const auto& e : fs::directory_iterator(Path("data/sessions"), ec)) {
      if (e.path().filename().string().starts_with("import-")) out.push_back(e.path().filename().string());
    }
    return out;
  }

  // EditRecords rewrites the earlier session's records.
  void EditRecords(const std::function<void(storage::Header&)>& edit) {
    // Rewrites the index file itself, which gives the records states that are needed side by side:
    // other players, stale copies, copies without stats.
    const std::string index = Path("data/sessions/" + kEarlier + "/index.json");
    auto text = core::ReadFile(index);
    ASSERT_TRUE(text);
    auto records = storage::internal::decodeHeaders(*text);
    ASSERT_TRUE(records);
    for (storage::Header& h : *records) edit(h);
    testsupport::WriteAll(index, storage::internal::encodeHeaders(*records));
  }

  testsupport::LogRecorder log_;
  RouteTable table_;
  bool hold_ = false;
  std::latch release_{1};
  std::atomic<bool> released_{false};
  std::function<void()> afterDecision_;
  std::unique_ptr<ImportFamily> family_;
};

// One log holds a fight for each way the decision can go. Its eight fights are compared with six
// saved ones, and then the same log is imported again.
TEST_F(ImportTest, EveryFightIsDecidedAgainstTheHistory) {
  // Fights 3 to 8 of the log were saved before, each kind of copy once.
  std::vector<SavedFight> saved;
  for (int64_t id = 3; id <= 8; ++id) {
    SavedFight f;
    f.id = id;
    // The start fits the log below: id 3 lies at 200 seconds, like the log's third fight. Equal
    // titles and overlapping times make the two one fight.
    f.start = kFightStart + (id - 1) * 100;
    f.texts.assign(10, "YOU hit a gnoll for 100 crushing damage.");
    saved.push_back(f);
  }
  SaveEarlier(saved);
  struct Copy {
    std::string player;
    int64_t keeps;
    bool stats;
  };
  // Keyed by the id of the saved fight. The owner of the log is Aldar, so the player column
  // decides which copies may be replaced.
  const std::map<int64_t, Copy> copies = {
      {3, {"Aldar", 1, true}},   // recorded live with stats: already had
      {4, {"Bryn", 0, false}},   // a stale copy from another character: left alone
      {5, {"aldar", 0, false}},  // an older version's copy of the owner: filled in
      {6, {"Aldar", 1, false}},  // no stats while the log has them: restats
      {7, {"Aldar", 0, false}},  // its replacement fails: a duplicate
      {8, {"Bryn", 1, true}},    // another character's current copy: already had
  };
  EditRecords([&](storage::Header& h) {
    const Copy& c = copies.at(h.ID);
    h.Player = c.player;
    h.Keeps = c.keeps;
    h.HasStats = c.stats;
  });
  // The lines of fight 7 can't be written: a folder stands in their place.
  const std::string lines7 = Path("data/sessions/" + kEarlier + "/enc_007.log.gz");
  fs::remove(lines7);
  // The folder inside keeps this one from being empty, so that a plain remove can't clear it out
  // of the way either.
  fs::create_directories(lines7 + "/x");
  // The first fight is new, the second is too short with three lines, and the other six meet ids 3
  // to 8 in order. The one at 500 seconds has the stats that copy 6 lacks.
  const std::string log = Write("logs/Halls/eq2log_Aldar.txt",
                                logOf({{0}, {100, 3}, {200}, {300}, {400}, {500, 10, true}, {600}, {700}}));
  Open();
  // Puts fight 5 into the cache, so that the check further down can tell an eviction from a fight
  // that was not cached.
  ASSERT_TRUE(server_->Fights().loadFight(kEarlier, 5));
  const auto before3 = Record(3);
  const auto before4 = Record(4);

  // The minimum of 5 seconds drops the three-line fight and keeps those of ten lines.
  const Response w = Do("handleImportStart", "/encounters/import", "log=" + QueryEscape(log) + "&min=5");
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr("import-progress"));
  const auto job = WaitDone();
  const ImportProgress p = job->progress(clock_.Now());
  EXPECT_EQ(p.Error, "");
  EXPECT_EQ(p.Owner, "Aldar");
  // The outcomes add up to the eight fights: 1 saved, 1 short, 3 duplicates (3, 7 and 8), 1 other
  // view (4), 1 filled in (5) and 1 with new stats (6).
  EXPECT_EQ(p.Fights, 8);
  EXPECT_EQ(p.Saved, 1);
  EXPECT_EQ(p.Short, 1);
  EXPECT_EQ(p.Dupes, 3);
  EXPECT_EQ(p.OtherView, 1);
  EXPECT_EQ(p.Upgraded, 1);
  EXPECT_EQ(p.Restats, 1);
  EXPECT_EQ(p.Percent, 100);

  // Copies already had or left alone are not written.
  EXPECT_EQ(*Record(3), *before3);
  EXPECT_EQ(*Record(4), *before4);
  // The filled-in copy now carries this version's lines; its cached fight
  // is gone.
  EXPECT_EQ(Record(5)->Keeps, 1);
  EXPECT_TRUE(Record(6)->HasStats);
  for (const std::string& key : server_->Fights().CachedKeys()) {
    // The slash after the id keeps the prefix from matching longer ids such as 50.
    EXPECT_FALSE(key.starts_with(kEarlier + "/5/")) << key;
  }
  EXPECT_THAT(log_.Messages(),
              ::testing::Contains(::testing::Field(
                  &testsupport::LogRecorder::Message::Text,
                  ::testing::StartsWith("[Import] could not fill in " + kEarlier + " 7: "))));
  // The new fight went into the import session, named after the log.
  auto headers = store_->Headers(job->sessionID);
  ASSERT_TRUE(headers);
  ASSERT_EQ(headers->size(), 1u);
  EXPECT_EQ((*headers)[0]->Player, "Aldar");
  EXPECT_EQ((*headers)[0]->Server, "Halls");
  EXPECT_EQ(p.OpenURL, "/encounters?session=" + job->sessionID + "&view=session");

  // The same log again adds nothing: no session folder, no link.
  const std::vector<std::string> folders = ImportFolders();
  ASSERT_EQ(folders.size(), 1u);
  Do("handleImportStart", "/encounters/import", "log=" + QueryEscape(log) + "&min=5");
  const auto again = WaitDone();
  // The second start must have made a new job; otherwise the counters checked below would be those
  // of the first.
  ASSERT_NE(again, job);
  const ImportProgress q = again->progress(clock_.Now());
  EXPECT_EQ(q.Saved, 0);
  // Fights 1, 3, 5, 6, 7 and 8. Fight 7 fails to be replaced again, fight 4 is still the other
  // character's, and the short one is still short.
  EXPECT_EQ(q.Dupes, 6);  // the fights added or filled in are current now
  EXPECT_EQ(q.OpenURL, "");
  EXPECT_EQ(ImportFolders(), folders);
  const Response shown = Do("handleImportStatus", "/encounters/import/status");
  EXPECT_THAT(shown.body, HasSubstr("Already had <b>6</b>"));
  EXPECT_THAT(shown.body, Not(HasSubstr("Show imported fights")));
}

// Goes through the reasons for which a start is refused, first with nothing running and then with
// an import held in progress.
TEST_F(ImportTest, StartRefusals) {
  const std::string log = Write("logs/eq2log_Aldar.txt", logOf({{0}}));
  Write("logs/combat.txt", logOf({{0}}));
  // Opening a pipe without a writer blocks, so this test would hang if the file were opened before
  // its kind was checked.
  ASSERT_EQ(::mkfifo(Path("logs/eq2log_Pipe.txt").c_str(), 0600), 0);
  hold_ = true;
  Open();
  struct Case {
    std::string body, error;
  };
  // The pluses in the first row decode to blanks and count as no path. The last row has quotes
  // around the path, and its error is about the name, so the quotes were taken off. The expected
  // texts are escaped as in the page.
  const Case cases[] = {
      {"log=&other=++", "Choose a log to import."},
      {"other=" + QueryEscape(Path("logs")), Path("logs") + " is a folder, not a log file"},
      {"other=" + QueryEscape(Path("logs/none.txt")), "can&apos;t open none.txt: No such file or directory"},
      {"other=%2Fdev%2Fzero&whose=Aldar", "/dev/zero is not a plain file, not a log file"},
      {"other=" + QueryEscape(Path("logs/eq2log_Pipe.txt")),
       Path("logs/eq2log_Pipe.txt") + " is not a plain file, not a log file"},
      {"other=" + QueryEscape("\"" + Path("logs/combat.txt") + "\"") + "&whose=Bryn2",
       "&quot;Bryn2&quot; isn&apos;t a character&apos;s name"},
  };
  for (const Case& c : cases) {
    const Response w = Do("handleImportStart", "/encounters/import", c.body);
    // A refusal comes back as the form with its error, and thus with status 200.
    EXPECT_EQ(w.status, 200) << c.body;
    EXPECT_THAT(w.body, HasSubstr(c.error)) << c.body;
  }
  // A broken percent escape makes the whole form unreadable, which is answered with an error and
  // not with the form.
  EXPECT_EQ(Do("handleImportStart", "/encounters/import", "min=%zz").status, 400);
  // None of the refused starts may leave a job behind.
  EXPECT_EQ(family_->currentImport(), nullptr);

  // The first import is held before it reads: a second one is refused.
  ASSERT_TRUE(family_->startImport(log, "", 0));
  EXPECT_TRUE(family_->Importing());
  const Response second = Do("handleImportStart", "/encounters/import",
                             "other=" + QueryEscape(log) + "&whose=Bryn&min=7");
  EXPECT_THAT(second.body, HasSubstr("another log is still importing"));
  // What was typed must come back with the error, so that the user needn't fill in the form again.
  EXPECT_THAT(second.body, HasSubstr("value=\"Bryn\""));
  EXPECT_THAT(second.body, HasSubstr("value=\"7\""));
  // The dialog shows the running import, not the list.
  EXPECT_THAT(Do("handleImportDialog", "/encounters/import").body, HasSubstr("Close (keeps importing)"));
  Release();
  WaitDone();
  EXPECT_FALSE(family_->Importing());
  // The slot is free again, and this start joins the ended task of the first import.
  ASSERT_TRUE(family_->startImport(log, "", 0));
  WaitDone();
}

// Stops an import at a known point, between the decision on the first fight and the end of the
// second.
TEST_F(ImportTest, StopKeepsTheDecidedFightsAndDropsTheOpenOne) {
  // The second fight runs far past the point where the reader looks at the
  // stop signal.
  const std::string log = Write("logs/eq2log_Aldar.txt", logOf({{0}, {100, 6000}}));
  Open();
  // The reader is held after the first decision until Stop was pressed.
  std::latch decided(1);
  std::latch cancelled(1);
  std::atomic<bool> first{true};
  afterDecision_ = [&] {
    // Later decisions pass straight through; a second count_down on the same latch would go below
    // zero.
    if (!first.exchange(false)) return;
    decided.count_down();
    cancelled.wait();
  };
  ASSERT_TRUE(family_->startImport(log, "", 0));
  decided.wait();
  // The task waits in the hook without the job's mutex, so this request can take its snapshot
  // instead of blocking.
  const Response stop = Do("handleImportCancel", "/encounters/import/cancel");
  cancelled.count_down();
  EXPECT_EQ(stop.status, 200);
  const auto job = WaitDone();
  const ImportProgress p = job->progress(clock_.Now());
  EXPECT_TRUE(p.Cancelled);
  EXPECT_EQ(p.Error, "");
  // The second fight was still open when the reading stopped. It is neither counted nor saved.
  EXPECT_EQ(p.Fights, 1);
  EXPECT_EQ(p.Saved, 1);
  EXPECT_LT(p.Percent, 100);
  auto headers = store_->Headers(job->sessionID);
  ASSERT_TRUE(headers);
  EXPECT_EQ(headers->size(), 1u);
  const Response shown = Do("handleImportStatus", "/encounters/import/status");
  EXPECT_THAT(shown.body, HasSubstr("Stopped importing eq2log_Aldar.txt. The fights read so far were kept."));
  // The line under the bar gives the rate read.
  EXPECT_THAT(shown.body, HasSubstr(" lines · " + p.PerSecond + " a second · "));
  // An empty rate would make the check above weaker, so it is ruled out here.
  EXPECT_NE(p.PerSecond, "");
  EXPECT_THAT(shown.body, HasSubstr("Show imported fights"));
  EXPECT_THAT(shown.body, Not(HasSubstr("hx-trigger")));  // no more polling
}

// A log that never ends a line (here 64 GiB of nothing, which takes no
// room) stops at once when asked, whatever its size.
TEST_F(ImportTest, StopEndsALogWithoutLineEnds) {
  const std::string log = Write("logs/eq2log_Aldar.txt", "");
  // Grows the empty file to 64 GiB without writing to it. It reads as zero bytes, so the reader
  // meets no line end at which it could look for the stop.
  fs::resize_file(log, uint64_t{64} << 30);
  hold_ = true;
  Open();
  ASSERT_TRUE(family_->startImport(log, "", 0));
  // The stop is set while the task is still held, so it is there before the first read.
  EXPECT_EQ(Do("handleImportCancel", "/encounters/import/cancel").status, 200);
  Release();
  const auto job = WaitDone();
  const ImportProgress p = job->progress(clock_.Now());
  EXPECT_TRUE(p.Cancelled);
  EXPECT_EQ(p.Error, "");
  EXPECT_EQ(p.Fights, 0);
  // At most 1 MiB may be read before the stop is noticed, however large the file is.
  EXPECT_LE(job->read.load(), int64_t{1} << 20);
  EXPECT_THAT(Do("handleImportStatus", "/encounters/import/status").body,
              HasSubstr("Stopped importing eq2log_Aldar.txt."));
  // The next import is taken.
  const std::string next = Write("logs/eq2log_Bryn.txt", logOf({{0}}));
  ASSERT_TRUE(family_->startImport(next, "", 0));
  WaitDone();
}

// Checks that a session can't be deleted while an import writes to it, that bad ids are refused,
// and that a deletion clears both the folder and the cache.
TEST_F(ImportTest, DeletingASession) {
  SaveEarlier({SavedFight{}});
  const std::string log = Write("logs/eq2log_Aldar.txt", logOf({{1000}}));
  hold_ = true;
  Open();
  ASSERT_TRUE(server_->Fights().loadFight(kEarlier, 1));
  ASSERT_TRUE(family_->startImport(log, "", 0));
  // Read without the job's mutex, which is fine here: startImport set the id before it returned,
  // and nothing changes it later.
  const std::string importing = family_->currentImport()->sessionID;
  const Response busy = Do("handleSessionDelete", "/encounters/session/delete?session=" + importing);
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.body, "That log is still importing; cancel it first.\n");
  Release();
  WaitDone();

  struct Case {
    std::string session;
    int status;
    std::string body;
  };
  const Case refused[] = {
      {"../x", 400, "invalid session\n"},
      {"", 400, "invalid session\n"},
      {"session-20200101-000000", 400, "session \"session-20200101-000000\" not found\n"},
      {store_->SessionID(), 400, "can't delete the session in progress\n"},
  };
  // This file lies where "../x" would lead from the sessions folder. It must still be there after
  // the refusals.
  Write("data/x/index.json", "[]");
  for (const Case& c : refused) {
    const Response w = Do("handleSessionDelete", "/encounters/session/delete?session=" + QueryEscape(c.session));
    EXPECT_EQ(w.status, c.status) << c.session;
    EXPECT_EQ(w.body, c.body) << c.session;
  }
  EXPECT_TRUE(fs::exists(Path("data/x/index.json")));

  // By now the import is over, so its session can be deleted like the earlier one.
  for (const std::string& session : {importing, kEarlier}) {
    const Response w = Do("handleSessionDelete", "/encounters/session/delete?session=" + session);
    EXPECT_EQ(w.status, 200) << session << ": " << w.body;
    EXPECT_EQ(w.headers.Get("HX-Redirect"), "/encounters");
    EXPECT_FALSE(fs::exists(Path("data/sessions/" + session)));
  }
  // The earlier session's fight was loaded into the cache at the start, so an empty cache shows
  // that the deletion evicted it.
  EXPECT_TRUE(server_->Fights().CachedKeys().empty());
}

// The files get fixed change times, and the order in the page is checked by where their names
// stand in it.
TEST_F(ImportTest, TheDialogOffersTheLogsNewestFirst) {
  const std::string older = Write("logs/Halls/eq2log_Aldar.txt", logOf({{0}}), kFightStart + 100);
  const std::string newer = Write("logs/eq2log_Bryn.txt", "no stamps\n", kFightStart + 200);
  const std::string other = Write("beta/logs/Test/eq2log_Cael.txt", logOf({{0}}), kFightStart + 50);
  // The newest file of all, but not a log by its name; it must not be offered, let alone come
  // first.
  Write("logs/notes.txt", "x", kFightStart + 300);
  // The first folder is the log folder, the second an extra one with a slash at its end, and the
  // older log is the one being read live.
  Open([&] { return LogStatus{Path("logs"), {Path("beta/logs") + "/"}, older, false}; });
  const std::string body = Do("handleImportDialog", "/encounters/import").body;
  const size_t bryn = body.find("eq2log_Bryn.txt"), aldar = body.find("eq2log_Aldar.txt"),
               cael = body.find("eq2log_Cael.txt");
  ASSERT_NE(bryn, std::string::npos);
  ASSERT_NE(aldar, std::string::npos);
  ASSERT_NE(cael, std::string::npos);
  EXPECT_LT(bryn, aldar);
  EXPECT_LT(aldar, cael);
  EXPECT_THAT(body, Not(HasSubstr("notes.txt")));
  // The newest log is chosen in advance, even though the live reader follows another one.
  EXPECT_THAT(body, HasSubstr("value=\"" + newer + "\" checked"));
  EXPECT_THAT(body, HasSubstr("eq2log_Aldar.txt</span> <span class=\"badge badge-ok\">reading now</span>"));
  // The span comes from the log's own stamps: its ten lines lie within one minute, so both ends
  // read the same.
  EXPECT_THAT(body, HasSubstr("Halls · 1 KB · <span title=\"First and last line of the log\">Mar 7 21:04 – Mar 7 21:04"));
  EXPECT_THAT(body, HasSubstr("beta/Test · 1 KB"));
  // The log without stamps covers no span, so its change time is shown instead.
  EXPECT_THAT(body, HasSubstr("title=\"Last changed\""));
  // No file dialog on this system: no Browse button.
  EXPECT_THAT(body, Not(HasSubstr("Browse")));
}

TEST_F(ImportTest, BrowseIsLocalAndAbsentHere) {
  Open();
  // Do picks the handler by name, so the same target serves both. The remote caller gets 403 and
  // not 501, which shows that where the request comes from is checked before the dialog is looked
  // for.
  for (const std::string handler : {"handleBrowseLog", "handleBrowseLogsFolder"}) {
    const Response remote = Do(handler, "/browse/log", "", "192.168.1.20");
    EXPECT_EQ(remote.status, 403) << handler;
    EXPECT_EQ(remote.body, "Browse opens a dialog on the PC Vantorel runs on: use it there\n");
    const Response local = Do(handler, "/browse/log", "", "::1");
    EXPECT_EQ(local.status, 501) << handler;
    EXPECT_EQ(local.body, "this copy has no file dialog\n");
  }
}

// With empty dependencies there is no store. The error must be about the history and not about the
// path, which shows that the store is checked first.
TEST(ImportNoStoreTest, NoHistory) {
  ImportFamily f(ImportFamily::Deps{});
  auto job = f.startImport("/nowhere/eq2log_A.txt", "", 0);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().message(), "encounter history isn't available");
  RouteTable t;
  f.Register(t);
  // Without the fixture there is no Do, so the handler is looked up by hand.
  for (size_t i = 0; i < t.Rows().size(); ++i) {
    if (t.Rows()[i].Handler != "handleSessionDelete") continue;
    Request r;
    r.target = "/encounters/session/delete?session=import-1";
    Response w;
    t.HandlerAt(i)(r, w);
    EXPECT_EQ(w.status, 503);
    EXPECT_EQ(w.body, "encounter history isn't available\n");
  }
}

}  // namespace
}  // namespace vantorel::web
