/*
 * Turns each request for the dashboard, the settings file or the logs folder into one target
 * string and hands it to the opener. An error the opener returns goes to Failed, which logs it and
 * queues a tray balloon for the GUI thread. The hooks are copied under the lock and called after
 * it is released, so a slow hook does not block the setters.
 */
#include "gui/links.h"

#include <filesystem>
#include <utility>

#include <fmt/format.h>

namespace vantorel::gui {

bool IsDashboardTitle(std::string_view title) {
  // The name may stand anywhere, since browsers add their own text after a page title: "Fights ·
  // Vantorel - Firefox" passes, "Overlay · Vantorel" does not.
  return title.find(" \u00b7 Vantorel") != std::string_view::npos && !title.starts_with("Overlay \u00b7 ");
}

DesktopLinks::DesktopLinks(plat::Ui& ui, TrayIcon& tray, core::Log log, int web_port, std::string cfg_path)
    : ui_(ui), tray_(tray), log_(std::move(log)), webPort_(web_port), cfgPath_(std::move(cfg_path)) {}

void DesktopLinks::SetLogsFolder(std::function<std::string()> fn) {
  std::lock_guard lock(mu_);
  logsFolder_ = std::move(fn);
}

void DesktopLinks::SetDashboardOpen(std::function<bool()> fn) {
  std::lock_guard lock(mu_);
  dashboardOpen_ = std::move(fn);
}

std::string DesktopLinks::DashboardAddress(std::string_view path) const {
  return fmt::format("http://localhost:{}{}", webPort_ > 0 ? webPort_ : 7182, path);
}

void DesktopLinks::OpenWebPath(std::string_view path) {
  // Only a path of the dashboard: "@host/x" after the port would make
  // "host" the address's host.
  if (!path.starts_with("/")) return;
  open(DashboardAddress(path));
}

void DesktopLinks::OpenDashboard() {
  std::function<bool()> isOpen;
  {
    std::lock_guard lock(mu_);
    isOpen = dashboardOpen_;
  }
  // Without a hook the windows are searched anyway; a hook that answers false skips the search.
  if (!isOpen || isOpen()) {
    // A browser window already showing the dashboard is brought forward.
    for (const auto& w : ui_.TopWindows()) {
      if (!w.Visible || w.Title.empty()) continue;
      if (IsDashboardTitle(w.Title)) {
        if (ui_.ActivateTop(w.Id)) return;
        // Only the first match is tried; if it cannot be activated, the address is opened instead.
        break;
      }
    }
  }
  open(DashboardAddress());
}

void DesktopLinks::OpenConfigFile() { open(cfgPath_.empty() ? "config.json" : cfgPath_); }

void DesktopLinks::OpenLogsFolder() {
  std::function<std::string()> hook;
  {
    std::lock_guard lock(mu_);
    hook = logsFolder_;
  }
  std::string folder = hook ? hook() : "";
  open(folder.empty() ? "." : folder);
}

void DesktopLinks::open(const std::string& target) {
  if (auto opened = open_(target); !opened) Failed(target, opened.error().message());
}

void DesktopLinks::Failed(const std::string& target, const std::string& why) {
  // This stays the advice for a path that does not exist: is_directory with an error code returns
  // false there instead of throwing.
  std::string_view how = "in a text editor";
  if (target.starts_with("http://") || target.starts_with("https://")) {
    how = "in your web browser";
  } else if (std::error_code ec; std::filesystem::is_directory(target, ec)) {
    how = "in your file manager";
  }
  log_.Info(fmt::format("Couldn't open {} ({}): open it {} yourself.", target, why, how));
  // The balloon belongs to the GUI thread, which ends before the tray goes.
  (void)ui_.Invoke([tray = &tray_, target, how = std::string(how)] {
    tray->Balloon("Vantorel couldn't open it", fmt::format("Open {} {} yourself.", target, how));
  });
}

}  // namespace vantorel::gui
