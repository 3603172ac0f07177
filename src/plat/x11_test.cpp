// The x11 backend on a private Xvfb that the test starts, and the program
// run there.

#include "plat/x11.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.h"
#include "testsupport/app_exit.h"
#include "testsupport/files.h"
#include "testsupport/patience.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

// Xlib last: its macros would rename words of the headers above.
#include "plat/testing/x11_probe.h"
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#undef Status
#undef None
#undef Bool

namespace vantorel::plat {
namespace {

namespace fs = std::filesystem;
using testsupport::ExitCode;
using testsupport::FindTitled;
using testsupport::Found;
using testsupport::Spawn;
using testsupport::WaitUntil;

// The tests share one private Xvfb.
class X11Test : public testsupport::XvfbTest {};

// grab writes the whole screen as a PNG in the test's build folder, to be
// looked at.
void grab(::Display* dpy, const std::string& file) {
  // The ASSERT below returns from grab alone: the test that called it is marked as failed but goes
  // on with its next line.
  const std::optional<image::Image> img =
      testsupport::Picture(dpy, DefaultRootWindow(dpy), 0, 0, DisplayWidth(dpy, 0), DisplayHeight(dpy, 0));
  ASSERT_TRUE(img.has_value());
  EXPECT_TRUE(image::WritePNG(*img, file));
}

// The handler of both windows in the first test. It paints each surface one opaque green and
// writes down what arrives, as text, in the order it arrives. Message 2 is the agreed last one: it
// ends the loop with code 5, so whatever was queued before it has been recorded by then.
class Painter : public Handler {
 public:
  // Set before the GUI thread starts; OnUser calls through it without a check.
  Ui* ui = nullptr;
  // Written by the handler calls on the GUI thread and read by the test after join, so it needs no
  // lock.
  std::vector<std::string> got;
  void OnPaint(WindowId, image::Image& s) override {
    for (int y = 0; y < s.Height(); ++y) {
      for (int x = 0; x < s.Width(); ++x) {
        uint8_t* p = s.At(x, y);
        // Red, green, blue, alpha: the same green reads back from a screen as 0x28a05a.
        p[0] = 40, p[1] = 160, p[2] = 90, p[3] = 255;
      }
    }
  }
  void OnUser(WindowId, uint32_t message, int64_t param) override {
    got.push_back(std::to_string(message) + " " + std::to_string(param));
    if (message == 2) ui->Quit(5);
  }
  void OnCommand(WindowId, uint32_t id, CommandSource, Notification) override { got.push_back("command " + std::to_string(id)); }
};

// The backend lives on one thread of its own, from Open to the last Destroy. What the test wants
// to know is copied into the locals above the thread and checked after join, when nothing else
// writes to them.
TEST_F(X11Test, BackendWindowsMessagesAndTheDesktop) {
  auto made = NewX11Ui();
  ASSERT_TRUE(made) << made.error().message();
  std::unique_ptr<Ui> ui = std::move(*made);
  Painter painter;
  painter.ui = ui.get();
  int code = -1;
  std::vector<Monitor> monitors;
  std::vector<TopWindow> tops;
  Rect client;
  std::thread gui([&] {
    // An ASSERT inside the lambda leaves only the lambda. The thread then ends early, code stays
    // -1, and the checks after join fail too.
    ASSERT_TRUE(ui->Open());
    monitors = ui->Monitors();
    auto id = ui->Create(WindowSpec{.Class = "TestWindow",
                                    .Title = "Backend Test",
                                    .Bounds = {100, 120, 300, 200},
                                    .Caption = true,
                                    .Visible = true},
                         &painter);
    ASSERT_TRUE(id);
    auto bar = ui->Create(WindowSpec{.Class = "TestBar",
                                     .Title = "Test Bar",
                                     .Bounds = {500, 600, 400, 40},
                                     .Layered = true,
                                     .Tool = true,
                                     .Topmost = true,
                                     .ClickThrough = true,
                                     .NoActivate = true,
                                     .Visible = true},
                          &painter);
    ASSERT_TRUE(bar);
    ui->SetAlpha(*bar, 200);
    // Painter does not override OnTimer, so these ticks add nothing to got: the exact list
    // expected below also shows that a running timer does not disturb the order of the posts.
    ui->SetTimer(*id, 1, std::chrono::milliseconds(10));
    struct Stop : Handler {};
    // Posts from another thread arrive in order, after the windows show.
    std::thread([&, w = *id] {
      // The id is copied into this thread, since the variable it came from belongs to the GUI
      // thread's lambda.
      for (int i = 0; i < 3; ++i) ui->Post(w, 1, i);
      // A command goes through the same queue as the posts, so it must land between "1 2" and "2
      // 0".
      ui->PostCommand(w, 1014);
      ui->Post(w, 2, 0);
    }).detach();
    // Run blocks until message 2 calls Quit. The windows outlive the loop, so they can still be
    // measured and listed here, but only before the Destroy calls.
    code = ui->Run();
    client = ui->ClientRect(*id);
    tops = ui->TopWindows();
    ui->Destroy(*bar);
    ui->Destroy(*id);
  });
  gui.join();
  EXPECT_EQ(code, 5);
  EXPECT_EQ(painter.got, (std::vector<std::string>{"1 0", "1 1", "1 2", "command 1014", "2 0"}));
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].Bounds, (Rect{0, 0, 1920, 1080}));
  EXPECT_TRUE(monitors[0].Primary);
  // The client area starts at 0,0 wherever the window stands, and has the size given in Bounds:
  // the caption is not taken out of it.
  EXPECT_EQ(client, (Rect{0, 0, 300, 200}));
  bool listed = false;
  // Other windows may be listed as well, so the title is looked for and no count is checked.
  for (const auto& t : tops) listed = listed || t.Title == "Backend Test";
  EXPECT_TRUE(listed);
}

// screenPixel reads one pixel of the screen as 0xrrggbb.
unsigned long screenPixel(::Display* dpy, int x, int y) {
  // On failure the result has bits set above the low 24, so it can equal no 0xrrggbb colour, and a
  // caller that polls simply tries again.
  XImage* px = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (px == nullptr) return ~0ul;
  // The mask drops what the server puts above the 24 colour bits, such as padding or alpha.
  const unsigned long p = XGetPixel(px, 0, 0) & 0xffffff;
  XDestroyImage(px);
  return p;
}

// Reads the window's _NET_WM_STATE, a list of atoms, and looks for the one with the given name. A
// window without the property gives false: the call succeeds but the format comes back as 0.
bool hasNetState(::Display* dpy, ::Window w, const char* state) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  bool found = false;
  const Atom want = XInternAtom(dpy, state, False);
  // The length of 64 counts 32-bit units, so up to 64 atoms are read.
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &n,
                         &left, &data) == Success &&
      data != nullptr && format == 32) {
    // Xlib hands format 32 data over as an array of longs, also where a long has 64 bits, so it
    // can be read as Atoms directly.
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < n; ++i) found = found || atoms[i] == want;
  }
  // Freed here and not in the branch above, so that data of an unexpected format is released too.
  if (data != nullptr) XFree(data);
  return found;
}

// A layered bar on a screen without a compositor: its picture shows
// premultiplied where it has alpha, its clear part is cut away so the
// desktop shows through, and, click-through, it takes no input at all.
TEST_F(X11Test, LayeredWindowShowsItsPixelsAndLetsClicksThrough) {
  ::Display* dpy = XOpenDisplay(Server().Display().c_str());
  ASSERT_NE(dpy, nullptr);
  // The bar's corner. The offsets probed below fall in its three parts: 10 in the half-clear one,
  // 120 in the opaque one, 170 in the clear one.
  constexpr int kX = 300, kY = 400;
  // A blue desktop, which the bar's clear part must show, not black.
  XSetWindowBackground(dpy, DefaultRootWindow(dpy), 0x3366cc);
  // Setting the background changes no pixel by itself; clearing the window paints it.
  XClearWindow(dpy, DefaultRootWindow(dpy));
  XSync(dpy, False);
  // The blue must be there before the bar is, or a late repaint of the desktop could be taken for
  // a fault of the bar.
  ASSERT_TRUE(WaitUntil([&] { return screenPixel(dpy, kX + 170, kY + 10) == 0x3366cc; }));

  auto made = NewX11Ui();
  ASSERT_TRUE(made) << made.error().message();
  std::unique_ptr<Ui> ui = std::move(*made);
  Handler none;
  // Set by the GUI thread and polled by the test's thread, hence atomic.
  std::atomic<bool> ready{false};
  // The GUI thread uses the backend's own connection to the display, and the test looks on through
  // dpy, a second one, so neither waits on the other.
  std::thread gui([&] {
    ASSERT_TRUE(ui->Open());
    // The window starts in the corner at 10 x 10, so the place and size waited for below can only
    // come from UpdateLayered.
    auto bar = ui->Create(WindowSpec{.Class = "TestLayer",
                                     .Title = "Test Layer",
                                     .Bounds = {0, 0, 10, 10},
                                     .Layered = true,
                                     .Tool = true,
                                     .Topmost = true,
                                     .ClickThrough = true,
                                     .NoActivate = true,
                                     .Visible = true},
                          &none);
    ASSERT_TRUE(bar);
    // Half-clear orange, opaque green, then clear.
    image::Image pic(200, 20);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 150; ++x) {
        // Straight alpha here; Premultiply turns 255, 128, 0 at alpha 128 into 128, 64, 0, which
        // is the 0x804000 expected on the screen. Columns 150 to 199 are not written.
        const std::array<uint8_t, 4> c =
            x < 100 ? std::array<uint8_t, 4>{255, 128, 0, 128} : std::array<uint8_t, 4>{40, 160, 90, 255};
        std::copy(c.begin(), c.end(), pic.At(x, y));
      }
    }
    ui->UpdateLayered(*bar, Point{kX, kY}, Premultiply(pic));
    ready = true;
    ui->Run();
    ui->Destroy(*bar);
  });

  std::optional<Found> win;
  ASSERT_TRUE(WaitUntil([&] {
    // Looked up anew in each round, because the attributes are a snapshot from the time of the
    // search.
    win = FindTitled(dpy, "Test Layer");
    return ready && win && win->attrs.map_state == IsViewable && win->attrs.x == kX && win->attrs.y == kY &&
           win->attrs.width == 200 && win->attrs.height == 20;
  }));
  // The pixels are polled as well: a window can be viewable before its first drawing has reached
  // the screen.
  EXPECT_TRUE(WaitUntil([&] {
    return screenPixel(dpy, kX + 10, kY + 10) == 0x804000 && screenPixel(dpy, kX + 120, kY + 10) == 0x28a05a;
  })) << std::hex << screenPixel(dpy, kX + 10, kY + 10) << " " << screenPixel(dpy, kX + 120, kY + 10);
  EXPECT_EQ(screenPixel(dpy, kX + 170, kY + 10), 0x3366ccul);
  grab(dpy, "x11-layered.png");

  // Starts at -1, so that the 0 expected below cannot be just the starting value. No rectangles
  // means an empty input region.
  int count = -1, ordering = 0;
  XRectangle* input = XShapeGetRectangles(dpy, win->id, ShapeInput, &count, &ordering);
  if (input != nullptr) XFree(input);
  EXPECT_EQ(count, 0);
  int shapes = 0;
  XRectangle* bounding = XShapeGetRectangles(dpy, win->id, ShapeBounding, &shapes, &ordering);
  int right = 0;
  // The right edge of the rightmost rectangle. 150 means that the half-clear columns are kept and
  // the 50 clear ones are cut off.
  for (int i = 0; i < shapes; ++i) right = std::max(right, bounding[i].x + bounding[i].width);
  if (bounding != nullptr) XFree(bounding);
  EXPECT_EQ(right, 150);
  // Topmost asks for the first state, Tool for the other two.
  for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
    EXPECT_TRUE(hasNetState(dpy, win->id, state)) << state;
  }
  // The server is shared with the other tests, so the desktop gets its black background back.
  XSetWindowBackground(dpy, DefaultRootWindow(dpy), 0);
  XClearWindow(dpy, DefaultRootWindow(dpy));
  XCloseDisplay(dpy);
  // Called from the test's thread: it ends Run on the GUI thread, which then destroys the bar. The
  // join must come before ui and none go out of scope.
  ui->Quit(0);
  gui.join();
}

// Runs the real program twice in a home folder of its own: the first copy shows its window, the
// test hides it, a second copy makes it show again and ends, and the first is asked to exit
// through its dashboard.
TEST_F(X11Test, TheProgramShowsItsWindowHandsOverAndExits) {
  testsupport::TempDir dir("vantorel_x11");
  const fs::path home = dir.path();
  testsupport::ReadyHome(home, VANTOREL_PROGRAM);
  fs::create_directories(home / "logs");
  // A log to follow, so that the run is a live one.
  testsupport::WriteAll(home / "logs" / "eq2log_Tester.txt",
                        "(1700000000)[Tue Nov 14 22:13:20 2023] You have entered Qeynos Harbor.\n");
  testsupport::WriteAll(home / "config.json",
                        "{\"web_enabled\": true, \"web_port\": " + std::to_string(testsupport::FreePort()) +
                            ", \"log_directory\": " + "\"" +
                            (home / "logs").string() + "\"}\n");
  // Home and runtime folder lie in the temporary folder, which keeps the run apart from the user's
  // own files, and both copies get the same ones. In UTC the log line's two times agree:
  // 1700000000 is 22:13:20 on 14 November 2023. The leak check is off because a leak found at exit
  // would change the exit code that is checked below.
  const std::vector<std::string> env = {"DISPLAY=" + Server().Display(), "HOME=" + home.string(),
                                        "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                        "PATH=" + (home / "bin").string() + ":/usr/bin:/bin", "TZ=UTC",
                                        "ASAN_OPTIONS=detect_leaks=0"};
  const std::string exe = (home / "vantorel").string();
  // The output goes to a file, which is read later for the dashboard's port and for the last
  // message.
  const pid_t first = Spawn({exe, "-live"}, env, (home / "first.txt").string(), home.string());
  ASSERT_GT(first, 0);

  ::Display* dpy = XOpenDisplay(Server().Display().c_str());
  ASSERT_NE(dpy, nullptr);
  std::optional<Found> win;
  const bool shown = WaitUntil([&] {
    win = FindTitled(dpy, "Vantorel");
    return win && win->attrs.map_state == IsViewable;
  });
  ASSERT_TRUE(shown) << testsupport::ReadAll(home / "first.txt");
  EXPECT_EQ(win->attrs.width, 440);
  EXPECT_GT(win->attrs.height, 508);  // the menu bar over the 508 px client area
  // The window paints its background once it is on screen.
  EXPECT_TRUE(WaitUntil([&] {
    // The middle of the 440 x 508 client size, in the window's own coordinates.
    XImage* px = XGetImage(dpy, win->id, 220, 254, 1, 1, AllPlanes, ZPixmap);
    if (px == nullptr) return false;
    const unsigned long p = XGetPixel(px, 0, 0);
    XDestroyImage(px);
    return (p & 0xffffff) == 0x121620;
  }));
  grab(dpy, "x11-program.png");

  // Hidden, then a second copy hands over: the window shows again.
  XUnmapWindow(dpy, win->id);
  XSync(dpy, False);
  // The window must be seen hidden first, or the wait after the second copy could be met by the
  // state from before the unmap.
  ASSERT_TRUE(WaitUntil([&] {
    win = FindTitled(dpy, "Vantorel");
    return win && win->attrs.map_state != IsViewable;
  }));
  const pid_t second = Spawn({exe, "-live"}, env, (home / "second.txt").string(), home.string());
  ASSERT_GT(second, 0);
  // The second copy must end by itself, and with success: handing over is not an error.
  EXPECT_EQ(ExitCode(second), 0);
  EXPECT_NE(testsupport::ReadAll(home / "second.txt").find("Vantorel is already running; showing its window.\n"),
            std::string::npos);
  EXPECT_TRUE(WaitUntil([&] {
    win = FindTitled(dpy, "Vantorel");
    return win && win->attrs.map_state == IsViewable;
  }));
  XCloseDisplay(dpy);

  // Reads the file afresh at each call, since the program is still writing to it.
  const auto out_first = [&] { return testsupport::ReadAll(home / "first.txt"); };
  int port = 0;
  // The port is kept from the round that succeeds; a result of 0 or less means to look again.
  ASSERT_TRUE(WaitUntil([&] { return (port = testsupport::DashboardPort(out_first())) > 0; })) << out_first();
  // Asked again until a request succeeds.
  ASSERT_TRUE(WaitUntil([&] { return testsupport::PostAppExit(port); })) << testsupport::ReadAll(home / "first.txt");
  EXPECT_EQ(ExitCode(first), 0);
  // Read once more after the exit, so that the program's last lines are in it.
  const std::string out = testsupport::ReadAll(home / "first.txt");
  EXPECT_NE(out.find("Saving and exiting..."), std::string::npos) << out;
}

}  // namespace
}  // namespace vantorel::plat
