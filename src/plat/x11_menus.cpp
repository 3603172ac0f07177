/*
 * Keeps a record for each GTK menu under an id and sends the choices made in it to a window. Items
 * remember their menu's id, and the window is looked up through the parent chain when an item is
 * chosen. TrackMenu either pops a menu up or, while CaptureInto runs, moves its items into the
 * capture's target. The record has to outlast such items and open popups, so DestroyMenu refuses
 * kept menus and puts off visible tracked ones. Removal goes through dropMenu, which takes the
 * submenus along.
 */
#include "plat/x11_menus.h"

#include <string>
#include <vector>

namespace vantorel::plat::internal {

X11Menu* X11Menus::menu(MenuId id) {
  auto it = menus_.find(id);
  return it == menus_.end() ? nullptr : &it->second;
}

// With submenu 3 in menu 2 in bar 1, and the bar set on window 7, the walk from 3 passes two
// records without a window and returns 7. Ids start at 1, so a parent of 0 matches no record and
// ends the walk.
WindowId X11Menus::ownerOf(MenuId id) {
  for (X11Menu* m = menu(id); m != nullptr; m = menu(m->parent)) {
    if (m->window != 0) return m->window;
  }
  return 0;
}

MenuId X11Menus::NewMenuBar() {
  const MenuId id = nextMenu_++;
  GtkWidget* bar = gtk_menu_bar_new();
  // The record takes its own reference, which keeps the widget alive outside any container until
  // dropMenu releases it.
  g_object_ref_sink(bar);
  menus_[id] = X11Menu{bar, true, 0, 0};
  return id;
}

MenuId X11Menus::NewMenu() {
  const MenuId id = nextMenu_++;
  GtkWidget* m = gtk_menu_new();
  g_object_ref_sink(m);
  menus_[id] = X11Menu{m, false, 0, 0};
  // The window refills a menu as it opens, before it is drawn.
  struct Ref {
    X11Menus* ui;
    MenuId menu;
  };
  g_signal_connect_data(m, "show", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                          auto* r = static_cast<Ref*>(d);
                          const WindowId owner = r->ui->ownerOf(r->menu);
                          Win* w = r->ui->windows_.Find(owner);
                          if (w != nullptr && w->handler != nullptr) w->handler->OnMenuOpening(owner, r->menu);
                        }),
                        new Ref{this, id}, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); },
                        GConnectFlags{});
  g_signal_connect_data(m, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer d) {
                          auto* r = static_cast<Ref*>(d);
                          // After the chosen item has been activated.
                          X11Menus* ui = r->ui;
                          // Copied out of the Ref, which may be deleted with the widget before the
                          // queued call runs. That call looks the menu up again for the same
                          // reason.
                          const MenuId which = r->menu;
                          call([ui, which] {
                            X11Menu* closed = ui->menu(which);
                            if (closed != nullptr && closed->doomed) ui->dropMenu(which);
                          });
                        }),
                        new Ref{this, id}, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); },
                        GConnectFlags{});
  return id;
}

void X11Menus::AppendItem(MenuId id, uint32_t command, std::string_view text, bool checked, bool grayed) {
  X11Menu* m = menu(id);
  if (m == nullptr || !ValidText(text)) return;
  GtkWidget* item = nullptr;
  const std::string label = menuLabel(text);
  if (checked) {
    item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
    // Ticked before "activate" is connected: setting the tick emits that signal, and building the
    // menu would otherwise post the item's command.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
  } else {
    item = gtk_menu_item_new_with_mnemonic(label.c_str());
  }
  gtk_widget_set_sensitive(item, !grayed);
  struct Ref {
    X11Menus* ui;
    MenuId menu;
    uint32_t command;
  };
  g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                          auto* r = static_cast<Ref*>(d);
                          const WindowId owner = r->ui->ownerOf(r->menu);
                          // A menu that leads to no window drops the choice.
                          if (owner != 0) r->ui->windows_.PostCommand(owner, r->command);
                        }),
                        new Ref{this, id, command}, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); },
                        GConnectFlags{});
  gtk_menu_shell_append(GTK_MENU_SHELL(m->shell), item);
  gtk_widget_show(item);
}

void X11Menus::AppendSeparator(MenuId id) {
  X11Menu* m = menu(id);
  if (m == nullptr) return;
  GtkWidget* item = gtk_separator_menu_item_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(m->shell), item);
  gtk_widget_show(item);
}

void X11Menus::AppendSubmenu(MenuId id, MenuId submenu, std::string_view text) {
  X11Menu* m = menu(id);
  X11Menu* sub = menu(submenu);
  if (m == nullptr || sub == nullptr || sub->bar || !ValidText(text)) return;
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(menuLabel(text).c_str());
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub->shell);
  // This link lets ownerOf climb to the window, and lets dropMenu and ClearMenu find the submenu.
  sub->parent = id;
  gtk_menu_shell_append(GTK_MENU_SHELL(m->shell), item);
  gtk_widget_show(item);
}

void X11Menus::dropMenu(MenuId id) {
  auto it = menus_.find(id);
  if (it == menus_.end()) return;
  GtkWidget* shell = it->second.shell;
  menus_.erase(it);
  // The ids are gathered first because each nested dropMenu erases from menus_, which would upset
  // a loop still walking it.
  std::vector<MenuId> subs;
  for (const auto& [other, m] : menus_) {
    if (m.parent == id) subs.push_back(other);
  }
  for (MenuId sub : subs) dropMenu(sub);
  // A submenu still attached to an item is left for that item to destroy, and a bar for its
  // container; only a free-standing popup is destroyed here. The unref then gives back the
  // record's reference.
  if (GTK_IS_MENU(shell) && gtk_menu_get_attach_widget(GTK_MENU(shell)) == nullptr) gtk_widget_destroy(shell);
  g_object_unref(shell);
}

// Empties the menu but keeps its record, id and window, so it can be filled again. Submenus are
// dropped after the items that held them; until then their records' references keep the widgets
// valid.
void X11Menus::ClearMenu(MenuId id) {
  X11Menu* m = menu(id);
  if (m == nullptr) return;
  std::vector<MenuId> subs;
  for (const auto& [other, sub] : menus_) {
    if (sub.parent == id) subs.push_back(other);
  }
  GList* children = gtk_container_get_children(GTK_CONTAINER(m->shell));
  std::vector<GtkWidget*> items;
  for (GList* l = children; l != nullptr; l = l->next) items.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  for (auto it = items.rbegin(); it != items.rend(); ++it) gtk_widget_destroy(*it);
  for (MenuId sub : subs) dropMenu(sub);
}

void X11Menus::DestroyMenu(MenuId id) {
  X11Menu* m = menu(id);
  // A kept menu's items sit in the capture's target and still find their window through this
  // record. It is dropped when a later capture takes another menu.
  if (m == nullptr || m->keep) return;
  // A popup still on screen goes once it closes.
  if (m->tracked && gtk_widget_get_visible(m->shell)) {
    m->doomed = true;
    return;
  }
  dropMenu(id);
}

void X11Menus::SetMenuBar(WindowId id, MenuId bar) {
  Win* w = windows_.Find(id);
  X11Menu* m = menu(bar);
  // A bar goes to one window and stays there: once its window is set, further calls are ignored.
  if (w == nullptr || m == nullptr || !m->bar || m->window != 0) return;
  m->window = id;
  gtk_box_pack_start(GTK_BOX(w->box), m->shell, FALSE, FALSE, 0);
  gtk_widget_show_all(m->shell);
}

void X11Menus::TrackMenu(MenuId id, WindowId owner, Point at) {
  X11Menu* m = menu(id);
  if (m == nullptr || m->bar) return;
  if (target_ != nullptr) {
    // Its items now live in the target; the record they point to is
    // kept until the next capture replaces them.
    if (taken_ != 0 && taken_ != id) dropMenu(taken_);
    // The menu taken before was dropped above unless it is this same one, whose record is still
    // needed.
    takeInto(id);
    m->tracked = false;
    m->keep = true;
    return;
  }
  // Set before the popup appears, because the "show" handler asks ownerOf which window should
  // refill the menu.
  m->window = owner;
  m->tracked = true;
  GdkDisplay* d = gdk_display_get_default();
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(d));
  // The menu's top left corner meets the bottom right of this one-pixel rectangle: for a point at
  // 100, 50 it opens at 101, 51, unless GTK moves it to fit the screen.
  const GdkRectangle r{at.X, at.Y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(m->shell), root, &r, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

// What the target held goes: it shows the menu as its window made it now.
void X11Menus::takeInto(MenuId id) {
  X11Menu* m = menu(id);
  if (m == nullptr) return;
  GList* old = gtk_container_get_children(GTK_CONTAINER(target_));
  for (GList* l = old; l != nullptr; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(old);
  // The moved items still carry this menu's id, so setting its window sends their choices to the
  // capture's owner.
  m->window = targetOwner_;
  GList* items = gtk_container_get_children(GTK_CONTAINER(m->shell));
  for (GList* l = items; l != nullptr; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    // Removing the item releases the container's reference, which could be the last; this one
    // carries the item over to the target.
    g_object_ref(item);
    gtk_container_remove(GTK_CONTAINER(m->shell), item);
    gtk_menu_shell_append(GTK_MENU_SHELL(target_), item);
    g_object_unref(item);
  }
  g_list_free(items);
  gtk_widget_show_all(target_);
  // The items keep their menu's record for their choices' owner.
  m->doomed = false;
  taken_ = id;
}

// Only popups tracked before fn returns are captured; later ones are shown as usual. If fn tracks
// several, each replaces the one before, and if it tracks none, the target keeps its items.
// Captures must not nest, as the inner one clears target_ for the outer.
void X11Menus::CaptureInto(GtkWidget* target, WindowId owner, const std::function<void()>& fn) {
  target_ = target;
  targetOwner_ = owner;
  fn();
  target_ = nullptr;
}

}  // namespace vantorel::plat::internal
