/*
 * Keeps one message bar window together with its shown and locked flags, and carries changes of
 * either to the window and the settings. Until Make succeeds there is no window, and calls that
 * need one return without effect. A change sets its flag under mu_, releases it, saves the setting
 * and then runs sync_. SetLocked leaves the window itself alone: Apply brings it in line.
 */
#include "gui/info_bar.h"

#include <chrono>
#include <string_view>
#include <utility>

#include "infobar/infobar.h"

namespace vantorel::gui {

namespace {
constexpr std::string_view kTestText = "Info bar test: this is how a message looks";
}  // namespace

InfoBar::InfoBar(plat::Ui& ui, const core::Clock& wall, const SettingsFile& settings, std::function<void()> sync)
    : ui_(ui), wall_(wall), settings_(settings), sync_(std::move(sync)) {}

InfoBar::~InfoBar() = default;

core::Status InfoBar::Make(const config::InfoBarConfig& settings) {
  // Stored only once Create succeeds, so a failure leaves window_ and the flags as they were.
  auto bar = std::make_unique<BarWindow>(ui_, wall_, BarWindow::kInfoBarTop, BarWindow::kInfoBarHeight,
                                         [this](int x, int y, int w, int h) { saveRect(x, y, w, h); });
  if (auto made = bar->Create(settings); !made) return made;
  const bool shown = bar->Visible(), locked = bar->Locked();
  std::lock_guard lock(mu_);
  shown_ = shown;
  locked_ = locked;
  window_ = std::move(bar);
  return {};
}

BarState InfoBar::State() {
  std::lock_guard lock(mu_);
  if (!window_) return {};
  return BarState{shown_, locked_, true};
}

void InfoBar::SetVisible(bool shown) {
  if (!window_) return;
  {
    std::lock_guard lock(mu_);
    shown_ = shown;
  }
  window_->RequestShown(shown);
  // The setting is the opposite of the flag: shown true saves Hidden false.
  settings_.Save([shown](config::Config& c) { c.InfoBar.Hidden = !shown; });
  sync_();
}

void InfoBar::SetLocked(bool locked) {
  if (!window_) return;
  {
    std::lock_guard lock(mu_);
    locked_ = locked;
  }
  settings_.Save([locked](config::Config& c) { c.InfoBar.Unlocked = !locked; });
  sync_();
}

void InfoBar::saveRect(int x, int y, int width, int height) {
  settings_.Save([=](config::Config& c) {
    c.InfoBar.X = x, c.InfoBar.Y = y, c.InfoBar.Width = width, c.InfoBar.Height = height;
  });
}

void InfoBar::Show(const std::string& text, const std::string& color, const std::string& background,
                   double seconds) {
  if (!window_ || text.empty()) return;
  const infobar::Color fg = infobar::ParseColor(color, infobar::DefaultText());
  const infobar::Color bg = infobar::ParseColor(background, infobar::DefaultBackground());
  // Fractions of a second survive as far as core::Duration can hold them.
  window_->Push(text, std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(seconds)), fg, bg);
}

void InfoBar::SetTest(std::function<void(const std::string&, int)> fn) {
  std::lock_guard lock(mu_);
  test_ = std::move(fn);
}

void InfoBar::Test() {
  std::function<void(const std::string&, int)> test;
  bool shown = false;
  {
    // Copied out because SetVisible below takes mu_ itself.
    std::lock_guard lock(mu_);
    test = test_;
    shown = shown_;
  }
  // This is saved like any other showing, so the bar stays shown after the test.
  if (!shown) SetVisible(true);
  if (test) {
    test(std::string(kTestText), 4);
  } else {
    Show(std::string(kTestText), "", "", 4);
  }
}

void InfoBar::Apply(bool arranging) {
  if (!window_) return;
  bool locked = false;
  {
    std::lock_guard lock(mu_);
    // Arranging unlocks the window but not locked_: with locked_ true, Apply(true) gives false and
    // a later Apply(false) gives true again.
    locked = locked_ && !arranging;
  }
  if (window_->Locked() != locked) window_->SetLocked(locked);
}

void InfoBar::ResetRect() {
  if (window_) window_->ResetRect();
}

}  // namespace vantorel::gui
