/*
 * Forwards each overlay request from the dashboard to the desktop shell when one has joined, and
 * words the notices and status lines the shell shows. Set and Settle change the shared state under
 * mu_; Settled blocks until one of them has run, while Get returns at once with what is there,
 * perhaps null. The forwarding methods take their own shared_ptr from Get, so the shell stays
 * alive for the call and runs without mu_ held.
 */
#include "app/shell.h"

#include <utility>

#include <fmt/format.h>

namespace vantorel::app {

void ShellLink::Set(std::shared_ptr<gui::GUIManager> shell) {
  {
    std::lock_guard lock(mu_);
    shell_ = std::move(shell);
    settled_ = true;
  }
  // Notified after the lock's scope ends, so a woken waiter doesn't at once block on a mutex still
  // held here.
  settledCv_.notify_all();
}

// Leaves shell_ as it is: after Set it changes nothing, and without Set the waiters get null.
void ShellLink::Settle() {
  {
    std::lock_guard lock(mu_);
    settled_ = true;
  }
  settledCv_.notify_all();
}

std::shared_ptr<gui::GUIManager> ShellLink::Settled() const {
  std::unique_lock lock(mu_);
  // The predicate covers spurious wake-ups and a link settled before the wait began, which returns
  // at once.
  settledCv_.wait(lock, [this] { return settled_; });
  return shell_;
}

std::shared_ptr<gui::GUIManager> ShellLink::Get() const {
  std::lock_guard lock(mu_);
  return shell_;
}

namespace {
web::WindowState windowState(const gui::BarState& s) { return web::WindowState{s.Shown, s.Locked, s.Exists}; }
}  // namespace

web::WindowState ShellLink::InfoBarState() {
  auto s = Get();
  return s ? windowState(s->Bar().State()) : web::WindowState{};
}

void ShellLink::SetInfoBarLocked(bool on) {
  if (auto s = Get()) s->Bar().SetLocked(on);
}

void ShellLink::SetInfoBarVisible(bool on) {
  if (auto s = Get()) s->Bar().SetVisible(on);
}

bool ShellLink::Arranging() {
  auto s = Get();
  return s && s->Arrange().On();
}

bool ShellLink::OverlaysOn() {
  auto s = Get();
  return s && s->State().AnyOn();
}

void ShellLink::ResetOverlayPositions() {
  if (auto s = Get()) s->ResetOverlayPositions();
}

void ShellLink::SetArranging(bool on) {
  if (auto s = Get()) s->Arrange().Set(on);
}

void ShellLink::SetTimerStripLocked(bool on) {
  if (auto s = Get()) s->Strip().SetLocked(on);
}

void ShellLink::SetTimerStripVisible(bool on) {
  if (auto s = Get()) s->Strip().SetVisible(on);
}

web::WindowState ShellLink::TimerStripState() {
  auto s = Get();
  return s ? windowState(s->Strip().State()) : web::WindowState{};
}

void ShellLink::SetTimerStripStyle(std::string_view style) {
  if (auto s = Get()) s->Strip().SetStyle(gui::ParseStripStyle(style));
}

std::string ShellLink::TimerStripStyle() {
  auto s = Get();
  return s ? std::string(gui::StripStyleName(s->Strip().Style())) : "";
}

void NotifyAvailable(ShellLink& link, const update::Manifest& release) {
  auto s = link.Get();
  if (!s) return;
  s->Tray().Notify("Vantorel " + release.Version + " is out",
                   "Click to see what's new and update. It takes a few seconds, and your settings and fights stay.",
                   "/settings#updates");
}

std::string UpdateNote(const update::State& state) {
  // Latest is tested first because the line below dereferences it.
  if (!state.Latest || state.Skipped) return "";
  return state.Latest->Version + " is out: Help \u203a Check for Updates";
}

void NotifyUpdated(ShellLink& link, std::string_view version, std::string_view updated_from) {
  auto s = link.Get();
  // An empty updated_from marks a start that followed no version change, so nothing is shown.
  if (!s || updated_from.empty()) return;
  auto earlier = update::ParseVersion(updated_from);
  auto now = update::ParseVersion(version);
  // From 1.5.0 to 1.4.0 the earlier version is the newer one, so this was a going back. If either
  // text doesn't parse, the update notice below is used.
  if (earlier && now && earlier->Newer(*now)) {
    s->Tray().Notify(fmt::format("Vantorel is back on {}", version),
                     fmt::format("From {}, as asked.", updated_from), "");
    return;
  }
  s->Tray().Notify(fmt::format("Vantorel updated to {}", version),
                   fmt::format("From {}. Click to see what's new.", updated_from), "/settings#updates");
}

std::string DiscordWindowText(const Discord& d, Mode mode) {
  if (d.WebhookURL.empty()) return "Not configured";
  // Reached only with a webhook set, so a simulation without one reads "Not configured", not
  // "Paused".
  if (Simulates(mode) && !d.PostSimulation) return "Paused (Simulation)";
  return fmt::format("Active (Min: {}s)", d.MinDurationSeconds);
}

std::string ShellStatus(Mode mode, std::string_view session, double speed) {
  if (mode == Mode::kReview) return fmt::format("\U0001F4C1 Reviewing Session: {}", session);
  // One decimal place, so a speed of 20 shows as "20.0x".
  if (Simulates(mode)) return fmt::format("\u25B6 Simulating ({:.1f}x)", speed);
  if (FollowsLog(mode)) return "\U0001F7E2 Live Monitoring Active";
  return "\U0001F4C1 Batch Parsing";
}

}  // namespace vantorel::app
