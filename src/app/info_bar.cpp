/*
 * Sends a message to the shell's bar and then to the pages callback, which is copied under the
 * lock so that it may itself call AttachPages.
 */
#include "app/info_bar.h"

#include <utility>

#include "gui/manager.h"

namespace vantorel::app {

void InfoBar::AttachPages(Pages pages) {
  std::lock_guard lock(mu_);
  pages_ = std::move(pages);
}

void InfoBar::Show(const triggers::BarMessage& m) const {
  if (m.Text.empty()) return;
  Pages pages;
  {
    std::lock_guard lock(mu_);
    pages = pages_;
  }
  if (m.Card.empty()) {
    if (auto shell = shell_->Get()) shell->Bar().Show(m.Text, m.Color, m.Background, m.Seconds);
  }
  if (pages) pages(m);
}

}  // namespace vantorel::app
