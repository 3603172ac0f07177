/*
 * Checks the two ways a text gets onto the clipboard: WriteText retrying a single Clipboard, and
 * SessionClipboard choosing between the shell's and a copying program's. The retry tests run on a
 * fake clipboard and a manual clock, which the pause callback moves forward, so no real time
 * passes. The program tests start shell scripts named after the real programs and read back the
 * files these leave in a temporary folder. The session tests compare where each copy landed and
 * which console lines were said.
 */
#include "plat/clipboard.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plat/testing/fakes.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace vantorel::plat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ClipboardTest, AHolderIsWaitedForAboutTwoHundredMilliseconds) {
  struct Case {
    core::Duration busy;
    bool written;
    int tries;
  };
  // Try k comes (k - 1) × 10 ms after the first. A holder of 100 ms is therefore gone at try 11,
  // and one of 200 ms just at try 21, the last. One millisecond more fails after the same 21 tries
  // and 20 pauses.
  const Case cases[] = {{0ms, true, 1}, {100ms, true, 11}, {200ms, true, 21}, {201ms, false, 21}, {1s, false, 21}};
  for (const Case& c : cases) {
    core::ManualClock clock;
    FakeClipboard clip(clock);
    // A known text is put there first, so that a copy that gives up can be shown to leave it in
    // place.
    ASSERT_TRUE(WriteText(clip, "before"));
    clip.Busy(c.busy);
    // The write of "before" has already counted a try, so only the difference belongs to this
    // case.
    const int before = clip.Tries();
    core::Duration waited{};
    const core::Status st = WriteText(clip, "the parse", [&](core::Duration d) {
      waited += d;
      // Moving the clock here is what lets the busy time run out between tries.
      clock.Advance(d);
    });
    EXPECT_EQ(st.has_value(), c.written) << c.busy.count();
    EXPECT_EQ(clip.Tries() - before, c.tries) << c.busy.count();
    EXPECT_EQ(clip.Text(), c.written ? "the parse" : "before") << c.busy.count();
    if (!c.written) {
      EXPECT_EQ(st.error().message(), "the clipboard is busy");
      EXPECT_EQ(waited, 200ms);  // no pause after the last try
    }
  }
}

TEST(ClipboardTest, ATextHoldingNulIsRefusedUntouched) {
  core::ManualClock clock;
  FakeClipboard clip(clock);
  // The length is given because a view made from the bare literal would end at the NUL and hold
  // only "a".
  const core::Status st = WriteText(clip, std::string_view("a\0b", 3));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Invalid argument");
  EXPECT_EQ(clip.Tries(), 0);
}

// Stand-ins for the desktop's copying programs, alone on the test's PATH:
// each records its name, its arguments and its input, and fails while a
// count of refusals lasts.
class ClipboardPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"xclip", "wl-copy"}) {
      const std::string d = dir_.path().string();
      // A refused run lowers the count and exits before it writes a record, so name, args and
      // stdin still show the last run that succeeded. No refuse file counts as 0. Each argument
      // gets a line of its own, which shows how they were split.
      testsupport::WriteAll(dir_.path() / "bin" / name,
                            "#!/bin/sh\n"
                            "n=$(cat '" + d + "/refuse' 2>/dev/null || echo 0)\n"
                            "if [ \"$n\" -gt 0 ]; then echo $((n - 1)) > '" + d + "/refuse'; exit 1; fi\n"
                            "echo " + name + " > '" + d + "/name'\n"
                            "printf '%s\\n' \"$@\" > '" + d + "/args'\n"
                            "cat > '" + d + "/stdin'\n");
      fs::permissions(dir_.path() / "bin" / name, fs::perms::owner_all);
    }
  }
  // Leaving out wl-copy deletes its script, and it stays gone for the rest of the test.
  ClipboardEnv env(std::string wayland, std::string display, bool withWayland = true) const {
    const fs::path bin = dir_.path() / "bin";
    if (!withWayland) fs::remove(bin / "wl-copy");
    return ClipboardEnv{.WaylandDisplay = std::move(wayland), .Display = std::move(display), .Path = bin.string()};
  }
  std::string read(const char* name) const { return testsupport::ReadAll(dir_.path() / name); }
  void refuse(int n) const { testsupport::WriteAll(dir_.path() / "refuse", std::to_string(n)); }

  testsupport::TempDir dir_;
};

TEST_F(ClipboardPrograms, TheTextArrivesWholeOnStandardInputOnly) {
  auto clip = DesktopClipboard(env("", ":0"));
  ASSERT_TRUE(clip) << clip.error().message();
  // Were a shell to expand this text, the touch would create the file x, which is looked for at
  // the end.
  const std::string hostile = "$(touch " + dir_.path().string() + "/x) `id` \"both\" 'quotes' & -o; 𝄞 😀 Ω";
  // With the empty text nothing is sent; closing the socket alone ends the script's cat, which
  // leaves an empty stdin file over the earlier one.
  const std::string texts[] = {hostile, ""};
  for (const std::string& text : texts) {
    ASSERT_TRUE(WriteText(**clip, text));
    EXPECT_EQ(read("name"), "xclip\n");
    EXPECT_EQ(read("args"), "-selection\nclipboard\n");
    EXPECT_EQ(read("stdin"), text);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "x"));
}

TEST_F(ClipboardPrograms, AFailedRunIsTriedAgain) {
  auto clip = DesktopClipboard(env("", ":0"));
  ASSERT_TRUE(clip);
  int pauses = 0;
  auto count = [&](core::Duration) { ++pauses; };
  // Tries 1 to 3 are refused and the fourth succeeds, with one pause after each refusal.
  refuse(3);
  ASSERT_TRUE(WriteText(**clip, "third time", count));
  EXPECT_EQ(read("stdin"), "third time");
  EXPECT_EQ(pauses, 3);

  refuse(21);
  const core::Status st = WriteText(**clip, "never", count);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "the clipboard is busy");
  EXPECT_EQ(read("stdin"), "third time");
  EXPECT_EQ(read("refuse"), "0\n");  // every one of the 21 tries ran
}

TEST_F(ClipboardPrograms, WaylandFirstThenX) {
  struct Case {
    const char* wayland;
    const char* display;
    bool withWayland;
    const char* program;  // "" for none
  };
  // The order matters: the rows that need wl-copy in place come before those that delete it. The
  // last row comes after, but without a display neither program is looked for.
  const Case cases[] = {
      {"wayland-0", ":0", true, "wl-copy"},
      {"", ":0", true, "xclip"},
      {"wayland-0", ":0", false, "xclip"},
      {"wayland-0", "", false, ""},
      {"", "", true, ""},
  };
  for (const Case& c : cases) {
    auto clip = DesktopClipboard(env(c.wayland, c.display, c.withWayland));
    if (std::string_view(c.program).empty()) {
      ASSERT_FALSE(clip) << c.wayland << c.display;
      EXPECT_EQ(clip.error().message(), kNoClipboardError);
      continue;
    }
    ASSERT_TRUE(clip) << c.wayland << c.display;
    ASSERT_TRUE(WriteText(**clip, "x"));
    EXPECT_EQ(read("name"), std::string(c.program) + "\n");
  }
}

// The session's clipboard is the shell's while a shell with one runs, else
// the copying program's; with neither a copy fails with what to install.
// Each copy whose clipboard differs from the last one's says which it is.
TEST(SessionClipboardTest, TheShellsClipboardFirstThenTheProgramsThenNone) {
  core::ManualClock clock;
  auto program = std::make_shared<FakeClipboard>(clock);
  auto withClipboard = std::make_shared<FakeUi>();
  withClipboard->WithClipboard();
  auto without = std::make_shared<FakeUi>();
  struct Case {
    std::shared_ptr<Ui> shell;
    bool program;
    std::string wantIn;  // "shell", "program" or "" (none)
    std::string said;
  };
  const std::string gtk = "[Copy] Clipboard: GTK's, through the desktop window";
  const std::string prog = "[Copy] Clipboard: the clipboard";
  const std::string none = "[Copy] " + std::string(kNoClipboardError);
  const std::vector<Case> cases = {
      {withClipboard, true, "shell", gtk},
      {withClipboard, false, "shell", gtk},
      {without, true, "program", prog},
      {nullptr, true, "program", prog},
      {nullptr, false, "", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> said;
    // A new session for each case starts with nothing said, so its first copy must print a line.
    SessionClipboard session({.Shell = [&] { return c.shell; },
                              .Programs = c.program ? core::Result<std::shared_ptr<Clipboard>>(program)
                                                    : core::Fail(std::string(kNoClipboardError)),
                              .Say = [&](std::string_view line) { said.emplace_back(line); }});
    // Two copies through the same clipboard print one line between them, also when both fail. The
    // differing texts keep one left by an earlier copy or case from passing for the new one.
    for (const std::string text : {"first", "second"}) {
      const core::Status st = session.Write(text);
      if (c.wantIn.empty()) {
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), kNoClipboardError);
        continue;
      }
      ASSERT_TRUE(st) << st.error().message();
      EXPECT_EQ(c.wantIn == "shell" ? withClipboard->ClipboardText() : program->Text(), text);
    }
    EXPECT_EQ(said, std::vector<std::string>{c.said});
  }
  EXPECT_THAT(std::string(kNoClipboardError), ::testing::HasSubstr("install xclip"));

  // A shell that comes up later takes the next copy, and that is said.
  std::shared_ptr<Ui> shell;
  std::vector<std::string> said;
  // The lambda holds shell by reference and Write asks it at each copy, so setting the variable
  // between two copies acts as the shell starting.
  SessionClipboard session({.Shell = [&] { return shell; },
                            .Programs = core::Fail(std::string(kNoClipboardError)),
                            .Say = [&](std::string_view line) { said.emplace_back(line); }});
  EXPECT_FALSE(session.Write("before"));
  shell = withClipboard;
  EXPECT_TRUE(session.Write("after"));
  EXPECT_EQ(withClipboard->ClipboardText(), "after");
  EXPECT_EQ(said, (std::vector<std::string>{none, gtk}));
}

}  // namespace
}  // namespace vantorel::plat
