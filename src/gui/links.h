#ifndef VANTOREL_GUI_LINKS_H_
#define VANTOREL_GUI_LINKS_H_

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/log.h"
#include "gui/tray.h"
#include "plat/ui.h"

namespace vantorel::gui {

// IsDashboardTitle tells whether a window title is a browser showing a
// dashboard page (" · Vantorel" in it), other than the meter page for
// streaming ("Overlay · Vantorel").
bool IsDashboardTitle(std::string_view title);

// DesktopLinks hands the dashboard, the settings file and the logs folder
// to the desktop; when the desktop cannot open one it tells the player (a
// line on the log and a tray balloon) how to open it by hand.
class DesktopLinks {
 public:
  // Opener hands an address, file or folder to the desktop.
  using Opener = std::function<core::Status(std::string_view target)>;

  DesktopLinks(plat::Ui& ui, TrayIcon& tray, core::Log log, int web_port, std::string cfg_path);
  DesktopLinks(const DesktopLinks&) = delete;
  DesktopLinks& operator=(const DesktopLinks&) = delete;

  // SetOpener sets how targets are opened, before the GUI thread starts.
  void SetOpener(Opener open) { open_ = std::move(open); }
  // The program's hooks: the folder of the logs, and whether a browser
  // shows the dashboard now.
  void SetLogsFolder(std::function<std::string()> fn);
  void SetDashboardOpen(std::function<bool()> fn);

  // DashboardAddress is the dashboard's address with the path (port 7182
  // when the one given is 0 or less).
  std::string DashboardAddress(std::string_view path = "") const;
  // OpenDashboard brings forward a browser window already showing the
  // dashboard, or opens it.
  void OpenDashboard();
  // OpenWebPath opens a path of the dashboard; anything not starting with
  // "/" is ignored.
  void OpenWebPath(std::string_view path);
  void OpenConfigFile();
  void OpenLogsFolder();
  // Failed tells the player that the target could not be opened, and how
  // to open it by hand.
  void Failed(const std::string& target, const std::string& why);

 private:
  void open(const std::string& target);

  plat::Ui& ui_;
  TrayIcon& tray_;
  const core::Log log_;
  const int webPort_;
  const std::string cfgPath_;
  Opener open_;  // set before the GUI thread starts
  std::mutex mu_;  // a leaf; guards the hooks
  std::function<std::string()> logsFolder_;
  std::function<bool()> dashboardOpen_;
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_LINKS_H_
