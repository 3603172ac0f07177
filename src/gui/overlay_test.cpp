/*
 * Checks the meter overlay at three levels: its mouse zones as plain functions, its picture as a
 * list of paint steps, and whole frames against golden images. The fixture starts the GUI on a
 * fake windowing layer, hands made-up fights straight to the meter's window and then reads back
 * what Compose lists. Fights last 100 s and most sizes are 340 px wide, so expected rates, shares
 * and pixel positions can be worked out by hand. Tests that send clicks or moves go through the
 * fake layer and then look at the shared state, the recorded calls and the saved settings.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/testing/golden.h"
#include "live/feed.h"
#include "testsupport/fights.h"
#include "testsupport/files.h"
#include "gui/testing/shell.h"

namespace vantorel::gui {
namespace {

using testsupport::count;
using testsupport::ShellTest;
using plat::FakeUi;
namespace fs = std::filesystem;

using plat::Hit;
using Color = palette::NRGBAColor;

// Repeats the helper of overlay.cpp, which sits in an unnamed namespace there and cannot be
// reached from here.
constexpr Color hex(uint32_t rgb) {
  return Color{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
}

TEST(OverlayHitTest, CornersEdgesBandAndHeader) {
  const plat::Rect r{100, 100, 340, 260};  // right 440, bottom 360
  struct Case {
    int x, y;
    bool timers;
    Hit want;
  };
  // The pairs sit on either side of each limit. With the top at 100, y 143 is row 43 and still
  // drags, while 144 is row 44 and client area; in timers mode the same step lies between 123 and
  // 124.
  for (const Case& c : {
           Case{100, 100, false, Hit::kTopLeft},      Case{439, 100, false, Hit::kTopRight},
           Case{100, 359, false, Hit::kBottomLeft},   Case{439, 359, false, Hit::kBottomRight},
           Case{100, 200, false, Hit::kLeft},         Case{432, 200, false, Hit::kRight},
           Case{200, 107, false, Hit::kTop},          Case{200, 352, false, Hit::kBottom},
           Case{200, 143, false, Hit::kCaption},      Case{200, 144, false, Hit::kClient},
           Case{200, 124, true, Hit::kClient},        Case{200, 123, true, Hit::kCaption},
           Case{120, 110, false, Hit::kClient},       // the title
           Case{120, 110, true, Hit::kCaption},       // no title to click in "timers" mode
           Case{100 + 175, 110, false, Hit::kCaption},  // between the title and the badge
           Case{100 + 180, 110, true, Hit::kClient},    // the badge's left end
           Case{100 + 260, 110, true, Hit::kClient},    // and its right end
           Case{100 + 261, 110, false, Hit::kCaption},  // the lock state
       }) {
    EXPECT_EQ(OverlayHitTest(r, {c.x, c.y}, c.timers), c.want) << c.x << "," << c.y << " timers " << c.timers;
  }
}

TEST(OverlayClickTest, TitleBadgeOrDrag) {
  struct Case {
    int x, y;
    bool timers;
    OverlayClick want;
  };
  // At a width of 340 the title is 4..174 and the badge 180..260. Row 24 still counts as header
  // and row 25 does not, and the points 3 and 175 lie just outside the title.
  for (const Case& c : {Case{4, 10, false, OverlayClick::kCycleMeter}, Case{174, 24, false, OverlayClick::kCycleMeter},
                        Case{175, 10, false, OverlayClick::kDrag}, Case{3, 10, false, OverlayClick::kDrag},
                        Case{180, 10, false, OverlayClick::kCycleMode}, Case{260, 24, true, OverlayClick::kCycleMode},
                        Case{20, 10, true, OverlayClick::kDrag}, Case{20, 25, false, OverlayClick::kDrag},
                        Case{200, 150, false, OverlayClick::kDrag}}) {
    EXPECT_EQ(ClickOf(340, {c.x, c.y}, c.timers), c.want) << c.x << "," << c.y;
  }
}

// texts lists the texts drawn with their left edge at x, top to bottom.
std::vector<std::string> texts(const std::vector<PaintOp>& ops, int left) {
  // Keeps the order of the paint steps. Left edge 12 picks out the row labels alone, since titles,
  // headings and messages start at other positions.
  std::vector<std::string> out;
  for (const auto& op : ops) {
    if (op.What == PaintOp::Kind::kText && op.Left == left) out.push_back(op.Text);
  }
  return out;
}

// Finds the first step with exactly this text, or null. The pointer leads into ops, so the list
// has to outlive it; a temporary passed in would leave it dangling.
const PaintOp* textOp(const std::vector<PaintOp>& ops, std::string_view text) {
  for (const auto& op : ops) {
    if (op.What == PaintOp::Kind::kText && op.Text == text) return &op;
  }
  return nullptr;
}

// Brings up the shell with the meter enabled and offers short ways to feed it a fight and to fetch
// a painted frame.
class MeterTest : public ShellTest {
 protected:
  // Takes meter and mode as the settings store them, as text. The meter starts locked unless a
  // test asks otherwise, and a locked one ignores clicks.
  void startMeter(std::string meter, std::string mode = "dps", bool locked = true) {
    config::Config cfg;
    cfg.OverlayEnabled = true;
    cfg.OverlayLocked = locked;
    cfg.OverlayMeter = std::move(meter);
    cfg.OverlayMode = std::move(mode);
    start(cfg);
  }

  // allies makes a 100 s fight against "Gorak" of the allies and damage
  // given, and hands it to the meter.
  void allies(const std::vector<std::pair<std::string, double>>& dealt, bool active = true) {
    // With a length of 100 s a damage of 600 is a rate of 6 per second.
    testsupport::FightBuilder b("Gorak", "Hall", testsupport::kStartUnix, 100);
    for (const auto& [name, damage] : dealt) b.Combatant(name, true).Damage = damage;
    m->Meter().Window()->UpdateLive(live::NewUpdate(b.Done(), active));
  }

  image::Image frame(int width, int height) {
    image::Image out;
    // The frame is copied in a second call, so that the repaint MoveTo asks for can come between
    // the two.
    onGui([&] { m->Meter().Window()->MoveTo(100, 100, width, height); });
    onGui([&] { out = ui->Window(m->Meter().Window()->Id())->Frame; });
    return out;
  }
};

TEST_F(MeterTest, TheUsersRowTakesTheLastPlaceWhenItWouldNotShow) {
  startMeter("dps");
  // Makes "Me" the player's own name, which is what marks that row and keeps it in view.
  m->UpdateInfo("Me", "", "", "", "");
  // From 46 px down, rows of 26 px: 4 fit in 150 px.
  allies({{"Ann", 600}, {"Bob", 500}, {"Cid", 400}, {"Dee", 300}, {"Eve", 200}, {"Me", 100}});
  // Dee, ranked fourth, gives up the last place to the player, whose row keeps its true rank of 6.
  EXPECT_EQ(texts(m->Meter().Window()->Compose(340, 150), 12),
            (std::vector<std::string>{"#1 Ann", "#2 Bob", "#3 Cid", "#6 Me (YOU)"}));
  // Two rows now count as the player: "Me" at rank 2, in view anyway, and "YOU" at rank 6, which
  // takes the fourth place from Dee.
  allies({{"Ann", 600}, {"Me", 500}, {"Cid", 400}, {"Dee", 300}, {"Eve", 200}, {"YOU", 100}});
  // "YOU" is the user too; the one already shown stays where it is.
  EXPECT_EQ(texts(m->Meter().Window()->Compose(340, 150), 12),
            (std::vector<std::string>{"#1 Ann", "#2 Me (YOU)", "#3 Cid", "#6 YOU (YOU)"}));
}

TEST_F(MeterTest, RowsShowShareArchetypeAndAliases) {
  startMeter("taken");
  OverlayWindow& meter = *m->Meter().Window();
  // The archetype comes back in capitals, so the stripe's colour below also proves that case is
  // ignored.
  meter.SetArchetypes([](const std::string& n) { return n == "Ann" ? std::string("FIGHTER") : std::string(); });
  // The alias is asked for by the real name. The archetype still has to be found for Ann, though
  // her label reads "Player 1".
  meter.SetAliases([](const std::string& n) { return n == "Ann" ? std::string("Player 1") : std::string(); });
  testsupport::FightBuilder b("Gorak", "Hall", testsupport::kStartUnix, 100);
  b.Combatant("Ann", true).DamageTaken = 3000;
  b.Combatant("Bob", true).DamageTaken = 1000;
  m->Meter().Window()->UpdateLive(live::NewUpdate(b.Done(), true));
  const auto ops = m->Meter().Window()->Compose(340, 260);
  EXPECT_EQ(texts(ops, 12), (std::vector<std::string>{"#1 Player 1", "#2 Bob"}));
  // Ann took 3000 in 100 s, so 30 per second, and 3000 of the 4000 in all is 75 percent.
  const PaintOp* value = textOp(ops, "30/s (75.0%)");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Color, hex(0xf08c6e));  // a damage-taken list
  EXPECT_EQ(value->At, PaintOp::Place::kRight);
  // The first row's archetype stripe and its bar, the full width darkened.
  bool stripe = false, bar = false;
  for (const auto& op : ops) {
    // The first row starts at 46, and its bar, the step with left edge 8, one pixel lower.
    // Everything else is passed over.
    if (op.What != PaintOp::Kind::kFill || op.Top != 46 + (op.Left == 8 ? 1 : 0)) continue;
    stripe |= op.Left == 4 && op.Right == 8 && op.Color == hex(0xd9534f);
    // The top row's bar is full: 340 - 12 = 328 px from x 8. Its colour is the stripe's times 0.35
    // with fractions dropped, so 217 becomes 75, or 0x4b.
    bar |= op.Left == 8 && op.Right == 8 + 328 && op.Color == hex(0x4b1d1b);
  }
  EXPECT_TRUE(stripe);
  EXPECT_TRUE(bar);
  // Without the player's name, "YOU" in any case is the user, and a row
  // without a name is not.
  testsupport::FightBuilder you("Gorak", "Hall", testsupport::kStartUnix, 100);
  you.Combatant("you", true).DamageTaken = 2000;
  // The player's name is empty here, and an empty row name must not be taken as equal to it.
  you.Combatant("", true).DamageTaken = 1000;
  m->Meter().Window()->UpdateLive(live::NewUpdate(you.Done(), true));
  EXPECT_EQ(texts(m->Meter().Window()->Compose(340, 260), 12), (std::vector<std::string>{"#1 you (YOU)", "#2 "}));
}

TEST_F(MeterTest, NoCombatantsShowsTheTwoLinesEvenWhileActive) {
  startMeter("dps+hps");
  // The fight exists and is active but has nobody in it, which is a different case from having no
  // fight at all.
  allies({}, true);
  const auto ops = m->Meter().Window()->Compose(340, 260);
  const PaintOp* lines =
      textOp(ops, "No combat encounters recorded yet.\nLive combat parsing will appear here automatically.");
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->At, PaintOp::Place::kCentredLines);
  // The target's name is drawn all the same, since only the list gives way to the message.
  EXPECT_NE(textOp(ops, "Gorak"), nullptr);
  EXPECT_EQ(textOp(ops, "DPS  \u2022  Total: 0/s"), nullptr);  // no list is drawn
}

TEST_F(MeterTest, CurseRowsCountDownThenTurnReady) {
  startMeter("curses");
  // Everyone but Bob is a priest, the enemy included, and the capital letter checks that case does
  // not matter.
  m->Meter().Window()->SetArchetypes(
      [](const std::string& n) { return n == "Bob" ? std::string("fighter") : std::string("Priest"); });
  testsupport::FightBuilder b("Gorak", "Hall", testsupport::kStartUnix, 100);
  b.Combatant("Hela", true);
  b.Combatant("Tom & Jerry", true);
  b.Combatant("Bob", true);
  // An enemy with a healer's archetype: only the check for allies keeps it off the list.
  b.Combatant("a priest of Gorak", false);
  m->Meter().Window()->UpdateLive(live::NewUpdate(b.Done(), true));
  const core::Time cast = core::Time::FromUnix(testsupport::kStartUnix);
  // The clock given to the meter reads this variable by reference, so each case below moves time
  // by assigning to it.
  core::Time now = cast + std::chrono::seconds(54);
  // Hela's cast is the one being counted down. The other is five minutes old, far past any recast,
  // so that healer is ready throughout. Nobody is a templar, so the recast is 60 s.
  m->Meter().SetCurses(
      [&] {
        return engine::CurseCasts{{"Hela", engine::CurseCast{cast, "Bob", "Curse"}},
                                  {"Tom & Jerry", engine::CurseCast{cast.Add(-std::chrono::minutes(5)), "Bob", "Curse"}}};
      },
      [](const std::string&) { return false; }, [&] { return now; });
  struct Case {
    int seconds;
    std::string label, right;
    Color color;
  };
  // Steps across both limits: 54 s after the cast leaves 6 s in the normal colour, 55 s leaves 5 s
  // and turns urgent, and at 60 s the row is ready and drops its target.
  for (const Case& c : {Case{54, "Hela \u2192 cured Bob", "6s", hex(0xdce1eb)},
                        Case{55, "Hela \u2192 cured Bob", "5s", hex(0xf06e64)},
                        Case{59, "Hela \u2192 cured Bob", "1s", hex(0xf06e64)}, Case{60, "Hela", "READY", hex(0x46e678)}}) {
    now = cast + std::chrono::seconds(c.seconds);
    const auto ops = m->Meter().Window()->Compose(340, 260);
    const auto labels = texts(ops, 12);
    EXPECT_NE(std::find(labels.begin(), labels.end(), c.label), labels.end()) << c.seconds;
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Tom & Jerry"), labels.end());  // ready: no target
    EXPECT_EQ(labels.size(), 2u);  // only the allies that are priests
    const PaintOp* right = nullptr;
    // The status column starts 68 px from the right edge. At 60 s both rows read READY, and it
    // does not matter which is found, as the colour is the same.
    for (const auto& op : ops) {
      if (op.What == PaintOp::Kind::kText && op.Left == 340 - 68 && op.Text == c.right) right = &op;
    }
    ASSERT_NE(right, nullptr) << c.seconds;
    EXPECT_EQ(right->Color, c.color) << c.seconds;
  }
}

TEST_F(MeterTest, BothSplitsTheHeight) {
  startMeter("dps", "both");
  allies({{"Ann", 600}});
  // For a height of 200 the split falls at 200 * 55 / 100 = 110. The band takes 110..112, which
  // leaves the timers 88 px from 112 down.
  const auto ops = m->Meter().Window()->Compose(340, 200);
  bool band = false, timers = false;
  for (const auto& op : ops) {
    band |= op.What == PaintOp::Kind::kFill && op.Top == 110 && op.Bottom == 112 && op.Right == 340;
    timers |= op.What == PaintOp::Kind::kPicture && op.Top == 112 && op.Picture.Height() == 88;
  }
  EXPECT_TRUE(band);
  EXPECT_TRUE(timers);
  // The meter's rows stop above the band: one 26 px row fits in 46..110.
  EXPECT_EQ(texts(ops, 12), (std::vector<std::string>{"#1 Ann"}));
}

TEST_F(MeterTest, SavedPlaceAndSize) {
  struct Case {
    int64_t x, y, w, h;
    plat::Rect want;
  };
  // A place on no monitor goes to 100, 100 but keeps its size. A width of 0 and a height of -5
  // become 340 x 260 while the place stays. The last case is left as saved.
  for (const Case& c : {Case{5000, 300, 400, 300, {100, 100, 400, 300}}, Case{500, 300, 0, -5, {500, 300, 340, 260}},
                        Case{1800, 1000, 400, 300, {1800, 1000, 400, 300}}}) {
    // The saved place is read only when the window is made, so every case starts a shell of its
    // own on a fresh fake.
    auto fake = std::make_shared<FakeUi>();
    config::Config cfg;
    cfg.OverlayX = c.x, cfg.OverlayY = c.y, cfg.OverlayWidth = c.w, cfg.OverlayHeight = c.h;
    StartOptions o = options();
    o.Ui = fake;
    // Shared with the callback, which keeps its own reference and so may still run if a failed
    // check has already left the loop.
    auto ended = std::make_shared<std::promise<void>>();
    o.EndProcess = [ended](int) { ended->set_value(); };
    auto made = GUIManager::Start(&cfg, "", 0, o);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(fake->WindowRect((*made)->Meter().Window()->Id()), c.want) << c.x;
    fake->Quit(0);
    // Waits for the shell to end before the next case starts; the limit turns a hang into a
    // failure.
    ASSERT_EQ(ended->get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
  }
}

// Clicks on the unlocked meter: the title cycles the meter, the badge the
// mode, anything else drags it; a locked meter leaves them to the game.
TEST_F(MeterTest, ClicksCycleOrDrag) {
  startMeter("dps", "dps", false);
  const plat::WindowId id = m->Meter().Window()->Id();
  // Calls the handler's OnButton directly, in client coordinates and without a hit test before it.
  // The empty onGui call then lets the GUI thread finish the work.
  auto click = [&](int x, int y) {
    ui->Deliver(id, [x, y](plat::Handler& h, plat::WindowId w) { h.OnButton(w, plat::Button::kLeft, true, {x, y}); });
    onGui();
  };
  click(20, 10);
  EXPECT_EQ(m->State().Meter, "hps");
  click(200, 10);
  EXPECT_EQ(OverlayModeName(m->State().Mode), "timers");
  click(20, 10);  // no title in "timers" mode: a drag
  EXPECT_EQ(m->State().Meter, "hps");
  // The window stands at 100, 100, so the client point 20, 10 is recorded as the screen point 120,
  // 110.
  EXPECT_TRUE(FakeUi::Has(ui->Calls(), "drag 1 caption 120,110 0"));
  click(150, 150);
  EXPECT_TRUE(FakeUi::Has(ui->Calls(), "drag 1 caption 250,250 0"));
  // The clicks have to reach the settings file too, not just the running state.
  EXPECT_EQ(saved().OverlayMeter, "hps");
  EXPECT_EQ(saved().OverlayMode, "timers");

  m->Meter().SetLocked(true);
  onGui();
  // The same point on the badge that changed the mode before; now it must change nothing.
  click(200, 10);
  EXPECT_EQ(OverlayModeName(m->State().Mode), "timers");
  // Starts with a wrong answer, so the check fails if the call is never made. Unlocked, the point
  // 105, 105 would be the top left corner.
  Hit hit = Hit::kClient;
  onGui([&] { hit = m->Meter().Window()->OnHitTest(id, {105, 105}); });
  EXPECT_EQ(hit, Hit::kDefault);
}

TEST_F(MeterTest, AMoveOrResizeIsSaved) {
  startMeter("dps", "dps", false);
  const plat::WindowId id = m->Meter().Window()->Id();
  // Moving alone saves nothing through OnSizeMoveEnd; the event delivered next makes the window
  // read its rectangle back and store it.
  ui->Move(id, plat::Rect{300, 200, 400, 300});
  ui->Deliver(id, [](plat::Handler& h, plat::WindowId w) { h.OnSizeMoveEnd(w); });
  onGui();
  const config::Config c = saved();
  EXPECT_EQ(std::vector<int64_t>({c.OverlayX, c.OverlayY, c.OverlayWidth, c.OverlayHeight}),
            std::vector<int64_t>({300, 200, 400, 300}));
}

// The pictures, made by our own canvas: each golden was looked at when it
// was made.
TEST_F(MeterTest, Frames) {
  startMeter("dps");
  m->UpdateInfo("Me", "", "", "", "");
  m->Meter().Window()->SetArchetypes([](const std::string& n) {
    return n == "Ann" ? std::string("fighter") : n == "Me" ? std::string("priest") : std::string("scout");
  });
  // Names are drawn exactly as they are: no "&" prefix, no markup.
  allies({{"Ann", 90000}, {"Tom & \"Jerry\"", 60000}, {"<img src=x onerror=window.__x=1>", 30000}, {"Me", 20000}});
  // Two timers, one with the default colour and one with its own, so the pictures cover both.
  auto timers = std::make_shared<timers::Manager>();
  timers::Spec spec;
  spec.Duration = std::chrono::seconds(30);
  timers->Start("t1", "Putrefy", spec, "", clock.Now());
  spec.Duration = std::chrono::seconds(8);
  spec.Color = "#e3b341";
  timers->Start("t2", "Run out!", spec, "", clock.Now());
  m->SetTimers(timers);
  m->Meter().SetCurses(
      [&] {
        // Cast 20 s ago with a recast of 60 s, so the picture shows a bar with 40 s to go.
        return engine::CurseCasts{{"Me", engine::CurseCast{clock.Now().Add(-std::chrono::seconds(20)), "Ann", "Curse"}}};
      },
      [](const std::string&) { return false; }, [&] { return clock.Now(); });
  // The names are checked as text first. A failure here points at the list of steps, and one below
  // at the drawing.
  const auto ops = m->Meter().Window()->Compose(340, 260);
  EXPECT_NE(textOp(ops, "#2 Tom & \"Jerry\""), nullptr);
  EXPECT_NE(textOp(ops, "#3 <img src=x onerror=window.__x=1>"), nullptr);

  struct Case {
    std::string name, meter, mode;
    int height;
    bool arranging;
  };
  // One shell serves all the pictures, so each case sets mode, meter and arranging anew and
  // nothing carries over from the one before. Arranging comes last because it draws over the
  // meter.
  for (const Case& c : {Case{"meter_dps", "dps", "dps", 260, false}, Case{"meter_dps_hps", "dps+hps", "dps", 260, false},
                        Case{"meter_curses", "curses", "dps", 260, false}, Case{"meter_timers", "dps", "timers", 200, false},
                        Case{"meter_both", "dps", "both", 200, false}, Case{"meter_arranging", "dps", "dps", 260, true}}) {
    m->Meter().SetShows(ParseOverlayMode(c.mode), c.meter);
    m->Arrange().Set(c.arranging);
    onGui();
    EXPECT_TRUE(image::MatchesGolden(frame(340, c.height), testsupport::TestData("gui/" + c.name + ".png").string(),
                                     c.name + ".png"));
  }
}

}  // namespace
}  // namespace vantorel::gui
