/*
 * Checks the folder helpers directly and the forms and banner through a real server with fake
 * ports. The fixture's fields stand for the application's log state: the callbacks read them at
 * each request and the Use callbacks write them back. A test can therefore change a field between
 * requests, or read one to see whether a post took effect. Several tables run in order on one
 * server, so a later row may depend on what an earlier one left.
 */
#include "web/log_settings.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/scratch_dir.h"
#include "web/funcs.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(HasFolderTest, LexicalCleaningKeepsCase) {
  // The second entry ends in a separator to show that the list's side is cleaned as well as the
  // folder asked for.
  const std::vector<std::string> list = {"/games/EQ2/logs", "/games/Beta/logs/"};
  struct Case {
    std::string folder;
    bool has;
  };
  const Case cases[] = {
      {"/games/EQ2/logs", true},     {"/games/EQ2/logs/", true},  {"/games//EQ2/./logs", true},
      {"/games/x/../EQ2/logs", true}, {"\\games\\EQ2\\logs", true}, {"/games/Beta/logs", true},
      {"/games/eq2/logs", false},    {"/games/EQ2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasFolder(list, c.folder), c.has) << c.folder;
}

TEST(MoreFoldersTest, QuotesRepeatsAndTheMainFolderGo) {
  // Line by line: the quotes come off "/b/logs", the spaces off "/c/logs", and the blank line
  // goes. "/b/logs/" with its carriage return repeats the first, and "/a/logs" is the main folder.
  // The added "/d/logs" is read last, so it ends the list.
  EXPECT_THAT(moreFolders("\"/b/logs\"\n /c/logs \n\n/b/logs/\r\n/a/logs\n", "/d/logs", "/a/logs"),
              ElementsAre("/b/logs", "/c/logs", "/d/logs"));
  EXPECT_THAT(moreFolders("", "", "/a"), IsEmpty());
}

// Fixture with a scratch folder, a server and the state behind its ports. Open has to run before
// Post or Get, which use server_ unchecked. The callbacks capture the fixture, so they see later
// changes to its fields.
class LogSettingsTest : public testsupport::ScratchDir {
 protected:
  void Open(bool live = true) {
    ServerPorts ports;
    if (live) {
      ports.LogStatusOf = [this] { return status_; };
      // Records the call and also updates status_, because the handler reads the status again to
      // build its answer.
      ports.UseLogDirectory = [this](const std::string& dir, const std::vector<std::string>& more) {
        saves_.push_back({dir, more});
        status_.Dir = dir;
        status_.More = more;
      };
      ports.FoundLogDirs = [this] { return found_; };
      ports.Mains = [this] { return std::pair{mains_, core::Duration(std::chrono::seconds(wait_))}; };
      ports.UseMains = [this](const std::map<std::string, std::string>& m, int64_t seconds) {
        mains_ = m;
        // The fake takes 0 to mean its default of 30, which is why posting a wait of 0 is expected
        // to leave 30.
        wait_ = seconds == 0 ? 30 : seconds;
      };
    }
    auto s = NewServer({}, std::move(ports));
    // A failed assertion returns from Open alone; the test body goes on.
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }
  Response Post(const std::string& target, const std::string& body) {
    return testing::Call(*server_, "POST", target, {{"Content-Type", "application/x-www-form-urlencoded"}}, body);
  }
  Response Get(const std::string& target) { return testing::Call(*server_, "GET", target); }

  LogStatus status_;
  std::vector<std::string> found_;
  std::vector<std::pair<std::string, std::vector<std::string>>> saves_;
  std::map<std::string, std::string> mains_;
  int64_t wait_ = 30;
  std::unique_ptr<Server> server_;
};

TEST_F(LogSettingsTest, SavingFolders) {
  const std::string a = Path("a/logs"), b = Path("b/logs"), c = Path("c/logs");
  // A file in each gives the handler's folder check something real to find.
  Write("a/logs/x", "");
  Write("b/logs/x", "");
  Write("c/logs/x", "");
  found_ = {a, c};
  Open();
  struct Case {
    std::string body;
    std::string dir;
    std::vector<std::string> more;
  };
  // In the first row the main folder loses its spaces and quotes, b's second line is a repeat
  // despite quotes and separator, and a's line repeats the main folder, so b alone remains. In the
  // second, the added c follows the text box.
  const Case saved[] = {
      {"log_directory=" + QueryEscape("  \"" + a + "\" ") + "&more_log_directories=" +
           QueryEscape(b + "\n\"" + b + "/\"\n" + a + "/"),
       a, {b}},
      {"log_directory=" + QueryEscape(a) + "&more_log_directories=" + QueryEscape(b) + "&add=" + QueryEscape(c), a,
       {b, c}},
  };
  for (const Case& k : saved) {
    const Response w = Post("/settings/logs", k.body);
    EXPECT_EQ(w.status, 200);
    EXPECT_THAT(w.body, HasSubstr("badge-ok\">Saved<")) << k.body;
    ASSERT_FALSE(saves_.empty());
    EXPECT_EQ(saves_.back().first, k.dir);
    EXPECT_EQ(saves_.back().second, k.more);
  }
  // The found folders are offered only while they are not among the
  // folders.
  EXPECT_THAT(Post("/settings/logs", "log_directory=" + QueryEscape(a)).body,
              HasSubstr("Also on this computer: <code>" + c));
  EXPECT_THAT(Post("/settings/logs", "log_directory=" + QueryEscape(a) + "&add=" + QueryEscape(c)).body,
              Not(HasSubstr("Also on this computer")));

  const size_t before = saves_.size();
  struct Refused {
    std::string body, error, kept;
  };
  // The plus sign decodes to a space, so the first row's main folder is empty after trimming. In
  // the second, b exists but the other folder doesn't; the whole text must still come back in the
  // form.
  const Refused refused[] = {
      {"log_directory=+&more_log_directories=" + QueryEscape(b), "Enter the EQ2 logs folder.", b},
      {"log_directory=" + QueryEscape(a) + "&more_log_directories=" + QueryEscape(b + "\n" + Path("gone")),
       "No folder by that name on this computer: " + Path("gone"), b + "\n" + Path("gone")},
      {"log_directory=" + QueryEscape(Path("none")), "No folder by that name on this computer: " + Path("none"),
       Path("none")},
  };
  for (const Refused& r : refused) {
    const Response w = Post("/settings/logs", r.body);
    EXPECT_THAT(w.body, HasSubstr("badge-error\">" + r.error + "<")) << r.body;
    EXPECT_THAT(w.body, HasSubstr(r.kept)) << r.body;
    EXPECT_THAT(w.body, Not(HasSubstr("badge-ok"))) << r.body;
  }
  // None of the refused posts may have reached UseLogDirectory.
  EXPECT_EQ(saves_.size(), before);
  // "%zz" is no valid percent escape, so the form can't be parsed and the answer is a bare error,
  // not the form.
  EXPECT_EQ(Post("/settings/logs", "log_directory=%zz").status, 400);
  // No Browse button without a file dialog.
  EXPECT_THAT(Post("/settings/logs", "log_directory=" + QueryEscape(a)).body, Not(HasSubstr("Browse")));
}

TEST_F(LogSettingsTest, AnotherOriginChangesNothing) {
  Write("a/logs/x", "");
  Open();
  const std::pair<std::string, std::string> evil = {"Origin", "http://evil.example"};
  const std::pair<std::string, std::string> form = {"Content-Type", "application/x-www-form-urlencoded"};
  // Both bodies would otherwise be accepted, so the untouched fields below show that the refusal
  // came before any change.
  EXPECT_EQ(testing::Call(*server_, "POST", "/settings/logs", {evil, form}, "log_directory=" + QueryEscape(Path("a/logs")))
                .status,
            403);
  EXPECT_EQ(testing::Call(*server_, "POST", "/settings/logs/main", {evil, form}, "main_=Eli&main_idle_seconds=9").status,
            403);
  EXPECT_TRUE(saves_.empty());
  EXPECT_TRUE(mains_.empty());
  EXPECT_EQ(wait_, 30);
}

TEST_F(LogSettingsTest, OtherModesRefuse) {
  // No port callbacks are set, so each answer below comes from an absent feature.
  Open(false);
  EXPECT_THAT(Post("/settings/logs", "log_directory=%2Fx").body,
              HasSubstr("The logs folder can&apos;t be changed in this mode."));
  // A wait of 5 is in range, so the message can't be due to the number.
  EXPECT_THAT(Post("/settings/logs/main", "main_idle_seconds=5").body,
              HasSubstr("The main character can&apos;t be set in this mode."));
  EXPECT_EQ(Get("/setup/status").status, 286);
  const std::string page = Get("/settings").body;
  EXPECT_THAT(page, Not(HasSubstr("id=\"logSettings\"")));
  EXPECT_THAT(page, Not(HasSubstr("id=\"mainSettings\"")));
}

TEST_F(LogSettingsTest, MainCharacters) {
  const std::string logs = Path("logs");
  Write("logs/Halls/eq2log_Bryn.txt", "x");
  Write("logs/Halls/eq2log_Aldar.txt", "x");
  Write("logs/Solo/eq2log_Cael.txt", "x");             // one character
  Write("logs/Solo/eq2log_Dara.2024-01-02.txt", "x");  // archived only
  Write("logs/eq2log_Eli.txt", "x");
  Write("logs/eq2log_Fen.txt", "x");
  // In order: main folder, further folders, file being read, waiting. Bryn's log is being read
  // while Aldar is the main, which keeps the two marks apart.
  status_ = {logs, {}, Path("logs/Halls/eq2log_Bryn.txt"), false};
  mains_ = {{"Halls", "Aldar"}};
  Open();

  const auto servers = serverLogs({logs}, status_.File, mains_);
  ASSERT_EQ(servers.size(), 2u);
  // The empty server name sorts before "Halls", so logs right in the folder come first.
  EXPECT_EQ(servers[0].Server, "");
  EXPECT_EQ(servers[1].Server, "Halls");
  EXPECT_EQ(servers[1].Main, "Aldar");
  ASSERT_EQ(servers[1].Characters.size(), 2u);
  EXPECT_EQ(servers[1].Characters[0].Name, "Aldar");
  EXPECT_FALSE(servers[1].Characters[0].Current);
  EXPECT_TRUE(servers[1].Characters[1].Current);

  const std::string page = Get("/settings").body;
  EXPECT_THAT(page, HasSubstr("id=\"logSettings\""));
  EXPECT_THAT(page, HasSubstr("Logs folder <select name=\"main_\">"));
  EXPECT_THAT(page, HasSubstr("<option value=\"Aldar\" selected>Aldar</option>"));
  EXPECT_THAT(page, HasSubstr("<option value=\"Bryn\">Bryn (reading now)</option>"));
  EXPECT_THAT(page, Not(HasSubstr("Solo")));

  struct Case {
    std::string body;
    std::string error;
    std::map<std::string, std::string> mains;
    int64_t wait;
  };
  // Rows build on each other. The second clears Halls and sets 45, and the two refused rows expect
  // exactly that state to remain. The last sends no main and a wait that is no number: the mains
  // are emptied, and the wait counts as 0, which the fake turns into 30.
  const Case cases[] = {
      {"main_Halls=+Bryn+&main_=Eli&main_idle_seconds=0", "", {{"Halls", "Bryn"}, {"", "Eli"}}, 30},
      {"main_Halls=&main_=Eli&main_idle_seconds=+45+", "", {{"", "Eli"}}, 45},
      {"main_Halls=Bryn&main_idle_seconds=3601", "The wait must be between 0 and 3600 seconds.", {{"", "Eli"}}, 45},
      {"main_Halls=Bryn&main_idle_seconds=-1", "The wait must be between 0 and 3600 seconds.", {{"", "Eli"}}, 45},
      {"main_idle_seconds=soon", "", {}, 30},
  };
  for (const Case& c : cases) {
    const Response w = Post("/settings/logs/main", c.body);
    // A refusal is still a 200, since the error is shown inside the form.
    EXPECT_EQ(w.status, 200) << c.body;
    if (c.error.empty()) {
      EXPECT_THAT(w.body, HasSubstr("badge-ok\">Saved<")) << c.body;
    } else {
      EXPECT_THAT(w.body, HasSubstr("badge-error\">" + c.error + "<")) << c.body;
    }
    EXPECT_EQ(mains_, c.mains) << c.body;
    EXPECT_EQ(wait_, c.wait) << c.body;
  }
}

TEST_F(LogSettingsTest, TheBannerWhileWaiting) {
  Write("logs/x", "");
  Open();
  struct Case {
    std::string dir;
    std::string text;
  };
  // One row for each wording: the folder exists, it is set but missing, and none is set.
  const Case cases[] = {
      {Path("logs"), "Nothing is in <code>" + Path("logs") + "</code> yet"},
      {Path("gone"), "The folder <code>" + Path("gone") + "</code> doesn't exist."},
      {"", "EverQuest II wasn't found automatically."},
  };
  for (const Case& c : cases) {
    // Set after Open, and still seen, as the port reads the field at each request.
    status_ = {c.dir, {}, "", true};
    const Response w = Get("/setup/status");
    EXPECT_EQ(w.status, 200) << c.dir;
    EXPECT_THAT(w.body, HasSubstr("<strong>Waiting for an EQ2 log file.</strong>"));
    EXPECT_THAT(w.body, HasSubstr(c.text));
    EXPECT_THAT(w.body, HasSubstr("<a href=\"/settings\""));
  }
  // Once waiting is false the answer has the stop status and no banner.
  status_ = {Path("logs"), {}, Path("logs/eq2log_A.txt"), false};
  const Response found = Get("/setup/status");
  EXPECT_EQ(found.status, 286);
  EXPECT_EQ(found.body, "");
}

}  // namespace
}  // namespace vantorel::web
