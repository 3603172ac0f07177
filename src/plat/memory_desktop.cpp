/*
 * Plays the part of a desktop with fixed monitors, no other windows and no user. Tray calls,
 * message boxes and activations become note lines and return at once. A request for a file is
 * refused, with the answer passed through the windows rather than given inside the call.
 */
#include "plat/memory_desktop.h"

#include <utility>

#include <fmt/format.h>

namespace vantorel::plat {

namespace {

std::vector<Monitor> orOneScreen(std::vector<Monitor> monitors) {
  // An empty list is replaced here, so Monitors() has at least one entry.
  if (monitors.empty()) monitors.push_back(Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true});
  return monitors;
}

}  // namespace

MemoryDesktop::MemoryDesktop(std::vector<Monitor> monitors, MemoryWindows& windows, MemoryNote note)
    : windows_(windows), note_(std::move(note)), monitors_(orOneScreen(std::move(monitors))) {}

std::vector<Monitor> MemoryDesktop::Monitors() { return monitors_; }

Point MemoryDesktop::CursorPos() { return {}; }

std::vector<TopWindow> MemoryDesktop::TopWindows() { return {}; }

bool MemoryDesktop::ActivateTop(uint64_t id) {
  note_(fmt::format("activate-top {}", id));
  // TopWindows lists nothing, so there is no window that could be activated.
  return false;
}

void MemoryDesktop::MessageBox(std::string_view caption, std::string_view text, MessageKind kind) {
  note_(fmt::format("message-box {} {:?} {:?}", kind == MessageKind::kError ? "error" : "info", caption, text));
}

bool MemoryDesktop::TrayAdd(WindowId owner, std::string_view tip) {
  note_(fmt::format("tray-add {} {:?}", owner, tip));
  return true;
}

void MemoryDesktop::TrayTip(WindowId owner, std::string_view tip) { note_(fmt::format("tray-tip {} {:?}", owner, tip)); }

void MemoryDesktop::TrayBalloon(WindowId owner, std::string_view title, std::string_view text) {
  note_(fmt::format("tray-balloon {} {:?} {:?}", owner, title, text));
}

void MemoryDesktop::TrayRemove(WindowId owner) { note_(fmt::format("tray-remove {}", owner)); }

void MemoryDesktop::PickFile(const FileDialogSpec& spec, std::function<void(PickAnswer)> done) {
  note_(fmt::format("pick-file {:?} refused", spec.Title));
  // The closure takes over the callback, which therefore stays valid after PickFile returns, and
  // the caller gets the refusal as it would any other answer.
  windows_.Inject([done = std::move(done)] { done(core::Fail("this copy has no file dialog")); });
}

}  // namespace vantorel::plat
