#ifndef VANTOREL_WEB_SETTINGS_FAMILY_H_
#define VANTOREL_WEB_SETTINGS_FAMILY_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "classes/stage_names.h"
#include "config/config.h"
#include "config/settings.h"
#include "core/error.h"
#include "engine/fight_reader.h"
#include "regex/parser.h"
#include "web/request.h"
#include "web/services.h"
#include "web/settings.h"

// The settings page and the forms of the dashboard's frame: parsing,
// overlays, clipboard copy, streaming, saved fights, theme, updates, the
// player's class and the exit.
namespace vantorel::discord {
class Client;
}  // namespace vantorel::discord
namespace vantorel::engine {
class EncounterTracker;
}  // namespace vantorel::engine
namespace vantorel::triggers {
class LiveAlerts;
}  // namespace vantorel::triggers

namespace vantorel::web {

class FightLoader;
class Hub;
class InfoBarControl;
class Pages;
class RouteTable;
class UpdateControl;

// SettingsFamily answers the settings page, its forms, the update banner,
// the class chooser and the exit (web/settings_page.cpp,
// web/settings_forms.cpp, web/settings_frame.cpp). Settings are read and
// saved only through the settings face; an absent port is a feature this
// run does not have.
//
// Threads: any request task. It holds no lock across a call into another
// part; mu_ guards only its own tasks (the installs and the exit), which
// the destructor stops and joins.
class SettingsFamily {
 public:
  // What the server gives of its own; the rest (the tracker, the updater,
  // the info bar, the trigger engine's class, the name masking, the parse
  // options and auto-copy in force, the clipboard and the exit) is read from
  // the services' ports.
  struct Deps {
    const FightLoader* Fights = nullptr;     // required: its cache empties after a parse change
    std::function<int()> Port;               // the dashboard's port
    std::function<std::string()> Theme;      // the theme in force, and setting it
    std::function<void(std::string_view)> SetTheme;
    std::function<void()> StatusChanged;  // the status bar follows a class change
    // The other forms the page gathers.
    std::function<std::shared_ptr<const discord::Client>()> Discord;
    std::function<AlertsView()> AlertsForm;
    const LogSettingsFamily* Logs = nullptr;  // the logs folder and main character forms
    const std::atomic<bool>* StatLab = nullptr;

    // How long the exit waits after its answer, how long an install's
    // answer waits so the panel shows the download, and how long a check
    // may take.
    std::chrono::milliseconds ExitDelay{300};
    std::chrono::milliseconds InstallShow{150};
    std::chrono::milliseconds CheckLimit{40'000};
  };
  SettingsFamily(const Services& services, Deps d);
  ~SettingsFamily();
  SettingsFamily(const SettingsFamily&) = delete;
  SettingsFamily& operator=(const SettingsFamily&) = delete;

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // rememberClass is the trigger engine's class listener: a class that
  // was not given back from memory is written under last_class (an empty
  // one removes the character's entry), then the status bar follows.
  void rememberClass(const std::string& character, const std::string& cls, std::string_view source) const;
  // LoadClassMemory gives each remembered class back to the engine as
  // "remembered"; nothing when the settings file can't be read.
  void LoadClassMemory() const;

  // The views of the page's panels; none where this run lacks the part.
  SettingsView settingsView(const Request& r) const;
  std::optional<InfoBarView> infoBarView() const;
  std::optional<AutoCopyView> autoCopyView() const;
  StreamSettingsView streamSettingsView() const;
  std::optional<KeepSettingsView> keepSettingsView() const;
  ThemeSettingsView themeSettingsView() const;
  std::optional<UpdateView> updateView() const;

 private:
  void handleSettingsPage(const Request& r, Response& w) const;
  void handleParsingSettings(const Request& r, Response& w) const;
  void handleInfoBarSettings(const Request& r, Response& w) const;
  void handleAutoCopySettings(const Request& r, Response& w) const;
  void handleStreamSettings(const Request& r, Response& w) const;
  void handleKeepSettings(const Request& r, Response& w) const;
  void handleThemeSettings(const Request& r, Response& w) const;
  void handleUpdateSettings(const Request& r, Response& w) const;
  void handleUpdateBanner(const Request& r, Response& w) const;
  void handleUpdateDismiss(const Request& r, Response& w) const;
  void handleSetClass(const Request& r, Response& w) const;
  void handleAppExit(const Request& r, Response& w) const;
  // lastFight is the fight in progress, else the newest finished one the
  // tracker holds; null when there is none.
  engine::FightPtr lastFight() const;
  // runTask starts work on a task of the family's own, stopped and joined
  // with it.
  void runTask(std::function<void(std::stop_token)> work) const;

  const Services& s_;
  const Deps d_;
  mutable std::mutex mu_;  // guards tasks_
  mutable std::vector<std::jthread> tasks_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_SETTINGS_FAMILY_H_
