#ifndef VANTOREL_PLAT_MEMORY_H_
#define VANTOREL_PLAT_MEMORY_H_

#include <vector>

#include "plat/memory_controls.h"
#include "plat/memory_desktop.h"
#include "plat/memory_menus.h"
#include "plat/memory_windows.h"
#include "plat/ui.h"

// A window backend in memory, for a desktop with no display: the headless
// and fake backends are made of it.
namespace vantorel::plat {

// MemoryUi puts the parts in memory together: the windows and their loop
// (MemoryWindows, which also records), their controls and menus, and the
// desktop around them. Each part owns its state and its lock.
//
// Lock order: the controls' or the menus' lock before the windows' lock;
// the windows' lock is never held while another part is asked or a
// Handler runs.
class MemoryUi : public Ui, public MemoryWindows, public MemoryControls, public MemoryMenus, public MemoryDesktop {
 public:
  explicit MemoryUi(std::vector<Monitor> monitors = {});

  core::Status Open() override;

  // Composite is the window's last picture with its controls drawn over
  // it as plain boxes with their text and state, and its menu bar above
  // it: how a frame of a window with controls is looked at without a
  // desktop.
  image::Image Composite(WindowId) const;
};

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_MEMORY_H_
