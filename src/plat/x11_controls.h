#ifndef VANTOREL_PLAT_X11_CONTROLS_H_
#define VANTOREL_PLAT_X11_CONTROLS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/x11_windows.h"

namespace vantorel::plat::internal {

// X11Controls is the x11 backend's child controls: GTK widgets laid in a
// layer over a window's painted area, kept with the window (Win).
//
// Threads: the GUI thread.
class X11Controls : public virtual UiControls {
 public:
  explicit X11Controls(X11Windows& windows) : windows_(windows) {}

  void AddControl(WindowId, const ControlSpec& spec) override;
  void SetControlText(WindowId, uint32_t id, std::string_view text) override;
  void EnableControl(WindowId, uint32_t id, bool enabled) override;
  void SetChecked(WindowId, uint32_t id, bool checked) override;
  void SetItems(WindowId, uint32_t id, const std::vector<std::string>& items) override;
  void SelectItem(WindowId, uint32_t id, int index) override;
  int SelectedItem(WindowId, uint32_t id) override;

 private:
  Win::Control* control(WindowId id, uint32_t c);
  // tell hands a control's event to its window, after what is queued.
  void tell(WindowId id, uint32_t c, Notification what);

  X11Windows& windows_;
};

}  // namespace vantorel::plat::internal

#endif  // VANTOREL_PLAT_X11_CONTROLS_H_
