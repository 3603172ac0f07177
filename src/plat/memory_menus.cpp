/*
 * Stores menus in one table by id, where an item names its submenu by id, and nests them only when
 * Menu is asked for a copy. A submenu must be made before it is appended, and from then on it goes
 * when its parent is cleared or destroyed. Changes are made under mu_ and noted after it is
 * released. Id 0 stands for no menu.
 */
#include "plat/memory_menus.h"

#include <utility>

#include <fmt/format.h>

namespace vantorel::plat {

MenuId MemoryMenus::NewMenuBar() {
  MenuId id = 0;
  {
    std::lock_guard lock(mu_);
    id = nextMenu_++;
    menus_[id].bar = true;
  }
  note_(fmt::format("menu-bar {}", id));
  return id;
}

MenuId MemoryMenus::NewMenu() {
  MenuId id = 0;
  {
    std::lock_guard lock(mu_);
    id = nextMenu_++;
    // The lookup alone creates the empty menu under its new id.
    menus_[id];
  }
  note_(fmt::format("menu {}", id));
  return id;
}

void MemoryMenus::AppendItem(MenuId m, uint32_t id, std::string_view text, bool checked, bool grayed) {
  {
    std::lock_guard lock(mu_);
    auto it = menus_.find(m);
    if (it == menus_.end()) return;
    it->second.items.push_back(MenuItem{MenuEntry::Kind::kCommand, id, std::string(text), checked, grayed, 0});
  }
  note_(fmt::format("menu-item {} {} {:?}{}{}", m, id, text, checked ? " checked" : "", grayed ? " grayed" : ""));
}

void MemoryMenus::AppendSeparator(MenuId m) {
  {
    std::lock_guard lock(mu_);
    auto it = menus_.find(m);
    if (it == menus_.end()) return;
    it->second.items.push_back(MenuItem{MenuEntry::Kind::kSeparator, 0, "", false, false, 0});
  }
  note_(fmt::format("menu-separator {}", m));
}

void MemoryMenus::AppendSubmenu(MenuId m, MenuId submenu, std::string_view text) {
  {
    std::lock_guard lock(mu_);
    auto it = menus_.find(m);
    // Both menus must exist; otherwise nothing is added or noted.
    if (it == menus_.end() || !menus_.contains(submenu)) return;
    it->second.items.push_back(MenuItem{MenuEntry::Kind::kSubmenu, 0, std::string(text), false, false, submenu});
  }
  note_(fmt::format("menu-submenu {} {} {:?}", m, submenu, text));
}

// The caller must hold mu_. The submenu ids are copied out before the erase, which destroys the
// items. As the menu is gone before its submenus are visited, one that is reached twice is simply
// not found the second time.
void MemoryMenus::dropMenu(MenuId id) {
  auto it = menus_.find(id);
  if (it == menus_.end()) return;
  std::vector<MenuId> subs;
  for (const auto& item : it->second.items) {
    if (item.sub != 0) subs.push_back(item.sub);
  }
  menus_.erase(it);
  for (MenuId sub : subs) dropMenu(sub);
}

void MemoryMenus::ClearMenu(MenuId m) {
  {
    std::lock_guard lock(mu_);
    auto it = menus_.find(m);
    if (it == menus_.end()) return;
    // The items are moved out first, so the loop does not walk a list in the table while dropMenu
    // erases from it. The menu keeps its id and can be filled again.
    std::vector<MenuItem> items = std::move(it->second.items);
    it->second.items.clear();
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
      if (item->sub != 0) dropMenu(item->sub);
    }
  }
  note_(fmt::format("menu-clear {}", m));
}

void MemoryMenus::DestroyMenu(MenuId m) {
  {
    std::lock_guard lock(mu_);
    dropMenu(m);
  }
  note_(fmt::format("menu-destroy {}", m));
}

void MemoryMenus::SetMenuBar(WindowId id, MenuId bar) {
  if (!windows_.Has(id)) return;
  {
    std::lock_guard lock(mu_);
    // A window has one bar, and a later call replaces it without destroying the old menu. With 0
    // the window has none.
    bars_[id] = bar;
  }
  note_(fmt::format("menu-attach {} {}", id, bar));
}

// The caller must hold mu_. Submenus are copied in full, so the result stays usable after the lock
// is released; an unknown id gives an empty list.
std::vector<MenuEntry> MemoryMenus::tree(MenuId id) const {
  std::vector<MenuEntry> out;
  auto it = menus_.find(id);
  if (it == menus_.end()) return out;
  for (const auto& item : it->second.items) {
    MenuEntry e{item.what, item.id, item.text, item.checked, item.grayed, {}};
    if (item.sub != 0) e.Items = tree(item.sub);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<MenuEntry> MemoryMenus::Menu(MenuId id) const {
  std::lock_guard lock(mu_);
  return tree(id);
}

MenuId MemoryMenus::MenuBarOf(WindowId id) const {
  if (!windows_.Has(id)) return 0;
  std::lock_guard lock(mu_);
  auto it = bars_.find(id);
  return it == bars_.end() ? 0 : it->second;
}

void MemoryMenus::TrackMenu(MenuId m, WindowId owner, Point at) {
  // No menu opens and no choice follows; the call is only recorded.
  note_(fmt::format("track-menu {} {} {},{}", m, owner, at.X, at.Y));
}

}  // namespace vantorel::plat
