/*
 * Holds the controls of each window and turns operations on them into lines of text. A setter
 * takes mu_, finds its control through control(), changes it, and calls note_ only after letting
 * the lock go, so the receiver is free to ask for the controls again. Operations on a window that
 * is gone or on an unknown control do nothing and leave no line.
 */
#include "plat/memory_controls.h"

#include <utility>

#include <fmt/format.h>

namespace vantorel::plat {

namespace {

std::string_view kindName(ControlKind k) {
  switch (k) {
    case ControlKind::kButton:
      return "button";
    case ControlKind::kCheckBox:
      return "check-box";
    case ControlKind::kDropDown:
      return "drop-down";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

}  // namespace

// The caller must hold mu_ and use the pointer only while holding it, since AddControl may move
// the vector's elements. If two controls of a window share an id, the first one added is found.
MemoryControl* MemoryControls::control(WindowId id, uint32_t control) {
  if (!windows_.Has(id)) return nullptr;
  auto it = controls_.find(id);
  if (it == controls_.end()) return nullptr;
  for (auto& c : it->second) {
    if (c.Spec.Id == control) return &c;
  }
  return nullptr;
}

void MemoryControls::AddControl(WindowId id, const ControlSpec& spec) {
  if (!windows_.Has(id)) return;
  std::string line;
  {
    std::lock_guard lock(mu_);
    MemoryControl c;
    c.Spec = spec;
    // The text starts as the spec's and changes on its own from here; Spec keeps the first one.
    c.Text = spec.Text;
    controls_[id].push_back(std::move(c));
    line = fmt::format("control {} {} {} {},{} {}x{} {:?}", id, spec.Id, kindName(spec.Kind), spec.Bounds.X,
                       spec.Bounds.Y, spec.Bounds.W, spec.Bounds.H, spec.Text);
  }
  note_(line);
}

void MemoryControls::SetControlText(WindowId id, uint32_t c, std::string_view text) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    if (ctl == nullptr) return;
    ctl->Text = std::string(text);
  }
  note_(fmt::format("control-text {} {} {:?}", id, c, text));
}

void MemoryControls::EnableControl(WindowId id, uint32_t c, bool enabled) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    // Setting the state it already has leaves no line, so the record shows changes only.
    if (ctl == nullptr || ctl->Enabled == enabled) return;
    ctl->Enabled = enabled;
  }
  note_(fmt::format("control-enable {} {} {}", id, c, enabled));
}

void MemoryControls::SetChecked(WindowId id, uint32_t c, bool checked) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    if (ctl == nullptr || ctl->Checked == checked) return;
    ctl->Checked = checked;
  }
  note_(fmt::format("control-check {} {} {}", id, c, checked));
}

void MemoryControls::SetItems(WindowId id, uint32_t c, const std::vector<std::string>& items) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    if (ctl == nullptr) return;
    ctl->Items = items;
    // An old index means nothing in a new list, so a caller that wants a selection must call
    // SelectItem after SetItems.
    ctl->Selected = -1;
  }
  std::string joined;
  for (const auto& item : items) joined += (joined.empty() ? "" : "|") + item;
  note_(fmt::format("control-items {} {} {:?}", id, c, joined));
}

void MemoryControls::SelectItem(WindowId id, uint32_t c, int index) {
  {
    std::lock_guard lock(mu_);
    MemoryControl* ctl = control(id, c);
    if (ctl == nullptr) return;
    // An index outside the list clears the selection: with three items, 2 is kept and 3 becomes
    // -1.
    ctl->Selected = index >= 0 && index < static_cast<int>(ctl->Items.size()) ? index : -1;
  }
  note_(fmt::format("control-select {} {} {}", id, c, index));
}

int MemoryControls::SelectedItem(WindowId id, uint32_t c) {
  std::lock_guard lock(mu_);
  MemoryControl* ctl = control(id, c);
  return ctl == nullptr ? -1 : ctl->Selected;
}

std::vector<MemoryControl> MemoryControls::Controls(WindowId id) const {
  // Nothing here removes the controls of a closed window from the map, so this question is what
  // hides them.
  if (!windows_.Has(id)) return {};
  std::lock_guard lock(mu_);
  auto it = controls_.find(id);
  return it == controls_.end() ? std::vector<MemoryControl>{} : it->second;
}

std::optional<MemoryControl> MemoryControls::Control(WindowId id, uint32_t c) const {
  if (!windows_.Has(id)) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = controls_.find(id);
  if (it == controls_.end()) return std::nullopt;
  for (const auto& ctl : it->second) {
    if (ctl.Spec.Id == c) return ctl;
  }
  return std::nullopt;
}

}  // namespace vantorel::plat
