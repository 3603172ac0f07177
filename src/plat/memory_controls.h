#ifndef VANTOREL_PLAT_MEMORY_CONTROLS_H_
#define VANTOREL_PLAT_MEMORY_CONTROLS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/memory_windows.h"
#include "plat/ui.h"

namespace vantorel::plat {

// MemoryNote is told each operation of a part of a backend in memory as a
// line of text ("control-text 3 1 \"Go\"").
using MemoryNote = std::function<void(const std::string& line)>;

// MemoryControl is a control of a window in memory.
struct MemoryControl {
  ControlSpec Spec;
  std::string Text;
  bool Enabled = true;
  bool Checked = false;
  std::vector<std::string> Items;
  int Selected = -1;
};

// MemoryControls keeps the controls of the windows in memory.
//
// Threads: as Ui. mu_ guards the controls (lock order: plat/memory.h).
class MemoryControls : public virtual UiControls {
 public:
  MemoryControls(MemoryWindows& windows, MemoryNote note) : windows_(windows), note_(std::move(note)) {}

  void AddControl(WindowId, const ControlSpec& spec) override;
  void SetControlText(WindowId, uint32_t id, std::string_view text) override;
  void EnableControl(WindowId, uint32_t id, bool enabled) override;
  void SetChecked(WindowId, uint32_t id, bool checked) override;
  void SetItems(WindowId, uint32_t id, const std::vector<std::string>& items) override;
  void SelectItem(WindowId, uint32_t id, int index) override;
  int SelectedItem(WindowId, uint32_t id) override;

  // Controls and one control as they are now (any thread; none of a
  // window that is gone).
  std::vector<MemoryControl> Controls(WindowId) const;
  std::optional<MemoryControl> Control(WindowId, uint32_t id) const;

 private:
  MemoryControl* control(WindowId id, uint32_t control);

  MemoryWindows& windows_;
  const MemoryNote note_;
  mutable std::mutex mu_;
  std::map<WindowId, std::vector<MemoryControl>> controls_;  // guarded by mu_
};

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_MEMORY_CONTROLS_H_
