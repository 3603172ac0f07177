// The overlays of the program on a private Xvfb: a simulated raid night
// with a guide that starts timers and sends info bar messages, the meter
// in "both" and both bars shown; a screenshot of them; the unlocked meter
// dragged with xdotool, its new place saved. Then the main window: its
// menu bar and controls, the tray menu, the arrange bar and the file
// dialog behind Browse, each looked at in a screenshot.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "image/image.h"
#include "testsupport/app_exit.h"
#include "testsupport/files.h"
#include "testsupport/patience.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

// Xlib last: its macros would rename words of the headers above.
#include "plat/testing/x11_probe.h"
#undef Status
#undef None
#undef Bool

namespace vantorel::gui {
namespace {

namespace fs = std::filesystem;
using testsupport::ExitCode;
using testsupport::Found;
using testsupport::Grab;
using testsupport::GrabAll;
using testsupport::Spawn;
using testsupport::Titled;
using testsupport::WaitUntil;
using testsupport::Xdotool;

// lit counts the pixels that are not the black behind the windows.
int lit(const image::Image& img) {
  int n = 0;
  for (int j = 0; j < img.Height(); ++j) {
    for (int i = 0; i < img.Width(); ++i) {
      const uint8_t* p = img.At(i, j);
      n += (p[0] | p[1] | p[2]) != 0 ? 1 : 0;
    }
  }
  return n;
}

constexpr std::string_view kGuide = R"(# Raid night

## Timers and messages

```timeline
start always
timer "Adds incoming" 120 color "#e3b341"
timer "Big Slam" 75
trigger line /You have entered Zon Zobboz/ timer "Adds incoming"
trigger line /critically hits/ timer "Big Slam"
trigger line /tells the guild/ bar "Tom & Jerry say \"pull\" <img src=x onerror=window.__x=1>" 120s
```
)";

TEST(OverlaysOnX11, MeterStripAndBarShowAndTheMeterDrags) {
  testsupport::Xvfb server({"-br"});
  // The setup script installs Xvfb and xdotool: their absence is a fault.
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start; scripts/setup installs it";
  ASSERT_TRUE(Xdotool(server.Display(), {"version"})) << "xdotool is missing; scripts/setup installs it";

  testsupport::TempDir dir("vantorel_overlays_x11");
  const fs::path home = dir.path();
  testsupport::ReadyHome(home, VANTOREL_PROGRAM);
  fs::copy_file(testsupport::TestData("app/sample.txt"), home / "eq2log_Borin.txt");
  fs::create_directories(home / "timelines");
  testsupport::WriteAll(home / "timelines" / "raid.md", std::string(kGuide));
  const fs::path config = home / "config.json";
  testsupport::WriteAll(config, nlohmann::json{{"web_enabled", true},
                                               {"web_port", testsupport::FreePort()},
                                               {"overlay_enabled", true},
                                               {"overlay_locked", false},
                                               {"overlay_mode", "both"},
                                               {"overlay_x", 100},
                                               {"overlay_y", 100},
                                               {"info_bar", {{"hidden", false}}},
                                               {"timer_strip", {{"hidden", false}, {"style", "rings"}}}}
                                    .dump());
  const std::vector<std::string> env = {"DISPLAY=" + server.Display(), "HOME=" + home.string(),
                                        "XDG_RUNTIME_DIR=" + (home / "run").string(), "NO_AT_BRIDGE=1",
                                        "PATH=" + (home / "bin").string() + ":/usr/bin:/bin", "TZ=UTC",
                                        "ASAN_OPTIONS=detect_leaks=0"};
  const pid_t program = Spawn({(home / "vantorel").string(), "-simulate", "-speed", "20", "-file", "eq2log_Borin.txt"},
                              &env, (home / "out.txt").string(), home.string());
  ASSERT_GT(program, 0);

  ::Display* dpy = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  // The meter, then both bars; the strip below the info bar's default top.
  std::vector<Found> meter, bars;
  ASSERT_TRUE(WaitUntil([&] {
    meter = Titled(dpy, "Vantorel Meter");
    bars = Titled(dpy, "Vantorel Info Bar");
    return meter.size() == 1 && bars.size() == 2;
  })) << testsupport::ReadAll(home / "out.txt");
  // Wait for the picture the test is after: a fight on the meter, a timer
  // on the strip (360, 691) and a message on the info bar (360, 756).
  EXPECT_TRUE(WaitUntil([&] {
    return lit(Grab(dpy, 360, 691, 1200, 34)) > 1000 && lit(Grab(dpy, 360, 756, 1200, 44)) > 1000;
  })) << testsupport::ReadAll(home / "out.txt");
  EXPECT_TRUE(image::WritePNG(Grab(dpy, 0, 0, 1920, 1080), "x11-overlays.png"));

  // The meter is unlocked: dragging its top band moves it, and the new
  // place is saved.
  ASSERT_TRUE(Xdotool(server.Display(), {"mousemove", "250", "130"}));
  ASSERT_TRUE(Xdotool(server.Display(), {"mousedown", "1"}));
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(Xdotool(server.Display(), {"mousemove", std::to_string(250 + 30 * i), std::to_string(130 + 20 * i)}));
  }
  ASSERT_TRUE(Xdotool(server.Display(), {"mouseup", "1"}));
  EXPECT_TRUE(WaitUntil([&] {
    const auto saved = nlohmann::json::parse(testsupport::ReadAll(config), nullptr, false);
    return saved.is_object() && saved.value("overlay_x", 100) != 100 && saved.value("overlay_y", 100) != 100;
  })) << testsupport::ReadAll(config);
  EXPECT_TRUE(image::WritePNG(Grab(dpy, 0, 0, 1920, 1080), "x11-overlays-dragged.png"));
  XCloseDisplay(dpy);

  int port = 0;
  ASSERT_TRUE(
      WaitUntil([&] { return (port = testsupport::DashboardPort(testsupport::ReadAll(home / "out.txt"))) > 0; }))
      << testsupport::ReadAll(home / "out.txt");
  ASSERT_TRUE(WaitUntil([&] { return testsupport::PostAppExit(port); })) << testsupport::ReadAll(home / "out.txt");
  EXPECT_EQ(ExitCode(program), 0) << testsupport::ReadAll(home / "out.txt");
}


// popups counts the shown windows that no window manager would frame
// (menus).
int popups(::Display* dpy) {
  int count = 0;
  for (const ::Window w : testsupport::RootChildren(dpy)) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, w, &a) != 0 && a.map_state == IsViewable && a.override_redirect && a.width > 40 &&
        a.height > 40) {
      ++count;
    }
  }
  return count;
}

// tell writes one line to the program's test entry.
void tell(const fs::path& entry, const std::string& line) {
  const int fd = ::open(entry.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << entry;
  const std::string l = line + "\n";
  ASSERT_EQ(::write(fd, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  ::close(fd);
}

// The main window on the desktop: its menu bar opened with the mouse, a
// tick that shows the meter, the tray menu, the arrange bar and the file
// dialog behind Browse, answered through the backend's test entry.
TEST(ControllerOnX11, MenusTrayArrangingAndTheFileDialog) {
  testsupport::Xvfb server({"-br"});
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start; scripts/setup installs it";
  ASSERT_TRUE(Xdotool(server.Display(), {"version"})) << "xdotool is missing; scripts/setup installs it";

  testsupport::TempDir dir("vantorel_controller_x11");
  const fs::path home = dir.path();
  testsupport::ReadyHome(home, VANTOREL_PROGRAM);
  fs::copy_file(testsupport::TestData("app/sample.txt"), home / "eq2log_Borin.txt");
  const fs::path config = home / "config.json";
  testsupport::WriteAll(config, nlohmann::json{{"web_enabled", true},
                                               {"web_port", testsupport::FreePort()},
                                               {"overlay_enabled", false},
                                               {"overlay_locked", true},
                                               {"info_bar", {{"hidden", true}}}}
                                    .dump());
  const fs::path entry = home / "entry";
  const std::vector<std::string> env = {"DISPLAY=" + server.Display(), "HOME=" + home.string(),
                                        "XDG_RUNTIME_DIR=" + (home / "run").string(), "NO_AT_BRIDGE=1",
                                        "PATH=" + (home / "bin").string() + ":/usr/bin:/bin", "TZ=UTC",
                                        "ASAN_OPTIONS=detect_leaks=0", "VANTOREL_UI_TEST_ENTRY=" + entry.string()};
  const pid_t program = Spawn({(home / "vantorel").string(), "-simulate", "-speed", "5", "-file", "eq2log_Borin.txt"},
                              &env, (home / "out.txt").string(), home.string());
  ASSERT_GT(program, 0);
  const auto out = [&] { return testsupport::ReadAll(home / "out.txt"); };

  ::Display* dpy = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  // A window that goes between listing and reading is no fault.
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  std::vector<Found> main;
  ASSERT_TRUE(WaitUntil([&] {
    main = Titled(dpy, "Vantorel");
    return main.size() == 1 && fs::exists(entry);
  })) << out();
  // With no saved place it opens 80 px from the screen's top right; the
  // menu bar stands above the 440 x 508 client area.
  const XWindowAttributes& w = main[0].attrs;
  EXPECT_EQ(w.width, 440);
  EXPECT_EQ(w.x, 1920 - 440 - 80);
  EXPECT_EQ(w.y, 80);
  const int bar = w.height - 508;
  ASSERT_GT(bar, 10);
  EXPECT_TRUE(WaitUntil([&] { return out().find("Tray icon: a GtkStatusIcon (an XEmbed tray)") != std::string::npos; }))
      << out();
  // The dashboard's port: the next free one when another program took it.
  int port = 0;
  ASSERT_TRUE(WaitUntil([&] { return (port = testsupport::DashboardPort(out())) > 0; })) << out();
  EXPECT_TRUE(image::WritePNG(GrabAll(dpy, 1920, 1080), "x11-controller.png"));

  // The Meter tick shows the meter and saves it.
  auto click = [&](int x, int y) {
    ASSERT_TRUE(Xdotool(server.Display(), {"mousemove", std::to_string(x), std::to_string(y)}));
    ASSERT_TRUE(Xdotool(server.Display(), {"click", "1"}));
  };
  // Escape closes one level of menus at a time.
  auto closeMenus = [&] {
    ASSERT_TRUE(WaitUntil(
        [&] {
          (void)Xdotool(server.Display(), {"key", "Escape"});
          return popups(dpy) == 0;
        },
        std::chrono::milliseconds(50)));
  };
  click(w.x + 24 + 8, w.y + bar + 304 + 5 + 13);
  EXPECT_TRUE(WaitUntil([&] {
    const auto saved = nlohmann::json::parse(testsupport::ReadAll(config), nullptr, false);
    return saved.is_object() && saved.value("overlay_enabled", false) && Titled(dpy, "Vantorel Meter").size() == 1;
  })) << testsupport::ReadAll(config);

  // The Overlays menu, opened with the mouse.
  click(w.x + 75, w.y + bar / 2);
  ASSERT_TRUE(WaitUntil([&] { return popups(dpy) == 1; }));
  ASSERT_TRUE(Xdotool(server.Display(), {"mousemove", std::to_string(w.x + 120), std::to_string(w.y + bar + 60)}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a picture for people: the highlight drawn
  EXPECT_TRUE(image::WritePNG(GrabAll(dpy, 1920, 1080), "x11-overlays-menu.png"));
  closeMenus();

  // The tray menu, as a right click on the icon (Xvfb has no tray).
  tell(entry, "tray-menu");
  ASSERT_TRUE(WaitUntil([&] { return popups(dpy) == 1; })) << out();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(image::WritePNG(GrabAll(dpy, 1920, 1080), "x11-tray-menu.png"));
  closeMenus();

  // Arranging shows the arrange bar over the overlays; Done ends it.
  click(w.x + 220, w.y + bar + 234 + 16);
  std::vector<Found> arrange;
  ASSERT_TRUE(WaitUntil([&] {
    arrange = Titled(dpy, "Arranging overlays");
    return arrange.size() == 1;
  })) << out();
  EXPECT_EQ(arrange[0].attrs.x, 730);
  EXPECT_EQ(arrange[0].attrs.y, 308);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(image::WritePNG(GrabAll(dpy, 1920, 1080), "x11-arrange-bar.png"));
  click(730 + 334 + 55, 308 + 58 + 15);
  EXPECT_TRUE(WaitUntil([&] { return Titled(dpy, "Arranging overlays").empty(); }));

  // Browse: the dialog opens over the desktop; its answer fills the form,
  // a cancel answers 204.
  auto browse = std::async(std::launch::async,
                           [&] { return testsupport::PostLocal(port, "/browse/logs-folder", "log_directory="); });
  ASSERT_TRUE(WaitUntil([&] { return Titled(dpy, "Choose your EQ2 logs folder").size() == 1; })) << out();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(image::WritePNG(GrabAll(dpy, 1920, 1080), "x11-file-dialog.png"));
  // A second Browse while the dialog is open is refused at once.
  const testsupport::PostAnswer second = testsupport::PostLocal(port, "/browse/log", "other=");
  EXPECT_EQ(second.status, 409);
  EXPECT_NE(second.body.find("a file dialog is already open: look for it on the taskbar"), std::string::npos)
      << second.body;
  tell(entry, "dialog /srv/eq2 & <logs>");
  const testsupport::PostAnswer picked = browse.get();
  EXPECT_EQ(picked.status, 200) << picked.body;
  EXPECT_NE(picked.body.find("/srv/eq2 &amp; &lt;logs&gt;"), std::string::npos) << picked.body;
  // The answered dialog is gone from the screen first: else the wait below
  // could take it for the next one, whose answer would then come too soon.
  ASSERT_TRUE(WaitUntil([&] { return Titled(dpy, "Choose your EQ2 logs folder").empty(); })) << out();
  auto cancelled = std::async(std::launch::async,
                              [&] { return testsupport::PostLocal(port, "/browse/logs-folder", "log_directory="); });
  ASSERT_TRUE(WaitUntil([&] { return Titled(dpy, "Choose your EQ2 logs folder").size() == 1; })) << out();
  tell(entry, "dialog-cancel");
  EXPECT_EQ(cancelled.get().status, 204);
  XCloseDisplay(dpy);

  ASSERT_TRUE(WaitUntil([&] { return testsupport::PostAppExit(port); })) << out();
  EXPECT_EQ(ExitCode(program), 0) << out();
}

// Without a desktop the dashboard offers no Browse and answers 501.
TEST(ControllerOnX11, HeadlessHasNoFileDialog) {
  testsupport::TempDir dir("vantorel_controller_headless");
  const fs::path home = dir.path();
  fs::copy_file(VANTOREL_PROGRAM, home / "vantorel");
  fs::copy_file(testsupport::TestData("app/sample.txt"), home / "eq2log_Borin.txt");
  testsupport::WriteAll(home / "config.json",
                        nlohmann::json{{"web_enabled", true}, {"web_port", testsupport::FreePort()}}.dump());
  const std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "TZ=UTC",
                                        "ASAN_OPTIONS=detect_leaks=0", "VANTOREL_UI=headless"};
  const pid_t program = Spawn({(home / "vantorel").string(), "-simulate", "-speed", "5", "-file", "eq2log_Borin.txt"},
                              &env, (home / "out.txt").string(), home.string());
  ASSERT_GT(program, 0);
  int port = 0;
  ASSERT_TRUE(
      WaitUntil([&] { return (port = testsupport::DashboardPort(testsupport::ReadAll(home / "out.txt"))) > 0; }))
      << testsupport::ReadAll(home / "out.txt");
  testsupport::PostAnswer a;
  ASSERT_TRUE(WaitUntil([&] {
    a = testsupport::PostLocal(port, "/browse/logs-folder", "log_directory=");
    return a.status != 0;
  })) << testsupport::ReadAll(home / "out.txt");
  EXPECT_EQ(a.status, 501);
  EXPECT_NE(a.body.find("this copy has no file dialog"), std::string::npos) << a.body;
  ASSERT_TRUE(WaitUntil([&] { return testsupport::PostAppExit(port); }));
  EXPECT_EQ(ExitCode(program), 0);
}

}  // namespace
}  // namespace vantorel::gui
