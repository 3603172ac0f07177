/*
 * Checks the log search at two levels: directly through tryLogFiles and searchLogs, and through a
 * server that answers the posted form with rendered HTML. The fixture lays out a folder of logs
 * with fixed modification times, and tests overwrite Aldar's two files with lines built by the
 * helpers. Modification times decide the order in which files are read, while the epoch at the
 * head of a line decides its day. Deadlines are either an hour off or already past, so no test
 * depends on how fast the machine reads.
 */
#include "web/try_logs.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/tracker.h"
#include "testsupport/scratch_dir.h"
#include "triggers/line_matcher.h"
#include "web/authoring.h"
#include "web/funcs.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::kForm;
using testing::kOrigin;

// Noon of Monday, Jan 1 2024 (UTC: tests run with TZ=UTC).
constexpr int64_t kMonday = 1704110400;
constexpr int64_t kDay = 86400;

// The bracketed date stays the same whatever the epoch says; the expected days follow the number
// in parentheses. The newline lets results be joined into a file's text.
std::string line(int64_t at, std::string_view message) {
  return fmt::format("({})[Mon Jan  1 12:00:00 2024] {}\n", at, message);
}
std::string zoneLine(int64_t at, std::string_view zone) { return line(at, fmt::format("You have entered {}.", zone)); }
// The number tells otherwise equal lines apart, so a test can see which ones were kept.
std::string boom(int64_t at, int n = 0) { return line(at, fmt::format("The golem shouts, \"Boom {}!\"", n)); }

// Naming a zone also turns the restriction on; without one, lines count in whatever zone they
// fall. The pattern has to compile, so the test of a broken one calls NewLineMatcher itself.
triggers::LineMatcher matcher(std::string pattern, std::string zone = "") {
  triggers::Trigger t{.Pattern = std::move(pattern)};
  t.Category = zone;
  t.ZoneRestricted = !zone.empty();
  auto m = triggers::NewLineMatcher(t, "Aldar");
  EXPECT_TRUE(m) << m.error().message();
  return *std::move(m);
}

// Set once at program start and far enough off that a search given it runs to the end.
const auto kLater = std::chrono::steady_clock::now() + std::chrono::hours(1);

// Logs is a log folder of two characters, one of them with an archived
// log, and the dashboard reading Aldar's current log.
class Logs : public testsupport::ScratchDir {
 protected:
  // The decoys are built to show up if a filter slips: Bob's log and the notes hold a matching
  // line and are newer than both of Aldar's files, and the folder bears a log's name, down to the
  // .txt ending.
  void SetUp() override {
    current_ = Write("logs/eq2log_Aldar.txt", "", kMonday + 10 * kDay);
    archived_ = Write("logs/eq2log_Aldar.2024-01-01.txt", "", kMonday + 5 * kDay);
    Write("logs/eq2log_Bob.txt", boom(kMonday), kMonday + 20 * kDay);
    Write("logs/notes.txt", boom(kMonday), kMonday + 20 * kDay);
    Mkdir("logs/eq2log_Aldar.old.txt");
  }

  // The status port is replaced whatever the caller passes, so the server always reads current_;
  // other ports, such as the time budget, are kept.
  std::unique_ptr<Server> server(ServerPorts ports = {}) {
    ports.LogStatusOf = [this] {
      ++asked_;
      return LogStatus{.File = current_};
    };
    auto s = NewServer({}, std::move(ports));
    EXPECT_TRUE(s) << s.error().message();
    return s ? std::move(*s) : nullptr;
  }
  Response tryLogs(const Server& s, std::string body) {
    return testing::Call(s, "POST", "/triggers/try-logs", {kForm, kOrigin}, std::move(body));
  }

  std::string current_, archived_;
  // How often the server asked for the log's status, which shows whether a request got as far as
  // looking for files.
  int asked_ = 0;
};

TEST_F(Logs, TheCharactersLogsAreSearchedNewestFirst) {
  const std::vector<TryLogFile> files = tryLogFiles(current_);
  std::vector<std::string> names;
  for (const TryLogFile& f : files) names.push_back(fs::path(f.path).filename().string());
  EXPECT_THAT(names, ElementsAre("eq2log_Aldar.txt", "eq2log_Aldar.2024-01-01.txt"));
  EXPECT_THAT(tryLogFiles(""), IsEmpty());
  // A folder that can't be listed gives an empty list, not an error.
  EXPECT_THAT(tryLogFiles(Path("gone/eq2log_Aldar.txt")), IsEmpty());
}

TEST_F(Logs, NotesAndBadPatternsSearchNothing) {
  auto s = server();
  auto w = tryLogs(*s, "startOn=ability&ability=Boom&pattern=Boom");
  EXPECT_THAT(w.body, HasSubstr("Testing against your logs works for log-line triggers; an ability trigger goes off "
                                "whenever that ability lands."));
  EXPECT_EQ(asked_, 0);  // it didn't even look for a log
  // In a form body a plus sign is a space, so this pattern is blank once trimmed.
  EXPECT_THAT(tryLogs(*s, "pattern=+").body, HasSubstr("Enter a log pattern first."));
  EXPECT_EQ(asked_, 0);

  w = tryLogs(*s, "pattern=(");
  // The expected text comes from the same compile step, so the page is held to passing the message
  // on; the check below pins part of its wording.
  const std::string compiler = triggers::NewLineMatcher(triggers::Trigger{.Pattern = "("}, "").error().message();
  EXPECT_THAT(w.body, HasSubstr("The pattern isn&apos;t valid: " + htmlEscape(compiler)));
  EXPECT_THAT(compiler, HasSubstr("missing closing )"));

  // With neither a status port nor a log file option the current path is empty, which leaves no
  // files to search.
  auto bare = NewServer({}, {});
  ASSERT_TRUE(bare);
  EXPECT_THAT(tryLogs(**bare, "pattern=Boom").body, HasSubstr("There&apos;s no log to search yet."));

  // The escape isn't valid hexadecimal, so the form fails to parse and no partial is rendered.
  w = tryLogs(*s, "pattern=%zz");
  EXPECT_EQ(w.status, 400);
  EXPECT_EQ(w.body, "invalid form\n");
}

TEST_F(Logs, MatchesAreCountedByZoneAndDayTheLatestDayFirst) {
  // Four lines match: one before any zone is named, two in the Vault a day later and one in the
  // Halls the day after that. The lower case pattern also shows that matching ignores case.
  Write("logs/eq2log_Aldar.txt",
        boom(kMonday) + zoneLine(kMonday + kDay, "Vault of Tides") + boom(kMonday + kDay + 1) +
            line(kMonday + kDay + 2, "Nothing here.") + boom(kMonday + kDay + 3) +
            zoneLine(kMonday + 2 * kDay, "Halls of Fate [Raid]") + boom(kMonday + 2 * kDay + 5),
        kMonday + 10 * kDay);
  // Nothing here matches, yet the file still counts as read, which is why Files is 2 below.
  Write("logs/eq2log_Aldar.2024-01-01.txt", "(1704000000)[x] no head but a time\r\nno head at all\n", kMonday + 5 * kDay);

  TryLogsView v;
  EXPECT_TRUE(searchLogs(tryLogFiles(current_), matcher("boom"), v, kLater));
  EXPECT_EQ(v.Matches, 4);
  EXPECT_EQ(v.Files, 2);
  ASSERT_EQ(v.Places.size(), 3u);
  const auto place = [](const TryLogsPlace& p) { return fmt::format("{} {} {}", p.Day.Unix(), p.Zone, p.Count); };
  // Places carry local midnight, twelve hours before the noon that the test times are built on.
  EXPECT_EQ(place(v.Places[0]), fmt::format("{} Halls of Fate [Raid] 1", kMonday + 2 * kDay - 12 * 3600));
  EXPECT_EQ(place(v.Places[1]), fmt::format("{} Vault of Tides 2", kMonday + kDay - 12 * 3600));
  // The two spaces surround an empty zone name.
  EXPECT_EQ(place(v.Places[2]), fmt::format("{}  1", kMonday - 12 * 3600));
  EXPECT_EQ(v.From, core::Time::FromUnix(kMonday));
  EXPECT_EQ(v.To, core::Time::FromUnix(kMonday + 2 * kDay + 5));

  const Response w = tryLogs(*server(), "pattern=boom");
  EXPECT_THAT(w.body, AllOf(HasSubstr("It would have gone off 4 times"), HasSubstr("· in your logs, Jan 1 to Jan 3."),
                            HasSubstr("<li>Wed Jan 3 · Halls of Fate [Raid] — 1</li>"),
                            HasSubstr("<li>Mon Jan 1 · <span class=\"muted\">zone unknown</span> — 1</li>"),
                            HasSubstr("Latest matching lines (4)"), Not(HasSubstr("stopped"))));

  // Limited to a zone: only lines there count, and those before the file
  // names a zone.
  TryLogsView zoned;
  // The two Vault lines and the one before any zone make three; the Halls line is ruled out. The
  // zone's case doesn't matter.
  EXPECT_TRUE(searchLogs(tryLogFiles(current_), matcher("boom", "vault of tides"), zoned, kLater));
  EXPECT_EQ(zoned.Matches, 3);
  // No zone fits "Nowhere", so the single match is the line logged before the file names one.
  EXPECT_THAT(tryLogs(*server(), "pattern=boom&category=Nowhere&zoneRestricted=true").body,
              AllOf(HasSubstr("It would have gone off 1 time</strong>"), HasSubstr(", in zones matching “Nowhere”, Jan 1.")));
  EXPECT_THAT(tryLogs(*server(), "pattern=nothing+like+it&category=Nowhere&zoneRestricted=true").body,
              AllOf(HasSubstr("No matches"), HasSubstr("check the pattern in Pattern help, or whether the zone name is right.")));

  EXPECT_EQ(lineTime("(1704000000)[x] a"), core::Time::FromUnix(1704000000));
  EXPECT_EQ(lineTime("no head"), core::Time{});
}

TEST_F(Logs, TheLatestFifteenLinesComeFromTheNewestFile) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += boom(kMonday + i, i);
  Write("logs/eq2log_Aldar.txt", text, kMonday + 10 * kDay);
  Write("logs/eq2log_Aldar.2024-01-01.txt", boom(kMonday - kDay, 99), kMonday + 5 * kDay);
  TryLogsView v;
  EXPECT_TRUE(searchLogs(tryLogFiles(current_), matcher("boom"), v, kLater));
  // The archived match is counted, 40 + 1, but finds no room among the fifteen sample lines, which
  // run from 40 down to 26.
  EXPECT_EQ(v.Matches, 41);
  ASSERT_EQ(v.Lines.size(), 15u);
  EXPECT_THAT(v.Lines.front(), HasSubstr("Boom 40!"));
  EXPECT_THAT(v.Lines.back(), HasSubstr("Boom 26!"));
  EXPECT_THAT(tryLogs(*server(), "pattern=boom").body, HasSubstr("Latest matching lines (15 of 41)"));
}

TEST_F(Logs, ASearchOutOfTimeSaysOlderLogsWerentSearched) {
  Write("logs/eq2log_Aldar.txt", boom(kMonday), kMonday + 10 * kDay);
  Write("logs/eq2log_Aldar.2024-01-01.txt", boom(kMonday - kDay), kMonday + 5 * kDay);
  TryLogsView v;
  // The deadline has already passed, yet the newest file is read whole: it is too short for a
  // check inside it. The check after it then stops the search with the older log unread.
  EXPECT_FALSE(searchLogs(tryLogFiles(current_), matcher("boom"), v, std::chrono::steady_clock::now()));
  EXPECT_EQ(v.Files, 1);
  EXPECT_EQ(v.Matches, 1);
  // The last file read in time finishes the search.
  TryLogsView one;
  EXPECT_TRUE(searchLogs({TryLogFile{.path = current_}}, matcher("boom"), one, std::chrono::steady_clock::now()));

  // A budget of zero takes the same path through the handler. One file read also makes the page
  // say "log" and not "logs".
  auto s = server(ServerPorts{.TryLogsBudget = std::chrono::steady_clock::duration::zero()});
  EXPECT_THAT(tryLogs(*s, "pattern=boom").body,
              HasSubstr("· in your log, Jan 1 (stopped after a few seconds; older logs weren't searched)."));
}

// Each kind of trigger reads its own part of a line, as it does live: an
// emote the line with its links read as names (so a pattern made from a
// story line finds the raw line), a chat trigger what was said in raid or
// group chat, any other trigger the line as logged.
TEST_F(Logs, EachKindOfTriggerReadsItsPartOfTheLine) {
  Write("logs/eq2log_Aldar.txt",
        line(kMonday, R"(\aNPC 12345 Gorak:Gorak\/a says, "Who dares wake me?")") +
            line(kMonday + 1, R"(\aPC 678 Bob:Bob\/a says to the raid party, "go left")"),
        kMonday + 10 * kDay);
  const std::string story = QueryEscape(rowPattern("Gorak says, \"Who dares wake me?\""));
  // The anchors make this match only when the matcher is given the spoken words alone, without
  // speaker or channel.
  const std::string said = QueryEscape("^go left$");
  struct Case {
    std::string form;
    bool found;
  };
  // Each pattern but the last is tried under two kinds, once to be found and once not, so reading
  // the wrong part of a line fails at least one case. The last shows that a chat trigger doesn't
  // see the emote's line.
  const Case cases[] = {
      {"startOn=emote&pattern=" + story, true},
      {"pattern=" + story, false},
      {"startOn=emote&pattern=" + QueryEscape(R"(\\aNPC)"), false},
      {"pattern=" + QueryEscape(R"(\\aNPC)"), true},
      {"startOn=chat&pattern=" + said, true},
      {"pattern=" + said, false},
      {"startOn=chat&pattern=Gorak", false},
  };
  auto s = server();
  for (const Case& c : cases) {
    // Names the form in a failure's output, since the checks below are the same for all cases.
    SCOPED_TRACE(c.form);
    const std::string body = tryLogs(*s, c.form).body;
    if (c.found) {
      EXPECT_THAT(body, HasSubstr("It would have gone off 1 time</strong>"));
    } else {
      EXPECT_THAT(body, HasSubstr("No matches"));
    }
  }
}

TEST_F(Logs, LogLinesAreShownAsText) {
  // The line already holds an escaped ampersand. It has to be escaped once more, to &amp;amp;, or
  // the browser would show a bare ampersand in place of what was logged.
  Write("logs/eq2log_Aldar.txt", line(kMonday, "Boom <img src=x onerror=window.__x=1> \"q\" 'a' &amp;"),
        kMonday + 10 * kDay);
  const Response w = tryLogs(*server(), "pattern=boom");
  EXPECT_THAT(w.body, AllOf(Not(HasSubstr("<img")), HasSubstr("Boom &lt;img src=x onerror=window.__x=1&gt; &quot;q&quot; &apos;a&apos; &amp;amp;")));
}

}  // namespace
}  // namespace vantorel::web
