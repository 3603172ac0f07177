#ifndef VANTOREL_PLAT_X11_MENUS_H_
#define VANTOREL_PLAT_X11_MENUS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "plat/x11_windows.h"

namespace vantorel::plat::internal {

// X11Menu is one menu: a bar or a popup, the window its choices go to (for
// the bar and a tracked popup; a submenu asks the menu that holds it).
struct X11Menu {
  GtkWidget* shell = nullptr;
  bool bar = false;
  MenuId parent = 0;
  WindowId window = 0;
  bool tracked = false;  // popped up by TrackMenu
  bool doomed = false;   // destroyed once it closes
  bool keep = false;     // its items are in another menu (the panel's)
};

// X11Menus is the x11 backend's menus: GTK menu bars and popups, whose
// choices go to their window as commands.
//
// Threads: the GUI thread.
class X11Menus : public virtual UiMenus {
 public:
  explicit X11Menus(X11Windows& windows) : windows_(windows) {}

  MenuId NewMenuBar() override;
  MenuId NewMenu() override;
  void AppendItem(MenuId, uint32_t id, std::string_view text, bool checked, bool grayed) override;
  void AppendSeparator(MenuId) override;
  void AppendSubmenu(MenuId, MenuId submenu, std::string_view text) override;
  void ClearMenu(MenuId) override;
  void DestroyMenu(MenuId) override;
  void SetMenuBar(WindowId, MenuId bar) override;
  void TrackMenu(MenuId, WindowId owner, Point at) override;

  // CaptureInto runs fn with the popups tracked meanwhile going into
  // target (the panel's tray menu) instead of showing: their items move
  // there, their choices going to owner. The menu whose items target holds
  // is kept until the next capture replaces them. Capturing tells whether
  // one runs.
  void CaptureInto(GtkWidget* target, WindowId owner, const std::function<void()>& fn);
  bool Capturing() const { return target_ != nullptr; }

 private:
  X11Menu* menu(MenuId id);
  // ownerOf is the window a menu's choices go to.
  WindowId ownerOf(MenuId id);
  // dropMenu forgets a menu and those it holds, and lets its widget go.
  void dropMenu(MenuId id);
  // takeInto moves a menu's items into the capture's target.
  void takeInto(MenuId id);

  X11Windows& windows_;
  std::map<MenuId, X11Menu> menus_;
  MenuId nextMenu_ = 1;
  GtkWidget* target_ = nullptr;  // a capture's target, while it runs
  WindowId targetOwner_ = 0;
  MenuId taken_ = 0;  // the menu whose items the target holds
};

}  // namespace vantorel::plat::internal

#endif  // VANTOREL_PLAT_X11_MENUS_H_
