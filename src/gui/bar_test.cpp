/*
 * Checks the bar's hit bands, sample timers, placement from saved settings, redraw rule, saving
 * and finished pictures. The window tests start the shell on a fake UI backend, deliver timer
 * events to the bar's handler and compare the count of layered updates before and after, so a
 * redraw shows up as a number. Time comes from a clock the tests advance, which lets them hold the
 * moment still and tell a needless redraw from a due one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/testing/golden.h"
#include "testsupport/files.h"
#include "gui/testing/shell.h"

namespace vantorel::gui {
namespace {

using testsupport::count;
using testsupport::ShellTest;
using plat::FakeUi;
namespace fs = std::filesystem;

using plat::Hit;

TEST(BarHitTest, BandsAndInside) {
  const plat::Rect r{100, 500, 1200, 44};  // right 1300, bottom 544
  struct Case {
    int x, y;
    Hit want;
  };
  // The left, top and bottom limits are tried from both sides: x 107 and 108, y 503 and 504, y 539
  // and 540.
  for (const Case& c : {Case{107, 503, Hit::kTopLeft}, Case{1292, 500, Hit::kTopRight},
                        Case{100, 540, Hit::kBottomLeft}, Case{1299, 543, Hit::kBottomRight},
                        Case{107, 520, Hit::kLeft}, Case{1292, 520, Hit::kRight}, Case{108, 503, Hit::kTop},
                        Case{108, 504, Hit::kCaption}, Case{700, 539, Hit::kCaption},
                        Case{700, 540, Hit::kBottom}}) {
    EXPECT_EQ(BarHitTest(r, {c.x, c.y}), c.want) << c.x << "," << c.y;
  }
}

TEST(SampleTimersTest, RestartEveryThirtySeconds) {
  const core::Time at100 = core::Time::FromUnix(100);
  // 100.5 s is cut to 100 and then to 90, since 100 % 30 is 10.
  const auto t = SampleTimers(at100.Add(std::chrono::milliseconds(500)));
  ASSERT_EQ(t.size(), 3u);
  const core::Time s = core::Time::FromUnix(90);
  EXPECT_EQ(t[0].Key, "sample-Sample timer");
  EXPECT_EQ(t[0].Color, "");
  EXPECT_EQ(t[0].End, s.Add(std::chrono::seconds(34)));
  EXPECT_EQ(t[1].Name, "Putrefy");
  EXPECT_EQ(t[1].Color, "#f85149");
  EXPECT_EQ(t[2].Name, "Run out!");
  EXPECT_EQ(t[2].End, s.Add(std::chrono::seconds(41)));
  for (const auto& x : t) EXPECT_EQ(x.Start, s);
  // "Putrefy" has ended for the last 11 s of each round.
  for (int sec = 90; sec < 150; ++sec) {
    const core::Time now = core::Time::FromUnix(sec);
    // Sixty seconds cover two rounds, including the new start at 120: seconds 109 to 119 count as
    // expired and 120 does not.
    EXPECT_EQ(SampleTimers(now)[1].Expired(now), (sec - 90) % 30 >= 19) << sec;
  }
}

class BarTest : public ShellTest {
 protected:
  int updates(plat::WindowId id) {
    int n = 0;
    // The lambda writes to a local by reference, so this relies on onGui returning after the
    // lambda has run.
    onGui([&] { n = ui->Window(id)->LayeredUpdates; });
    return n;
  }
  // ticks delivers n render ticks, the clock moving by `step` before each,
  // and tells how many updates they made.
  int ticks(plat::WindowId id, int n, core::Duration step = core::Duration::zero()) {
    const int before = updates(id);
    for (int i = 0; i < n; ++i) {
      clock.Advance(step);
      ui->Deliver(id, [](plat::Handler& h, plat::WindowId w) { h.OnTimer(w, BarWindow::kRenderTimer); });
      onGui();
    }
    return updates(id) - before;
  }
  image::Image look(plat::WindowId id) {
    image::Image out;
    onGui([&] { out = ui->Window(id)->Frame; });
    return out;
  }
};

TEST_F(BarTest, SavedPlaces) {
  struct Case {
    config::InfoBarConfig saved;
    plat::Rect want;
  };
  // The first case loses its saved size too, as a place of 0, 0 takes the whole default: 756 is
  // 0.7 of 1080, and 360 centres 1200 in 1920. The second lies on the right-hand monitor, the
  // third is past its edge at 3200, and the last keeps its place but gets the default size.
  for (const Case& c : {Case{{.X = 0, .Y = 0, .Width = 500, .Height = 50}, {360, 756, 1200, 44}},
                        Case{{.X = 2100, .Y = 300, .Width = 500, .Height = 50}, {2100, 300, 500, 50}},
                        Case{{.X = 4000, .Y = 300, .Width = 500, .Height = 50}, {360, 756, 1200, 44}},
                        Case{{.X = 40, .Y = 30, .Width = 0, .Height = -1}, {40, 30, 1200, 44}}}) {
    auto two = std::make_shared<FakeUi>(std::vector<plat::Monitor>{{{0, 0, 1920, 1080}, {}, true},
                                                                   {{1920, 0, 1280, 1024}, {}, false}});
    config::Config cfg;
    cfg.InfoBar = c.saved;
    StartOptions o = options();
    o.Ui = two;
    auto ended = std::make_shared<std::promise<void>>();
    // The lambda holds its own share of the promise, so the promise lives as long as the lambda
    // does. Waiting on it below lets one shell end before the next case starts another.
    o.EndProcess = [ended](int) { ended->set_value(); };
    auto made = GUIManager::Start(&cfg, "", 0, o);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(two->WindowRect((*made)->Bar().Window()->Id()), c.want) << c.saved.X;
    two->Quit(0);
    ASSERT_EQ(ended->get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
  }
}

// The info bar draws only when what it shows changes; hiding it drops its
// messages.
TEST_F(BarTest, InfoBarRedrawsOnlyWhenItsKeyChanges) {
  start(config::Config{});
  BarWindow* bar = m->Bar().Window();
  const plat::WindowId id = bar->Id();
  EXPECT_EQ(updates(id), 1);  // the first picture
  EXPECT_EQ(ticks(id, 10), 0);
  const int before = updates(id);
  m->Bar().Show("Pull in 5", "#ff0000", "bogus", 2.5);
  const auto st = bar->Queue().State(clock.Now());
  ASSERT_TRUE(st.Current);
  EXPECT_EQ(st.Current->Color, (palette::NRGBAColor{255, 0, 0, 255}));
  EXPECT_EQ(st.Current->Background, infobar::DefaultBackground());
  EXPECT_EQ(st.Current->Duration, std::chrono::milliseconds(2500));
  // The clock stands still, so the first tick finds a new key and draws, and the other nine find
  // the same key.
  ticks(id, 10);
  EXPECT_EQ(updates(id) - before, 1);
  EXPECT_EQ(ticks(id, 1, std::chrono::seconds(3)), 1);  // the message's time is up

  m->Bar().Show("one", "", "", 5);
  m->Bar().Show("two", "", "", 5);
  onGui([&] { bar->Show(false); });
  EXPECT_FALSE(bar->Queue().State(clock.Now()).Current);
  onGui([&] { bar->Show(true); });
  EXPECT_FALSE(bar->Queue().State(clock.Now()).Current);
  // Both calls of Show drew by force and stored the key of an empty bar, so the ticks have nothing
  // left to draw.
  EXPECT_EQ(ticks(id, 3), 0);
}

TEST_F(BarTest, AMoveOrResizeIsSaved) {
  start(config::Config{});
  const plat::WindowId id = m->Bar().Window()->Id();
  ui->Move(id, plat::Rect{50, 60, 700, 40});
  // Moving the window updates rect_ but saves nothing; saving hangs on the end of the drag, so
  // that event is delivered separately.
  ui->Deliver(id, [](plat::Handler& h, plat::WindowId w) { h.OnSizeMoveEnd(w); });
  onGui();
  const config::Config c = saved();
  EXPECT_EQ(std::vector<int64_t>({c.InfoBar.X, c.InfoBar.Y, c.InfoBar.Width, c.InfoBar.Height}),
            std::vector<int64_t>({50, 60, 700, 40}));
  EXPECT_EQ(ui->Window(id)->Layered.Width(), 700);  // drawn again at the new size
}

TEST_F(BarTest, StripLeavesOutTheMetersTimersAndShowsSamplesWhileArranging) {
  start(config::Config{});
  auto timers = std::make_shared<timers::Manager>();
  m->SetTimers(timers);
  onGui();
  BarWindow* strip = m->Strip().Window();
  ASSERT_NE(strip, nullptr);
  const plat::WindowId id = strip->Id();
  timers::Spec spec;
  spec.Duration = std::chrono::seconds(30);
  spec.Display = "hud";
  timers->Start("meter-only", "Meter only", spec, "", clock.Now());
  EXPECT_EQ(ticks(id, 5, std::chrono::milliseconds(100)), 0);  // still empty
  m->Arrange().Set(true);
  onGui();
  // Unlocked for arranging, and the samples count down.
  EXPECT_EQ(ticks(id, 5, std::chrono::milliseconds(100)), 5);
  m->Arrange().Set(false);
  // Work caused by the end of arranging is done here, before ticks takes its starting count, and
  // so is not counted below.
  onGui();
  EXPECT_EQ(ticks(id, 5, std::chrono::milliseconds(100)), 0);
  spec.Display = "strip";
  timers->Start("strip-only", "Strip only", spec, "", clock.Now());
  EXPECT_EQ(ticks(id, 5, std::chrono::milliseconds(100)), 5);
  EXPECT_EQ(ticks(id, 2), 0);  // the same moment is the same picture
}

TEST_F(BarTest, Frames) {
  config::Config cfg;
  cfg.InfoBar = {.X = 100, .Y = 100, .Width = 600, .Height = 44};
  cfg.TimerStrip = {.X = 100, .Y = 200, .Width = 600, .Height = 60, .Style = "rings"};
  start(cfg);
  m->Bar().Show("Tom & \"Jerry\" <img src=x onerror=window.__x=1>", "#ffd83e", "", 10);
  m->Bar().Show("Next", "", "", 10);
  // Two messages now queue behind the first, so the picture has a waiting number to show.
  m->Bar().Show("Last", "", "", 10);
  const plat::WindowId bar = m->Bar().Window()->Id();
  ticks(bar, 1);
  EXPECT_TRUE(image::MatchesGolden(look(bar), testsupport::TestData("gui/info_bar_waiting.png").string(),
                                   "info_bar_waiting.png"));

  auto timers = std::make_shared<timers::Manager>();
  timers::Spec spec;
  spec.Duration = std::chrono::seconds(30);
  timers->Start("t1", "Putrefy", spec, "", clock.Now());
  spec.Duration = std::chrono::seconds(12);
  spec.Color = "#e3b341";
  timers->Start("t2", "Run out!", spec, "", clock.Now());
  m->SetTimers(timers);
  onGui();
  const plat::WindowId strip = m->Strip().Window()->Id();
  // Four seconds after their start the timers have 26 of 30 s and 8 of 12 s left, which fixes how
  // the rings look in the golden picture.
  ticks(strip, 1, std::chrono::seconds(4));
  EXPECT_TRUE(image::MatchesGolden(look(strip), testsupport::TestData("gui/strip_rings_60.png").string(),
                                   "strip_rings_60.png"));
}

}  // namespace
}  // namespace vantorel::gui
