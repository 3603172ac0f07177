#include "gui/manager.h"

#include <condition_variable>
#include <cstdio>
#include <future>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "gui/windows.h"
#include "hud/hud.h"
#include "infobar/infobar.h"
#include "live/meter.h"

namespace vantorel::gui {

namespace {

// A file pick asked for, or still open, when the GUI loop ends.
constexpr const char* kPickEnding = "couldn't open the file dialog: the program is ending";

// The meter commands and the meters they show.
const std::map<uint32_t, std::string_view>& meterCommands() {
  // Never destroyed, like the controller's tables: the GUI thread outlives
  // static objects.
  static const auto* const table = new std::map<uint32_t, std::string_view>{
      {kMeterDPS, "dps"},     {kMeterHPS, "hps"},         {kMeterTaken, "taken"},
      {kMeterCures, "cures"}, {kMeterDPSHPS, "dps+hps"}, {kMeterCurses, "curses"},
  };
  return *table;
}

constexpr std::string_view kBarTestText = "Info bar test: this is how a message looks";

}  // namespace

bool IsDashboardTitle(std::string_view title) {
  return title.find(" \u00b7 Vantorel") != std::string_view::npos && !title.starts_with("Overlay \u00b7 ");
}

std::string NormalizeMode(std::string_view mode) {
  if (mode == "both" || mode == "timers") return std::string(mode);
  if (mode == "wards") return "timers";
  return "dps";
}

// Ready is what Start and the GUI thread share: the first of the windows
// being ready or an error.
struct GUIManager::Ready {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<core::Error> error;

  void Put(std::optional<core::Error> e) {
    std::lock_guard lock(mu);
    if (done) return;
    done = true;
    error = std::move(e);
    cv.notify_all();
  }
};

// PickWait is one file pick's answer: given once, by the dialog or, when
// the GUI loop ends first, by the loop's end.
struct GUIManager::PickWait {
  std::mutex mu;
  bool given = false;
  std::promise<plat::PickAnswer> answer;

  void Put(plat::PickAnswer a) {
    std::lock_guard lock(mu);
    if (given) return;
    given = true;
    answer.set_value(std::move(a));
  }
};

GUIManager::GUIManager(const config::Config& cfg, std::string cfg_path, int web_port, StartOptions options)
    : o_(std::move(options)), cfgPath_(std::move(cfg_path)), webPort_(web_port), cfg_(cfg) {
  if (!o_.EndProcess) {
    o_.EndProcess = [](int code) {
      std::fflush(nullptr);
      std::_Exit(code);
    };
  }
  if (!o_.Warn) o_.Warn = [](std::string_view text) { fmt::print(stderr, "Warning: {}\n", text); };
  if (!o_.Say) {
    o_.Say = [](std::string_view text) {
      fmt::print("{}\n", text);
      std::fflush(stdout);
    };
  }
  if (!o_.NewTicker) {
    o_.NewTicker = [](core::Ticker::Clock::duration every, std::function<void()> fn) {
      return std::make_unique<core::Ticker>(every, std::move(fn));
    };
  }
  if (o_.Wall == nullptr) o_.Wall = &core::SystemClock::Get();
  overlayVisible_ = cfg_.OverlayEnabled;
  overlayLocked_ = cfg_.OverlayLocked;
  overlayMode_ = NormalizeMode(cfg_.OverlayMode);
  overlayMeter_ = std::string(live::NormalizeMeter(cfg_.OverlayMeter));
  closeQuits_ = cfg_.CloseQuits;
  stripStyle_ = cfg_.TimerStrip.Style == "rings" ? "rings" : "";
}

GUIManager::~GUIManager() = default;

core::Result<std::shared_ptr<GUIManager>> GUIManager::Start(const config::Config* cfg, std::string cfg_path,
                                                            int web_port, StartOptions options) {
  if (!options.Ui) return core::Fail("no window backend");
  const config::Config empty;
  std::shared_ptr<GUIManager> m(
      new GUIManager(cfg != nullptr ? *cfg : empty, std::move(cfg_path), web_port, std::move(options)));
  if (!m->o_.Open) {
    // The desktop's opener is not waited for: when it finds nothing to
    // open the target with, it says so later.
    m->o_.Open = [weak = std::weak_ptr<GUIManager>(m)](std::string_view target) {
      return plat::OpenWithShell(target, "xdg-open", [weak, t = std::string(target)](int code) {
        if (auto self = weak.lock()) {
          self->openFailed(t, code == 3 || code == 4 ? std::string("no program here opens it")
                                                     : fmt::format("xdg-open ended with code {}", code));
        }
      });
    };
  }
  auto ready = std::make_shared<Ready>();
  // The thread holds the manager for the life of the process: windows it
  // made call back into it whatever Start answers.
  std::thread([m, ready] { m->guiThread(ready); }).detach();
  std::unique_lock lock(ready->mu);
  if (!ready->cv.wait_for(lock, m->o_.ReadyTimeout, [&] { return ready->done; })) {
    ready->done = true;  // a late answer of the thread is dropped
    return core::Fail("timeout waiting for GUI initialization");
  }
  if (ready->error) return core::Fail(*ready->error);
  return m;
}

void GUIManager::guiThread(std::shared_ptr<Ready> ready) {
  guiThreadId_ = std::this_thread::get_id();
  struct EndMark {
    GUIManager& m;
    ~EndMark() {
      std::lock_guard lock(m.endMu_);
      m.ended_ = true;
      // A pick still waiting never gets the dialog's answer now.
      if (m.pick_ != nullptr) m.pick_->Put(core::Fail(kPickEnding));
      m.endCv_.notify_all();
    }
  } endMark{*this};
  plat::Ui& ui = *o_.Ui;
  if (auto opened = ui.Open(); !opened) {
    ready->Put(opened.error());
    return;
  }
  ui.SetIcon(AppIcon(32), AppIcon(16));
  config::Config cfg;
  bool visible = false, locked = false;
  std::string mode, meter;
  {
    std::lock_guard lock(mu_);
    cfg = cfg_;
    visible = overlayVisible_;
    locked = overlayLocked_;
    mode = overlayMode_;
    meter = overlayMeter_;
  }
  auto overlay = std::make_unique<OverlayWindow>(*this);
  if (auto made = overlay->Create(static_cast<int>(cfg.OverlayX), static_cast<int>(cfg.OverlayY),
                                  static_cast<int>(cfg.OverlayWidth), static_cast<int>(cfg.OverlayHeight),
                                  static_cast<int>(cfg.OverlayOpacity), locked, mode, meter);
      !made) {
    ready->Put(made.error());
    return;
  }
  overlay_ = std::move(overlay);
  overlay_->Show(visible);

  auto bar = std::make_unique<BarWindow>(*this, BarWindow::kInfoBarTop, BarWindow::kInfoBarHeight,
                                         [this](int x, int y, int w, int h) { SaveInfoBarRect(x, y, w, h); });
  if (auto made = bar->Create(cfg.InfoBar); !made) {
    o_.Warn(made.error().message());
  } else {
    std::lock_guard lock(mu_);
    barVisible_ = bar->Visible();
    barLocked_ = bar->Locked();
    infoBar_ = std::move(bar);
  }

  auto controller = std::make_unique<ControllerWindow>(*this);
  controller_ = std::move(controller);
  if (auto made = controller_->Create(static_cast<int>(cfg.WindowX), static_cast<int>(cfg.WindowY)); !made) {
    controller_.reset();
    ready->Put(made.error());
    return;
  }
  tray_ = std::make_unique<Tray>(ui, controller_->Id());
  tray_->Add("Vantorel - EverQuest II");
  ready->Put(std::nullopt);

  const int code = ui.Run();
  if (!stopping_) o_.EndProcess(code);
}

void GUIManager::Stop() {
  stopping_ = true;
  o_.Ui->Quit(0);
  if (std::this_thread::get_id() == guiThreadId_) return;
  std::unique_lock lock(endMu_);
  endCv_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; });
}

BarWindow* GUIManager::Strip() {
  std::lock_guard lock(mu_);
  return strip_.get();
}

// Settings.

void GUIManager::save(const std::function<void(config::Config&)>& change) {
  if (cfgPath_.empty()) return;
  (void)config::Update(cfgPath_, change);  // a failed write keeps the change on screen
}

void GUIManager::sync() {
  if (controller_) o_.Ui->Post(controller_->Id(), kMsgApplyState, 0);
}

UiState GUIManager::State() {
  std::lock_guard lock(mu_);
  return UiState{.MeterShown = overlayVisible_,
                 .MeterLocked = overlayLocked_,
                 .Mode = overlayMode_,
                 .Meter = overlayMeter_,
                 .BarExists = infoBar_ != nullptr,
                 .BarShown = barVisible_,
                 .BarLocked = barLocked_,
                 .StripExists = strip_ != nullptr,
                 .StripShown = stripVisible_,
                 .StripLocked = stripLocked_,
                 .StripRings = stripStyle_ == "rings",
                 .Arranging = arranging_,
                 .CloseQuits = closeQuits_};
}

std::string GUIManager::Version() {
  std::lock_guard lock(mu_);
  return version_;
}

std::string GUIManager::UpdateNote() {
  std::lock_guard lock(mu_);
  return updateNote_;
}

namespace {
// Held while a file dialog is open: one at a time for the whole program.
std::mutex dialogMu;
}  // namespace


core::Result<std::string> GUIManager::PickPath(const PickOptions& options) {
  std::unique_lock lock(dialogMu, std::try_to_lock);
  if (!lock.owns_lock()) return core::Fail("a file dialog is already open: look for it on the taskbar");
  auto wait = std::make_shared<PickWait>();
  auto future = wait->answer.get_future();
  {
    std::lock_guard end(endMu_);
    if (ended_) return core::Fail(kPickEnding);
    pick_ = wait;
  }
  plat::Ui* ui = o_.Ui.get();
  plat::FileDialogSpec spec{.Title = options.Title, .StartDir = options.StartDir, .Folder = options.Folder};
  if (!options.Folder) spec.Types = options.Types;
  // The desktop's dialogs belong to the GUI thread; this thread waits.
  const bool posted = ui->Invoke([ui, spec, wait]() mutable {
    spec.OverForeground = IsDashboardTitle(ui->ForegroundTitle());
    ui->PickFile(spec, [wait](plat::PickAnswer a) { wait->Put(std::move(a)); });
  });
  if (!posted) wait->Put(core::Fail(kPickEnding));
  plat::PickAnswer got = future.get();
  std::lock_guard end(endMu_);
  if (pick_ == wait) pick_.reset();
  return got;
}

config::Config GUIManager::Settings() {
  std::lock_guard lock(mu_);
  return cfg_;
}

void GUIManager::SetOverlayVisible(bool shown) {
  {
    std::lock_guard lock(mu_);
    overlayVisible_ = shown;
    cfg_.OverlayEnabled = shown;
  }
  save([shown](config::Config& c) { c.OverlayEnabled = shown; });
  sync();
}

void GUIManager::SetOverlayLocked(bool locked) {
  {
    std::lock_guard lock(mu_);
    overlayLocked_ = locked;
    cfg_.OverlayLocked = locked;
  }
  save([locked](config::Config& c) { c.OverlayLocked = locked; });
  sync();
}

void GUIManager::ToggleOverlay() { SetOverlayVisible(!State().MeterShown); }

void GUIManager::ToggleOverlayLock() { SetOverlayLocked(!State().MeterLocked); }

void GUIManager::SetOverlayMode(std::string_view mode) {
  const std::string m = NormalizeMode(mode);
  {
    std::lock_guard lock(mu_);
    overlayMode_ = m;
    cfg_.OverlayMode = m;
  }
  save([m](config::Config& c) { c.OverlayMode = m; });
  sync();
}

void GUIManager::ToggleOverlayMode() {
  const std::string mode = State().Mode;
  SetOverlayMode(mode == "dps" ? "timers" : mode == "timers" ? "both" : "dps");
}

void GUIManager::SetOverlayMeter(std::string_view meter) {
  const std::string id(live::NormalizeMeter(meter));
  bool timersMode = false;
  {
    std::lock_guard lock(mu_);
    overlayMeter_ = id;
    cfg_.OverlayMeter = id;
    timersMode = overlayMode_ == "timers";
  }
  save([id](config::Config& c) { c.OverlayMeter = id; });
  // Choosing a meter while only the timers show means to see the meter.
  if (timersMode) {
    SetOverlayMode("dps");
  } else {
    sync();
  }
}

void GUIManager::CycleOverlayMeter() { SetOverlayMeter(live::NextMeter(State().Meter)); }

void GUIManager::SetHUDShows(std::string_view mode, std::string_view meter) {
  const std::string m = NormalizeMode(mode);
  const std::string id(live::NormalizeMeter(meter));
  {
    std::lock_guard lock(mu_);
    overlayMode_ = m;
    overlayMeter_ = id;
    cfg_.OverlayMode = m;
    cfg_.OverlayMeter = id;
  }
  save([m, id](config::Config& c) {
    c.OverlayMode = m;
    c.OverlayMeter = id;
  });
  sync();
}

void GUIManager::SaveOverlayPosition(int x, int y, int width, int height) {
  {
    std::lock_guard lock(mu_);
    cfg_.OverlayX = x, cfg_.OverlayY = y, cfg_.OverlayWidth = width, cfg_.OverlayHeight = height;
  }
  save([=](config::Config& c) {
    c.OverlayX = x, c.OverlayY = y, c.OverlayWidth = width, c.OverlayHeight = height;
  });
}

void GUIManager::SetArranging(bool on) {
  {
    std::lock_guard lock(mu_);
    arranging_ = on;
  }
  sync();
}

bool GUIManager::Arranging() {
  std::lock_guard lock(mu_);
  return arranging_;
}

bool GUIManager::OverlaysOn() { return State().AnyOn(); }

void GUIManager::ResetOverlayPositions() {
  if (controller_) o_.Ui->Post(controller_->Id(), kMsgResetPlaces, 0);
}

BarState GUIManager::InfoBarState() {
  const UiState s = State();
  if (!s.BarExists) return {};
  return BarState{s.BarShown, s.BarLocked, true};
}

void GUIManager::SetInfoBarVisible(bool shown) {
  if (!infoBar_) return;
  {
    std::lock_guard lock(mu_);
    barVisible_ = shown;
  }
  infoBar_->RequestShown(shown);
  save([shown](config::Config& c) { c.InfoBar.Hidden = !shown; });
  sync();
}

void GUIManager::SetInfoBarLocked(bool locked) {
  if (!infoBar_) return;
  {
    std::lock_guard lock(mu_);
    barLocked_ = locked;
  }
  save([locked](config::Config& c) { c.InfoBar.Unlocked = !locked; });
  sync();
}

void GUIManager::SaveInfoBarRect(int x, int y, int width, int height) {
  save([=](config::Config& c) {
    c.InfoBar.X = x, c.InfoBar.Y = y, c.InfoBar.Width = width, c.InfoBar.Height = height;
  });
}

BarState GUIManager::TimerStripState() {
  const UiState s = State();
  if (!s.StripExists) return {};
  return BarState{s.StripShown, s.StripLocked, true};
}

void GUIManager::SetTimerStripVisible(bool shown) {
  BarWindow* strip = nullptr;
  {
    std::lock_guard lock(mu_);
    if (!strip_) return;
    stripVisible_ = shown;
    strip = strip_.get();
  }
  strip->RequestShown(shown);
  save([shown](config::Config& c) { c.TimerStrip.Hidden = !shown; });
  sync();
}

void GUIManager::SetTimerStripLocked(bool locked) {
  {
    std::lock_guard lock(mu_);
    if (!strip_) return;
    stripLocked_ = locked;
  }
  save([locked](config::Config& c) { c.TimerStrip.Unlocked = !locked; });
  sync();
}

std::string GUIManager::TimerStripStyle() {
  std::lock_guard lock(mu_);
  return stripStyle_;
}

void GUIManager::SetTimerStripStyle(std::string_view style) {
  const std::string s = style == "rings" ? "rings" : "";
  {
    std::lock_guard lock(mu_);
    stripStyle_ = s;
  }
  save([s](config::Config& c) { c.TimerStrip.Style = s; });
  sync();
}

void GUIManager::SaveTimerStripRect(int x, int y, int width, int height) {
  save([=](config::Config& c) {
    c.TimerStrip.X = x, c.TimerStrip.Y = y, c.TimerStrip.Width = width, c.TimerStrip.Height = height;
  });
}

void GUIManager::SetCloseQuits(bool quits) {
  {
    std::lock_guard lock(mu_);
    closeQuits_ = quits;
    cfg_.CloseQuits = quits;
  }
  save([quits](config::Config& c) { c.CloseQuits = quits; });
  sync();
}

void GUIManager::SaveWindowPos(int x, int y) {
  {
    std::lock_guard lock(mu_);
    cfg_.WindowX = x, cfg_.WindowY = y;
  }
  save([=](config::Config& c) { c.WindowX = x, c.WindowY = y; });
}

// Hooks and parts.

void GUIManager::SetVersion(std::string version) {
  {
    std::lock_guard lock(mu_);
    version_ = std::move(version);
  }
  if (controller_) controller_->Redraw();
}

void GUIManager::SetOnExit(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  onExit_ = std::move(fn);
}

void GUIManager::SetLogsFolder(std::function<std::string()> fn) {
  std::lock_guard lock(mu_);
  logsFolder_ = std::move(fn);
}

void GUIManager::SetDashboardOpen(std::function<bool()> fn) {
  std::lock_guard lock(mu_);
  dashboardOpen_ = std::move(fn);
}

void GUIManager::SetBarTest(std::function<void(const std::string&, int)> fn) {
  std::lock_guard lock(mu_);
  barTest_ = std::move(fn);
}

void GUIManager::SetTimers(std::shared_ptr<timers::Manager> manager) {
  if (!manager) return;
  {
    std::lock_guard lock(mu_);
    timerMgr_ = manager;
  }
  if (overlay_) overlay_->SetTimers(manager);
  if (controller_) o_.Ui->Post(controller_->Id(), kMsgMakeStrip, 0);
  // Timers count down on the meter: it repaints while any runs, and once
  // after the last has gone so that it does not linger.
  timerRepaint_ = o_.NewTicker(std::chrono::milliseconds(100), [this] {
    const UiState s = State();
    if (!overlay_ || s.Mode == "dps") return;
    std::shared_ptr<timers::Manager> mgr;
    {
      std::lock_guard lock(mu_);
      mgr = timerMgr_;
    }
    const int count = mgr ? static_cast<int>(mgr->Active(o_.Wall->Now()).size()) : 0;
    if (count > 0 || lastTimerCount_ > 0) overlay_->Redraw();
    lastTimerCount_ = count;
  });
}

void GUIManager::SetCurses(std::function<engine::CurseCasts()> casts, std::function<bool(const std::string&)> is_templar,
                           std::function<core::Time()> now) {
  if (!overlay_) return;
  overlay_->SetCurses(std::move(casts), std::move(is_templar), std::move(now));
  // The curse list counts seconds up: it repaints twice a second while it
  // shows.
  curseRepaint_ = o_.NewTicker(std::chrono::milliseconds(500), [this] {
    const UiState s = State();
    if (s.MeterShown && s.Mode != "timers" && live::NormalizeMeter(s.Meter) == "curses") overlay_->Redraw();
  });
}

void GUIManager::SetArchetypes(std::function<std::string(const std::string&)> fn) {
  if (overlay_) overlay_->SetArchetypes(std::move(fn));
}

void GUIManager::SetAliases(std::function<std::string(const std::string&)> fn) {
  if (overlay_) overlay_->SetAliases(std::move(fn));
}

void GUIManager::UpdateLive(const live::Update& update) {
  if (overlay_) overlay_->UpdateLive(update);
}

void GUIManager::UpdateInfo(const std::string& player, const std::string& zone, const std::string& file,
                            const std::string& fight, const std::string& discord) {
  (void)discord;  // the main window does not show it
  if (controller_) controller_->UpdateInfo(player, zone, file, fight);
  if (tray_ && !player.empty()) tray_->SetTip("Vantorel - Live: " + player);
  if (overlay_ && !player.empty()) overlay_->SetUserName(player);
}

void GUIManager::SetStatus(const std::string& text) {
  if (controller_) controller_->SetStatus(text);
}

void GUIManager::SetUpdateNote(const std::string& note) {
  {
    std::lock_guard lock(mu_);
    updateNote_ = note;
  }
  if (controller_) controller_->Redraw();
}

void GUIManager::NotifyLink(const std::string& title, const std::string& text, const std::string& path) {
  if (!tray_) return;
  {
    std::lock_guard lock(mu_);
    balloonPath_ = path;
  }
  tray_->Balloon(title, text);
}

void GUIManager::ShowBarMessage(const std::string& text, const std::string& color, const std::string& background,
                                double seconds) {
  if (!infoBar_ || text.empty()) return;
  const infobar::Color fg = infobar::ParseColor(color, infobar::DefaultText());
  const infobar::Color bg = infobar::ParseColor(background, infobar::DefaultBackground());
  infoBar_->Push(text, std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(seconds)), fg, bg);
}

void GUIManager::Exit() {
  if (controller_) o_.Ui->Post(controller_->Id(), kMsgExit, 0);
}

void GUIManager::PostCommand(uint32_t id) {
  if (controller_) o_.Ui->PostCommand(controller_->Id(), id);
}

// The GUI thread's work.

void GUIManager::OnMessage(uint32_t message, int64_t param) {
  switch (message) {
    case kMsgTray:
      OnTray(static_cast<plat::TrayEvent>(param));
      break;
    case kMsgMakeStrip:
      CreateTimerStrip();
      break;
    case kMsgApplyState:
      ApplyState();
      break;
    case kMsgExit:
      ExitNow();
      break;
    case kMsgResetPlaces:
      ResetPositions();
      break;
    default:
      break;
  }
}

void GUIManager::OnTray(plat::TrayEvent event) {
  switch (event) {
    case plat::TrayEvent::kLeftClick:
    case plat::TrayEvent::kDoubleClick:
      ShowMainWindow();
      break;
    case plat::TrayEvent::kRightClick:
      if (controller_) ShowTrayMenu(*o_.Ui, controller_->Id(), controller_->Visible(), State());
      break;
    case plat::TrayEvent::kBalloonClick:
      BalloonClicked();
      break;
  }
}

void GUIManager::ShowMainWindow() {
  if (controller_) controller_->Show();
}

void GUIManager::RunCommand(uint32_t id) {
  const UiState s = State();
  if (auto it = meterCommands().find(id); it != meterCommands().end()) {
    SetHUDShows("dps", it->second);
    return;
  }
  switch (id) {
    case kOpenDashboard:
      OpenWebDashboard();
      break;
    case kToggleMeter:
      SetOverlayVisible(!s.MeterShown);
      break;
    case kToggleMeterLock:
      SetOverlayLocked(!s.MeterLocked);
      break;
    case kEditConfig:
      OpenConfigFile();
      break;
    case kOpenLogsFolder:
      OpenLogsFolder();
      break;
    case kExitProgram:
      ExitNow();
      break;
    case kMeterTimers:
      SetOverlayMode("timers");
      break;
    case kToggleInfoBar:
      SetInfoBarVisible(!s.BarShown);
      break;
    case kToggleInfoBarLock:
      SetInfoBarLocked(!s.BarLocked);
      break;
    case kMeterBoth:
      SetOverlayMode("both");
      break;
    case kToggleStrip:
      SetTimerStripVisible(!s.StripShown);
      break;
    case kToggleStripLock:
      SetTimerStripLocked(!s.StripLocked);
      break;
    case kShowWindow:
      ShowMainWindow();
      break;
    case kHideToTray:
      HideToTray();
      break;
    case kAbout:
      ShowAbout();
      break;
    case kTestInfoBar: {
      if (!s.BarShown) SetInfoBarVisible(true);
      std::function<void(const std::string&, int)> test;
      {
        std::lock_guard lock(mu_);
        test = barTest_;
      }
      if (test) {
        test(std::string(kBarTestText), 4);
      } else {
        ShowBarMessage(std::string(kBarTestText), "", "", 4);
      }
      break;
    }
    case kArrange:
      if (s.Arranging || s.AnyOn()) SetArranging(!s.Arranging);
      break;
    case kStripRings:
      SetTimerStripStyle(s.StripRings ? "" : "rings");
      break;
    case kResetPositions:
      ResetPositions();
      break;
    case kCloseQuits:
      SetCloseQuits(!s.CloseQuits);
      break;
    case kArrangeDone:
      SetArranging(false);
      break;
    case kCheckUpdates:
      OpenWebPath("/settings#updates");
      break;
    default:
      break;  // the two lists' ids and unknown ones
  }
}

void GUIManager::ApplyState() {
  const UiState s = State();
  if (overlay_) {
    overlay_->Show(s.MeterShown);
    overlay_->Redraw();
    const bool lock = s.MeterLocked && !s.Arranging;
    if (overlay_->Locked() != lock) overlay_->SetLocked(lock);
    if (overlay_->Mode() != s.Mode) overlay_->SetMode(s.Mode);
    if (overlay_->Meter() != s.Meter) overlay_->SetMeter(s.Meter);
  }
  if (infoBar_) {
    const bool lock = s.BarLocked && !s.Arranging;
    if (infoBar_->Locked() != lock) infoBar_->SetLocked(lock);
  }
  if (BarWindow* strip = Strip()) {
    const bool lock = s.StripLocked && !s.Arranging;
    if (strip->Locked() != lock) strip->SetLocked(lock);
  }
  // A box that cannot be made leaves arranging working without it; the
  // next pass tries again.
  if (s.Arranging && !arrange_) arrange_ = ArrangeBar::New(*this);
  if (arrange_) arrange_->Show(s.Arranging);
  if (controller_) controller_->RefreshButtons(s);
}

BarWindow::Content GUIManager::stripContent(std::shared_ptr<timers::Manager> timers) {
  return [this, timers](int w, int h, bool unlocked) -> std::pair<std::string, std::function<image::Image()>> {
    const core::Time now = Now();
    std::vector<timers::Timer> shown;
    for (auto& t : timers->Active(now)) {
      if (t.Display != "hud") shown.push_back(std::move(t));
    }
    // While arranging, an empty strip shows what it would look like.
    if (shown.empty() && Arranging()) shown = SampleTimers(now);
    const std::string style = TimerStripStyle();
    // A running strip changes every tick; an empty one only with its look.
    std::string key = shown.empty() ? fmt::format("empty|{}|{}x{}", unlocked, w, h) : fmt::format("{}", now.UnixNano());
    return {std::move(key), [=, shown = std::move(shown)] {
              return hud::RenderStrip(w, h, shown, now, unlocked, style);
            }};
  };
}

void GUIManager::CreateTimerStrip() {
  config::InfoBarConfig settings;
  std::shared_ptr<timers::Manager> timers;
  {
    std::lock_guard lock(mu_);
    if (strip_ || !timerMgr_) return;
    settings = cfg_.TimerStrip;
    timers = timerMgr_;
  }
  auto strip = std::make_unique<BarWindow>(
      *this, BarWindow::kStripTop, BarWindow::kStripHeight,
      [this](int x, int y, int w, int h) { SaveTimerStripRect(x, y, w, h); }, stripContent(timers));
  if (auto made = strip->Create(settings); !made) {
    o_.Warn(made.error().message());
    return;
  }
  {
    std::lock_guard lock(mu_);
    stripVisible_ = strip->Visible();
    stripLocked_ = strip->Locked();
    stripStyle_ = settings.Style == "rings" ? "rings" : "";
    strip_ = std::move(strip);
  }
  ApplyState();
}

void GUIManager::ResetPositions() {
  if (overlay_) {
    const config::Config def;
    overlay_->MoveTo(static_cast<int>(def.OverlayX), static_cast<int>(def.OverlayY),
                     static_cast<int>(def.OverlayWidth), static_cast<int>(def.OverlayHeight));
    SaveOverlayPosition(static_cast<int>(def.OverlayX), static_cast<int>(def.OverlayY),
                        static_cast<int>(def.OverlayWidth), static_cast<int>(def.OverlayHeight));
  }
  if (infoBar_) infoBar_->ResetRect();
  if (BarWindow* strip = Strip()) strip->ResetRect();
}

void GUIManager::ExitNow() {
  std::function<void()> onExit;
  {
    std::lock_guard lock(mu_);
    if (exiting_) return;
    exiting_ = true;
    onExit = onExit_;
  }
  if (controller_) {
    controller_->SetStatus("Saving...");
    o_.Ui->PaintNow(controller_->Id());
  }
  if (onExit) onExit();
  if (tray_) tray_->Remove();
  o_.Ui->Quit(0);
}

void GUIManager::CloseWindow() {
  if (State().CloseQuits) {
    ExitNow();
  } else {
    HideToTray();
  }
}

void GUIManager::HideToTray() {
  if (!o_.Ui->TrayHosted()) {
    // Hidden with no tray icon to click, the window could not be got
    // back: it is minimised instead, and the player told where it went.
    if (controller_) o_.Ui->Show(controller_->Id(), plat::ShowMode::kMinimize);
    bool tell = false;
    {
      std::lock_guard lock(mu_);
      tell = !toldAboutMinimise_;
      toldAboutMinimise_ = true;
    }
    o_.Say(
        "This desktop has no tray for Vantorel's icon, so the window was minimised instead of hidden: click it on "
        "the taskbar, or start Vantorel again, to bring it back.");
    if (tell && tray_) {
      tray_->Balloon("Vantorel is still running",
                     "There is no tray here, so its window was minimised: click it on the taskbar, or start Vantorel "
                     "again, to bring it back.");
    }
    return;
  }
  if (controller_) controller_->Hide();
  bool tell = false;
  {
    std::lock_guard lock(mu_);
    tell = !toldAboutTray_;
    toldAboutTray_ = true;
  }
  if (tell && tray_) {
    tray_->Balloon("Vantorel is still running",
                   "It keeps parsing in the background. Click the tray icon to open it again, or right-click it to "
                   "exit.");
  }
}

void GUIManager::ShowAbout() {
  std::string version;
  {
    std::lock_guard lock(mu_);
    version = version_.empty() ? "dev" : version_;
  }
  o_.Ui->MessageBox("About Vantorel",
                    fmt::format("Vantorel {}\nEverQuest II combat parser\n\nDashboard: {}\nSettings: {}", version,
                                DashboardAddress(), cfgPath_),
                    plat::MessageKind::kInfo);
}

void GUIManager::BalloonClicked() {
  std::string path;
  {
    std::lock_guard lock(mu_);
    path = balloonPath_;
  }
  if (!path.empty()) {
    OpenWebPath(path);
  } else {
    ShowMainWindow();
  }
}

std::string GUIManager::DashboardAddress(std::string_view path) const {
  return fmt::format("http://localhost:{}{}", webPort_ > 0 ? webPort_ : 7182, path);
}

void GUIManager::OpenWebPath(std::string_view path) {
  // Only a path of the dashboard: "@host/x" after the port would make
  // "host" the address's host.
  if (!path.starts_with("/")) return;
  openTarget(DashboardAddress(path));
}

void GUIManager::OpenWebDashboard() {
  std::function<bool()> open;
  {
    std::lock_guard lock(mu_);
    open = dashboardOpen_;
  }
  if (!open || open()) {
    // A browser window already showing the dashboard is brought forward.
    for (const auto& w : o_.Ui->TopWindows()) {
      if (!w.Visible || w.Title.empty()) continue;
      if (IsDashboardTitle(w.Title)) {
        if (o_.Ui->ActivateTop(w.Id)) return;
        break;
      }
    }
  }
  openTarget(DashboardAddress());
}

void GUIManager::OpenConfigFile() { openTarget(cfgPath_.empty() ? "config.json" : cfgPath_); }

void GUIManager::openTarget(const std::string& target) {
  if (auto opened = o_.Open(target); !opened) openFailed(target, opened.error().message());
}

void GUIManager::openFailed(const std::string& target, const std::string& why) {
  std::string_view how = "in a text editor";
  if (target.starts_with("http://") || target.starts_with("https://")) {
    how = "in your web browser";
  } else if (std::error_code ec; std::filesystem::is_directory(target, ec)) {
    how = "in your file manager";
  }
  const std::string line = fmt::format("Couldn't open {} ({}): open it {} yourself.", target, why, how);
  o_.Say(line);
  std::weak_ptr<GUIManager> weak = weak_from_this();
  (void)o_.Ui->Invoke([weak, target, how = std::string(how)] {
    auto self = weak.lock();
    if (self == nullptr || !self->tray_) return;
    self->tray_->Balloon("Vantorel couldn't open it", fmt::format("Open {} {} yourself.", target, how));
  });
}

void GUIManager::OpenLogsFolder() {
  std::function<std::string()> hook;
  {
    std::lock_guard lock(mu_);
    hook = logsFolder_;
  }
  std::string folder = hook ? hook() : "";
  openTarget(folder.empty() ? "." : folder);
}

}  // namespace vantorel::gui
