// The desktop window's clipboard on a private Xvfb: what the program puts
// there is read back by another X client, as a paste into the game would.

#include "plat/x11.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/app_exit.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

// Xlib last: its macros would rename words of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status
#undef None
#undef Bool

namespace vantorel::plat {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// waitFor polls what another process or the X server does, which tell
// nobody when it changes, until it holds or a minute passes.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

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
  waitFor([&] {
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
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int n = 0;
  bool found = false;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) != 0) {
    for (unsigned int i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
        found = title == name && XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable;
        XFree(name);
      }
    }
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(d);
  return found;
}

testsupport::Xvfb* server = nullptr;

class X11ClipboardTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new testsupport::Xvfb();
    if (!server->Display().empty()) ::setenv("DISPLAY", server->Display().c_str(), 1);
    // No accessibility bus runs beside a private X server.
    ::setenv("NO_AT_BRIDGE", "1", 1);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // The setup script installs Xvfb: its absence is a fault here.
    ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start; scripts/setup installs it";
  }
};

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
    EXPECT_EQ(pasted(server->Display()), text);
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
  fs::copy_file(VANTOREL_PROGRAM, home / "vantorel");
  // The log lies in the game's folder, where the share file goes.
  testsupport::WriteAll(home / "EQ2" / "logs" / "Halls" / "eq2log_Tester.txt",
                        "(1700000000)[Tue Nov 14 22:13:20 2023] You have entered Qeynos Harbor.\n");
  fs::create_directories(home / "timelines" / "zones");
  fs::copy_file(VANTOREL_TESTDATA "/web/guides/zones/vault.md", home / "timelines" / "zones" / "vault.md");
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  // Only a stand-in opener on the PATH: no browser, no xclip, no wl-copy.
  fs::create_directories(home / "bin");
  testsupport::WriteAll(home / "bin" / "xdg-open", "#!/bin/sh\nexit 0\n");
  ::chmod((home / "bin" / "xdg-open").c_str(), 0755);
  constexpr int kPort = 7622;
  testsupport::WriteAll(home / "config.json", "{\"web_enabled\": true, \"web_port\": " + std::to_string(kPort) +
                                                  ", \"log_directory\": \"" + (home / "EQ2" / "logs").string() +
                                                  "\"}\n");
  const std::vector<std::string> args = {(home / "vantorel").string(), "-live"};
  const std::vector<std::string> env = {"DISPLAY=" + server->Display(), "HOME=" + home.string(),
                                        "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                        "PATH=" + (home / "bin").string(), "TZ=UTC", "NO_AT_BRIDGE=1",
                                        "ASAN_OPTIONS=detect_leaks=0"};
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string out = (home / "out.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Shared once the window is up and the engine answers.
  ASSERT_TRUE(waitFor([&] { return shown(server->Display(), "Vantorel"); })) << testsupport::ReadAll(out);
  testsupport::PostAnswer shared;
  ASSERT_TRUE(waitFor([&] {
    shared = testsupport::PostLocal(kPort, "/triggers/guides/share", "file=zones%2Fvault.md");
    return shared.status == 200;
  })) << shared.status << shared.body << testsupport::ReadAll(out);
  EXPECT_EQ(pasted(server->Display()), "/do_file_commands vl-share.txt");
  EXPECT_TRUE(fs::exists(home / "EQ2" / "vl-share.txt"));

  ASSERT_TRUE(waitFor([&] { return testsupport::PostAppExit(kPort); })) << testsupport::ReadAll(out);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::ReadAll(out);
  const std::string said = testsupport::ReadAll(out);
  const std::string line = "[Copy] Clipboard: GTK's, through the desktop window\n";
  EXPECT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
}

}  // namespace
}  // namespace vantorel::plat
