// The phases that wire the desktop shell: its window backend, its start
// and hooks, the main window's info line, and the game's overlay commands.

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/console.h"
#include "app/startup.h"

namespace vantorel::app {

std::function<void(const models::CombatEvent&)> DesktopEvents(Program& p) {
  return [&p, link = p.desktop.link](const models::CombatEvent& e) {
    // The shell is asked for only by the few events it acts on: nearly
    // every event is combat, which it ignores.
    using models::EventType;
    const bool overlayCommand = e.Type >= EventType::OverlayToggle && e.Type <= EventType::OverlayMeterCurses;
    if (e.Type != EventType::Zone && !overlayCommand) return;
    auto shell = link->Get();
    if (!shell) return;
    switch (e.Type) {
      case EventType::Zone:
        p.desktop.windowInfo.Show(e.Zone, "");
        break;
      case EventType::OverlayToggle:
        shell->Meter().Toggle();
        break;
      case EventType::OverlayLockToggle:
        shell->Meter().ToggleLock();
        break;
      case EventType::OverlayModeSwitch:
        shell->Meter().ToggleMode();
        break;
      case EventType::OverlayMeterCycle:
        shell->Meter().CycleMeter();
        break;
      case EventType::OverlayMeterDPS:
        shell->Meter().SetMeter("dps");
        break;
      case EventType::OverlayMeterHPS:
        shell->Meter().SetMeter("hps");
        break;
      case EventType::OverlayMeterCurses:
        shell->Meter().SetMeter("curses");
        break;
      default:
        break;
    }
  };
}

void RemainOnline(Program& p, std::string_view line) {
  // A shell without a display shows nothing to stay for: such a run ends
  // as it would without the shell.
  const bool shellShows = p.desktop.shell != nullptr && p.desktop.shell->Ui().Name() != "headless";
  if (p.web == nullptr && !shellShows) return;
  if (!line.empty()) fmt::print("{}\n", line);
  std::fflush(stdout);
  // Only the ways out of the save-and-exit routine end the process now.
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lock(mu);
  cv.wait(lock, [] { return false; });
}

void ChooseShellBackend(Program& p) {
  if (!p.run.Shell || p.desktop.options.Ui) return;
  auto ui = p.desktop.chooseUi ? p.desktop.chooseUi() : [&p]() -> core::Result<std::unique_ptr<plat::Ui>> {
    const char* forced = std::getenv("VANTOREL_UI");
    const char* dump = std::getenv("VANTOREL_UI_DUMP");
    return plat::ChooseUi(forced != nullptr ? forced : "", p.desktop.newX11, dump != nullptr ? dump : "");
  }();
  if (!ui) {
    Warning("Failed to launch native GUI: {}", ui.error().message());
    return;
  }
  p.desktop.options.Ui = std::shared_ptr<plat::Ui>(std::move(*ui));
}

void StartShell(Program& p) {
  if (!p.run.Shell) return;
  p.cfg.GuiEnabled = true;
  p.cfg.OverlayEnabled = p.run.Overlay;
  gui::StartOptions o = p.desktop.options;
  if (!o.Ui) return;  // ChooseShellBackend has told why
  if (!o.EndProcess) o.EndProcess = [](int code) { Exit(code); };
  // A display that goes away (a crash, a logout, a dropped forwarded
  // session) ends the run as every other way out does, the fight saved;
  // the code says it was not the player's choice.
  o.Ui->OnDisplayLost([routine = p.saveExit.get()](std::string_view display) {
    fmt::print("\nLost the connection to the display {}: saving and exiting...\n", display);
    routine->Run();
    Exit(1);
  });
  AtExit([ui = o.Ui] { ui->RemoveFiles(); });
  const int port = p.web != nullptr ? p.web->Port() : static_cast<int>(p.run.Port);
  auto made = gui::GUIManager::Start(&p.cfg, p.configPath, port, std::move(o));
  if (!made) {
    Warning("Failed to launch native GUI: {}", made.error().message());
    return;
  }
  p.desktop.shell = *made;
  gui::GUIManager& shell = *p.desktop.shell;
  shell.Controller()->SetVersion(p.version);
  shell.Links().SetLogsFolder([logs = p.log.logs] { return logs->Folder(); });
  gui::OverlayWindow& meter = *shell.Meter().Window();
  meter.SetArchetypes([learner = p.learner](const std::string& name) mutable { return learner.Guess(name).Archetype; });
  meter.SetAliases([names = p.parser->Names()](const std::string& name) mutable { return names.Alias(name); });
  shell.Meter().SetCurses([curses = &p.parser->Curses()] { return curses->Casts(); },
                  [learner = p.learner](const std::string& name) mutable {
                    return learner.Guess(name).Name == "Templar";
                  },
                  [clock = &p.parser->Clock()] { return clock->Now(); });
  shell.SetOnExit([routine = p.saveExit.get()] {
    std::fputs("\nSaving and exiting...\n", stdout);
    routine->Run();
  });
  shell.SetTimers(p.alerting.timers);
  std::weak_ptr<gui::GUIManager> weak = p.desktop.shell;
  p.triggers->Timelines().SetOnBar([weak](const triggers::BarMessage& m) {
    if (auto sh = weak.lock()) sh->Bar().Show(m.Text, m.Color, m.Background, m.Seconds);
  });
  // The bar test is the shell's own message: it goes to the info bar
  // (and the pages) as the timers' cues do.
  shell.Bar().SetTest([bar = p.alerting.bar](const std::string& text, int seconds) {
    triggers::BarMessage m;
    m.Text = text;
    m.Seconds = seconds;
    bar->Show(m);
  });
  if (p.web != nullptr) {
    shell.Links().SetDashboardOpen([hub = p.web->GetHub()] { return hub->DashboardTabs() > 0; });
  }
  // Another copy started by the player brings this one's window forward.
  if (p.instance != nullptr) p.instance->SetOnShow([weak] {
    if (auto sh = weak.lock()) sh->PostCommand(gui::kShowWindow);
  });
  p.desktop.link->Set(p.desktop.shell);
}

void AttachShell(Program& p) {
  p.desktop.windowInfo.logs = p.log.logs;
  p.desktop.windowInfo.discord = DiscordWindowText(p.run.discord, p.run.mode);
  if (p.desktop.shell == nullptr) return;
  const Mode mode = p.run.mode;
  gui::GUIManager* shell = p.desktop.shell.get();
  p.desktop.windowInfo.window = [shell](const std::string& player, const std::string& zone, const std::string& file,
                                const std::string& status, const std::string& discord) {
    shell->UpdateInfo(player, zone, file, status, discord);
  };
  shell->Controller()->SetStatus(ShellStatus(mode, p.opts.Session, p.opts.Speed));
  p.desktop.windowInfo.Show(p.log.info.zone, "Out of Combat");
  const WindowInfo* info = &p.desktop.windowInfo;
  p.parser->Tracker().OnFightStart([info](const engine::FightPtr& fight) {
    info->Show(fight->Zone, fmt::format("\u2694 In Combat: {}", fight->Title));
  });
  // The feed's updates: the fight's line on the main window, and the meter.
  if (p.feed != nullptr) {
    engine::EncounterTracker* tracker = &p.parser->Tracker();
    const engine::LogClock* clock = &p.parser->Clock();
    p.feed->Subscribe([info, shell, tracker, clock](const live::Update& u) {
      if (u.Encounter != nullptr && u.Active) {
        info->Show(tracker->GetCurrentZone(), InCombatStatus(u.Encounter->Title, u.Encounter->StartTime, *clock));
      } else {
        info->Show(u.Encounter != nullptr ? u.Encounter->Zone : tracker->GetCurrentZone(), "Out of Combat");
      }
      shell->Meter().Window()->UpdateLive(u);
    });
  }
  const std::string zone = p.log.info.zone;
  p.log.waiting = [info, shell, zone] {
    shell->Controller()->SetStatus("\u23F3 Waiting for an EQ2 log file");
    info->Show(zone, "");
  };
  auto opened = p.log.opened;
  p.log.opened = [opened, info, shell](const std::string& z) {
    if (opened) opened(z);
    shell->Controller()->SetStatus("\U0001F7E2 Live Monitoring Active");
    info->Show(z, "Out of Combat");
  };
}

}  // namespace vantorel::app
