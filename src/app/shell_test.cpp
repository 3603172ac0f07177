/*
 * Checks the link between dashboard and desktop shell, the shell's notices and texts, and how
 * StartShell succeeds or fails. The windows are played by FakeUi, which records each call as a
 * line of text that the tests search for. The fixture joins a real GUIManager on that fake to a
 * link, while the StartShell tests fill a Program by hand and let StartShell do the joining. Work
 * meant for the GUI thread is injected and waited for, so its effects are complete before they are
 * checked.
 */
#include "app/shell.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/instance.h"
#include "app/startup.h"
#include "plat/testing/fakes.h"
#include "testsupport/temp_dir.h"

namespace vantorel::app {
namespace {

using plat::FakeUi;
using testing::HasSubstr;

// A shell on the fake backend, ended with the test.
class ShellLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    gui::StartOptions o;
    o.Ui = ui;
    // Does nothing, so a shell that ends can't take the test process with it.
    o.EndProcess = [](int) {};
    // Records the address instead of opening a browser.
    o.Open = [this](std::string_view target) -> core::Status {
      std::lock_guard lock(mu);
      opened.emplace_back(target);
      return {};
    };
    // A null ticker leaves the shell without periodic ticks, so the recorded calls come only from
    // what the test does.
    o.NewTicker = [](core::Ticker::Clock::duration, std::function<void()>) { return std::unique_ptr<core::Ticker>(); };
    auto made = gui::GUIManager::Start(nullptr, "", 7182, o);
    ASSERT_TRUE(made);
    shell = *made;
    link.Set(shell);
  }
  void TearDown() override { ui->Quit(0); }

  // onGui runs fn on the GUI thread and waits for it.
  void onGui(std::function<void()> fn) {
    // The lambda holds done and fn by reference, which is sound because this function doesn't
    // return before set_value has run.
    std::promise<void> done;
    ASSERT_TRUE(ui->Inject([&] {
      fn();
      done.set_value();
    }));
    done.get_future().wait();
  }

  std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>();
  std::shared_ptr<gui::GUIManager> shell;
  ShellLink link;
  std::mutex mu;
  std::vector<std::string> opened;
};

TEST_F(ShellLinkTest, UpdateNoticesGoToTheTray) {
  update::Manifest m;
  m.Version = "1.5.0";
  NotifyAvailable(link, m);
  EXPECT_TRUE(FakeUi::Has(ui->Calls(), "tray-balloon 3 \"Vantorel 1.5.0 is out\" \"Click to see what's new and "
                                       "update. It takes a few seconds, and your settings and fights stay.\""));
  onGui([&] { shell->OnTray(plat::TrayEvent::kBalloonClick); });
  // The notice carries only the path "/settings#updates"; the shell puts the local address with
  // port 7182, given to Start, in front.
  EXPECT_EQ(opened, std::vector<std::string>{"http://localhost:7182/settings#updates"});

  // Going back: no link, so a click shows the main window.
  NotifyUpdated(link, "1.4.0", "1.5.0");
  EXPECT_TRUE(FakeUi::Has(ui->Calls(), "tray-balloon 3 \"Vantorel is back on 1.4.0\" \"From 1.5.0, as asked.\""));
  onGui([&] { shell->OnTray(plat::TrayEvent::kBalloonClick); });
  // Still the one address from the first click, so the empty link opened nothing.
  EXPECT_EQ(opened.size(), 1u);
  // Now the earlier version, 1.4.0, is the older one, so the same function takes its update
  // branch.
  NotifyUpdated(link, "1.5.0", "1.4.0");
  EXPECT_TRUE(FakeUi::Has(ui->Calls(), "tray-balloon 3 \"Vantorel updated to 1.5.0\" \"From 1.4.0. Click to see "
                                       "what's new.\""));
}

TEST(UpdateNoteTest, ANewerReleaseNotSkipped) {
  update::State s;
  EXPECT_EQ(UpdateNote(s), "");
  s.Latest = update::Manifest{};
  s.Latest->Version = "1.5.0";
  EXPECT_EQ(UpdateNote(s), "1.5.0 is out: Help \u203a Check for Updates");
  // Latest is still set here, so the skip alone empties the line.
  s.Skipped = true;
  EXPECT_EQ(UpdateNote(s), "");
}

TEST_F(ShellLinkTest, TheDashboardsFacesFollowTheShell) {
  // Never joined to a shell: getters give their defaults and setters do nothing.
  ShellLink none;
  EXPECT_FALSE(none.InfoBarState().Exists);
  EXPECT_FALSE(none.OverlaysOn());
  none.SetArranging(true);  // nothing to do it on
  EXPECT_FALSE(none.Arranging());

  EXPECT_TRUE(link.InfoBarState().Exists);
  EXPECT_TRUE(link.OverlaysOn());
  link.SetArranging(true);
  EXPECT_TRUE(link.Arranging());
  // The shell has joined, yet no timer strip window exists, so Exists reports the window itself
  // and not just the shell.
  EXPECT_FALSE(link.TimerStripState().Exists);
}

// The dashboard serves before the shell is up: a request for the desktop
// waits for the shell's start to end, then gets the shell, or none when
// the start came to nothing.
TEST_F(ShellLinkTest, ADialogRequestWaitsForTheShellsStart) {
  ShellLink starting;
  // Needs a thread of its own, since Settled blocks until the Set below.
  auto got = std::async(std::launch::async, [&starting] { return starting.Settled(); });
  // Nothing has settled the link yet, so the zero wait must time out however the threads are
  // scheduled.
  EXPECT_EQ(got.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  starting.Set(shell);
  EXPECT_EQ(got.get(), shell);
  starting.Settle();  // a later settle keeps the shell
  EXPECT_EQ(starting.Settled(), shell);

  ShellLink failed;
  auto none = std::async(std::launch::async, [&failed] { return failed.Settled(); });
  // May run before or after the other thread begins to wait; the settled flag makes both orders
  // end the same way.
  failed.Settle();
  EXPECT_EQ(none.get(), nullptr);
}

// The first copy's claim brings its window forward when a second copy
// starts: the second gets no claim, and the first restores, shows and
// raises its main window.
TEST(ShellStartTest, ASecondCopyShowsTheFirstsWindow) {
  testsupport::TempDir runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  auto first = ClaimSingleInstance(runtime.path().string());
  ASSERT_TRUE(first && *first != nullptr);
  Program p("dev");
  // The program must own the claim before StartShell, as it does in RunProgram, where the claim is
  // settled in an earlier phase.
  p.instance = std::move(*first);
  auto ui = std::make_shared<FakeUi>();
  p.desktop.options.Ui = ui;
  p.desktop.options.EndProcess = [](int) {};
  p.desktop.options.NewTicker = [](core::Ticker::Clock::duration, std::function<void()>) {
    return std::unique_ptr<core::Ticker>();
  };
  // RunProgram's earlier phases would have made the parts below; here they are made by hand before
  // StartShell.
  p.run.Shell = true;
  p.log.logs = std::make_shared<LogState>();
  p.parser = engine::New({}, {});
  p.triggers = triggers::NewEngine("", nullptr, core::SystemClock::Get());
  p.saveExit = std::make_unique<SaveAndExit>([] {});
  StartShell(p);
  ASSERT_NE(p.desktop.shell, nullptr);
  EXPECT_EQ(p.desktop.link->Get(), p.desktop.shell);

  auto second = ClaimSingleInstance(runtime.path().string());
  ASSERT_TRUE(second);
  // A result that holds null means another copy has the claim, which differs from a failed claim,
  // where the result itself is false.
  EXPECT_EQ(*second, nullptr);
  // The first copy may react after the second claim has returned, so the raise is awaited. The
  // calls are copied only then, and the command and show are looked for in that copy.
  ASSERT_TRUE(ui->Await([](const auto& c) { return FakeUi::Has(c, "raise 3 VantorelControllerWindow"); }));
  const auto calls = ui->Calls();
  EXPECT_TRUE(FakeUi::Has(calls, "command 3 1014"));
  EXPECT_TRUE(FakeUi::Has(calls, "show 3 VantorelControllerWindow restore"));
  ui->Quit(0);
  p.instance.reset();
}

TEST(ShellStartTest, AShellThatCannotStartIsAWarning) {
  Program p("dev");
  auto ui = std::make_shared<FakeUi>();
  // Makes creating the overlay window fail, with a text that must come through in the warning.
  ui->FailCreate("VantorelOverlayWindow", core::Error("no visual"));
  p.desktop.options.Ui = ui;
  p.desktop.options.EndProcess = [](int) {};
  p.run.Shell = true;
  testing::internal::CaptureStderr();
  StartShell(p);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Warning: Failed to launch native GUI: failed to create overlay window: no visual\n");
  EXPECT_EQ(p.desktop.shell, nullptr);
  // The link itself exists although no shell joined it, so its other users can still ask it and
  // get null.
  EXPECT_EQ(p.desktop.link->Get(), nullptr);
}

TEST(ShellTextTest, StatusAndDiscordLines) {
  EXPECT_EQ(ShellStatus(Mode::kLive, "", 1), "\U0001F7E2 Live Monitoring Active");
  EXPECT_EQ(ShellStatus(Mode::kSimulation, "", 20), "\u25B6 Simulating (20.0x)");
  EXPECT_EQ(ShellStatus(Mode::kReview, "latest", 1), "\U0001F4C1 Reviewing Session: latest");
  EXPECT_EQ(ShellStatus(Mode::kBatch, "", 1), "\U0001F4C1 Batch Parsing");
  Discord d;
  EXPECT_EQ(DiscordWindowText(d, Mode::kLive), "Not configured");
  d.WebhookURL = "https://example.invalid/hook";
  // Only the webhook was set, so the 30 is the default minimum duration of Discord.
  EXPECT_EQ(DiscordWindowText(d, Mode::kLive), "Active (Min: 30s)");
  // The same settings pause in a simulation, because PostSimulation is off by default.
  EXPECT_EQ(DiscordWindowText(d, Mode::kSimulation), "Paused (Simulation)");
}

}  // namespace
}  // namespace vantorel::app
