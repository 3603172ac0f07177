/*
 * Drives guide sharing through a real server and engine in a scratch folder, then checks the
 * answer, the share file, the clipboard text and the kept default target. The fixture starts a
 * server whose log lies in a made-up game folder; a test can call Start again to swap the log or
 * drop the clipboard while the engine lives on. Since the engine and the files carry over between
 * shares in one test, later checks often rest on what an earlier share left behind.
 */
#include "web/triggers_share.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "core/strings.h"
#include "testsupport/files.h"
#include "testsupport/scratch_dir.h"
#include "triggers/engine.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::ReadAll;

const core::ManualClock kWall(core::Time::FromUnix(1800000000));
constexpr std::string_view kVault = "zones/vault.md";

// Shares is a real engine over a copy of the guide fixture and the
// dashboard over it, reading a log in a temporary game folder, with a
// clipboard that records what it gets (or is busy).
class Shares : public testsupport::ScratchDir {
 protected:
  // The timelines folder has to be set before ReloadTimelines, which reads the guides from it. The
  // settings file gets exactly "{}" because settingsWritten compares against that text.
  void SetUp() override {
    fs::copy(testsupport::TestData("web/guides"), Path("timelines"), fs::copy_options::recursive);
    engine_ = triggers::NewEngine(Path("triggers.json"), nullptr, kWall);
    engine_->Guides().SetTimelinesDir(Path("timelines"));
    engine_->Guides().ReloadTimelines();
    testsupport::WriteAll(Path("vantorel.json"), "{}");
    testsupport::WriteAll(Path("EQ2/logs/Halls/eq2log_Aldar.txt"), "");
    Start(Path("EQ2/logs/Halls/eq2log_Aldar.txt"));
  }

  // Calling it again replaces the server but keeps the engine, and with it the share settings made
  // so far.
  void Start(std::string log, bool clipboard = true) {
    ServerOptions opts;
    opts.ConfigPath = Path("vantorel.json");
    opts.LogFile = std::move(log);
    ServerPorts ports;
    ports.Triggers = engine_.get();
    if (clipboard) {
      ports.WriteText = [this](std::string_view text) -> core::Status {
        // Read when a copy is asked for, so a test may set busy_ after the server has started.
        if (busy_) return core::Fail("the clipboard is busy");
        copied_ = std::string(text);
        return {};
      };
    }
    auto s = NewServer(opts, std::move(ports));
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }

  // The default origin is the dashboard's own address; passing another one plays a request from a
  // foreign page.
  Response share(std::string body, std::string origin = "http://127.0.0.1:7182") {
    return testing::Call(*server_, "POST", "/triggers/guides/share",
                         {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", origin}},
                         std::move(body));
  }
  std::string shareFile() const { return ReadAll(Path("EQ2/vl-share.txt")); }
  // The settings file starts as "{}"; written is whether a save rewrote it.
  bool settingsWritten() const { return ReadAll(Path("vantorel.json")) != "{}"; }

  std::shared_ptr<triggers::Engine> engine_;
  std::unique_ptr<Server> server_;
  bool busy_ = false;
  std::string copied_;
};

// shown is an answer's text with the template's character references
// turned back, for comparing messages.
std::string shown(const Response& w) {
  std::string s = core::ReplaceAll(w.body, "&apos;", "'");
  s = core::ReplaceAll(s, "&quot;", "\"");
  s = core::ReplaceAll(s, "&lt;", "<");
  s = core::ReplaceAll(s, "&gt;", ">");
  // The ampersand goes last: "&amp;lt;" stands for the text "&lt;", and turning "&amp;" back first
  // would make it "<".
  return core::ReplaceAll(s, "&amp;", "&");
}

// partLines splits the share file at its CR LF line ends; a line end of
// any other kind is left inside a line.
std::vector<std::string> partLines(const std::string& file) {
  std::vector<std::string> out;
  // A file that ends in CR LF gives an empty last entry, so two commands make three entries.
  for (std::string_view line : core::Split(file, "\r\n")) out.emplace_back(line);
  return out;
}

TEST_F(Shares, TheShareFileGoesInTheGameFolderAndTheCommandOnTheClipboard) {
  const Response w = share("file=zones%2Fvault.md");
  ASSERT_EQ(w.status, 200);
  EXPECT_THAT(shown(w), HasSubstr("Use command /do_file_commands vl-share.txt to share (copied to clipboard)."));
  EXPECT_THAT(w.body, HasSubstr("Vault of Tides"));  // the overview
  EXPECT_EQ(copied_, "/do_file_commands vl-share.txt");

  const std::string file = shareFile();
  ASSERT_TRUE(core::HasSuffix(file, "\r\n"));
  const std::vector<std::string> lines = partLines(file);
  // One command and the empty entry after the final CR LF are the least a written share can have.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "");
  // Stops before the last entry, which is the empty one.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(core::HasPrefix(lines[i], "raidsay ")) << lines[i];
    EXPECT_THAT(lines[i], HasSubstr("~VL1~"));
    // Splitting used up the CR LF pairs, so a line feed found here would be a bare one inside a
    // command.
    EXPECT_THAT(lines[i], Not(HasSubstr("\n")));
  }
  struct stat st {};
  ASSERT_EQ(::stat(Path("EQ2/vl-share.txt").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions that shareGuide asked for.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The default went out again: the settings stay as they were.
  EXPECT_FALSE(settingsWritten());
  // The lines went to the raid although ShareTo is empty: the default is worked out at each share
  // and not stored back.
  EXPECT_EQ(engine_->Shares().GetShareSettings().ShareTo, "");

  // The next share replaces the file whole.
  ASSERT_EQ(share("file=zones%2Fvault.md&to=group").status, 200);
  // Had the second share been appended, the file would still start with "raidsay ", and the count
  // below would have grown.
  EXPECT_TRUE(core::HasPrefix(shareFile(), "gsay "));
  EXPECT_EQ(partLines(shareFile()).size(), lines.size());
}

// Runs the target choice end to end: the form and the kept default go in, and the chat command,
// the engine's setting and the settings file are compared.
TEST_F(Shares, TheDestinationPickedBecomesTheDefault) {
  struct Case {
    const char* name;
    std::string before;  // share_to before
    std::string form;
    std::string command;  // the lines' start
    bool saved;
    std::string after;  // share_to after
  };
  // In the second row "+Mychan+" decodes to " Mychan " and is trimmed to "Mychan". In the third
  // the target is "" while the default is "group"; they differ, so "" is saved and the engine
  // sends to the raid.
  const Case cases[] = {
      {"only the file: the default", "group", "", "gsay ", false, "group"},
      {"a channel, trimmed", "", "&to=channel&channel=+Mychan+", "tellchannel Mychan ", true, "Mychan"},
      {"an empty channel goes to the raid and is kept", "group", "&to=channel&channel=", "raidsay ", true, ""},
      {"the default in another case", "group", "&to=Group", "gsay ", false, "group"},
      {"raid over a channel", "Mychan", "&to=raid", "raidsay ", true, "raid"},
  };
  for (const Case& c : cases) {
    // Puts the marker text back so that settingsWritten speaks for this row alone.
    testsupport::WriteAll(Path("vantorel.json"), "{}");
    // Goes straight to the engine and leaves the file at "{}", so a change in the file must come
    // from the share.
    engine_->Shares().SetShareSettings({.ShareTo = c.before});
    const Response w = share("file=zones%2Fvault.md" + c.form);
    // A refused share would leave the previous row's file in place, so success is checked before
    // its contents.
    EXPECT_THAT(w.body, HasSubstr("copied to clipboard")) << c.name;
    EXPECT_TRUE(core::HasPrefix(shareFile(), c.command)) << c.name;
    EXPECT_EQ(engine_->Shares().GetShareSettings().ShareTo, c.after) << c.name;
    EXPECT_EQ(settingsWritten(), c.saved) << c.name << shown(w);
    if (c.saved) {
      // Loading the file again shows that the target reached the disk and not just the running
      // engine.
      auto cfg = config::LoadConfig(Path("vantorel.json"));
      ASSERT_TRUE(cfg) << c.name;
      EXPECT_EQ(cfg->TriggerSharing.ShareTo, c.after) << c.name;
    }
  }

  // The overview's menu shows the channel kept.
  engine_->Shares().SetShareSettings({.ShareTo = "Mychan"});
  // The HX-Target header asks for the guide pane rather than the whole page.
  const Response w = testing::Call(*server_, "GET", "/triggers?file=zones%2Fvault.md", {{"HX-Target", "guidePane"}});
  EXPECT_THAT(w.body, HasSubstr(R"(<option value="channel" selected>)"));
  EXPECT_THAT(w.body, HasSubstr(R"(name="channel" value="Mychan")"));
}

// The refusals come from the engine before shareGuide looks for the folder, so no file, setting or
// clipboard text may appear.
TEST_F(Shares, RefusedSharesWriteNothing) {
  struct Case {
    const char* name;
    std::string form;
    std::string message;
  };
  // The first channel decodes to "x;/quit", which would put a second command in the chat line. The
  // last row gives just the message's start, since the engine words the rest.
  const Case cases[] = {
      {"not a channel's name", "file=zones%2Fvault.md&to=channel&channel=x%3B%2Fquit",
       "Couldn't share it: \"x;/quit\" isn't a chat channel's name (letters and digits)"},
      {"a chat kind that can't carry a guide", "file=zones%2Fvault.md&to=guild",
       "Couldn't share it: guides can't be shared to guild yet: raid, group or a chat channel"},
      {"no guide", "file=general%2Fnone.md", "Couldn't share it: "},
  };
  for (const Case& c : cases) {
    const Response w = share(c.form);
    // A refusal is a normal answer with the pane and a message, not an HTTP error.
    EXPECT_EQ(w.status, 200) << c.name;
    EXPECT_THAT(shown(w), HasSubstr(c.message)) << c.name;
  }
  // One check after the loop covers all rows, as nothing in this test has made the file.
  EXPECT_FALSE(fs::exists(Path("EQ2/vl-share.txt")));
  EXPECT_FALSE(settingsWritten());
  EXPECT_EQ(copied_, "");
}

TEST_F(Shares, TheGameFolderIsFoundFromTheLog) {
  // The log file is never created: the folder is worked out from the path's text alone. Here the
  // folder above "Desktop" is the scratch folder, which isn't named "logs".
  Start(Path("Desktop/eq2log_Aldar.txt"));
  Response w = share("file=zones%2Fvault.md&to=group");
  EXPECT_THAT(shown(w), HasSubstr("Couldn't share it: the log isn't in EQ2's logs folder (" + Path("Desktop") +
                                "), so Vantorel doesn't know where EQ2 is"));
  Start("");
  w = share("file=zones%2Fvault.md");
  EXPECT_THAT(shown(w),
              HasSubstr("Couldn't share it: Vantorel isn't reading a log yet, so it doesn't know where EQ2 is"));
  EXPECT_FALSE(fs::exists(Path("EQ2/vl-share.txt")));
  // The first share asked for "group", a new target, yet a failed share must not make it the
  // default.
  EXPECT_FALSE(settingsWritten());

  struct Case {
    std::string log, folder;
  };
  // The name "logs" has to be exactly two levels above the file. With "sub" in between, the folder
  // compared is "Halls", and without a server folder it is "EQ2"; both are refused.
  const Case found[] = {
      {"/g/EQ2/logs/Halls/eq2log_Aldar.txt", "/g/EQ2"},
      {"/g/EQ2/LOGS/Halls/eq2log_Aldar.txt", "/g/EQ2"},
      {"/g/EQ2/logs/eq2log_Aldar.txt", ""},  // not in a server's folder
      {"/g/EQ2/logs/Halls/sub/eq2log_Aldar.txt", ""},
  };
  for (const Case& c : found) {
    auto f = eq2Folder(c.log);
    // An error turns into the empty string, which is how the rows above write a refusal.
    EXPECT_EQ(f.value_or(""), c.folder) << c.log;
  }
}

// A copy that failed is still a share: the file is written, the message
// names the command to type and never reads as a refusal.
TEST_F(Shares, AFailedCopyStillSharesAndNamesTheCommand) {
  busy_ = true;
  Response w = share("file=zones%2Fvault.md&to=group");
  const std::string path = (fs::path(Path("EQ2")) / "vl-share.txt").string();
  EXPECT_THAT(shown(w), HasSubstr("Wrote " + path +
                                  ". Type /do_file_commands vl-share.txt in EQ2 to share it (the command wasn't "
                                  "copied: the clipboard is busy)."));
  // Cut before the apostrophe, this also catches "Couldn't keep", so it covers a failed save of
  // the new default too.
  EXPECT_THAT(shown(w), Not(HasSubstr("Couldn")));
  EXPECT_TRUE(core::HasPrefix(shareFile(), "gsay "));
  EXPECT_TRUE(settingsWritten());  // shared: the destination picked is the next default
  EXPECT_EQ(engine_->Shares().GetShareSettings().ShareTo, "group");

  // Without a clipboard WriteText stays empty, and the cause shown comes from shareGuide itself.
  Start(Path("EQ2/logs/Halls/eq2log_Aldar.txt"), false);
  w = share("file=zones%2Fvault.md&to=raid");
  EXPECT_THAT(shown(w), HasSubstr("Type /do_file_commands vl-share.txt in EQ2 to share it (the command wasn't copied: "
                                  "there's no clipboard on this system)."));
  EXPECT_TRUE(core::HasPrefix(shareFile(), "raidsay "));
}

TEST_F(Shares, ATitleWithLineBreaksOrOtherLettersStaysOnOneLinePerPart) {
  // The title holds a bare carriage return, a letter outside ASCII, the line separator U+2028 and
  // double quotes, all of which could break a chat command or split it in two.
  testsupport::WriteAll(Path("timelines/zones/odd.md"),
                        "---\nzone: Odd Crypt\n---\n# Crypt\rof Ωmens\u2028and \"more\"\n\n## Boss\n\n```timeline\n"
                        "start engage \"Boss\"\n0 \"Slam\"\n```\n");
  // The guide was written behind the engine's back, so the engine has to read the folder again to
  // know it.
  engine_->Guides().ReloadTimelines();
  const Response w = share("file=zones%2Fodd.md");
  ASSERT_THAT(w.body, HasSubstr("copied to clipboard"));
  const std::string file = shareFile();
  for (const std::string& line : partLines(file)) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    // The loop variable is unsigned because a plain char may be signed; bytes from 0x80 up would
    // then be negative and pass the comparison.
    for (unsigned char ch : line) EXPECT_LT(ch, 0x80) << line;
  }
  // The carriage return and U+2028 became spaces, while the Greek letter and the quotes were
  // dropped: "Ωmens" reads "mens".
  EXPECT_THAT(file, HasSubstr("Crypt of mens and more"));
}

TEST_F(Shares, OnlyThisPCsPagesAndARunningEngineMayShare) {
  EXPECT_EQ(share("file=zones%2Fvault.md", "http://evil.example").status, 403);
  // "%zz" isn't a valid escape, so parsing the form fails before a share is tried.
  EXPECT_EQ(share("file=%zz").status, 400);
  EXPECT_FALSE(fs::exists(Path("EQ2/vl-share.txt")));
  EXPECT_EQ(copied_, "");

  ServerOptions opts;
  opts.LogFile = Path("EQ2/logs/Halls/eq2log_Aldar.txt");
  // Empty ports mean no engine. The handler looks for one before it parses the form, hence 503
  // whatever the body holds.
  auto bare = NewServer(opts, {});
  ASSERT_TRUE(bare);
  const Response w = testing::Call(**bare, "POST", "/triggers/guides/share", {{"Origin", "http://127.0.0.1:7182"}},
                                   "file=zones%2Fvault.md");
  EXPECT_EQ(w.status, 503);
  EXPECT_EQ(w.body, "trigger engine not ready\n");
}

}  // namespace
}  // namespace vantorel::web
