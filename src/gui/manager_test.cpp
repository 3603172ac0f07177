/*
 * Runs the GUI shell against FakeUi, which records platform calls as lines of text, and checks
 * those lines, the settings file and the windows' own state. A typical test starts the shell with
 * a config, acts through the manager's methods or by posting command ids to the controller window,
 * then calls onGui, which runs on the GUI thread and returns when that work is done, so that
 * queued changes have landed before the checks. Repaint tasks are run by hand from tickers, keyed
 * by their period in milliseconds. Tests that expect the loop to end wait for it, with a limit of
 * one minute.
 */
#include "gui/manager.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "image/testing/golden.h"
#include "plat/testing/fakes.h"
#include "testsupport/files.h"
#include "gui/testing/shell.h"
#include "testsupport/temp_dir.h"

namespace vantorel::gui {
namespace {

using testsupport::count;
using testsupport::ShellTest;
using plat::FakeUi;
namespace fs = std::filesystem;

namespace fs = std::filesystem;
using plat::FakeUi;
using testsupport::ReadAll;

TEST_F(ShellTest, StartSettlesModeAndMeter) {
  struct Case {
    std::string mode, meter, wantMode, wantMeter;
  };
  // "wards" is taken as "timers", while "DPS" in capitals is not recognised and falls back to
  // "dps", as the empty mode does. An unknown meter such as "bogus" becomes "dps" without
  // disturbing the mode beside it.
  for (const Case& c : {Case{"wards", "hps", "timers", "hps"}, Case{"", "", "dps", "dps"},
                        Case{"DPS", "curses", "dps", "curses"}, Case{"both", "bogus", "both", "dps"}}) {
    // Every case gets its own fake, because the loop on it is ended before the next case starts.
    auto fake = std::make_shared<FakeUi>();
    config::Config cfg;
    cfg.OverlayMode = c.mode;
    cfg.OverlayMeter = c.meter;
    StartOptions o = options();
    o.Ui = fake;
    // The loop paints with the test's clock: it must end before the test.
    auto ended = std::make_shared<std::promise<void>>();
    // The lambda shares ownership of the promise, so a late call still finds it alive if an
    // assertion has already left the loop body.
    o.EndProcess = [ended](int) { ended->set_value(); };
    auto made = GUIManager::Start(&cfg, "", 0, o);
    ASSERT_TRUE(made) << made.error().message();
    // Checked twice, in the manager's state and in the window itself, since the two hold separate
    // copies that must agree from the start.
    EXPECT_EQ(OverlayModeName((*made)->State().Mode), c.wantMode) << c.mode;
    EXPECT_EQ((*made)->State().Meter, c.wantMeter) << c.meter;
    EXPECT_EQ(OverlayModeName((*made)->Meter().Window()->Mode()), c.wantMode);
    EXPECT_EQ((*made)->Meter().Window()->Meter(), c.wantMeter);
    fake->Quit(0);
    // The wait is bounded, so a loop that never ends fails the test instead of hanging it.
    ASSERT_EQ(ended->get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
  }
}

TEST_F(ShellTest, MakesItsWindowsWithTheirClassesAndTitles) {
  config::Config cfg;
  cfg.OverlayEnabled = true;
  cfg.OverlayLocked = true;
  cfg.OverlayOpacity = 300;  // out of range: 225
  start(cfg);
  const auto calls = ui->Calls();
  // The number after the verb is the window's id, given in order of creation: meter 1, info bar 2,
  // controller 3. Other tests spell these ids out in the calls they look for, so a change in the
  // order of creation breaks them too.
  EXPECT_TRUE(FakeUi::Has(calls, "create 1 VantorelOverlayWindow \"Vantorel Meter\" 100,100 340x260 popup layered tool "
                                 "topmost click-through"));
  EXPECT_TRUE(FakeUi::Has(calls, "alpha 1 VantorelOverlayWindow 225"));
  // Shown without activation, so the meter does not take the keyboard focus from the game.
  EXPECT_TRUE(FakeUi::Has(calls, "show 1 VantorelOverlayWindow show-no-activate"));
  // The info bar's default place on 1920 x 1080.
  EXPECT_TRUE(FakeUi::Has(calls, "create 2 VantorelInfoBar \"Vantorel Info Bar\" 360,756 1200x44 popup layered tool "
                                 "topmost click-through visible"));
  // The main window, 80 px from the top right corner.
  EXPECT_TRUE(FakeUi::Has(calls, "create 3 VantorelControllerWindow \"Vantorel\" 1400,80 440x508 caption"));
  // The tray icon belongs to the controller window, hence the 3.
  EXPECT_TRUE(FakeUi::Has(calls, "tray-add 3 \"Vantorel - EverQuest II\""));
  // The icon comes from memory.
  EXPECT_TRUE(FakeUi::Has(calls, "icon 32x32 16x16"));
  EXPECT_EQ(m->Controller()->Status(), "Starting...");
}

// Start reports a GUI that is not ready in time and a required window that cannot be made. The
// meter and the controller are required; a missing info bar only gives a warning, as the next test
// shows.
TEST_F(ShellTest, StartFailures) {
  {
    auto held = std::make_shared<FakeUi>();
    // Holds the GUI thread back, so that the 20 ms limit below runs out before the shell is ready.
    held->HoldOpen();
    StartOptions o = options();
    o.Ui = held;
    auto ended = std::make_shared<std::promise<void>>();
    o.EndProcess = [ended](int) { ended->set_value(); };
    o.ReadyTimeout = std::chrono::milliseconds(20);
    auto made = GUIManager::Start(nullptr, "", 0, o);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "timeout waiting for GUI initialization");
    // The GUI thread outlives the failed Start. Once released it goes on to make its windows, so
    // the test waits for the tray icon, a late step of that work, and only then ends the loop
    // itself.
    held->Release();
    ASSERT_TRUE(held->Await([](const auto& c) { return FakeUi::Has(c, "tray-add"); }));
    held->Quit(0);
    ASSERT_EQ(ended->get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
  }
  // The cause "no visual" must survive in the message, behind a prefix that tells which window
  // failed.
  for (std::string_view cls : {kOverlayClass, kControllerClass}) {
    auto failing = std::make_shared<FakeUi>();
    failing->FailCreate(std::string(cls), core::Error("no visual"));
    StartOptions o = options();
    o.Ui = failing;
    o.EndProcess = [](int) {};
    auto made = GUIManager::Start(nullptr, "", 0, o);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), cls == kOverlayClass ? "failed to create overlay window: no visual"
                                                           : "failed to create controller window: no visual");
  }
}

TEST_F(ShellTest, WithoutAnInfoBarItsOperationsDoNothing) {
  // Set before start, because the windows are made during it.
  ui->FailCreate(std::string(kBarClass), core::Error("no visual"));
  start(config::Config{});
  EXPECT_EQ(warnings(), (std::vector<std::string>{"Warning: failed to create info bar window: no visual"}));
  const BarState s = m->Bar().State();
  // Locked is false as well, whatever the config says: a bar that does not exist reports nothing
  // as on.
  EXPECT_FALSE(s.Shown || s.Locked || s.Exists);
  // The whole text of the file is compared, so a write that touched any setting would show.
  const std::string before = ReadAll(cfgPath);
  m->Bar().SetVisible(true);
  m->Bar().SetLocked(true);
  m->Bar().Show("hello", "", "", 3);
  EXPECT_EQ(ReadAll(cfgPath), before);
}

// The exit runs the save hook once, after "Saving..." is on screen; the
// tray goes and the loop ends with 0.
TEST_F(ShellTest, ExitRunsTheHookOnce) {
  start(config::Config{});
  int runs = 0;
  int framesBefore = 0;
  std::string statusSeen;
  int framesSeen = 0;
  // The baseline for the paint check: the hook must later see a higher frame count, which proves
  // that the window was painted between the request to exit and the hook.
  onGui([&] { framesBefore = ui->Window(controllerId())->Frames; });
  // The hook notes what is on screen at the moment it runs, then asks to exit in both ways, by
  // method and by posted command. Neither may start a second run.
  m->SetOnExit([&] {
    ++runs;
    statusSeen = m->Controller()->Status();
    framesSeen = ui->Window(controllerId())->Frames;
    // An exit asked for during the exit changes nothing.
    m->Exit();
    ui->PostCommand(controllerId(), kExitProgram);
  });
  m->Exit();
  m->Exit();
  {
    // The end is reported from another thread, so it is read under mu. The predicate also covers a
    // loop that ended before the wait began.
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(1), [&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, 0);
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(statusSeen, "Saving...");
  EXPECT_GT(framesSeen, framesBefore);
  const auto calls = ui->Calls();
  EXPECT_EQ(count(calls, "tray-remove"), 1);
  // Nothing may reach the platform after the loop has ended, so this must be the very last call.
  EXPECT_EQ(calls.back(), "loop ended 0");
  // The fixture's m would otherwise outlive the locals that the hook refers to.
  m.reset();
}

// By default the close button hides the window and keeps the program running; after the
// kCloseQuits command it exits through the same hook as Exit.
TEST_F(ShellTest, CloseButtonHidesOrQuits) {
  start(config::Config{});
  // Calls the window's close handler the way the platform would when the user clicks the button.
  auto close = [&] { ui->Deliver(controllerId(), [](plat::Handler& h, plat::WindowId w) { h.OnClose(w); }); };
  close();
  onGui();
  EXPECT_FALSE(ui->Visible(controllerId()));
  ui->PostCommand(controllerId(), kShowWindow);
  close();
  onGui();
  const auto calls = ui->Calls();
  // The window was closed twice, with a show in between, yet the balloon appears just once.
  EXPECT_EQ(count(calls, "tray-balloon 3 \"Vantorel is still running\""), 1);

  bool exited = false;
  m->SetOnExit([&] { exited = true; });
  m->RunCommand(kCloseQuits);
  close();
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(1), [&] { return ended.has_value(); }));
  EXPECT_TRUE(exited);
  EXPECT_TRUE(saved().CloseQuits);
}

// A second copy's hand-over arrives as command 1014.
TEST_F(ShellTest, ShowCommandRestoresShowsAndRaises) {
  start(config::Config{});
  // Hidden first, so that there is a window to bring back.
  m->RunCommand(kHideToTray);
  ui->PostCommand(controllerId(), kShowWindow);
  // Raise is the last of the three calls, so once it is logged the other two are as well.
  ASSERT_TRUE(ui->Await([](const auto& c) { return FakeUi::Has(c, "raise 3 VantorelControllerWindow"); }));
  const auto calls = ui->Calls();
  auto at = [&](std::string_view what) {
    // Gives the distance from the newest call, 0 being the newest, so a smaller number means
    // later. Searching from the back picks the latest match when the same call was logged more
    // than once.
    return std::find(calls.rbegin(), calls.rend(), std::string(what)) - calls.rbegin();
  };
  // Newest first: raise, then show, then restore.
  EXPECT_LT(at("raise 3 VantorelControllerWindow"), at("show 3 VantorelControllerWindow show"));
  EXPECT_LT(at("show 3 VantorelControllerWindow show"), at("show 3 VantorelControllerWindow restore"));
  EXPECT_TRUE(ui->Visible(controllerId()));
}

// The real opener: one argument, the dashboard's address on 7182 when the
// port is 0.
TEST_F(ShellTest, CheckForUpdatesOpensTheSettingsPage) {
  // A small script named xdg-open, put first on the PATH, stands in for the desktop's opener and
  // writes down what it was given.
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  const fs::path out = dir.path() / "opened";
  {
    // The inner scope closes the stream, so the script is fully written before it is made
    // executable and run.
    std::ofstream f(bin / "xdg-open");
    // The script prints the number of arguments and then each argument on its own line. It writes
    // to a .tmp file and renames it, so the polling below never finds a half-written result.
    // Streaming a path puts it in quotes, which keeps a directory with spaces in one piece for the
    // shell.
    f << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " << out << ".tmp && mv " << out << ".tmp " << out << "\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  webPort = 0;
  StartOptions o = options();
  o.Open = nullptr;  // the desktop's opener
  config::Config cfg;
  ASSERT_TRUE(config::SaveConfig(cfgPath, cfg));
  auto made = GUIManager::Start(&cfg, cfgPath, webPort, o);
  ASSERT_TRUE(made);
  m = *made;
  ui->PostCommand(controllerId(), kCheckUpdates);
  // The opener is a separate process, so its result is awaited through the file and not through
  // the fake's log.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling for the file
  }
  EXPECT_EQ(ReadAll(out), "1\nhttp://localhost:7182/settings#updates\n");
}

TEST_F(ShellTest, OpeningThings) {
  start(config::Config{});
  m->Links().SetLogsFolder([] { return std::string("/games/eq2/logs"); });
  // The title passes IsDashboardTitle, so the first OpenDashboard finds window 7 and activates it.
  ui->SetTopWindows({{7, "Live \u00b7 Vantorel \u2014 Chromium", true, false}}, true);
  // Everything runs in one call on the GUI thread, which fixes the order of the list checked
  // below.
  onGui([&] {
    // Joined to host and port, text that starts with "@" would turn them into user info and name a
    // different host. It has to start with a slash to count as a path, so nothing is opened.
    m->Links().OpenWebPath("@evil.example/x");  // not a path of the dashboard
    m->Links().OpenWebPath("/loot");
    m->Links().OpenLogsFolder();
    m->Links().OpenConfigFile();
    m->Links().OpenDashboard();  // found in front: nothing opened
    // Once this source says that no dashboard is open, the next OpenDashboard opens the address
    // although window 7 is still listed.
    m->Links().SetDashboardOpen([] { return false; });
    m->Links().OpenDashboard();
    // The notification's path is kept until the balloon is clicked, and is opened then.
    m->Tray().Notify("Vantorel 1.5.0 is out", "Click", "/settings#updates");
    m->OnTray(plat::TrayEvent::kBalloonClick);
  });
  // Seven requests give five entries: the text that is no path and the dashboard already in front
  // leave none.
  EXPECT_EQ(opened, (std::vector<std::string>{"http://localhost:7190/loot", "/games/eq2/logs", cfgPath,
                                              "http://localhost:7190", "http://localhost:7190/settings#updates"}));
  EXPECT_TRUE(FakeUi::Has(ui->Calls(), "activate-top 7"));
}

// Stop ends the loop and returns once the GUI thread has left it; a shell
// that goes ends its loop too and waits for its thread. Neither ends the
// process.
TEST_F(ShellTest, StopAndGoingEndTheLoopButNotTheProcess) {
  start(config::Config{});
  m->Stop();
  // Checked with no wait in between: the line must already be there when Stop returns.
  EXPECT_EQ(count(ui->Calls(), "loop ended 0"), 1);
  m.reset();
  // The first loop has ended, so the second shell gets a fresh fake with an empty log.
  ui = std::make_shared<FakeUi>();
  start(config::Config{});
  m.reset();
  EXPECT_EQ(ui->Calls().back(), "loop ended 0");
  // Ended is set by the end-of-process hook, so an empty value shows that the hook did not run.
  std::lock_guard lock(mu);
  EXPECT_FALSE(ended.has_value());
}

// The mode and the strip's style are spelled as the settings file spells
// them, and read back from it.
TEST(UiStateTest, ModesAndStylesAsTheSettingsFileSpellsThem) {
  struct Case {
    std::string_view text;
    OverlayMode mode;
    std::string_view spelled;
  };
  // Spellings are matched by case: "both" is a mode, "Both" is not and gives "dps". "wards" is
  // read as the timers mode but written back as "timers", so it does not survive a save.
  for (const Case& c : {Case{"dps", OverlayMode::kDPS, "dps"}, Case{"timers", OverlayMode::kTimers, "timers"},
                        Case{"both", OverlayMode::kBoth, "both"}, Case{"wards", OverlayMode::kTimers, "timers"},
                        Case{"Both", OverlayMode::kDPS, "dps"}, Case{"", OverlayMode::kDPS, "dps"}}) {
    EXPECT_EQ(ParseOverlayMode(c.text), c.mode) << c.text;
    EXPECT_EQ(OverlayModeName(ParseOverlayMode(c.text)), c.spelled) << c.text;
  }
  EXPECT_EQ(ParseStripStyle("rings"), StripStyle::kRings);
  EXPECT_EQ(ParseStripStyle("Rings"), StripStyle::kBars);
  EXPECT_EQ(ParseStripStyle(""), StripStyle::kBars);
  EXPECT_EQ(StripStyleName(StripStyle::kRings), "rings");
  // Bars are the default and are written as an empty string, which reads back as bars.
  EXPECT_EQ(StripStyleName(StripStyle::kBars), "");
}

// A dashboard title has a page name, a middle dot and the program's name, with or without the
// browser's name behind it. The bare name is the title of the controller window, so it must not
// match, and neither must the overlay page.
TEST(DashboardTitleTest, FindsDashboardPagesButNotTheOverlay) {
  EXPECT_TRUE(IsDashboardTitle("Live \u00b7 Vantorel - Chromium"));
  EXPECT_TRUE(IsDashboardTitle("Loot \u00b7 Vantorel"));
  EXPECT_FALSE(IsDashboardTitle("Overlay \u00b7 Vantorel - Chromium"));
  EXPECT_FALSE(IsDashboardTitle("Vantorel"));
}

TEST_F(ShellTest, AboutBoxAndTrayTip) {
  start(config::Config{});
  m->Controller()->SetVersion("1.4.2");
  m->UpdateInfo("Aerin", "", "", "", "");
  // The length is given because a plain C string would stop at the NUL: 3 + 1 + 4 = 8 characters.
  m->UpdateInfo(std::string("bad\0name", 8), "", "", "", "");
  onGui([&] { m->RunCommand(kAbout); });
  const auto calls = ui->Calls();
  // The log writes line breaks as a backslash and an n, hence the doubled backslashes.
  EXPECT_TRUE(FakeUi::Has(calls, "message-box info \"About Vantorel\" \"Vantorel 1.4.2\\nEverQuest II combat "
                                 "parser\\n\\nDashboard: http://localhost:7190\\nSettings: " +
                                     cfgPath + "\""));
  EXPECT_EQ(count(calls, "tray-tip 3 \"Vantorel - Live: Aerin\""), 1);
  EXPECT_EQ(count(calls, "tray-tip"), 1);  // a tip holding NUL leaves the old one
}

// The timer repaint task repaints while timers run and once after the
// last, never in "dps" mode.
TEST_F(ShellTest, TimerRepaintFollowsTheTimers) {
  config::Config cfg;
  cfg.OverlayMode = "timers";
  start(cfg);
  auto timers = std::make_shared<timers::Manager>();
  m->SetTimers(timers);
  // Checked before the task is looked up and called below.
  ASSERT_TRUE(tickers.contains(100));
  auto frames = [&] {
    int n = 0;
    onGui([&] { n = ui->Window(m->Meter().Window()->Id())->Frames; });
    return n;
  };
  // Runs the repaint task once and returns how many frames it caused. Both counts are read through
  // onGui, so a repaint the task queued is done before the second reading.
  auto tick = [&] {
    const int before = frames();
    tickers[100]();
    return frames() - before;
  };
  EXPECT_EQ(tick(), 0);
  // The name before "::" still means the namespace, although a local variable is called timers
  // too: that lookup passes over variables.
  timers::Spec spec;
  spec.Duration = std::chrono::seconds(10);
  timers->Start("t1", "Putrefy", spec, "", clock.Now());
  EXPECT_EQ(tick(), 1);
  EXPECT_EQ(tick(), 1);
  // One minute is well past the 10 seconds of the timer, so the Tick below takes it off the active
  // list.
  clock.Advance(std::chrono::minutes(1));
  timers->Tick(clock.Now());
  EXPECT_EQ(tick(), 1);  // once more after the last
  EXPECT_EQ(tick(), 0);
  timers->Start("t2", "Again", spec, "", clock.Now());
  m->Meter().SetMode(OverlayMode::kDPS);
  // Lets the change of mode paint before tick takes its baseline; otherwise that frame would be
  // counted as the task's.
  onGui();
  // The timer "t2" is running, but in "dps" mode the task returns before it looks at the timers.
  EXPECT_EQ(tick(), 0);
}

TEST_F(ShellTest, CurseRepaintOnlyWhileTheCurseListShows) {
  config::Config cfg;
  cfg.OverlayMeter = "curses";
  start(cfg);
  // The sources are empty on purpose: the repaint depends on the settings, not on there being a
  // curse to count.
  m->Meter().SetCurses([] { return engine::CurseCasts{}; }, [](const std::string&) { return false; },
               [] { return core::Time(); });
  ASSERT_TRUE(tickers.contains(500));
  auto frames = [&] {
    int n = 0;
    onGui([&] { n = ui->Window(m->Meter().Window()->Id())->Frames; });
    return n;
  };
  int before = frames();
  tickers[500]();
  EXPECT_EQ(frames() - before, 1);
  // In timers mode the curse list is not on screen even though "curses" is still the chosen meter.
  m->Meter().SetMode(OverlayMode::kTimers);
  onGui();
  before = frames();
  tickers[500]();
  EXPECT_EQ(frames() - before, 0);
}

// The setters save at once and post one apply-state each.
TEST_F(ShellTest, SettersSaveAndPostApplyState) {
  config::Config cfg;
  cfg.OverlayMode = "timers";
  start(cfg);
  // Window 3 is the controller; this is the line the fake logs when a setter asks the GUI thread
  // to apply the settings.
  const std::string apply = "post 3 1045 0";
  auto posts = [&] { return count(ui->Calls(), apply); };

  int before = posts();
  m->Meter().SetMeter("hps");
  EXPECT_EQ(saved().OverlayMeter, "hps");
  // Choosing a meter while only the timers show also switches the mode. Two settings change, but a
  // single post follows.
  EXPECT_EQ(saved().OverlayMode, "dps");
  EXPECT_EQ(posts() - before, 1);

  m->Meter().SetMode(OverlayMode::kBoth);
  // From both, the next mode is "dps" again.
  m->Meter().ToggleMode();
  EXPECT_EQ(saved().OverlayMode, "dps");
  m->Meter().SetMeter("curses");
  // "curses" is the last meter in the cycle, so the next one is "dps".
  m->Meter().CycleMeter();
  EXPECT_EQ(saved().OverlayMeter, "dps");
  m->Meter().SetMeter("nonsense");
  EXPECT_EQ(saved().OverlayMeter, "dps");

  struct Style {
    std::string given, want;
  };
  // "Rings" is not a known style and gives bars, which is saved as an empty string.
  for (const Style& s : {Style{"Rings", ""}, Style{"rings", "rings"}, Style{"bars", ""}}) {
    m->Strip().SetStyle(ParseStripStyle(s.given));
    EXPECT_EQ(saved().TimerStrip.Style, s.want) << s.given;
    EXPECT_EQ(StripStyleName(m->Strip().Style()), s.want);
  }

  m->ResetOverlayPositions();
  m->Meter().SavePosition(5, 6, 7, 8);
  onGui();
  // The reset comes after the position 5, 6, 7, 8 was saved and must overwrite it, in the file and
  // for the window itself.
  m->ResetOverlayPositions();
  onGui();
  const config::Config c = saved();
  EXPECT_EQ(std::vector<int64_t>({c.OverlayX, c.OverlayY, c.OverlayWidth, c.OverlayHeight}),
            std::vector<int64_t>({100, 100, 340, 260}));
  EXPECT_EQ(ui->WindowRect(m->Meter().Window()->Id()), (plat::Rect{100, 100, 340, 260}));
  EXPECT_EQ(c.InfoBar.Y, 756);  // the bar went back to its default place too
}

TEST_F(ShellTest, Commands) {
  config::Config cfg;
  // The meter is off, the bar hidden and no strip made, so the shell starts with no overlay on
  // screen.
  cfg.OverlayEnabled = false;
  cfg.OverlayMode = "timers";
  cfg.InfoBar.Hidden = true;
  start(cfg);
  std::vector<std::pair<std::string, int>> tested;
  m->Bar().SetTest([&](const std::string& text, int seconds) { tested.emplace_back(text, seconds); });
  // Posts the command as a menu would, then waits until the GUI thread has handled it.
  auto run = [&](uint32_t id) {
    ui->PostCommand(controllerId(), id);
    onGui();
  };

  // Nothing on screen: nothing to arrange.
  run(kArrange);
  EXPECT_FALSE(m->Arrange().On());

  // Unknown ids, and the two lists' ids as commands, change nothing.
  const std::string before = ReadAll(cfgPath);
  const size_t callsBefore = ui->Calls().size();
  for (uint32_t id : {999u, 1007u, 1018u, static_cast<uint32_t>(kMeterList), static_cast<uint32_t>(kStripStyle)}) {
    run(id);
  }
  EXPECT_EQ(ReadAll(cfgPath), before);
  const auto after = ui->Calls();
  // The fake logs the arrival of a command by itself; any other line would mean that the command
  // had an effect.
  for (size_t i = callsBefore; i < after.size(); ++i) EXPECT_TRUE(after[i].starts_with("command ")) << after[i];

  // The info bar test shows the hidden bar first.
  run(kTestInfoBar);
  EXPECT_FALSE(saved().InfoBar.Hidden);
  EXPECT_EQ(tested, (std::vector<std::pair<std::string, int>>{{"Info bar test: this is how a message looks", 4}}));
  const auto calls = ui->Calls();
  // The second search begins where the first one ended, so it finds an apply-state post only if
  // that follows the post to the bar, window 2.
  const auto shown = std::find(calls.begin(), calls.end(), "post 2 1035 1");
  ASSERT_NE(shown, calls.end());
  EXPECT_NE(std::find(shown, calls.end(), "post 3 1045 0"), calls.end());
  EXPECT_TRUE(m->Bar().Window()->Visible());

  // The shell is in timers mode here, so this one command has to change both mode and meter.
  run(kMeterDPSHPS);
  EXPECT_EQ(saved().OverlayMode, "dps");
  EXPECT_EQ(saved().OverlayMeter, "dps+hps");
  EXPECT_EQ(m->Meter().Window()->Meter(), "dps+hps");

  // With the bar on screen, arranging goes on and off.
  run(kArrange);
  EXPECT_TRUE(m->Arrange().On());
  run(kArrange);
  EXPECT_FALSE(m->Arrange().On());

  run(kToggleMeter);
  EXPECT_TRUE(saved().OverlayEnabled);
  EXPECT_TRUE(ui->Visible(m->Meter().Window()->Id()));
  run(kMeterBoth);
  EXPECT_EQ(OverlayModeName(m->Meter().Window()->Mode()), "both");
  run(kStripRings);
  EXPECT_EQ(saved().TimerStrip.Style, "rings");
  run(kCloseQuits);
  EXPECT_TRUE(saved().CloseQuits);
}

// Arranging unlocks every overlay for the time being; each keeps its own
// lock setting.
TEST_F(ShellTest, ArrangingKeepsEachLockSetting) {
  config::Config cfg;
  cfg.OverlayLocked = true;
  start(cfg);
  // The strip's window is made only once there are timers to show.
  m->SetTimers(std::make_shared<timers::Manager>());
  onGui();
  ASSERT_NE(m->Strip().Window(), nullptr);
  m->Arrange().Set(true);
  onGui();
  EXPECT_FALSE(m->Meter().Window()->Locked());
  EXPECT_FALSE(m->Bar().Window()->Locked());
  // Changed in the middle of arranging: the setting is saved at once, and when arranging ends the
  // bar stays unlocked while the meter and the strip lock again.
  m->Bar().SetLocked(false);
  m->Arrange().Set(false);
  onGui();
  EXPECT_TRUE(m->Meter().Window()->Locked());
  EXPECT_FALSE(m->Bar().Window()->Locked());
  EXPECT_TRUE(m->Strip().Window()->Locked());
  // The bar's setting is stored the other way round, as Unlocked.
  EXPECT_TRUE(saved().InfoBar.Unlocked);
}

TEST_F(ShellTest, StripSettersBeforeTheStripWriteNothing) {
  start(config::Config{});
  const std::string before = ReadAll(cfgPath);
  // Without a strip there is nothing to set, so the setters must leave the file as it is.
  m->Strip().SetVisible(false);
  m->Strip().SetLocked(false);
  EXPECT_EQ(ReadAll(cfgPath), before);
  const BarState s = m->Strip().State();
  EXPECT_FALSE(s.Exists || s.Shown || s.Locked);
}

TEST_F(ShellTest, AnEmptySettingsPathWritesNothingButStillApplies) {
  start(config::Config{}, "");
  // The shell was not given this path; the file is read to show that nothing falls back to it.
  const std::string before = ReadAll(cfgPath);
  const int posts = count(ui->Calls(), "post 3 1045 0");
  m->Meter().SetVisible(false);
  onGui();
  EXPECT_EQ(ReadAll(cfgPath), before);
  EXPECT_EQ(count(ui->Calls(), "post 3 1045 0"), posts + 1);
  EXPECT_FALSE(ui->Visible(m->Meter().Window()->Id()));
}

TEST(BarPlaceTest, DefaultsAndMonitors) {
  struct Case {
    plat::Rect screen;
    double top;
    int height;
    plat::Rect want;
  };
  // The bar is 1200 wide, or the screen less 20 on either side when that is narrower: 1000 gives
  // 960 at x 20. It is centred, so 2560 gives (2560 - 1200) / 2 = 680. The top is cut to a whole
  // number: 1080 * 0.64 = 691.2 gives 691, and 1440 * 0.7 falls just below 1008 as a double and
  // gives 1007.
  for (const Case& c : {Case{{0, 0, 1920, 1080}, 0.7, 44, {360, 756, 1200, 44}},
                        Case{{0, 0, 1920, 1080}, 0.64, 34, {360, 691, 1200, 34}},
                        Case{{0, 0, 2560, 1440}, 0.7, 44, {680, 1007, 1200, 44}},
                        Case{{0, 0, 1000, 800}, 0.7, 44, {20, 560, 960, 44}}}) {
    EXPECT_EQ(DefaultBarRect(c.screen, c.top, c.height), c.want);
  }
  // The monitors stand side by side: x 0 to 1919, and x 1920 to 3199.
  const std::vector<plat::Monitor> two = {{{0, 0, 1920, 1080}, {}, true}, {{1920, 0, 1280, 1024}, {}, false}};
  EXPECT_TRUE(OnScreen(two, 2000, 100, 300, 200));
  // One pixel is enough: from -299, a width of 300 reaches column 0. From -300 it ends at column
  // -1 and counts as off screen, as does x 3200, the first column past the second monitor.
  EXPECT_TRUE(OnScreen(two, -299, 0, 300, 10));
  EXPECT_FALSE(OnScreen(two, 3200, 0, 100, 100));
  EXPECT_FALSE(OnScreen(two, -300, 0, 300, 10));
  EXPECT_TRUE(OnScreen(two, 0, 0, 0, 0));  // a size of 0 counts as 1
}

}  // namespace
}  // namespace vantorel::gui

namespace vantorel::gui {
namespace {

// The 32 pixel icon is compared with a stored image, the 16 pixel one by its width. These are the
// two sizes the shell hands to the platform.
TEST(AppIconTest, DrawnInMemory) {
  EXPECT_TRUE(image::MatchesGolden(AppIcon(32), testsupport::TestData("gui/app_icon_32.png").string(),
                                   "app_icon_32.png", 0));
  EXPECT_EQ(AppIcon(16).Width(), 16);
}

}  // namespace
}  // namespace vantorel::gui
