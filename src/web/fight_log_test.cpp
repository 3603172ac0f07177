/*
 * Checks how a fight's lines are cut out of the game log and served. The first tests call the
 * helpers directly: stamps are read from lines, a second is turned into a byte offset, a
 * character's log files are picked and download names are cleaned. The route tests save fights,
 * put a log around them in the scratch folder and start a server, so a request runs the whole way:
 * to the log file where there is one, else to the saved lines. Fights and logs share kT as their
 * start so that they line up.
 */
#include "web/fight_log.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testsupport/files.h"
#include "web/download_name.h"
#include "web/testing/saved_fights.h"

namespace vantorel::web {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::SavedFight;
using testing::Stamped;

constexpr int64_t kT = testing::kFightStart;

TEST(FightLogTest, StampsAndDownloadNames) {
  struct Stamp {
    std::string line;
    int64_t sec;  // 0: none
  };
  const Stamp stamps[] = {
      {"(1709845440)[Thu Mar  7 21:04:00 2024] YOU hit", 1709845440},
      {"  (1709845441)[d] x", 1709845441},
      {"()[d] x", 0},
      {"(x)[d] x", 0},
      {"1709845440)[d]", 0},
      {"(1709845440", 0},
  };
  // A value is expected only where sec isn't 0. Leading blanks are let through, but the digits
  // need both brackets: "(1709845440" has no closing one and gives nothing.
  for (const Stamp& s : stamps) {
    const auto t = lineEpoch(s.line);
    EXPECT_EQ(t.has_value(), s.sec != 0) << s.line;
    if (t) {
      EXPECT_EQ(t->Unix(), s.sec) << s.line;
    }
  }
  // Each character a file name can't hold becomes one underscore, so "1/2" gives "1_2", and the
  // time is written 2104, without a colon.
  EXPECT_EQ(logFileName("Boss: Phase 1/2", core::Time::FromUnix(kT)), "Boss_ Phase 1_2 2024-03-07 2104.txt");
  // Blanks at the ends go and a zero time adds no date. The ">", the "|" and the quote before c
  // each leave their own underscore, which makes three in a row.
  EXPECT_EQ(logFileName(" a<b>|\"c\" ", core::Time()), "a_b___c_.txt");
  EXPECT_EQ(logFileName("tab\there", core::Time()), "tab_here.txt");
}

class LogFileTest : public testsupport::ScratchDir {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path p = Path(name);
    std::filesystem::create_directories(p.parent_path());
    testsupport::WriteAll(p, text);
    return p.string();
  }
};

TEST_F(LogFileTest, TheStartIsFoundPastLongLinesAndAnOpenLastLine) {
  // A few hundred KiB: one stamped line a second, a 20 KiB line in the
  // middle, and a last line without a line feed.
  std::string text;
  // offsets[s] is the byte where the ordinary line of second s starts. It is noted after the extra
  // lines are added, so for 2100 it points past the unstamped line.
  std::vector<int64_t> offsets;
  for (int64_t s = 0; s < 4000; ++s) {
    if (s == 2000) text += Stamped(kT + s, std::string(20 * 1024, 'x')) + "\n";
    if (s == 2100) text += "an unstamped chat line\n";
    offsets.push_back(static_cast<int64_t>(text.size()));
    text += Stamped(kT + s, "YOU hit a gnoll for 1 crushing damage.");
    // Ordinary lines end in CRLF and the two extra ones in a bare LF, so the search meets both
    // endings in one file.
    if (s + 1 < 4000) text += "\r\n";
  }
  const std::string path = write("logs/eq2log_Aldar.txt", text);
  auto f = LogFile::Open(path);
  ASSERT_TRUE(f);
  // These are the ends of the file and the seconds around the long and the unstamped line. For
  // 2100 the answer is the stamped line, not the chat line before it.
  for (int64_t s : {0, 1, 1999, 2001, 2100, 2101, 3999}) {
    EXPECT_EQ(firstLineAt(*f, kT + s), s == 2000 ? offsets[s] - 20 * 1024 - 40 : offsets[s]) << s;
  }
  // A second after the last stamp gives the end of the file, so a range that starts there is
  // empty.
  EXPECT_EQ(firstLineAt(*f, kT + 4000), f->Size());
  // The range of a fight in one second is that whole second.
  auto range = logSpanOffsets(path, core::Time::FromUnix(kT + 3999).Add(std::chrono::milliseconds(200)),
                              core::Time::FromUnix(kT + 3999).Add(std::chrono::milliseconds(700)));
  ASSERT_TRUE(range);
  // Stamps hold whole seconds: the fight runs from 3999.2 to 3999.7, and a start not taken down to
  // 3999 would miss the line.
  EXPECT_EQ(range->first, offsets[3999]);
  EXPECT_EQ(range->second, f->Size());
  const LogSpan span = spanOf(path);
  EXPECT_EQ(span.First.Unix(), kT);
  EXPECT_EQ(span.Last.Unix(), kT + 3999);
}

TEST_F(LogFileTest, ASmallFileIsReadWholeForItsLastStamp) {
  // The last line has no stamp, so Last must come from the line before it, kT + 5.
  const std::string path = write("small.txt", Stamped(kT, "a") + "\n" + Stamped(kT + 5, "b") + "\nno stamp\n");
  const LogSpan span = spanOf(path);
  EXPECT_EQ(span.First.Unix(), kT);
  EXPECT_EQ(span.Last.Unix(), kT + 5);
  EXPECT_TRUE(span.Holds(core::Time::FromUnix(kT + 3)));
  EXPECT_FALSE(span.Holds(core::Time::FromUnix(kT + 6)));
  EXPECT_EQ(spanOf(Path("missing.txt")).First, core::Time());
}

TEST_F(LogFileTest, ACharactersLogsAreItsOwn) {
  const std::string line = Stamped(kT, "x") + "\n";
  // Aldarion starts with Aldar too, so a bare prefix match would take a stranger's log. The dated
  // name is Aldar's own and must stay. An empty name, below, filters nothing.
  for (const char* name : {"eq2log_Aldar.txt", "eq2log_Aldar.2024-01-01.txt", "eq2log_Aldarion.txt"}) {
    write(std::string("logs/") + name, line);
  }
  const std::vector<std::string> folders = {Path("logs")};
  std::vector<std::string> names;
  for (const std::string& p : logCandidates(folders, "aldar")) names.push_back(std::filesystem::path(p).filename());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("eq2log_Aldar.2024-01-01.txt", "eq2log_Aldar.txt"));
  EXPECT_EQ(logCandidates(folders, "").size(), 3u);
}

// ---- The routes ----

class FightLogRouteTest : public testing::SavedFightsTest {
 protected:
  // A log that holds the saved fight, chat included, between other lines.
  void WriteLog() {
    // The lines at kT - 5 and kT + 9 lie outside the fight and must not be served. The tell shares
    // the fight's second but isn't among the saved lines, so it shows which source answered.
    std::string text = Stamped(kT - 5, "before") + "\n";
    text += Stamped(kT, "YOU hit a gnoll for 100 crushing damage.") + "\n";
    text += Stamped(kT, "Bryn tells the raid, \"<b>pull</b>\"") + "\n";
    text += Stamped(kT + 9, "after") + "\n";
    const std::filesystem::path p = Path("logs/eq2log_Aldar.txt");
    std::filesystem::create_directories(p.parent_path());
    testsupport::WriteAll(p, text);
  }
  void StartWithLogs() {
    Start(nullptr, {}, {.LogStatusOf = [this] { return LogStatus{.Dir = Path("logs")}; }});
  }
};

TEST_F(FightLogRouteTest, TheLogFileElseTheSavedLines) {
  SaveEarlier({SavedFight{.title = "Boss: Phase 1/2"}});
  WriteLog();
  StartWithLogs();
  Response w = Get(url("1", "/log?save=1"));
  EXPECT_EQ(w.status, 200) << w.body;
  EXPECT_EQ(w.headers.Get("X-Log-Source"), "log");
  EXPECT_EQ(w.headers.Get("Cache-Control"), "no-store");
  EXPECT_EQ(w.headers.Get("Content-Disposition"),
            "attachment; filename=\"Boss_ Phase 1_2 2024-03-07 2104.txt\"; "
            "filename*=UTF-8''Boss_%20Phase%201_2%202024-03-07%202104.txt");
  EXPECT_EQ(w.body, Stamped(kT, "YOU hit a gnoll for 100 crushing damage.") + "\n" +
                        Stamped(kT, "Bryn tells the raid, \"<b>pull</b>\"") + "\n");

  // Under the new name the file is no longer found as Aldar's log, so the route falls back to the
  // saved lines, which end in CRLF and lack the tell.
  std::filesystem::rename(Path("logs/eq2log_Aldar.txt"), Path("logs/old.log"));
  w = Get(url("1", "/log"));
  EXPECT_EQ(w.headers.Get("X-Log-Source"), "saved");
  EXPECT_EQ(w.body, Stamped(kT, "YOU hit a gnoll for 100 crushing damage.") + "\r\n");

  // Compressed for a browser that takes it.
  const Response zipped = testing::Call(*server_, "GET", url("1", "/log"), {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(zipped.headers.Get("Content-Encoding"), "gzip");
  EXPECT_EQ(testing::Gunzip(zipped.body), w.body);

  w = Get(url("9", "/log"));
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "encounter not found\n");
  EXPECT_EQ(Get(url("set-1.2", "/log")).body, "fights not found\n");
}

// A fight whose last line, a second after its last blow, holds the kill of
// its boss and of the player: the log, the graph and the story reach it.
TEST_F(FightLogRouteTest, AFightReachesTheKillAfterItsLastBlow) {
  const std::vector<std::string> texts = {"YOU hit Cadmus for 100 crushing damage.",
                                          "Cadmus hits YOU for 50 crushing damage.",
                                          "Delphis hits Cadmus for 100 crushing damage.", "Delphis has killed Cadmus.",
                                          "Cadmus has killed you."};
  // Seconds after kT for each text: the last blow lands at 2 and both kills follow at 3.
  const std::vector<int64_t> at = {0, 1, 2, 3, 3};
  SaveEarlier({SavedFight{.title = "Cadmus", .texts = texts, .enemies = {"Cadmus"}, .at = at}});
  std::string log = Stamped(kT - 5, "before") + "\n";
  for (size_t i = 0; i < texts.size(); ++i) log += Stamped(kT + at[i], texts[i]) + "\n";
  log += Stamped(kT + 9, "after") + "\n";
  std::filesystem::create_directories(Path("logs"));
  testsupport::WriteAll(Path("logs/eq2log_Aldar.txt"), log);
  StartWithLogs();

  const Response raw = Get(url("1", "/log"));
  EXPECT_EQ(raw.headers.Get("X-Log-Source"), "log");
  EXPECT_THAT(raw.body, ::testing::EndsWith(Stamped(kT + 3, "Cadmus has killed you.") + "\n"));
  EXPECT_THAT(raw.body, ::testing::HasSubstr("Delphis has killed Cadmus."));
  // Without the log file the same request is answered from the saved lines, so the kill has to be
  // among those as well.
  std::filesystem::remove(Path("logs/eq2log_Aldar.txt"));
  EXPECT_THAT(Get(url("1", "/log")).body, ::testing::EndsWith("Cadmus has killed you.\r\n"));

  const nlohmann::json graph = nlohmann::json::parse(Get(url("1", "/timeline")).body);
  // The graph runs to the kills at 3, one second past the last blow.
  EXPECT_EQ(graph["duration"], 3);
  ASSERT_EQ(graph["deaths"].size(), 1u) << graph["deaths"].dump();
  EXPECT_EQ(graph["deaths"][0]["name"], "Aldar");  // the log's owner
  EXPECT_LE(graph["deaths"][0]["t"].get<double>(), graph["duration"].get<double>());

  // The title card and the story's outcome give the same length: the
  // fight's, which ends at the last blow.
  EXPECT_THAT(Get(url("1")).body, ::testing::HasSubstr("21:04:00 · 0:02<"));
  EXPECT_THAT(Get(url("1", "?view=story")).body, ::testing::HasSubstr("Killed Cadmus · 0:02<"));
}

TEST_F(FightLogRouteTest, OneLineOfAFight) {
  SaveEarlier({SavedFight{.texts = {"YOU hit a gnoll for 100 crushing damage.", "YOU hit a gnoll for 7 crushing damage."}}});
  StartWithLogs();
  struct Case {
    std::string e;
    int status;
    std::string body;
  };
  // Indexes count from 1, so 0 is a bad request, while 3 is well formed but past the two lines.
  // 4294967296 is 2^32, one more than 32 unsigned bits hold; it is refused, not wrapped round to
  // 0.
  const Case cases[] = {
      {"0", 400, "bad request\n"},
      {"-1", 400, "bad request\n"},
      {"x", 400, "bad request\n"},
      {"", 400, "bad request\n"},
      {"4294967296", 400, "bad request\n"},
      {"2", 200, Stamped(kT + 1, "YOU hit a gnoll for 7 crushing damage.")},
      {"3", 404, "event not found\n"},
  };
  for (const Case& c : cases) {
    const Response w = Get(url("1", "/line?e=" + c.e));
    EXPECT_EQ(w.status, c.status) << c.e;
    EXPECT_EQ(w.body, c.body) << c.e;
  }
}

TEST_F(FightLogRouteTest, ALineOfTheRunningSessionIsFoundAfterTheFlush) {
  Start();
  testsupport::FightSpec s;
  s.id = 4;
  s.lines = {Stamped(kT, "YOU hit a gnoll for 100 crushing damage.")};
  store_->Save(testsupport::MakeFight(s), "Aldar", std::chrono::seconds(30));
  // The test doesn't wait after Save, so the line has to be readable by the time the route
  // answers. The address names the store's current session, not an earlier one.
  const Response w = Get("/encounters/" + store_->SessionID() + "/4/line?e=1");
  EXPECT_EQ(w.status, 200) << w.body;
  EXPECT_EQ(w.body, s.lines[0]);
}

TEST_F(FightLogRouteTest, OnlyThisPCReadsTheLog) {
  SaveEarlier({SavedFight{}});
  Start(nullptr, {.BindAddress = "0.0.0.0"});
  for (const char* route : {"/log", "/line?e=1"}) {
    // The request is built by hand because its peer has to be another device on the network. The
    // fight is saved, so the refusal isn't for a missing one.
    Request r;
    r.method = "GET";
    r.target = url("1", route);
    r.peer = "192.168.1.20";
    r.headers.Set("Host", "192.168.1.5:7182");
    Response w;
    server_->Handle(r, w);
    EXPECT_EQ(w.status, 403) << route;
    EXPECT_EQ(w.body, "Only the PC Vantorel runs on can do that\n") << route;
  }
}

}  // namespace
}  // namespace vantorel::web
