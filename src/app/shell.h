#ifndef VANTOREL_APP_SHELL_H_
#define VANTOREL_APP_SHELL_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/options.h"
#include "gui/manager.h"
#include "update/service.h"
#include "update/update.h"
#include "web/interfaces.h"

// The desktop shell as the rest of the program reaches it: the dashboard's
// faces of the overlays, the exit, and the updater's notices. The link
// exists from the start; the shell joins it once its windows run, and
// until then (or without a shell) every face answers as for no window.
namespace vantorel::app {

class ShellLink final : public web::InfoBarControl,
                        public web::OverlayArranger,
                        public web::TimerStripControl,
                        public web::TimerStripStyler {
 public:
  // Set joins the shell; Settle says that the start is over without one
  // (it failed, or there is none to start). Either settles the link.
  void Set(std::shared_ptr<gui::GUIManager> shell);
  void Settle();
  std::shared_ptr<gui::GUIManager> Get() const;
  // Settled gets the shell once the link is settled: the dashboard serves
  // before the shell's windows are up, and a request that needs the
  // desktop (a file dialog) waits for them rather than failing.
  std::shared_ptr<gui::GUIManager> Settled() const;

  web::WindowState InfoBarState() override;
  void SetInfoBarLocked(bool on) override;
  void SetInfoBarVisible(bool on) override;
  bool Arranging() override;
  bool OverlaysOn() override;
  void ResetOverlayPositions() override;
  void SetArranging(bool on) override;
  void SetTimerStripLocked(bool on) override;
  void SetTimerStripVisible(bool on) override;
  web::WindowState TimerStripState() override;
  void SetTimerStripStyle(std::string_view style) override;
  std::string TimerStripStyle() override;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable settledCv_;
  bool settled_ = false;
  std::shared_ptr<gui::GUIManager> shell_;
};

// NotifyAvailable tells of a newer release in a tray balloon that opens
// the update settings.
void NotifyAvailable(ShellLink& link, const update::Manifest& release);

// UpdateNote is the main window's update line for the updater's state:
// "<version> is out: Help › Check for Updates" for a newer release not
// skipped, else empty.
std::string UpdateNote(const update::State& state);

// NotifyUpdated tells, after a start by an update or a going back, which
// version now runs (the earlier one from the updated-from option).
void NotifyUpdated(ShellLink& link, std::string_view version, std::string_view updated_from);

// DiscordWindowText is the main window's Discord state: "Active (Min:
// <n>s)" with a webhook, "Paused (Simulation)" while a simulation does not
// post, "Not configured" without a webhook.
std::string DiscordWindowText(const Discord& d, Mode mode);

// ShellStatus is the main window's first status line for the run's mode.
std::string ShellStatus(Mode mode, std::string_view session, double speed);

}  // namespace vantorel::app

#endif  // VANTOREL_APP_SHELL_H_
