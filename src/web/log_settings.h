#ifndef VANTOREL_WEB_LOG_SETTINGS_H_
#define VANTOREL_WEB_LOG_SETTINGS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "web/fight_log.h"
#include "web/import.h"
#include "web/pages.h"
#include "web/request.h"
#include "web/services.h"

// Where the game's logs are: the "EQ2 logs" form (the logs folder and
// further folders), the banner every page shows while no log was found,
// and the "Your main character" form (per server, whose log the log
// follower prefers).
namespace vantorel::web {

class RouteTable;

// LogSettingsView is the "EQ2 logs" form's data.
struct LogSettingsView {
  LogStatus Status;
  bool DirExists = false;
  std::string MoreText;             // the further folders, one a line
  std::vector<std::string> Found;   // log folders on this computer not among the folders yet
  bool CanBrowse = false;
  bool Saved = false;
  std::string Error;
};

struct CharacterLogView {
  std::string Name;
  bool Current = false;  // this character's log is the one being read
};

struct ServerLogsView {
  std::string Server;  // empty: logs right in a logs folder
  std::string Main;
  std::vector<CharacterLogView> Characters;
};

// MainSettingsView is the "Your main character" form's data.
struct MainSettingsView {
  std::vector<ServerLogsView> Servers;
  int64_t MainIdleSec = 0;
  bool Saved = false;
  std::string Error;
};

// hasFolder tells whether the folder is in the list, comparing paths after
// lexical cleaning (separators unified, repeated separators, "." and ".."
// elements and a trailing separator removed). Case counts: on this system
// two folders that differ only in case are two folders.
bool hasFolder(const std::vector<std::string>& folders, std::string_view folder);

// moreFolders reads the further folders' text box (one a line) with the
// added path as one more line: each trimmed of white space and of double
// quotes at both ends, empty ones and repeats (the main folder included)
// left out.
std::vector<std::string> moreFolders(std::string_view text, std::string_view added, std::string_view main);

// serverLogs lists, per server, the characters with a current (not
// archived) log under the folders, for the servers with more than one;
// servers and characters sorted by bytes.
std::vector<ServerLogsView> serverLogs(const std::vector<std::string>& folders, std::string_view current,
                                       const std::map<std::string, std::string>& mains);

// LogSettingsFamily answers the two forms' routes and the banner
// (web/log_settings.cpp). The log state is the start-up code's, read and
// changed through its callbacks at each request; an absent callback
// means the feature is absent in this mode. It holds no lock.
// The records the "log_settings" and "main_settings" partials read, for
// the forms' own answers and for the settings page.
View logSettingsData(const LogSettingsView& s);
View mainSettingsData(const MainSettingsView& m);

class LogSettingsFamily {
 public:
  // It reads the ports' log status, found folders and main characters,
  // saves through the settings face and then puts the change in force
  // (UseLogDirectory, UseMains); no PickPath: no Browse button.
  explicit LogSettingsFamily(const Services& services) : s_(services) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // logSettingsView gives the logs form's data; none without the log
  // state. mainSettingsView gives the mains form's; none without the
  // callbacks or without a server to list.
  std::optional<LogSettingsView> logSettingsView(const Request& r) const;
  std::optional<MainSettingsView> mainSettingsView() const;

 private:
  void handleLogSettings(const Request& r, Response& w) const;
  void handleMainSettings(const Request& r, Response& w) const;
  void handleSetupStatus(const Request& r, Response& w) const;

  const Services& s_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_LOG_SETTINGS_H_
