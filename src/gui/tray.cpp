/*
 * Shows the tray icon, its tip and its balloons, with the texts cut to the desktop's field sizes.
 * Add has to succeed before SetTip or Balloon reaches the desktop. mu_ is held across the calls to
 * ui_, so no update can slip in after Remove.
 */
#include "gui/tray.h"

#include <utility>

#include "core/utf8.h"

namespace vantorel::gui {

std::optional<std::string> CopyUTF16(std::string_view text, size_t units) {
  if (!plat::ValidText(text) || units == 0) return std::nullopt;
  // One unit is kept for the ending 0; units of 0 is refused above, as the subtraction would wrap.
  const size_t room = units - 1;
  size_t used = 0, cut = 0;
  while (cut < text.size()) {
    const auto d = core::utf8::DecodeRune(text.substr(cut));
    const size_t len = d.size;
    // A character past U+FFFF takes two units.
    const size_t need = d.rune > 0xFFFF ? 2 : 1;
    // used counts UTF-16 units, cut counts bytes. With units = 4, two letters and a two-unit
    // character: 2 + 2 > 3, so only the letters stay.
    if (used + need > room) break;
    used += need;
    cut += len;
  }
  return std::string(text.substr(0, cut));
}

namespace {
constexpr size_t kTipUnits = 128, kTitleUnits = 64, kTextUnits = 256;
}  // namespace

bool TrayIcon::Add(plat::WindowId owner, const std::string& tip) {
  std::lock_guard lock(mu_);
  owner_ = owner;
  auto copied = CopyUTF16(tip, kTipUnits);
  if (!copied) return false;
  tip_ = std::move(*copied);
  added_ = ui_.TrayAdd(owner_, tip_);
  return added_;
}

void TrayIcon::SetTip(const std::string& tip) {
  std::lock_guard lock(mu_);
  auto copied = CopyUTF16(tip, kTipUnits);
  if (!copied) return;
  tip_ = std::move(*copied);
  if (added_) ui_.TrayTip(owner_, tip_);
}

void TrayIcon::Balloon(const std::string& title, const std::string& text) {
  std::lock_guard lock(mu_);
  auto t = CopyUTF16(title, kTitleUnits);
  auto body = CopyUTF16(text, kTextUnits);
  if (!added_ || !t || !body) return;
  ui_.TrayBalloon(owner_, *t, *body);
}

// The path is stored before the balloon shows, so a click finds it. The lock is released first
// because Balloon takes it again.
void TrayIcon::Notify(const std::string& title, const std::string& text, const std::string& path) {
  {
    std::lock_guard lock(mu_);
    balloonPath_ = path;
  }
  Balloon(title, text);
}

std::string TrayIcon::ClickedPath() {
  std::lock_guard lock(mu_);
  return balloonPath_;
}

void TrayIcon::Remove() {
  std::lock_guard lock(mu_);
  if (!added_) return;
  added_ = false;
  ui_.TrayRemove(owner_);
}

}  // namespace vantorel::gui
