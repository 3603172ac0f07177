/*
 * Set stores the flag under the lock and calls sync_ after releasing it; Apply makes the box on
 * first need and shows or hides it.
 */
#include "gui/arranger.h"

#include <utility>

namespace vantorel::gui {

Arranger::Arranger(GUIManager& m, std::function<void()> sync) : m_(m), sync_(std::move(sync)) {}

Arranger::~Arranger() = default;

bool Arranger::On() {
  std::lock_guard lock(mu_);
  return on_;
}

void Arranger::Set(bool on) {
  {
    std::lock_guard lock(mu_);
    on_ = on;
  }
  sync_();
}

void Arranger::Apply(bool on) {
  if (on && !box_) box_ = ArrangeBar::New(m_);
  if (box_) box_->Show(on);
}

}  // namespace vantorel::gui
