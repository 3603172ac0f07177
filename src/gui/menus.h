#ifndef VANTOREL_GUI_MENUS_H_
#define VANTOREL_GUI_MENUS_H_

#include "gui/ui_state.h"
#include "plat/ui.h"

// The main window's menu bar and the tray menu, filled from a snapshot
// of the window settings.
namespace vantorel::gui {

// MenuBar is the main window's menu bar and its three drop-down menus.
struct MenuBar {
  plat::MenuId Bar = 0, File = 0, Overlays = 0, Help = 0;
};

// NewMenuBar makes the menu bar "&File", "&Overlays", "&Help" and attaches
// it to the window; File and Overlays are filled again whenever they open.
MenuBar NewMenuBar(plat::Ui& ui, plat::WindowId window);
// Refill fills File or Overlays afresh from the snapshot when it is the
// menu opening; other menus are left alone.
void Refill(plat::Ui& ui, const MenuBar& bar, plat::MenuId opening, const UiState& s);
// AppendOverlayItems appends the overlay items (the Overlays menu and the
// middle of the tray menu), with new Meter, Info Bar and Timer Strip
// submenus.
void AppendOverlayItems(plat::Ui& ui, plat::MenuId menu, const UiState& s);
// ShowTrayMenu pops the tray menu up at the cursor for the main window.
void ShowTrayMenu(plat::Ui& ui, plat::WindowId main, bool main_visible, const UiState& s);

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_MENUS_H_
