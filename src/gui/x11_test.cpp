// The overlays of the program on a private Xvfb: a simulated raid night
// with a guide that starts timers and sends info bar messages, the meter
// in "both" and both bars shown; a screenshot of them; the unlocked meter
// dragged with xdotool, its new place saved.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "image/image.h"
#include "testsupport/app_exit.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

// Xlib last: its macros would rename words of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

extern char** environ;

namespace vantorel::gui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// waitFor polls what another process or the X server changes, which tell
// nobody, until it holds or a minute passes.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// spawn starts a program with the given environment (the test's own when
// none is given), its outputs into a file or /dev/null.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>* env, const std::string& out,
            const std::string& folder) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (env != nullptr) {
    for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int rc =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env != nullptr ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int exitCode(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}


struct Found {
  ::Window id = 0;
  XWindowAttributes attrs{};
};

// titled lists the shown top-level windows of a title.
std::vector<Found> titled(::Display* dpy, const std::string& title) {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int n = 0;
  std::vector<Found> out;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n) == 0) return out;
  for (unsigned int i = 0; i < n; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy, children[i], &name) != 0 && name != nullptr) {
      Found f;
      f.id = children[i];
      if (title == name && XGetWindowAttributes(dpy, f.id, &f.attrs) != 0 && f.attrs.map_state == IsViewable) {
        out.push_back(f);
      }
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return out;
}

image::Image grab(::Display* dpy, int x, int y, int w, int h) {
  image::Image img(w, h);
  XImage* xi = XGetImage(dpy, DefaultRootWindow(dpy), x, y, w, h, AllPlanes, ZPixmap);
  if (xi == nullptr) return img;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const unsigned long p = XGetPixel(xi, i, j);
      uint8_t* d = img.At(i, j);
      d[0] = (p >> 16) & 0xff, d[1] = (p >> 8) & 0xff, d[2] = p & 0xff, d[3] = 255;
    }
  }
  XDestroyImage(xi);
  return img;
}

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

// xdotool runs one xdotool command on the display and waits for it.
bool xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::vector<std::string> env = {"DISPLAY=" + display, "PATH=/usr/bin:/bin"};
  const pid_t pid = spawn(argv, &env, "/dev/null", "/");
  return pid > 0 && exitCode(pid) == 0;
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
  ASSERT_TRUE(xdotool(server.Display(), {"version"})) << "xdotool is missing; scripts/setup installs it";

  testsupport::TempDir dir("vantorel_overlays_x11");
  const fs::path home = dir.path();
  fs::copy_file(VANTOREL_PROGRAM, home / "vantorel");
  fs::copy_file(testsupport::TestData("app/sample.txt"), home / "eq2log_Borin.txt");
  fs::create_directories(home / "timelines");
  testsupport::WriteAll(home / "timelines" / "raid.md", std::string(kGuide));
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  fs::create_directories(home / "bin");
  {
    std::ofstream f(home / "bin" / "xdg-open");
    f << "#!/bin/sh\nexit 0\n";  // no browser opens here
  }
  ::chmod((home / "bin" / "xdg-open").c_str(), 0755);
  constexpr int kPort = 7208;
  const fs::path config = home / "config.json";
  testsupport::WriteAll(config, nlohmann::json{{"web_enabled", true},
                                               {"web_port", kPort},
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
  const pid_t program = spawn({(home / "vantorel").string(), "-simulate", "-speed", "20", "-file", "eq2log_Borin.txt"},
                              &env, (home / "out.txt").string(), home.string());
  ASSERT_GT(program, 0);

  ::Display* dpy = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  // The meter, then both bars; the strip below the info bar's default top.
  std::vector<Found> meter, bars;
  ASSERT_TRUE(waitFor([&] {
    meter = titled(dpy, "Vantorel Meter");
    bars = titled(dpy, "Vantorel Info Bar");
    return meter.size() == 1 && bars.size() == 2;
  })) << testsupport::ReadAll(home / "out.txt");
  // Wait for the picture the test is after: a fight on the meter, a timer
  // on the strip (360, 691) and a message on the info bar (360, 756).
  EXPECT_TRUE(waitFor([&] {
    return lit(grab(dpy, 360, 691, 1200, 34)) > 1000 && lit(grab(dpy, 360, 756, 1200, 44)) > 1000;
  })) << testsupport::ReadAll(home / "out.txt");
  EXPECT_TRUE(image::WritePNG(grab(dpy, 0, 0, 1920, 1080), "x11-overlays.png"));

  // The meter is unlocked: dragging its top band moves it, and the new
  // place is saved.
  ASSERT_TRUE(xdotool(server.Display(), {"mousemove", "250", "130"}));
  ASSERT_TRUE(xdotool(server.Display(), {"mousedown", "1"}));
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(xdotool(server.Display(), {"mousemove", std::to_string(250 + 30 * i), std::to_string(130 + 20 * i)}));
  }
  ASSERT_TRUE(xdotool(server.Display(), {"mouseup", "1"}));
  EXPECT_TRUE(waitFor([&] {
    const auto saved = nlohmann::json::parse(testsupport::ReadAll(config), nullptr, false);
    return saved.is_object() && saved.value("overlay_x", 100) != 100 && saved.value("overlay_y", 100) != 100;
  })) << testsupport::ReadAll(config);
  EXPECT_TRUE(image::WritePNG(grab(dpy, 0, 0, 1920, 1080), "x11-overlays-dragged.png"));
  XCloseDisplay(dpy);

  ASSERT_TRUE(waitFor([&] { return testsupport::PostAppExit(kPort); })) << testsupport::ReadAll(home / "out.txt");
  EXPECT_EQ(exitCode(program), 0) << testsupport::ReadAll(home / "out.txt");
}

}  // namespace
}  // namespace vantorel::gui
