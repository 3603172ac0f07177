#include "gui/manager.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gui/controller.h"
#include "gui/menus.h"
#include "gui/placement.h"

namespace vantorel::gui {

namespace {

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

StartOptions withDefaults(StartOptions o) {
  if (!o.EndProcess) {
    o.EndProcess = [](int code) {
      std::fflush(nullptr);
      std::_Exit(code);
    };
  }
  if (!o.NewTicker) {
    o.NewTicker = [](core::Ticker::Clock::duration every, std::function<void()> fn) {
      return std::make_unique<core::Ticker>(every, std::move(fn));
    };
  }
  if (o.Wall == nullptr) o.Wall = &core::SystemClock::Get();
  return o;
}

// park keeps a manager whose GUI thread could not be ended for the rest of
// the process: its windows may still call into it, and a thread stuck in
// the desktop cannot be joined.
void park(std::shared_ptr<GUIManager> m) {
  static auto* const mu = new std::mutex;
  static auto* const parked = new std::vector<std::shared_ptr<GUIManager>>;
  std::lock_guard lock(*mu);
  parked->push_back(std::move(m));
}

}  // namespace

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

GUIManager::GUIManager(const config::Config& cfg, std::string cfg_path, int web_port, StartOptions options)
    : o_(withDefaults(std::move(options))),
      start_(cfg),
      settings_(cfg_path),
      tray_(*o_.Ui),
      links_(*o_.Ui, tray_, o_.Log, web_port, std::move(cfg_path)),
      picker_(*o_.Ui),
      arranger_(*this, [this] { sync(); }),
      meter_(*this, settings_, [this] { sync(); }, o_.NewTicker, *o_.Wall, cfg),
      bar_(*o_.Ui, *o_.Wall, settings_, [this] { sync(); }),
      strip_(*o_.Ui, *o_.Wall, settings_, [this] { sync(); }, arranger_, o_.Log, cfg.TimerStrip) {
  if (o_.Open) links_.SetOpener(o_.Open);
  closeQuits_ = cfg.CloseQuits;
}

GUIManager::~GUIManager() {
  // The GUI thread holds no reference of its own: the last one goes on
  // another thread (the program's, after Stop), which can join it.
  if (!thread_.joinable()) return;
  quit();
  thread_.request_stop();
  thread_.join();
}

core::Result<std::shared_ptr<GUIManager>> GUIManager::Start(const config::Config* cfg, std::string cfg_path,
                                                            int web_port, StartOptions options) {
  if (!options.Ui) return core::Fail("no window backend");
  const config::Config empty;
  std::shared_ptr<GUIManager> m(
      new GUIManager(cfg != nullptr ? *cfg : empty, std::move(cfg_path), web_port, std::move(options)));
  if (!m->o_.Open) {
    // The desktop's opener is not waited for: when it finds nothing to
    // open the target with, it says so later.
    m->links_.SetOpener([weak = std::weak_ptr<GUIManager>(m)](std::string_view target) {
      return plat::OpenWithShell(target, "xdg-open", [weak, t = std::string(target)](int code) {
        if (auto self = weak.lock()) {
          self->links_.Failed(t, code == 3 || code == 4 ? std::string("no program here opens it")
                                                        : fmt::format("xdg-open ended with code {}", code));
        }
      });
    });
  }
  auto ready = std::make_shared<Ready>();
  m->thread_ = std::jthread([self = m.get(), ready](std::stop_token stop) { self->guiThread(ready, stop); });
  std::unique_lock lock(ready->mu);
  if (!ready->cv.wait_for(lock, m->o_.ReadyTimeout, [&] { return ready->done; })) {
    ready->done = true;  // a late answer of the thread is dropped
    // The thread may be held in the desktop's start: it goes on, and the
    // windows it makes late call into the manager, which is kept for the
    // rest of the process; a thread stuck in the desktop cannot be joined.
    m->thread_.detach();
    park(m);
    return core::Fail("timeout waiting for GUI initialization");
  }
  if (ready->error) return core::Fail(*ready->error);
  return m;
}

void GUIManager::guiThread(std::shared_ptr<Ready> ready, std::stop_token stop) {
  guiThreadId_ = std::this_thread::get_id();
  struct EndMark {
    GUIManager& m;
    ~EndMark() {
      // A pick still waiting never gets the dialog's answer now.
      m.picker_.End();
      std::lock_guard lock(m.endMu_);
      m.ended_ = true;
      m.endCv_.notify_all();
    }
  } endMark{*this};
  plat::Ui& ui = *o_.Ui;
  if (auto opened = ui.Open(); !opened) {
    ready->Put(opened.error());
    return;
  }
  ui.SetIcon(AppIcon(32), AppIcon(16));
  if (auto made = meter_.Make(start_); !made) {
    ready->Put(made.error());
    return;
  }
  if (auto made = bar_.Make(start_.InfoBar); !made) o_.Log.Error("Warning: " + made.error().message());
  auto controller = std::make_unique<ControllerWindow>(*this);
  controller_ = std::move(controller);
  if (auto made = controller_->Create(static_cast<int>(start_.WindowX), static_cast<int>(start_.WindowY)); !made) {
    controller_.reset();
    ready->Put(made.error());
    return;
  }
  tray_.Add(controller_->Id(), "Vantorel - EverQuest II");
  ready->Put(std::nullopt);

  // The manager going ends the loop.
  std::stop_callback onStop(stop, [this] { quit(); });
  const int code = ui.Run();
  if (!stopping_) o_.EndProcess(code);
}

void GUIManager::quit() {
  stopping_ = true;
  o_.Ui->Quit(0);
}

void GUIManager::Stop() {
  quit();
  if (std::this_thread::get_id() == guiThreadId_) return;
  {
    std::unique_lock lock(endMu_);
    if (!endCv_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; })) {
      // Held in the desktop: the manager stays for the rest of the process
      // with its thread, which cannot be joined.
      std::lock_guard join(joinMu_);
      if (thread_.joinable()) thread_.detach();
      lock.unlock();
      park(shared_from_this());
      return;
    }
  }
  // The loop has ended: the thread is joined here, so that a process that
  // ends without letting the manager go leaves no thread behind.
  std::lock_guard join(joinMu_);
  if (thread_.joinable()) thread_.join();
}

// The parts' common business.

void GUIManager::sync() {
  if (controller_) o_.Ui->Post(controller_->Id(), kMsgApplyState, 0);
}

UiState GUIManager::State() {
  const MeterState meter = meter_.State();
  const BarState bar = bar_.State();
  const BarState strip = strip_.State();
  return UiState{.MeterShown = meter.Shown,
                 .MeterLocked = meter.Locked,
                 .Mode = meter.Mode,
                 .Meter = meter.Meter,
                 .BarExists = bar.Exists,
                 .BarShown = bar.Shown,
                 .BarLocked = bar.Locked,
                 .StripExists = strip.Exists,
                 .StripShown = strip.Shown,
                 .StripLocked = strip.Locked,
                 .StripRings = strip_.Style() == StripStyle::kRings,
                 .Arranging = arranger_.On(),
                 .CloseQuits = closeQuits()};
}

bool GUIManager::closeQuits() {
  std::lock_guard lock(mu_);
  return closeQuits_;
}

void GUIManager::setCloseQuits(bool quits) {
  {
    std::lock_guard lock(mu_);
    closeQuits_ = quits;
  }
  settings_.Save([quits](config::Config& c) { c.CloseQuits = quits; });
  sync();
}

void GUIManager::SetOnExit(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  onExit_ = std::move(fn);
}

void GUIManager::SetTimers(std::shared_ptr<timers::Manager> manager) {
  if (!manager) return;
  strip_.SetTimers(manager);
  meter_.SetTimers(manager);
  if (controller_) o_.Ui->Post(controller_->Id(), kMsgMakeStrip, 0);
}

void GUIManager::UpdateInfo(const std::string& player, const std::string& zone, const std::string& file,
                            const std::string& fight, const std::string& discord) {
  (void)discord;  // the main window does not show it
  if (controller_) controller_->UpdateInfo(player, zone, file, fight);
  if (!player.empty()) tray_.SetTip("Vantorel - Live: " + player);
  if (!player.empty()) meter_.Window()->SetUserName(player);
}

void GUIManager::Exit() {
  if (controller_) o_.Ui->Post(controller_->Id(), kMsgExit, 0);
}

void GUIManager::PostCommand(uint32_t id) {
  if (controller_) o_.Ui->PostCommand(controller_->Id(), id);
}

void GUIManager::ResetOverlayPositions() {
  if (controller_) o_.Ui->Post(controller_->Id(), kMsgResetPlaces, 0);
}

// The GUI thread's work.

void GUIManager::OnMessage(uint32_t message, int64_t param) {
  switch (message) {
    case kMsgTray:
      OnTray(static_cast<plat::TrayEvent>(param));
      break;
    case kMsgMakeStrip:
      makeStrip();
      break;
    case kMsgApplyState:
      applyState();
      break;
    case kMsgExit:
      exitNow();
      break;
    case kMsgResetPlaces:
      resetPositions();
      break;
    default:
      break;
  }
}

void GUIManager::OnTray(plat::TrayEvent event) {
  switch (event) {
    case plat::TrayEvent::kLeftClick:
    case plat::TrayEvent::kDoubleClick:
      showMainWindow();
      break;
    case plat::TrayEvent::kRightClick:
      if (controller_) ShowTrayMenu(*o_.Ui, controller_->Id(), controller_->Visible(), State());
      break;
    case plat::TrayEvent::kBalloonClick:
      balloonClicked();
      break;
  }
}

void GUIManager::showMainWindow() {
  if (controller_) controller_->Show();
}

void GUIManager::RunCommand(uint32_t id) {
  const UiState s = State();
  if (auto it = meterCommands().find(id); it != meterCommands().end()) {
    meter_.SetShows(OverlayMode::kDPS, it->second);
    return;
  }
  switch (id) {
    case kOpenDashboard:
      links_.OpenDashboard();
      break;
    case kToggleMeter:
      meter_.SetVisible(!s.MeterShown);
      break;
    case kToggleMeterLock:
      meter_.SetLocked(!s.MeterLocked);
      break;
    case kEditConfig:
      links_.OpenConfigFile();
      break;
    case kOpenLogsFolder:
      links_.OpenLogsFolder();
      break;
    case kExitProgram:
      exitNow();
      break;
    case kMeterTimers:
      meter_.SetMode(OverlayMode::kTimers);
      break;
    case kToggleInfoBar:
      bar_.SetVisible(!s.BarShown);
      break;
    case kToggleInfoBarLock:
      bar_.SetLocked(!s.BarLocked);
      break;
    case kMeterBoth:
      meter_.SetMode(OverlayMode::kBoth);
      break;
    case kToggleStrip:
      strip_.SetVisible(!s.StripShown);
      break;
    case kToggleStripLock:
      strip_.SetLocked(!s.StripLocked);
      break;
    case kShowWindow:
      showMainWindow();
      break;
    case kHideToTray:
      hideToTray();
      break;
    case kAbout:
      showAbout();
      break;
    case kTestInfoBar:
      bar_.Test();
      break;
    case kArrange:
      if (s.Arranging || s.AnyOn()) arranger_.Set(!s.Arranging);
      break;
    case kStripRings:
      strip_.SetStyle(s.StripRings ? StripStyle::kBars : StripStyle::kRings);
      break;
    case kResetPositions:
      resetPositions();
      break;
    case kCloseQuits:
      setCloseQuits(!s.CloseQuits);
      break;
    case kArrangeDone:
      arranger_.Set(false);
      break;
    case kCheckUpdates:
      links_.OpenWebPath("/settings#updates");
      break;
    default:
      break;  // the two lists' ids and unknown ones
  }
}

void GUIManager::applyState() {
  const UiState s = State();
  meter_.Apply(s.Arranging);
  bar_.Apply(s.Arranging);
  strip_.Apply(s.Arranging);
  arranger_.Apply(s.Arranging);
  if (controller_) controller_->RefreshButtons(s);
}

void GUIManager::makeStrip() {
  if (strip_.Make()) applyState();
}

void GUIManager::resetPositions() {
  meter_.ResetPosition();
  bar_.ResetRect();
  strip_.ResetRect();
}

void GUIManager::exitNow() {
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
  tray_.Remove();
  o_.Ui->Quit(0);
}

void GUIManager::CloseWindow() {
  if (State().CloseQuits) {
    exitNow();
  } else {
    hideToTray();
  }
}

void GUIManager::hideToTray() {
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
    o_.Log.Info(
        "This desktop has no tray for Vantorel's icon, so the window was minimised instead of hidden: click it on "
        "the taskbar, or start Vantorel again, to bring it back.");
    if (tell) {
      tray_.Balloon("Vantorel is still running",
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
  if (tell) {
    tray_.Balloon("Vantorel is still running",
                  "It keeps parsing in the background. Click the tray icon to open it again, or right-click it to "
                  "exit.");
  }
}

void GUIManager::showAbout() {
  std::string version = controller_ ? controller_->Version() : "";
  if (version.empty()) version = "dev";
  o_.Ui->MessageBox("About Vantorel",
                    fmt::format("Vantorel {}\nEverQuest II combat parser\n\nDashboard: {}\nSettings: {}", version,
                                links_.DashboardAddress(), settings_.Path()),
                    plat::MessageKind::kInfo);
}

void GUIManager::balloonClicked() {
  const std::string path = tray_.ClickedPath();
  if (!path.empty()) {
    links_.OpenWebPath(path);
  } else {
    showMainWindow();
  }
}

}  // namespace vantorel::gui
