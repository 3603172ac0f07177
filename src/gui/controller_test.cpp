// The main window, its menus, the tray menu, the arrange bar and the file
// pick dialog, on the fake backend.

#include <future>
#include <thread>

#include <fmt/format.h>

#include "image/testing/golden.h"
#include "testsupport/files.h"
#include "gui/testing/shell.h"

namespace vantorel::gui {
namespace {

using testsupport::count;
using testsupport::ShellTest;
using plat::FakeUi;
namespace fs = std::filesystem;

using plat::MenuEntry;
using K = MenuEntry::Kind;

// texts gives a menu's item texts, "—" for a separator, a tick as "✓ "
// and greying as " (grey)".
std::vector<std::string> texts(const std::vector<MenuEntry>& items) {
  std::vector<std::string> out;
  for (const auto& e : items) {
    if (e.What == K::kSeparator) {
      out.emplace_back("—");
      continue;
    }
    out.push_back((e.Checked ? "✓ " : "") + e.Text + (e.Grayed ? " (grey)" : ""));
  }
  return out;
}

const MenuEntry* submenu(const std::vector<MenuEntry>& items, std::string_view text) {
  for (const auto& e : items) {
    if (e.What == K::kSubmenu && e.Text == text) return &e;
  }
  return nullptr;
}

class ControllerTest : public ShellTest {
 protected:
  // overlaysMenu opens the Overlays menu as the user would and reads it.
  std::vector<MenuEntry> overlaysMenu() {
    const plat::MenuId menu = m->Controller()->Menus().Overlays;
    ui->OpenMenu(controllerId(), menu);
    onGui();
    return ui->Menu(menu);
  }
  plat::MemoryControl control(uint32_t id) { return *ui->Control(controllerId(), id); }
  image::Image frame(plat::WindowId id) {
    onGui([&] { ui->PaintNow(id); });
    return ui->Window(id)->Frame;
  }
};

// The Meter submenu in mode "both" with the meter "hps" ticks only its
// last item; without a strip or an info bar their items are greyed; the
// arrange item follows arranging.
TEST_F(ControllerTest, OverlaysMenuFollowsTheState) {
  ui->FailCreate(std::string(kBarClass), core::Error("no visual"));
  config::Config c;
  c.OverlayMode = "both";
  c.OverlayMeter = "hps";
  c.OverlayEnabled = true;
  start(c);
  auto menu = overlaysMenu();
  EXPECT_EQ(texts(menu), (std::vector<std::string>{"Arrange Overlays...", "Put Overlays Back Where They Start", "—",
                                                   "Meter", "Info Bar", "Timer Strip"}));
  ASSERT_NE(submenu(menu, "Meter"), nullptr);
  EXPECT_EQ(texts(submenu(menu, "Meter")->Items),
            (std::vector<std::string>{"✓ Show Meter", "Locked (clicks go through to the game)", "—", "DPS", "HPS",
                                      "Damage taken", "Cures", "DPS + HPS", "Cure Curse", "Timers",
                                      "✓ HPS + Timers"}));
  EXPECT_EQ(texts(submenu(menu, "Info Bar")->Items),
            (std::vector<std::string>{"Show Info Bar (grey)", "Locked (clicks go through to the game) (grey)",
                                      "Test Info Bar (grey)"}));
  EXPECT_EQ(texts(submenu(menu, "Timer Strip")->Items),
            (std::vector<std::string>{"Show Timer Strip (grey)", "Locked (clicks go through to the game) (grey)",
                                      "As Rings (grey)"}));

  m->Arrange().Set(true);
  EXPECT_EQ(texts(overlaysMenu()).front(), "Done Arranging");
  m->Arrange().Set(false);
  EXPECT_EQ(texts(overlaysMenu()).front(), "Arrange Overlays...");

  // File is refilled too: its tick follows the setting.
  m->RunCommand(kCloseQuits);
  ui->OpenMenu(controllerId(), m->Controller()->Menus().File);
  onGui();
  EXPECT_EQ(texts(ui->Menu(m->Controller()->Menus().File)),
            (std::vector<std::string>{"Open Web Dashboard", "—", "Edit config.json", "Open Logs Folder", "—",
                                      "✓ Close Button (X) Quits Vantorel", "Hide to Tray", "Exit Vantorel"}));
  // The bar's own texts carry their access keys.
  EXPECT_EQ(texts(ui->Menu(ui->MenuBarOf(controllerId()))),
            (std::vector<std::string>{"&File", "&Overlays", "&Help"}));
}

// The tray menu offers to show the window while it is hidden and to hide
// it while it shows; its choice comes back as a command.
TEST_F(ControllerTest, TrayMenu) {
  start({});
  ui->SetCursor({1800, 1060});
  auto rightClick = [&] {
    ui->Deliver(controllerId(), [](plat::Handler& h, plat::WindowId w) { h.OnTray(w, plat::TrayEvent::kRightClick); });
    onGui();
    return texts(ui->LastTracked());
  };
  const auto shown = rightClick();
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3),
            (std::vector<std::string>{"Open Web Dashboard", "Hide Vantorel Window", "—"}));
  EXPECT_EQ(shown.back(), "Exit Vantorel");
  EXPECT_TRUE(FakeUi::Has(ui->Calls(), "track-menu"));
  for (const auto& call : ui->Calls()) {
    if (call.starts_with("track-menu")) {
      EXPECT_TRUE(call.ends_with(" 1800,1060")) << call;
    }
  }

  ui->ChooseInNextMenu(kHideToTray);
  rightClick();
  onGui();
  EXPECT_FALSE(m->Controller()->Visible());
  EXPECT_EQ(rightClick()[1], "Show Vantorel Window");
}

// refreshButtons: texts, ticks and enabling from one snapshot; the meter
// list rebuilt when the meter changes and the row selected by the mode.
TEST_F(ControllerTest, RefreshButtons) {
  config::Config c;
  c.OverlayMeter = "curses";
  c.OverlayMode = "dps";
  c.OverlayEnabled = true;
  c.OverlayLocked = true;
  start(c);
  onGui();
  EXPECT_EQ(control(kOpenDashboard).Text, "Open Web Dashboard");
  EXPECT_EQ(control(kArrange).Text, "Arrange Overlays");
  EXPECT_EQ(control(kHideToTray).Text, "Hide to Tray");
  EXPECT_EQ(control(kExitProgram).Text, "Exit");
  EXPECT_EQ(control(kMeterList).Items.back(), "Cure Curse + Timers");
  EXPECT_EQ(control(kMeterList).Selected, 5);
  EXPECT_EQ(control(kStripStyle).Items, (std::vector<std::string>{"Bars", "Rings"}));

  struct Want {
    uint32_t Id;
    bool Checked, Enabled;
  };
  auto check = [&](std::string_view when, std::vector<Want> wants) {
    onGui();
    for (const Want& w : wants) {
      EXPECT_EQ(control(w.Id).Checked, w.Checked) << when << " " << w.Id;
      EXPECT_EQ(control(w.Id).Enabled, w.Enabled) << when << " " << w.Id;
      for (const Label& l : m->Controller()->Labels()) {
        if (l.Id == w.Id) {
          EXPECT_EQ(l.Enabled, w.Enabled) << when << " label " << l.Text;
        }
      }
    }
  };
  check("start", {{kToggleMeter, true, true},
                  {kToggleMeterLock, true, true},
                  {kToggleInfoBar, true, true},
                  {kToggleInfoBarLock, true, true},
                  {kToggleStrip, false, false},
                  {kToggleStripLock, false, false}});
  EXPECT_FALSE(control(kStripStyle).Enabled);

  m->Arrange().Set(true);
  check("arranging", {{kToggleMeterLock, true, false}, {kToggleInfoBarLock, true, false}, {kToggleMeter, true, true}});
  EXPECT_EQ(control(kArrange).Text, "Done Arranging");
  m->Arrange().Set(false);

  m->Meter().SetMeter("hps");
  onGui();
  EXPECT_EQ(control(kMeterList).Items.back(), "HPS + Timers");
  EXPECT_EQ(control(kMeterList).Selected, 1);
  m->Meter().SetMode(OverlayMode::kTimers);
  onGui();
  EXPECT_EQ(control(kMeterList).Selected, 6);
  m->Meter().SetMode(OverlayMode::kBoth);
  onGui();
  EXPECT_EQ(control(kMeterList).Selected, 7);
}

TEST_F(ControllerTest, WithoutAnInfoBarItsControlsAreGreyed) {
  ui->FailCreate(std::string(kBarClass), core::Error("no visual"));
  start({});
  onGui();
  for (uint32_t id : {kToggleInfoBar, kToggleInfoBarLock, kTestInfoBar}) EXPECT_FALSE(control(id).Enabled) << id;
  for (const Label& l : m->Controller()->Labels()) {
    if (l.Id == kToggleInfoBar || l.Id == kToggleInfoBarLock) {
      EXPECT_FALSE(l.Enabled) << l.Text;
    }
  }
}

// listChanged: the "Timers" row keeps the meter; the strip list's second
// item is rings. Labels click like their boxes, unless greyed.
TEST_F(ControllerTest, ListsAndLabels) {
  config::Config c;
  c.OverlayMeter = "cures";
  start(c);
  m->SetTimers(std::make_shared<timers::Manager>());
  onGui();
  ui->ChooseItem(controllerId(), kMeterList, 6);
  onGui();
  EXPECT_EQ(saved().OverlayMode, "timers");
  EXPECT_EQ(saved().OverlayMeter, "cures");
  ui->ChooseItem(controllerId(), kMeterList, 4);
  onGui();
  EXPECT_EQ(saved().OverlayMode, "dps");
  EXPECT_EQ(saved().OverlayMeter, "dps+hps");
  ui->ChooseItem(controllerId(), kStripStyle, 1);
  onGui();
  EXPECT_EQ(StripStyleName(m->Strip().Style()), "rings");
  ui->ChooseItem(controllerId(), kStripStyle, 0);
  onGui();
  EXPECT_EQ(StripStyleName(m->Strip().Style()), "");

  auto click = [&](plat::Point at) {
    ui->Deliver(controllerId(), [at](plat::Handler& h, plat::WindowId w) {
      h.OnButton(w, plat::Button::kLeft, true, at);
      h.OnButton(w, plat::Button::kLeft, false, at);
    });
    onGui();
  };
  const bool shown = m->State().MeterShown;
  click({60, 320});  // "Meter"
  EXPECT_EQ(saved().OverlayEnabled, !shown);
  m->Arrange().Set(true);
  onGui();
  click({360, 320});  // "Locked", greyed while arranging
  EXPECT_FALSE(m->State().MeterLocked);
  m->Arrange().Set(false);
  onGui();
  click({360, 320});
  EXPECT_TRUE(m->State().MeterLocked);
  click({144, 320});  // the right edge is outside
  EXPECT_EQ(saved().OverlayEnabled, !shown);
  // A tick of a box is the program's: the click is a command.
  ui->ClickControl(controllerId(), kToggleMeter);
  onGui();
  EXPECT_EQ(saved().OverlayEnabled, shown);
  EXPECT_EQ(control(kToggleMeter).Checked, shown);
}

// A saved place of 0, 0 opens the window at the top right; the empty texts
// of an update keep the old ones; keep-above follows activation.
TEST_F(ControllerTest, PlacementTextsAndKeepAbove) {
  start({});
  const plat::Rect r = ui->WindowRect(controllerId());
  EXPECT_EQ(r, (plat::Rect{1920 - 440 - 80, 80, 440, 508}));
  m->UpdateInfo("Kaelin", "Sanctum", "eq2log_Kaelin.txt", "Out of Combat", "");
  m->UpdateInfo("", "", "", "", "");
  m->Controller()->SetStatus("Live");
  m->Controller()->SetStatus("");
  EXPECT_EQ(m->Controller()->Status(), "Live");
  ui->Deliver(controllerId(), [](plat::Handler& h, plat::WindowId w) { h.OnActivate(w, true); });
  onGui();
  EXPECT_TRUE(ui->Window(controllerId())->Topmost);
  ui->Deliver(controllerId(), [](plat::Handler& h, plat::WindowId w) { h.OnActivate(w, false); });
  onGui();
  EXPECT_FALSE(ui->Window(controllerId())->Topmost);
  EXPECT_EQ(saved().WindowX, 0);
  ui->Move(controllerId(), {300, 200, 440, 508});
  ui->Deliver(controllerId(), [](plat::Handler& h, plat::WindowId w) { h.OnSizeMoveEnd(w); });
  onGui();
  EXPECT_EQ(saved().WindowX, 300);
  EXPECT_EQ(saved().WindowY, 200);
}

TEST_F(ControllerTest, SavedPlaceOffEveryScreenGivesTheDefault) {
  config::Config c;
  c.WindowX = 5000;
  c.WindowY = 40;
  start(c);
  EXPECT_EQ(ui->WindowRect(controllerId()).X, 1400);
}

TEST(CopyUTF16Test, CutsByUnitsAndRefusesNul) {
  const std::string pair = "\U0001F7E2";  // two units
  struct Case {
    std::string text;
    size_t units;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {std::string(200, 'a'), 128, std::string(127, 'a')},
      {std::string(125, 'a') + pair + "b", 128, std::string(125, 'a') + pair},  // 127 units exactly
      {std::string(126, 'a') + pair, 128, std::string(126, 'a')},               // the pair does not fit whole
      {"Vantorel - Live: \u00c6rin", 128, "Vantorel - Live: \u00c6rin"},
      {std::string("a\0b", 3), 128, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CopyUTF16(c.text, c.units), c.want) << c.text.size();
}

// The tray keeps its old tip when a new one holds a NUL.
TEST_F(ControllerTest, TrayTip) {
  start({});
  m->UpdateInfo("Kaelin", "", "", "", "");
  m->UpdateInfo(std::string("Ka\0x", 4), "", "", "", "");
  const auto calls = ui->Calls();
  EXPECT_EQ(count(calls, "tray-tip"), 1);
  EXPECT_TRUE(FakeUi::Has(calls, fmt::format("tray-tip {} \"Vantorel - Live: Kaelin\"", controllerId())));
}

// The arrange bar: made the first time arranging starts, centred a third
// of the way down, dragged from anywhere; closing it ends arranging.
TEST_F(ControllerTest, ArrangeBar) {
  config::Config c;
  c.OverlayEnabled = true;
  start(c);
  m->Arrange().Set(true);
  onGui();
  ArrangeBar* bar = m->Arrange().Box();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(ui->WindowRect(bar->Id()), (plat::Rect{730, 308, 460, 104}));
  EXPECT_TRUE(ui->Window(bar->Id())->Visible);
  EXPECT_TRUE(ui->Window(bar->Id())->Topmost);
  for (plat::Point p : {plat::Point{731, 309}, plat::Point{1180, 400}, plat::Point{900, 330}}) {
    EXPECT_EQ(bar->OnHitTest(bar->Id(), p), plat::Hit::kCaption);
  }
  const auto buttons = ui->Controls(bar->Id());
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].Text, "Put Them All Back");
  EXPECT_EQ(buttons[1].Text, "Done");
  ui->ClickControl(bar->Id(), kArrangeDone);
  onGui();
  EXPECT_FALSE(m->Arrange().On());
  EXPECT_FALSE(ui->Window(bar->Id())->Visible);
  m->Arrange().Set(true);
  onGui();
  EXPECT_EQ(m->Arrange().Box(), bar);  // made once
  ui->Deliver(bar->Id(), [](plat::Handler& h, plat::WindowId w) { h.OnClose(w); });
  onGui();
  EXPECT_FALSE(m->Arrange().On());
}

TEST_F(ControllerTest, ArrangeBarThatCannotBeMadeLeavesArrangingWorking) {
  ui->FailCreate("VantorelArrangeBar", core::Error("no visual"));
  config::Config c;
  c.OverlayEnabled = true;
  start(c);
  m->RunCommand(kArrange);
  onGui();
  EXPECT_TRUE(m->Arrange().On());
  EXPECT_EQ(m->Arrange().Box(), nullptr);
  EXPECT_EQ(control(kArrange).Text, "Done Arranging");
}

// Pictures: the main window plain and arranging, with outside text drawn
// as it is and a long log file cut, and the arrange bar.
TEST_F(ControllerTest, Frames) {
  config::Config c;
  c.OverlayEnabled = true;
  start(c);
  m->Controller()->SetVersion("1.4.2");
  m->UpdateInfo("Kaelin", "Sanctum of the Scaleborn [Heroic]",
                "/home/kaelin/Games/EverQuest II/logs/Varsoon/eq2log_Kaelin_with_a_very_long_name.txt",
                "\u2694 In Combat: Tom & \"Jerry\" <img src=x onerror=window.__x=1>", "");
  m->Controller()->SetStatus("\U0001F7E2 Live Monitoring Active");
  onGui();
  EXPECT_TRUE(image::MatchesGolden(frame(controllerId()), testsupport::TestData("gui/controller.png").string(),
                                   "controller.png"));
  m->Arrange().Set(true);
  onGui();
  EXPECT_TRUE(image::MatchesGolden(frame(controllerId()),
                                   testsupport::TestData("gui/controller_arranging.png").string(),
                                   "controller_arranging.png"));
  EXPECT_TRUE(image::MatchesGolden(frame(m->Arrange().Box()->Id()),
                                   testsupport::TestData("gui/arrange_bar.png").string(), "arrange_bar.png"));
}

// PickPath: one dialog at a time, refused at once while one is open; a
// cancel is an empty path, and the next call opens again.
TEST_F(ControllerTest, PickPath) {
  ui->WithFileDialog();
  ui->SetForegroundTitle("Import \u00b7 Vantorel - Chromium");
  start({});
  auto first = std::async(std::launch::async, [&] {
    return m->Picker().Pick(PickOptions{.Title = "Choose your EQ2 logs folder",
                                   .StartDir = "/nowhere",
                                   .Folder = true,
                                   .Types = {{"EQ2 logs (*.txt)", "*.txt"}}});
  });
  ASSERT_TRUE(ui->Await([](const auto& calls) { return FakeUi::Has(calls, "pick-file"); }));
  EXPECT_TRUE(FakeUi::Has(ui->Calls(), "pick-file \"Choose your EQ2 logs folder\" start=\"/nowhere\" folder=true "
                                       "types=0 over=true"));
  auto second = m->Picker().Pick(PickOptions{.Title = "again"});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "a file dialog is already open: look for it on the taskbar");
  ASSERT_TRUE(ui->AnswerDialog(std::string()));
  auto got = first.get();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "");

  ui->SetForegroundTitle("Terminal");
  auto third = std::async(std::launch::async, [&] {
    return m->Picker().Pick(PickOptions{.Title = "Choose an EQ2 log to import",
                                   .Types = {{"EQ2 logs (*.txt)", "*.txt"}, {"All files", "*.*"}}});
  });
  ASSERT_TRUE(ui->Await([](const auto& calls) { return count(calls, "pick-file") == 2; }));
  EXPECT_EQ(ui->LastDialog().Types.size(), 2u);
  EXPECT_FALSE(ui->LastDialog().OverForeground);
  ASSERT_TRUE(ui->AnswerDialog(core::Fail("that isn't a file or folder with a path")));
  EXPECT_EQ(third.get().error().message(), "that isn't a file or folder with a path");
}

}  // namespace
}  // namespace vantorel::gui
