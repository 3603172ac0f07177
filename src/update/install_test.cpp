/*
 * Runs whole updates against a served release site and a program folder, then checks what is left
 * on disk, in the state, in the saved settings and in the log. A typical install test publishes a
 * release with ServeRelease or ServeZip, takes an updater from Ready, which has already run Check,
 * and calls Install. That order matters, since Install works on the Latest that Check found. Hooks
 * record the restart and let a test act in the middle of an install. The last test covers waiting
 * for a process to end, using forked children.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/patience.h"
#include "update/testing/release_fixture.h"
#include "testsupport/threads.h"
#include "update/service.h"

namespace vantorel::update {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testsupport::ReadAll;

// Adds an updater that is ready to install, a zip release, and two records to judge an outcome by:
// the temporary files still present and the restarts asked for.
class InstallTest : public ReleaseFixture {
 protected:
  // Ready is an updater of 1.4.0 that has found the release on the site.
  std::unique_ptr<Updater> Ready(Hooks hooks = {}) {
    // A test that brings its own Restart keeps it, and restarts_ then stays empty. This one
    // reports success without ending the process, so the state after an install can still be read.
    if (!hooks.Restart) {
      hooks.Restart = [this](const std::string& exe) {
        restarts_.push_back(exe);
        return core::Status{};
      };
    }
    // The skipped version differs from the 1.5.0 on offer, so it hides nothing; a test can see an
    // install clear it.
    auto u = Make("1.4.0", Settings{.Skip = "1.4.9"}, std::move(hooks));
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which doesn't
    // compile in a function that returns one.
    EXPECT_TRUE(u->Check().has_value());
    EXPECT_TRUE(u->State().Latest.has_value());
    return u;
  }

  // Leftovers are the updater's temporary files still in the folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    // "vantorel.old" is not in the list, because a finished install leaves it there for GoBack.
    for (const char* name : {"vantorel.new", "vantorel.new.zip", "vantorel.update", "vantorel.swap"}) {
      if (fs::exists(InDir(name))) out.emplace_back(name);
    }
    return out;
  }

  // ServeZip serves a release that installs from the archive.
  void ServeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::string zip = testsupport::ZipBytes(entries);
    // Hash and size are computed from the very bytes served, so the archive itself agrees with its
    // manifest. The extra fields begin with a comma because they follow others in the document.
    ServeRelease(
        "/releases/latest.json", "1.5.0", "unused",
        fmt::format(R"(,"zip":"vantorel.zip","zipSha256":"{}","zipSize":{})", testsupport::Sha256Hex(zip), zip.size()));
    Serve("/releases/vantorel.zip", zip);
  }

  // The paths handed to the default Restart hook, in order; empty means that no restart was asked
  // of it.
  std::vector<std::string> restarts_;
};

TEST_F(InstallTest, PutsTheNewVersionInPlaceKeepsTheOldAndRestarts) {
  ServeRelease("/releases/latest.json", "1.5.0", std::string(200000, 'n'));
  std::vector<double> progress;
  Updater* self = nullptr;
  auto u = Ready(Hooks{.OnChange = [&] {
    // The Check inside Ready fires OnChange too, before there is a pointer to the updater; those
    // calls are passed over, so the record starts with the install. Calling State here works
    // because OnChange runs with the updater's lock released.
    if (self != nullptr) progress.push_back(self->State().Progress);
  }});
  self = u.get();
  ASSERT_TRUE(u->Install().has_value());

  EXPECT_EQ(ReadAll(exe_), std::string(200000, 'n'));
  EXPECT_EQ(ReadAll(InDir("vantorel.old")), "old program");
  struct stat st {};
  ASSERT_EQ(::stat(exe_.c_str(), &st), 0);
  // The mask 07777 takes in the set-id and sticky bits as well, so the mode must be exactly 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_THAT(Leftovers(), IsEmpty());
  EXPECT_THAT(restarts_, ElementsAre(exe_));
  // Previous names the version that was replaced, and the skipped "1.4.9" that Ready set is gone.
  EXPECT_EQ(Saved().back().Previous, "1.4.0");
  EXPECT_EQ(Saved().back().Skip, "");
  const auto s = u->State();
  EXPECT_EQ(s.Message, "Installed 1.5.0. Restarting…");
  // Installing stays true after success, as the restart is then under way; here the hook merely
  // returned, so it can be seen.
  EXPECT_TRUE(s.Installing);
  // This needs both a saved Previous and "vantorel.old" on disk.
  EXPECT_TRUE(s.CanGoBack);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 1);
  // The last request is for the program itself, so nothing more was fetched after the download.
  EXPECT_EQ(site_.Requests().back().target, "/releases/vantorel-1.5.0");
  EXPECT_EQ(site_.Requests().back().Header("User-Agent"), "Vantorel/1.4.0");
}

TEST_F(InstallTest, RefusesADownloadThatIsNotTheRelease) {
  const std::string bytes = "new program";
  const std::string sha = testsupport::Sha256Hex(bytes);
  // Size and hash are given apart from the served bytes, so a case can make just one of them
  // disagree. The doubled braces print as single ones.
  auto manifest = [&](int64_t size, const std::string& hash) {
    return fmt::format(
        R"({{"version":"1.5.0","file":"v","sha256":"{}","size":{},"notes":"","date":"2026-12-01T10:00:00Z"}})", hash,
        size);
  };
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // With "new program" the manifest says 11 bytes. Serving 12 passes the stated size and gets the
  // "bigger" error, while serving 10 is only found out by the comparison at the end.
  const struct {
    const char* what;
    std::string served;  // the body of "v"
    int64_t size;
    std::string hash;
    std::string want;  // empty: installs
  } cases[] = {
      {"one byte more", bytes + "!", static_cast<int64_t>(bytes.size()), sha,
       "the download is bigger than the release says; not trusting it"},
      {"one byte less", bytes.substr(1), static_cast<int64_t>(bytes.size()), sha,
       "the download doesn't match the release (damaged or changed); not installing it"},
      {"another hash", bytes, static_cast<int64_t>(bytes.size()), std::string(64, '0'),
       "the download doesn't match the release (damaged or changed); not installing it"},
      {"upper-case hash", bytes, static_cast<int64_t>(bytes.size()), upper, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round starts from the old program, whatever the round before installed.
    testsupport::WriteAll(exe_, "old program");
    // The manifest is signed with the fixture's key even when its size or hash is off, so Check
    // accepts it and the refusal has to come from Install.
    Serve("/releases/latest.json", testsupport::SignedDocument(key_, manifest(c.size, c.hash)));
    Serve("/releases/v", c.served);
    // Counted before the install, so that a failure can be shown to add exactly one line to the
    // log.
    const size_t logged = Logged().size();
    auto u = Ready();
    auto st = u->Install();
    EXPECT_THAT(Leftovers(), IsEmpty());
    if (c.want.empty()) {
      EXPECT_TRUE(st.has_value());
      EXPECT_EQ(ReadAll(exe_), bytes);
      continue;
    }
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_EQ(ReadAll(exe_), "old program");
    EXPECT_FALSE(u->State().Installing);
    EXPECT_EQ(u->State().Error, c.want);
    ASSERT_EQ(Logged().size(), logged + 1);
    EXPECT_EQ(Logged().back(), "[Update] installing 1.5.0: " + c.want);
  }
}

TEST_F(InstallTest, InstallsFromAnArchiveByLastNamesOnly) {
  // Only the last name element counts, with either slash as separator, and the program is matched
  // in any letter case: "SUB/VANTOREL" becomes the executable and "..\..\escape.txt" becomes
  // "escape.txt" in the folder. "SUB/" and "deep/../.." give no file name and write nothing.
  ServeZip({{"SUB/", ""},
            {"SUB/VANTOREL", "zipped program"},
            {"sub/WHATSNEW.txt", "Vantorel 1.5.0\nNew."},
            {"..\\..\\escape.txt", "stays inside"},
            {"deep/../..", "no name"}});
  auto u = Ready();
  ASSERT_TRUE(u->Install().has_value());
  EXPECT_EQ(ReadAll(exe_), "zipped program");
  EXPECT_EQ(ReadAll(InDir("WHATSNEW.txt")), "Vantorel 1.5.0\nNew.");
  EXPECT_EQ(ReadAll(InDir("escape.txt")), "stays inside");
  // Looks one level up, where a path that kept its ".." could have led.
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "escape.txt"));
  EXPECT_THAT(Leftovers(), IsEmpty());
  EXPECT_EQ(ReadAll(InDir("vantorel.old")), "old program");
}

TEST_F(InstallTest, AnArchiveWithoutTheProgramLeavesNothing) {
  // "vantorel.txt" doesn't count as the program: the whole last name must match, not just its
  // beginning.
  ServeZip({{"vantorel.txt", "not it"}, {"WHATSNEW.txt", "x"}});
  auto u = Ready();
  auto st = u->Install();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "the download has no vantorel in it");
  EXPECT_EQ(ReadAll(exe_), "old program");
  EXPECT_THAT(Leftovers(), IsEmpty());
  // The notes were a valid entry, yet they must not reach the folder when the program is lacking.
  EXPECT_FALSE(fs::exists(InDir("WHATSNEW.txt")));
  EXPECT_THAT(restarts_, IsEmpty());

  // Not a zip at all.
  ServeRelease("/releases/latest.json", "1.5.0", "x",
               fmt::format(R"(,"zip":"vantorel.zip","zipSha256":"{}","zipSize":4)", testsupport::Sha256Hex("junk")));
  // These 4 bytes match the manifest's size and hash, so the download check passes and the failure
  // comes from reading them as a zip.
  Serve("/releases/vantorel.zip", "junk");
  auto junk = Ready();
  EXPECT_THAT(junk->Install().error().message(), StartsWith("the download isn't a zip: "));
  EXPECT_THAT(Leftovers(), IsEmpty());
}

// What was checked is what is installed: a file put in place of the
// download once it has all arrived, before it is unpacked or swapped in,
// installs nothing, whether the release is an archive or the bare program.
TEST_F(InstallTest, ADownloadReplacedAfterItsCheckInstallsNothing) {
  // A well-formed archive with a program in it, so its refusal can't be put down to a bad zip or a
  // lacking entry.
  const std::string forged = testsupport::ZipBytes({{"vantorel", "forged program"}});
  const struct {
    const char* what;
    bool zip;
    const char* file;  // the download's name in the folder
  } cases[] = {{"archive", true, "vantorel.new.zip"}, {"program", false, "vantorel.new"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.zip) {
      ServeZip({{"vantorel", "zipped program"}});
    } else {
      ServeRelease("/releases/latest.json", "1.5.0", "new program");
    }
    Updater* self = nullptr;
    bool replaced = false;
    auto u = Ready(Hooks{.OnChange = [&] {
      // Acts once, at the first change that shows the download complete (Progress 1). Without the
      // flag, later changes would replace the file again.
      if (self == nullptr || replaced || self->State().Progress != 1) return;
      replaced = true;
      testsupport::WriteAll(InDir("forged"), c.zip ? forged : std::string("forged program"));
      // Renaming puts a different file under the download's name, while a descriptor already open
      // still reads the old one. Writing into the existing file would change both views alike and
      // test something else.
      fs::rename(InDir("forged"), InDir(c.file));
    }});
    self = u.get();
    auto st = u->Install();
    // Without this the test could pass although the replacement never took place.
    ASSERT_TRUE(replaced);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), kChangedOnDisk);
    EXPECT_EQ(ReadAll(exe_), "old program");
    EXPECT_FALSE(fs::exists(InDir("vantorel.old")));
    EXPECT_THAT(Leftovers(), IsEmpty());
    EXPECT_THAT(restarts_, IsEmpty());
  }
}

// An archive may not write the program's own files, in any letter case
// or folder, nor unpack past the bound: either refuses the whole archive
// before the running program is touched.
TEST_F(InstallTest, AnArchiveThatWouldReplaceOwnFilesOrGrowPastTheBoundInstallsNothing) {
  // Set before any updater is made here. The bound is 1048576 bytes, and the big entry below is
  // one byte longer.
  maxUnpacked_ = 1 << 20;
  testsupport::WriteAll(InDir("config.json"), "{}");
  const std::string big((1 << 20) + 1, '\0');
  const struct {
    std::vector<std::pair<std::string, std::string>> entries;
    // The error quotes the last name element in the archive's own letter case, so
    // "sub/VANTOREL.OLD" is reported as "VANTOREL.OLD".
    std::string want;
  } cases[] = {
      {{{"vantorel", "zipped program"}, {"config.json", "{\"web_port\":1}"}},
       R"(the download would replace "config.json", which Vantorel keeps for itself; not installing it)"},
      {{{"sub/VANTOREL.OLD", "a program to go back to"}, {"vantorel", "zipped program"}},
       R"(the download would replace "VANTOREL.OLD", which Vantorel keeps for itself; not installing it)"},
      {{{"vantorel", "zipped program"}, {"logs\\vantorel.log", "x"}},
       R"(the download would replace "vantorel.log", which Vantorel keeps for itself; not installing it)"},
      {{{"vantorel", "zipped program"}, {"x/data", "x"}},
       R"(the download would replace "data", which Vantorel keeps for itself; not installing it)"},
      {{{"vantorel", "zipped program"}, {"WHATSNEW.txt", big}},
       "the download unpacks to more than 1 MiB; not installing it"},
      {{{"vantorel", big}}, "the download unpacks to more than 1 MiB; not installing it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    ServeZip(c.entries);
    auto u = Ready();
    auto st = u->Install();
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_EQ(u->State().Error, c.want);
    EXPECT_EQ(ReadAll(exe_), "old program");
    EXPECT_EQ(ReadAll(InDir("config.json")), "{}");
    EXPECT_FALSE(fs::exists(InDir("vantorel.old")));
    EXPECT_FALSE(fs::exists(InDir("WHATSNEW.txt")));
    EXPECT_THAT(Leftovers(), IsEmpty());
    EXPECT_THAT(restarts_, IsEmpty());
  }

  // Just within the bound it installs.
  ServeZip({{"vantorel", "zipped program"}, {"WHATSNEW.txt", std::string((1 << 20) - 14, 'n')}});
  // The bound covers all entries together and may be reached exactly: "zipped program" is 14 bytes
  // and the notes are 1048562, which makes 1048576.
  ASSERT_TRUE(Ready()->Install().has_value());
  EXPECT_EQ(ReadAll(exe_), "zipped program");
}

TEST_F(InstallTest, ACompanionThatCannotBePlacedPutsTheOldProgramBack) {
  ServeZip({{"vantorel", "zipped program"}, {"WHATSNEW.txt", "Vantorel 1.5.0\nNew."}});
  // A file can't be renamed over a directory, and one with something in it doesn't go away by a
  // plain remove, so placing the notes must fail.
  fs::create_directories(InDir("WHATSNEW.txt/held"));
  auto u = Ready();
  auto st = u->Install();
  ASSERT_FALSE(st.has_value());
  EXPECT_THAT(st.error().message(), StartsWith("couldn't put WHATSNEW.txt in place: "));
  EXPECT_EQ(ReadAll(exe_), "old program");
  EXPECT_THAT(Leftovers(), IsEmpty());
  EXPECT_THAT(restarts_, IsEmpty());
  EXPECT_EQ(u->State().Error, st.error().message());
  EXPECT_FALSE(u->State().Installing);
  // Nothing was saved at all, so the settings don't claim a previous version for an install that
  // was undone.
  EXPECT_THAT(Saved(), IsEmpty()) << "no Previous recorded";
}

TEST_F(InstallTest, InstallIsRefusedWithoutAReleaseOrInAFight) {
  // No Check has run on this updater, so it has no Latest. The refusal is returned to the caller
  // but, unlike a failed install, not kept in the state's Error.
  auto none = Make("1.4.0");
  EXPECT_EQ(none->Install().error().message(), "no newer version to install");
  EXPECT_EQ(none->State().Error, "");

  ServeRelease("/releases/latest.json", "1.5.0");
  auto u = Ready();
  // Taken after Ready, whose Check has made requests of its own; only requests beyond this count
  // would be a download.
  const size_t asked = site_.Requests().size();
  fighting_ = true;
  EXPECT_EQ(u->Install().error().message(), kInFight);
  EXPECT_EQ(u->State().Error, kInFight);
  EXPECT_EQ(u->GoBack().error().message(), kInFight);
  EXPECT_EQ(site_.Requests().size(), asked) << "nothing downloaded";
}

TEST_F(InstallTest, OneUpdateAtATime) {
  ServeRelease("/releases/latest.json", "1.5.0");
  testsupport::WriteAll(InDir("vantorel.old"), "older");
  // Optional, so that a hook that never ran is told apart from one that got a result.
  std::optional<core::Status> again, back;
  Updater* self = nullptr;
  // Calling back into the updater from Restart works only if the lock is free then, since
  // std::mutex can't be locked twice by one thread. The first install still counts as running at
  // this point.
  auto u = Ready(Hooks{.Restart = [&](const std::string&) {
    again = self->Install();
    back = self->GoBack();
    return core::Status{};
  }});
  self = u.get();
  ASSERT_TRUE(u->Install().has_value());
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->has_value()) << "a second install returns at once";
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->error().message(), kBusy);
  EXPECT_EQ(ReadAll(exe_), "new program");
}

TEST_F(InstallTest, GoBackSwapsTheKeptProgramBack) {
  // Going back takes two things. This updater has no Previous saved; the next has one, but no
  // "vantorel.old" in the folder. Both get the same answer.
  auto fresh = Make("1.5.0");
  EXPECT_EQ(fresh->GoBack().error().message(), "there's no previous version to go back to");
  auto noFile = Make("1.5.0", Settings{.Previous = "1.4.0"});
  EXPECT_EQ(noFile->GoBack().error().message(), "there's no previous version to go back to");

  testsupport::WriteAll(exe_, "program 1.5.0");
  testsupport::WriteAll(InDir("vantorel.old"), "program 1.4.0");
  std::vector<std::string> restarted;
  std::optional<core::Status> during;
  Updater* self = nullptr;
  // GoBack is called again from inside its own restart, to show that it too holds the busy state
  // until then.
  auto u = Make("1.5.0", Settings{.Previous = "1.4.0"}, Hooks{.Restart = [&](const std::string& exe) {
                  restarted.push_back(exe);
                  during = self->GoBack();
                  return core::Status{};
                }});
  self = u.get();
  ASSERT_TRUE(u->GoBack().has_value());
  EXPECT_EQ(ReadAll(exe_), "program 1.4.0");
  EXPECT_EQ(ReadAll(InDir("vantorel.old")), "program 1.5.0");
  EXPECT_THAT(Leftovers(), IsEmpty());
  EXPECT_THAT(restarted, ElementsAre(exe_));
  ASSERT_TRUE(during.has_value());
  EXPECT_EQ(during->error().message(), kBusy);
  // The two versions trade places: 1.5.0 is now the kept one, so going back once more is possible.
  // It is also skipped, which stops it from being announced again at once.
  EXPECT_EQ(Saved().back().Previous, "1.5.0");
  EXPECT_EQ(Saved().back().Skip, "1.5.0");
  EXPECT_TRUE(u->State().CanGoBack);
}

TEST_F(InstallTest, CleanupKeepsOnlyTheKeptProgram) {
  for (const char* name :
       {"vantorel.new", "vantorel.new.zip", "vantorel.swap", "vantorel.update/WHATSNEW.txt", "vantorel.old"}) {
    // The entry inside "vantorel.update" makes the staging folder non-empty, so Cleanup has to
    // remove it with its contents.
    testsupport::WriteAll(InDir(name), "left");
  }
  Make("1.4.0")->Cleanup();
  EXPECT_THAT(Leftovers(), IsEmpty());
  EXPECT_EQ(ReadAll(InDir("vantorel.old")), "left");
  EXPECT_EQ(ReadAll(exe_), "old program");
}

TEST(WaitForExitTest, ReturnsWhenTheProcessHasGone) {
  const pid_t ended = ::fork();
  // _exit ends the child without running the exit handlers or flushing the buffers it copied from
  // the test process.
  if (ended == 0) ::_exit(0);
  // Reaping the child first means that its id no longer names a process when WaitForExit is
  // called.
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  // How soon it returns is measured by bench/stop_bench.
  EXPECT_TRUE(WaitForExit(ended, testsupport::Patience()));

  // A child that lives until its pipe is closed, which happens once the
  // wait for it has begun (this thread asleep in it).
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(gate[1]);
    // The read returns 0 once every write end is closed. The child has closed its own copy, or it
    // would keep itself waiting for ever; a signal only repeats the read.
    char c = 0;
    while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(gate[0]);
  EXPECT_TRUE(Alive(child));
  // Taken here, since inside the closer's lambda it would name the closer's own thread.
  const pid_t waiter = testsupport::ThreadID();
  std::jthread closer([&] {
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::Asleep(waiter); }, std::chrono::milliseconds(1)));
    ::close(gate[1]);
  });
  EXPECT_TRUE(WaitForExit(child, testsupport::Patience()));
  closer.join();
  int status = 0;
  // WNOHANG gives 0 for a child still running, so getting its id back proves that it had ended. It
  // also shows that WaitForExit left the reaping to the parent.
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), child) << "it had ended when the wait returned";

  const pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::pause();
    ::_exit(0);
  }
  // This child ends only by a signal, so the wait runs into its 50 ms limit; it is then killed and
  // reaped.
  EXPECT_FALSE(WaitForExit(sleeper, std::chrono::milliseconds(50))) << "the limit passed first";
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
}

}  // namespace
}  // namespace vantorel::update
