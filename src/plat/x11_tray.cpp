#include "plat/x11_tray.h"

#include <libnotify/notify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/log.h"

namespace vantorel::plat::internal {

namespace {

// say tells the program's log how the tray icon is shown.
void say(std::string_view line) { core::Log().Info(line); }

// xembedTray tells whether a tray owns the screen's system tray
// selection.
bool xembedTray() {
  Display* dpy = xdisplay();
  const std::string name = fmt::format("_NET_SYSTEM_TRAY_S{}", DefaultScreen(dpy));
  return XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != 0;
}

bool hostRegistered(GVariant* v) {
  if (v == nullptr) return false;
  GVariant* inner = nullptr;
  g_variant_get(v, "(v)", &inner);
  const bool host =
      inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
  if (inner != nullptr) g_variant_unref(inner);
  return host;
}

// removeStaleIconDirs removes the icon folders of this user's copies
// that ended without removing theirs (their process is gone).
void removeStaleIconDirs(const std::filesystem::path& temp) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kPrefix = "vantorel-icon-";
    if (!name.starts_with(kPrefix)) continue;
    struct stat st{};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    // "vantorel-icon-<pid>-XXXXXX"; a folder without a process id is
    // an older copy's.
    const std::string rest = name.substr(kPrefix.size());
    const size_t dash = rest.find('-');
    if (dash != std::string::npos && dash > 0) {
      char* end = nullptr;
      const long pid = std::strtol(rest.c_str(), &end, 10);
      if (end == rest.c_str() + dash && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
        continue;  // its copy still runs
      }
    }
    std::error_code gone;
    std::filesystem::remove_all(entry.path(), gone);
  }
}

GdkPixbuf* pixbufOf(const image::Image& img) {
  GBytes* bytes = g_bytes_new(img.Pix().data(), img.Pix().size());
  GdkPixbuf* p =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, img.Width(), img.Height(), img.Width() * 4);
  g_bytes_unref(bytes);
  return p;
}

// statusNotifierHost tells whether the session bus has a watcher with a
// host registered: a panel that shows StatusNotifierItems.
bool statusNotifierHost() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  bool host = false;
  GVariant* v = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
  if (v != nullptr) {
    GVariant* inner = nullptr;
    g_variant_get(v, "(v)", &inner);
    host = inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
    if (inner != nullptr) g_variant_unref(inner);
    g_variant_unref(v);
  }
  g_object_unref(bus);
  return host;
}

}  // namespace

X11Tray::~X11Tray() {
  if (follow_ != 0) g_source_remove(follow_);
  if (cancel_ != nullptr) {
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
  }
  if (bus_ != nullptr) g_object_unref(bus_);
}

void X11Tray::Follow() {
  std::error_code ec;
  if (const auto temp = std::filesystem::temp_directory_path(ec); !ec) removeStaleIconDirs(temp);
  followTray();
}

void X11Tray::WindowShown(WindowId id) {
  if (indicator_ != nullptr && id == trayOwner_) {
    call([this] {
      if (indicator_ != nullptr) refreshIndicatorMenu();
    });
  }
}

bool X11Tray::TrayAdd(WindowId owner, std::string_view tip) {
  if (!ValidText(tip)) return false;
  trayOwner_ = owner;
  trayTip_ = std::string(tip);
  if (indicator_ != nullptr || status_ != nullptr) {
    applyTip();
    return true;
  }
  sniHost_ = statusNotifierHost();
  xembedHost_ = xembedTray();
  placeIcon();
  hosted_ = sniHost_ || xembedHost_;
  return true;
}

bool X11Tray::TrayHosted() {
  // The tray on the screen is asked afresh; the panel's answer is at
  // most a second old.
  if (!sniHost_) xembedHost_ = xembedTray();
  return sniHost_ || xembedHost_;
}

// placeIcon makes the icon of the kind the hosts call for, dropping the
// other kind, and says which it is.
void X11Tray::placeIcon() {
  if (trayOwner_ == 0) return;
  if (sniHost_) {
    if (indicator_ != nullptr) return;
    indicator_ = newIndicator();
    if (indicator_ != nullptr) {
      dropStatusIcon();
      say("Tray icon: a StatusNotifierItem (libayatana-appindicator3)");
      applyTip();
      return;
    }
  } else if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }
  if (status_ != nullptr) return;
  GdkPixbuf* pixbuf = pixbufOf(trayIcon_.Empty() ? image::Image(1, 1) : trayIcon_);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  status_ = gtk_status_icon_new_from_pixbuf(pixbuf);
  g_signal_connect(status_, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                     static_cast<X11Tray*>(self)->Tell(TrayEvent::kLeftClick);
                   }),
                   this);
  g_signal_connect(status_, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                     static_cast<X11Tray*>(self)->Tell(TrayEvent::kRightClick);
                   }),
                   this);
#pragma GCC diagnostic pop
  g_object_unref(pixbuf);
  say(xembedHost_ ? "Tray icon: a GtkStatusIcon (an XEmbed tray)"
                  : "Tray icon: a GtkStatusIcon (an XEmbed tray), not shown: this desktop has no tray yet, so "
                    "Hide to Tray minimises the window until one comes");
  applyTip();
}

void X11Tray::dropStatusIcon() {
  if (status_ == nullptr) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  gtk_status_icon_set_visible(status_, FALSE);
#pragma GCC diagnostic pop
  g_object_unref(status_);
  status_ = nullptr;
}

void X11Tray::followTray() {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  cancel_ = g_cancellable_new();
  follow_ = g_timeout_add_seconds(1, [](gpointer self) -> gboolean {
    auto* ui = static_cast<X11Tray*>(self);
    ui->xembedHost_ = xembedTray();
    ui->trayChanged();
    if (ui->bus_ != nullptr) {
      g_dbus_connection_call(
          ui->bus_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
          "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
          G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, ui->cancel_,
          [](GObject* bus, GAsyncResult* res, gpointer data) {
            GError* err = nullptr;
            GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), res, &err);
            if (err != nullptr && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
              g_error_free(err);
              return;  // the backend is gone
            }
            if (err != nullptr) g_error_free(err);
            auto* asked = static_cast<X11Tray*>(data);
            asked->sniHost_ = hostRegistered(v);
            if (v != nullptr) g_variant_unref(v);
            asked->trayChanged();
          },
          ui);
    }
    return G_SOURCE_CONTINUE;
  }, this);
}

void X11Tray::trayChanged() {
  if (trayOwner_ == 0) return;
  placeIcon();
  const bool now = sniHost_ || xembedHost_;
  if (now == hosted_) return;
  hosted_ = now;
  say(now ? "Tray icon: a tray is here now, and Hide to Tray hides the window to it"
          : "Tray icon: the tray is gone, so Hide to Tray minimises the window until one comes back");
}

void X11Tray::TrayTip(WindowId owner, std::string_view tip) {
  if (owner != trayOwner_ || !ValidText(tip)) return;
  trayTip_ = std::string(tip);
  applyTip();
}

// Balloons are desktop notifications; without a notification service
// they are dropped. A click on one ("default") is the balloon's click.
void X11Tray::TrayBalloon(WindowId owner, std::string_view title, std::string_view text) {
  if (owner != trayOwner_ || !ValidText(title) || !ValidText(text)) return;
  if (!notify_is_initted() && !notify_init("Vantorel")) return;
  // Outside text stays text: a service that reads markup gets it escaped.
  std::string body(text);
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* l = caps; l != nullptr; l = l->next) markup = markup || std::strcmp(static_cast<char*>(l->data), "body-markup") == 0;
  g_list_free_full(caps, g_free);
  if (markup) {
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  NotifyNotification* n = notify_notification_new(std::string(title).c_str(), body.c_str(), nullptr);
  notify_notification_add_action(
      n, "default", "Open",
      +[](NotifyNotification*, char*, gpointer self) { static_cast<X11Tray*>(self)->Tell(TrayEvent::kBalloonClick); },
      this, nullptr);
  g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer) { g_object_unref(closed); }),
                   nullptr);
  if (!notify_notification_show(n, nullptr)) g_object_unref(n);
}

void X11Tray::TrayRemove(WindowId owner) {
  if (owner != trayOwner_) return;
  if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }
  dropStatusIcon();
  trayOwner_ = 0;
}

void X11Tray::RemoveFiles() {
  std::lock_guard lock(iconMu_);
  if (iconDir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(iconDir_, ec);
  iconDir_.clear();
}

void X11Tray::Tell(TrayEvent e) {
  const WindowId owner = trayOwner_;
  call([this, owner, e] {
    Win* w = windows_.Find(owner);
    if (w != nullptr && w->handler != nullptr) w->handler->OnTray(owner, e);
  });
}

void X11Tray::applyTip() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // Plain text: a tooltip set as text is never read as markup.
  if (status_ != nullptr) gtk_status_icon_set_tooltip_text(status_, trayTip_.c_str());
#pragma GCC diagnostic pop
  if (indicator_ != nullptr) app_indicator_set_title(indicator_, trayTip_.c_str());
}

// newIndicator makes the StatusNotifierItem, its icon a PNG in a folder
// of this user's alone, and its menu, built again from the window's
// tray menu each time the state may have changed.
AppIndicator* X11Tray::newIndicator() {
  std::string dir;
  {
    std::lock_guard lock(iconMu_);
    if (iconDir_.empty()) {
      std::error_code ec;
      const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
      if (ec) return nullptr;
      std::string tmpl = (temp / fmt::format("vantorel-icon-{}-XXXXXX", ::getpid())).string();
      if (mkdtemp(tmpl.data()) == nullptr) return nullptr;
      iconDir_ = tmpl;
      if (!trayIcon_.Empty()) (void)image::WritePNG(trayIcon_, iconDir_ + "/vantorel-tray.png");
    }
    dir = iconDir_;
  }
  AppIndicator* ind =
      app_indicator_new("vantorel", "vantorel-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (ind == nullptr) return nullptr;
  app_indicator_set_icon_theme_path(ind, dir.c_str());
  app_indicator_set_icon_full(ind, "vantorel-tray", "Vantorel");
  indicatorMenu_ = gtk_menu_new();
  app_indicator_set_menu(ind, GTK_MENU(indicatorMenu_));
  app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
  refreshIndicatorMenu();
  // The panel's copy of the menu follows the state as it changes.
  g_timeout_add_seconds(2, [](gpointer self) -> gboolean {
    auto* ui = static_cast<X11Tray*>(self);
    if (ui->indicator_ == nullptr) return G_SOURCE_REMOVE;
    ui->refreshIndicatorMenu();
    return G_SOURCE_CONTINUE;
  }, this);
  return ind;
}

// refreshIndicatorMenu asks the window for its tray menu, as for a
// right click, and takes what TrackMenu is given into the panel's menu.
void X11Tray::refreshIndicatorMenu() {
  Win* w = windows_.Find(trayOwner_);
  if (w == nullptr || w->handler == nullptr || indicatorMenu_ == nullptr) return;
  menus_.CaptureInto(indicatorMenu_, trayOwner_, [&] { w->handler->OnTray(trayOwner_, TrayEvent::kRightClick); });
}

}  // namespace vantorel::plat::internal
