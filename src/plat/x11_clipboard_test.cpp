// The desktop window's clipboard on a private Xvfb: what the program puts
// there is read back by another X client, as a paste into the game would.

#include "plat/x11.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/app_exit.h"
#include "testsupport/files.h"
#include "testsupport/patience.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

// Xlib last: its macros would rename words of the headers above.
#include "plat/testing/x11_probe.h"
#include <X11/Xatom.h>
#undef Status
#undef None
#undef Bool

namespace vantorel::plat {
namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

// pasted asks the CLIPBOARD selection's owner for its text as UTF-8, from
// an X connection of its own; nothing when no owner answers with text.
std::optional<std::string> pasted(const std::string& display) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return std::nullopt;
  const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom into = XInternAtom(d, "VANTOREL_PASTE", False);
  XConvertSelection(d, clipboard, utf8, into, w, CurrentTime);
  XFlush(d);
  std::optional<std::string> out;
  bool answered = false;
  WaitUntil([&] {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != SelectionNotify) continue;
      answered = true;
      if (e.xselection.property == 0) return true;  // no owner, or no text
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, into, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
          type == utf8 && format == 8) {
        out = std::string(reinterpret_cast<const char*>(data), count);
      }
      if (data != nullptr) XFree(data);
      return true;
    }
    return answered;
  });
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return out;
}

// shown tells whether a top window with the title is on screen.
bool shown(const std::string& display, const std::string& title) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const bool found = !testsupport::Titled(d, title).empty();
  XCloseDisplay(d);
  return found;
}

// The tests share one private Xvfb.
class X11ClipboardTest : public testsupport::XvfbTest {};

// A text set from another thread is served from the GUI thread after the
// call has returned, whole (characters outside the Basic Multilingual
// Plane too), and the next copy replaces it.
TEST_F(X11ClipboardTest, TheBackendServesWhatWasCopiedToOtherClients) {
  auto made = NewX11Ui();
  ASSERT_TRUE(made) << made.error().message();
  std::unique_ptr<Ui> ui = std::move(*made);
  EXPECT_TRUE(ui->HasClipboard());
  std::thread gui([&] {
    ASSERT_TRUE(ui->Open());
    ui->Run();
  });
  for (const std::string text : {"Kaelis 12.3k | Bob 9.8k \xF0\x9F\x90\x89", "/do_file_commands vl-share.txt"}) {
    ASSERT_TRUE(ui->SetClipboardText(text));
    EXPECT_EQ(pasted(Server().Display()), text);
  }
  ui->Quit(0);
  gui.join();
  // Once its loop has ended, the backend says so rather than waiting.
  const core::Status late = ui->SetClipboardText("late");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "the desktop window has closed");
}

// The program with its desktop window and no copying program on its PATH:
// "Share in chat" puts the game command on the window's clipboard, and
// the console says once which clipboard that is.
TEST_F(X11ClipboardTest, TheProgramSharesThroughTheDesktopWindowsClipboard) {
  testsupport::TempDir dir("vantorel_x11_clipboard");
  const fs::path home = dir.path();
  // Only a stand-in opener on the PATH: no browser, no xclip, no wl-copy.
  testsupport::ReadyHome(home, VANTOREL_PROGRAM);
  // The log lies in the game's folder, where the share file goes.
  testsupport::WriteAll(home / "EQ2" / "logs" / "Halls" / "eq2log_Tester.txt",
                        "(1700000000)[Tue Nov 14 22:13:20 2023] You have entered Qeynos Harbor.\n");
  fs::create_directories(home / "timelines" / "zones");
  fs::copy_file(VANTOREL_TESTDATA "/web/guides/zones/vault.md", home / "timelines" / "zones" / "vault.md");
  constexpr int kPort = 7622;
  testsupport::WriteAll(home / "config.json", "{\"web_enabled\": true, \"web_port\": " + std::to_string(kPort) +
                                                  ", \"log_directory\": \"" + (home / "EQ2" / "logs").string() +
                                                  "\"}\n");
  const std::vector<std::string> args = {(home / "vantorel").string(), "-live"};
  const std::vector<std::string> env = {"DISPLAY=" + Server().Display(), "HOME=" + home.string(),
                                        "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                        "PATH=" + (home / "bin").string(), "TZ=UTC", "NO_AT_BRIDGE=1",
                                        "ASAN_OPTIONS=detect_leaks=0"};
  const std::string out = (home / "out.txt").string();
  const pid_t pid = testsupport::Spawn(args, env, out, home.string());
  ASSERT_GT(pid, 0);

  // Shared once the window is up and the engine answers.
  ASSERT_TRUE(WaitUntil([&] { return shown(Server().Display(), "Vantorel"); })) << testsupport::ReadAll(out);
  testsupport::PostAnswer shared;
  ASSERT_TRUE(WaitUntil([&] {
    shared = testsupport::PostLocal(kPort, "/triggers/guides/share", "file=zones%2Fvault.md");
    return shared.status == 200;
  })) << shared.status << shared.body << testsupport::ReadAll(out);
  EXPECT_EQ(pasted(Server().Display()), "/do_file_commands vl-share.txt");
  EXPECT_TRUE(fs::exists(home / "EQ2" / "vl-share.txt"));

  ASSERT_TRUE(WaitUntil([&] { return testsupport::PostAppExit(kPort); })) << testsupport::ReadAll(out);
  const std::optional<int> code = testsupport::ExitCode(pid);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << testsupport::ReadAll(out);
  const std::string said = testsupport::ReadAll(out);
  const std::string line = "[Copy] Clipboard: GTK's, through the desktop window\n";
  EXPECT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
}

}  // namespace
}  // namespace vantorel::plat
