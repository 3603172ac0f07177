// The shell on a desktop that does not behave: places and sizes saved out
// of bounds, a small screen, no tray, nothing to open a target with, and
// symbols the built-in face lacks.

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat/canvas.h"
#include "gui/testing/shell.h"

namespace vantorel::gui {
namespace {

using testsupport::count;
using testsupport::ShellTest;
using plat::FakeUi;
namespace fs = std::filesystem;

TEST(PlacesTest, KeepOnScreenMovesOnlyASliverOnto) {
  const std::vector<plat::Monitor> one = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}};
  struct Case {
    plat::Rect in, want;
  };
  for (const Case& c : {
           Case{{1800, 1000, 400, 300}, {1800, 1000, 400, 300}},  // enough shows to take hold of
           Case{{1900, 500, 340, 260}, {1580, 500, 340, 260}},    // 20 px across
           Case{{100, 1070, 1200, 44}, {100, 1036, 1200, 44}},    // 10 px down
           Case{{-330, -250, 340, 260}, {0, 0, 340, 260}},        // a corner
           Case{{1900, 100, 3000, 100}, {0, 100, 3000, 100}},     // wider than the screen: its left on it
           Case{{5000, 0, 100, 100}, {5000, 0, 100, 100}},        // on no monitor: the caller's to place
       }) {
    EXPECT_EQ(KeepOnScreen(one, c.in), c.want) << c.in.X << "," << c.in.Y;
  }
}

// The bars' default places on screens where they would cover the main
// window's default place, and where they would not.
TEST(PlacesTest, BarsStayClearOfTheMainWindow) {
  struct Case {
    plat::Rect screen;
    double top;
    int height;
    plat::Rect want;
  };
  for (const Case& c : {
           Case{{0, 0, 1920, 1080}, 0.7, 44, {360, 756, 1200, 44}},
           Case{{0, 0, 1920, 1080}, 0.64, 34, {360, 691, 1200, 34}},
           Case{{0, 0, 1280, 720}, 0.7, 44, {20, 503, 720, 44}},  // the fraction cut
           Case{{0, 0, 1280, 720}, 0.64, 34, {20, 460, 720, 34}},
           Case{{0, 0, 1000, 800}, 0.7, 44, {20, 560, 440, 44}},
           Case{{0, 0, 640, 480}, 0.7, 44, {20, 336, 600, 44}},  // no room beside it: left as it was
       }) {
    EXPECT_EQ(ClearOfMainWindow(c.screen, DefaultBarRect(c.screen, c.top, c.height)), c.want)
        << c.screen.W << "x" << c.screen.H << " " << c.top;
  }
}

// Sizes saved below the smallest (a hand-edited file, a desktop that let
// them shrink) start at the smallest; a place that leaves a sliver in
// sight comes onto the screen.
TEST_F(ShellTest, SavedSizesBelowTheSmallestStartAtIt) {
  config::Config c;
  c.OverlayX = 100, c.OverlayY = 100, c.OverlayWidth = 12, c.OverlayHeight = 5;
  c.InfoBar.X = 400, c.InfoBar.Y = 700, c.InfoBar.Width = 12, c.InfoBar.Height = 4;
  start(c);
  EXPECT_EQ(ui->WindowRect(m->Meter().Window()->Id()), (plat::Rect{100, 100, 240, 100}));
  EXPECT_EQ(ui->WindowRect(m->Bar().Window()->Id()), (plat::Rect{400, 700, 200, 20}));
}

TEST_F(ShellTest, APlaceLeavingASliverInSightComesOntoTheScreen) {
  config::Config c;
  c.OverlayX = 1910, c.OverlayY = 300, c.OverlayWidth = 340, c.OverlayHeight = 260;
  c.InfoBar.X = 300, c.InfoBar.Y = 1075, c.InfoBar.Width = 800, c.InfoBar.Height = 44;
  c.WindowX = -430, c.WindowY = 200;
  start(c);
  EXPECT_EQ(ui->WindowRect(m->Meter().Window()->Id()), (plat::Rect{1580, 300, 340, 260}));
  EXPECT_EQ(ui->WindowRect(m->Bar().Window()->Id()), (plat::Rect{300, 1036, 800, 44}));
  EXPECT_EQ(ui->WindowRect(controllerId()).X, 0);
  EXPECT_EQ(ui->WindowRect(controllerId()).Y, 200);
}

// Without a tray, hiding minimises the window and says how to get it back
// (the notice once, the console each time); with one, hiding hides.
TEST_F(ShellTest, HidingWithoutATrayMinimises) {
  std::vector<std::string> said;
  gui::StartOptions o = options();
  o.Log = core::Log([&](core::LogLevel, std::string_view line) {
    std::lock_guard lock(mu);
    said.emplace_back(line);
  });
  config::Config c;
  ASSERT_TRUE(config::SaveConfig(cfgPath, c));
  auto made = GUIManager::Start(&c, cfgPath, webPort, o);
  ASSERT_TRUE(made);
  m = *made;
  ui->SetTrayHosted(false);
  onGui([&] {
    m->RunCommand(kHideToTray);
    m->CloseWindow();  // the close button, while it does not quit
  });
  auto calls = ui->Calls();
  EXPECT_EQ(count(calls, "show 3 VantorelControllerWindow minimize"), 2);
  EXPECT_EQ(count(calls, "show 3 VantorelControllerWindow hide"), 0);
  EXPECT_TRUE(ui->Visible(controllerId()));
  EXPECT_EQ(count(calls, "tray-balloon 3 \"Vantorel is still running\" \"There is no tray here"), 1);
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("minimised instead of hidden: click it on the taskbar, or start Vantorel again"),
              std::string::npos)
        << said[0];
  }

  ui->SetTrayHosted(true);
  onGui([&] { m->RunCommand(kHideToTray); });
  EXPECT_FALSE(ui->Visible(controllerId()));
  calls = ui->Calls();
  EXPECT_EQ(count(calls, "tray-balloon 3 \"Vantorel is still running\" \"It keeps parsing in the background."), 1);
}

// Opening something that the desktop cannot open tells the player, on the
// console and in a notice, what to open by hand and with what.
TEST_F(ShellTest, WhatCannotBeOpenedIsToldWithHowToOpenItByHand) {
  std::vector<std::string> said;
  gui::StartOptions o = options();
  o.Open = [](std::string_view) -> core::Status { return core::Fail("xdg-open not found"); };
  o.Log = core::Log([&](core::LogLevel, std::string_view line) {
    std::lock_guard lock(mu);
    said.emplace_back(line);
  });
  config::Config c;
  ASSERT_TRUE(config::SaveConfig(cfgPath, c));
  auto made = GUIManager::Start(&c, cfgPath, webPort, o);
  ASSERT_TRUE(made);
  m = *made;
  m->Links().SetDashboardOpen([] { return false; });
  onGui([&] {
    m->Links().OpenDashboard();
    m->Links().OpenConfigFile();
  });
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(said,
              (std::vector<std::string>{
                  "Couldn't open http://localhost:7190 (xdg-open not found): open it in your web browser yourself.",
                  "Couldn't open " + cfgPath + " (xdg-open not found): open it in a text editor yourself."}));
  }
  const auto calls = ui->Calls();
  EXPECT_EQ(count(calls,
                  "tray-balloon 3 \"Vantorel couldn't open it\" \"Open http://localhost:7190 in your web browser "
                  "yourself.\""),
            1);
  EXPECT_EQ(count(calls, "tray-balloon 3 \"Vantorel couldn't open it\" \"Open " + cfgPath), 1);
}

// The desktop's own opener finding no program for the target (xdg-open
// ends with 3) is told too, once it has ended.
TEST_F(ShellTest, TheDesktopsOpenerFindingNothingIsTold) {
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  {
    std::ofstream f(bin / "xdg-open");
    f << "#!/bin/sh\nexit 3\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  std::vector<std::string> said;
  gui::StartOptions o = options();
  o.Open = nullptr;  // the desktop's opener
  o.Log = core::Log([&](core::LogLevel, std::string_view line) {
    std::lock_guard lock(mu);
    said.emplace_back(line);
    cv.notify_all();
  });
  config::Config c;
  ASSERT_TRUE(config::SaveConfig(cfgPath, c));
  auto made = GUIManager::Start(&c, cfgPath, webPort, o);
  ASSERT_TRUE(made);
  m = *made;
  onGui([&] { m->Links().OpenConfigFile(); });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(1), [&] { return !said.empty(); }));
    EXPECT_EQ(said[0], "Couldn't open " + cfgPath + " (no program here opens it): open it in a text editor yourself.");
  }
  ::setenv("PATH", path.c_str(), 1);
}

// The main window's status begins with symbols the built-in face lacks:
// they are drawn as look-alikes it has, never as empty boxes.
TEST(GlyphsTest, StatusSymbolsAreDrawnAsLookAlikes) {
  const plat::Font font = plat::MakeFont(13, false);
  auto draw = [&](std::string_view text) {
    image::Image img(200, 24);
    plat::Canvas(img).draw_text(text, plat::Rect{0, 0, 200, 24}, font, plat::Color{80, 230, 160, 255},
                                plat::kTextOneLine);
    return std::vector<uint8_t>(img.Pix().begin(), img.Pix().end());
  };
  struct Case {
    std::string_view symbol, lookAlike;
  };
  for (const Case& c : {Case{"\U0001F7E2 Live", "\u25CF Live"}, Case{"\u23F3 Waiting", "\u25F7 Waiting"}}) {
    EXPECT_EQ(draw(c.symbol), draw(c.lookAlike)) << c.symbol;
    EXPECT_EQ(font.Width(c.symbol), font.Width(c.lookAlike)) << c.symbol;
  }
}

}  // namespace
}  // namespace vantorel::gui
