#ifndef VANTOREL_PLAT_MEMORY_MENUS_H_
#define VANTOREL_PLAT_MEMORY_MENUS_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plat/memory_controls.h"
#include "plat/memory_windows.h"
#include "plat/ui.h"

namespace vantorel::plat {

// MemoryMenus keeps the menus and menu bars of the windows in memory.
//
// Threads: as Ui. mu_ guards the menus (lock order: plat/memory.h).
class MemoryMenus : public virtual UiMenus {
 public:
  MemoryMenus(MemoryWindows& windows, MemoryNote note) : windows_(windows), note_(std::move(note)) {}

  MenuId NewMenuBar() override;
  MenuId NewMenu() override;
  void AppendItem(MenuId, uint32_t id, std::string_view text, bool checked, bool grayed) override;
  void AppendSeparator(MenuId) override;
  void AppendSubmenu(MenuId, MenuId submenu, std::string_view text) override;
  void ClearMenu(MenuId) override;
  void DestroyMenu(MenuId) override;
  void SetMenuBar(WindowId, MenuId bar) override;
  // TrackMenu only records: no one chooses here.
  void TrackMenu(MenuId, WindowId owner, Point at) override;

  // Menus as they are now (any thread): a window's menu bar (0: none),
  // and a menu's items with their submenus.
  MenuId MenuBarOf(WindowId) const;
  std::vector<MenuEntry> Menu(MenuId) const;

 private:
  struct MenuItem {
    MenuEntry::Kind what = MenuEntry::Kind::kCommand;
    uint32_t id = 0;
    std::string text;
    bool checked = false, grayed = false;
    MenuId sub = 0;
  };
  struct MenuRec {
    bool bar = false;
    std::vector<MenuItem> items;
  };

  std::vector<MenuEntry> tree(MenuId id) const;
  void dropMenu(MenuId id);

  MemoryWindows& windows_;
  const MemoryNote note_;
  mutable std::mutex mu_;
  std::map<MenuId, MenuRec> menus_;     // guarded by mu_
  std::map<WindowId, MenuId> bars_;     // guarded by mu_
  MenuId nextMenu_ = 1;                 // guarded by mu_
};

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_MEMORY_MENUS_H_
