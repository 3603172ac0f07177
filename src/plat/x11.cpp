#include "plat/x11.h"
#include "plat/x11_clipboard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <signal.h>
#include <unistd.h>
// Xlib's macro of this name would rename the error type below.
#undef Status

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vantorel::plat {

namespace {

// call queues fn on the GUI thread's main context, after what is queued
// there (GLib's way of posting; also from the GUI thread itself, where
// invoking would run it at once).
void call(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// surfaceOf copies a straight-alpha picture into a cairo ARGB32 surface
// (premultiplied, native byte order).
cairo_surface_t* surfaceOf(const image::Image& img) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.Width(), img.Height());
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < img.Height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < img.Width(); ++x) {
      const uint8_t* p = img.At(x, y);
      const uint32_t a = p[3];
      row[x] = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// layeredSurfaceOf copies a premultiplied picture into a cairo ARGB32
// surface as it is.
cairo_surface_t* layeredSurfaceOf(const image::Image& img) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.Width(), img.Height());
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < img.Height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    const uint8_t* p = img.At(0, y);
    for (int x = 0; x < img.Width(); ++x, p += 4) {
      row[x] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// inkRegion is the region of a picture's pixels whose alpha is above 0,
// built from runs along each row.
cairo_region_t* inkRegion(const image::Image& img) {
  cairo_region_t* r = cairo_region_create();
  for (int y = 0; y < img.Height(); ++y) {
    const uint8_t* row = img.At(0, y);
    for (int x = 0; x < img.Width();) {
      if (row[x * 4 + 3] == 0) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < img.Width() && row[x * 4 + 3] != 0) ++x;
      const cairo_rectangle_int_t run{start, y, x - start, 1};
      cairo_region_union_rectangle(r, &run);
    }
  }
  return r;
}

GdkWindowEdge edgeOf(Hit h) {
  switch (h) {
    case Hit::kLeft:
      return GDK_WINDOW_EDGE_WEST;
    case Hit::kRight:
      return GDK_WINDOW_EDGE_EAST;
    case Hit::kTop:
      return GDK_WINDOW_EDGE_NORTH;
    case Hit::kBottom:
      return GDK_WINDOW_EDGE_SOUTH;
    case Hit::kTopLeft:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case Hit::kTopRight:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case Hit::kBottomLeft:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    default:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
}

// The quiet time after the last move or resize of a window that counts as
// the end of the user's drag: X11 tells no end of a window manager's drag.
constexpr guint kSizeMoveSettleMs = 300;

class X11Ui;

// What runs when the display's connection breaks, and the display's name:
// Xlib's handler for it is one function for the process.
std::mutex lostMu;
std::function<void(std::string_view)>* lostHook = nullptr;  // never freed: the handler may run at any time
std::string* lostDisplay = nullptr;

// displayLost is Xlib's handler of a broken connection. Xlib ends the
// process when it returns, so it hands over to the program's hook, which
// ends the process itself after saving; without one it ends here.
int displayLost(Display*) {
  static std::atomic<bool> once{false};
  if (once.exchange(true)) {
    // A second thread waits for the first to end the process.
    for (;;) pause();
  }
  std::function<void(std::string_view)> hook;
  std::string name;
  {
    std::lock_guard lock(lostMu);
    if (lostHook != nullptr) hook = *lostHook;
    if (lostDisplay != nullptr) name = *lostDisplay;
  }
  if (hook) hook(name);
  std::fflush(nullptr);
  std::_Exit(1);
}

// Win is one window and what its signals need.
struct Win {
  X11Ui* ui = nullptr;
  WindowId id = 0;
  WindowSpec spec;
  Handler* handler = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  bool clickThrough = false;
  // The picture of the last per-pixel-alpha update, premultiplied, and its
  // surface; while set, it is the window's whole look.
  image::Image layered;
  cairo_surface_t* picture = nullptr;
  guint settle = 0;  // the pending end of a size-move
  std::map<uint32_t, guint> timers;
  std::optional<Point> minSize;  // the smallest size the user may give it
  GtkWidget* box = nullptr;    // the menu bar above, the client area below
  GtkWidget* fixed = nullptr;  // the controls, over the client area
  // A control: its widget and kind; `quiet` is set while the program
  // itself changes it, so that only the user's changes are told.
  struct Control {
    GtkWidget* widget = nullptr;
    ControlKind kind = ControlKind::kButton;
    bool quiet = false;
  };
  std::map<uint32_t, Control> controls;
};

// Menu is one menu: a bar or a popup, the window its choices go to (for
// the bar and a tracked popup; a submenu asks the menu that holds it).
struct Menu {
  GtkWidget* shell = nullptr;
  bool bar = false;
  MenuId parent = 0;
  WindowId window = 0;
  bool tracked = false;  // popped up by TrackMenu
  bool doomed = false;   // destroyed once it closes
  bool keep = false;     // its items are in the panel's tray menu
};

// menuLabel turns an access key marked with "&" into GTK's "_" ("&&" is a
// literal "&", a literal "_" is doubled).
std::string menuLabel(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&') out += '_';
    } else if (text[i] == '_') {
      out += '_';
    }
    out += text[i];
  }
  return out;
}

class X11Ui final : public Ui {
 public:
  ~X11Ui() override {
    if (follow_ != 0) g_source_remove(follow_);
    if (cancel_ != nullptr) {
      g_cancellable_cancel(cancel_);
      g_object_unref(cancel_);
    }
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  std::string_view Name() const override { return "x11"; }

  core::Status Open() override {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* d = std::getenv("DISPLAY");
      return core::Fail(fmt::format("cannot open display {:?}", d != nullptr ? d : ""));
    }
    loop_ = g_main_loop_new(nullptr, FALSE);
    {
      std::lock_guard lock(lostMu);
      if (lostDisplay == nullptr) lostDisplay = new std::string;
      *lostDisplay = gdk_display_get_name(gdk_display_get_default());
    }
    // After GTK's own, which would end the process at once.
    XSetIOErrorHandler(displayLost);
    std::error_code ec;
    if (const auto temp = std::filesystem::temp_directory_path(ec); !ec) removeStaleIconDirs(temp);
    openTestEntry();
    followTray();
    return {};
  }

  void OnDisplayLost(std::function<void(std::string_view display)> fn) override {
    std::lock_guard lock(lostMu);
    if (lostHook == nullptr) lostHook = new std::function<void(std::string_view)>;
    *lostHook = std::move(fn);
  }

  // openTestEntry lets a test act as the desktop where Xvfb has none (no
  // tray, no one to answer a dialog): with VANTOREL_UI_TEST_ENTRY naming a
  // path, a FIFO there takes lines: "tray-menu", "tray-click",
  // "balloon-click", "dialog <path>", "dialog-cancel", "dialog-nopath".
  void openTestEntry() {
    const char* path = std::getenv("VANTOREL_UI_TEST_ENTRY");
    if (path == nullptr || *path == 0) return;
    if (mkfifo(path, 0600) != 0 && errno != EEXIST) return;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // A writer of our own keeps the FIFO from ending between test lines.
    testKeep_ = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    GIOChannel* ch = g_io_channel_unix_new(fd);
    g_io_channel_set_close_on_unref(ch, TRUE);
    g_io_add_watch(ch, G_IO_IN, [](GIOChannel* c, GIOCondition, gpointer self) -> gboolean {
      auto* ui = static_cast<X11Ui*>(self);
      char buf[4096];
      const ssize_t n = ::read(g_io_channel_unix_get_fd(c), buf, sizeof buf);
      if (n > 0) ui->testInput_.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = ui->testInput_.find('\n')) != std::string::npos;) {
        const std::string line = ui->testInput_.substr(0, nl);
        ui->testInput_.erase(0, nl + 1);
        ui->testLine(line);
      }
      return G_SOURCE_CONTINUE;
    }, this);
    g_io_channel_unref(ch);
  }

  void testLine(const std::string& line) {
    if (line == "tray-menu") {
      trayEvent(TrayEvent::kRightClick);
    } else if (line == "tray-click") {
      trayEvent(TrayEvent::kLeftClick);
    } else if (line == "balloon-click") {
      trayEvent(TrayEvent::kBalloonClick);
    } else if (line.starts_with("dialog ")) {
      finishPick(line.substr(7));
    } else if (line == "dialog-cancel") {
      finishPick(std::string());
    } else if (line == "dialog-nopath") {
      finishPick(core::Fail("that isn't a file or folder with a path"));
    }
  }

  core::Result<WindowId> Create(const WindowSpec& spec, Handler* handler) override {
    auto w = std::make_unique<Win>();
    w->ui = this;
    w->id = next_++;
    w->spec = spec;
    w->handler = handler;
    w->clickThrough = spec.ClickThrough;
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (win == nullptr) return core::Fail("gtk_window_new failed");
    w->window = win;
    gtk_window_set_title(GTK_WINDOW(win), spec.Title.c_str());
    gtk_widget_set_name(win, spec.Class.c_str());
    gtk_window_set_decorated(GTK_WINDOW(win), spec.Caption);
    gtk_window_set_resizable(GTK_WINDOW(win), !spec.Caption);
    if (spec.Layered) {
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) {
        gtk_widget_set_visual(win, rgba);
      }
      gtk_widget_set_app_paintable(win, TRUE);
    }
    gtk_window_set_keep_above(GTK_WINDOW(win), spec.Topmost);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), spec.Tool);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), spec.Tool);
    if (spec.NoActivate) {
      gtk_window_set_accept_focus(GTK_WINDOW(win), FALSE);
      gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(win), box);
    w->box = box;
    w->area = gtk_drawing_area_new();
    gtk_widget_set_size_request(w->area, spec.Caption ? spec.Bounds.W : 1, spec.Caption ? spec.Bounds.H : 1);
    gtk_widget_add_events(w->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    if (spec.Layered) {
      gtk_box_pack_end(GTK_BOX(box), w->area, TRUE, TRUE, 0);
    } else {
      // Controls sit in a layer over the painted area; clicks between
      // them reach the area.
      GtkWidget* overlay = gtk_overlay_new();
      gtk_container_add(GTK_CONTAINER(overlay), w->area);
      w->fixed = gtk_fixed_new();
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w->fixed);
      gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), w->fixed, TRUE);
      gtk_box_pack_end(GTK_BOX(box), overlay, TRUE, TRUE, 0);
    }
    // The smallest size goes to the window manager, and to GTK's own drag
    // where there is no window manager.
    if (handler != nullptr) w->minSize = handler->OnMinSize(w->id);
    if (w->minSize) {
      GdkGeometry g{};
      g.min_width = w->minSize->X;
      g.min_height = w->minSize->Y;
      gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_default_size(GTK_WINDOW(win), spec.Bounds.W, spec.Bounds.H);
    gtk_window_move(GTK_WINDOW(win), spec.Bounds.X, spec.Bounds.Y);

    Win* raw = w.get();
    g_signal_connect(w->area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer d) -> gboolean {
                       static_cast<Win*>(d)->ui->draw(*static_cast<Win*>(d), cr);
                       return TRUE;
                     }),
                     raw);
    g_signal_connect(win, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                       Win* me = static_cast<Win*>(d);
                       return me->handler != nullptr && me->handler->OnClose(me->id) ? TRUE : FALSE;
                     }),
                     raw);
    g_signal_connect(win, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer d) -> gboolean {
                       static_cast<Win*>(d)->ui->configured(*static_cast<Win*>(d), *e);
                       return FALSE;
                     }),
                     raw);
    g_signal_connect(win, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                       Win* me = static_cast<Win*>(d);
                       if (me->clickThrough) me->ui->applyInputShape(*me);
                       return FALSE;
                     }),
                     raw);
    g_signal_connect(win, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                       Win* me = static_cast<Win*>(d);
                       if (me->handler != nullptr) me->handler->OnActivate(me->id, true);
                       return FALSE;
                     }),
                     raw);
    g_signal_connect(win, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                       Win* me = static_cast<Win*>(d);
                       if (me->handler != nullptr) me->handler->OnActivate(me->id, false);
                       return FALSE;
                     }),
                     raw);
    g_signal_connect(w->area, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer d) -> gboolean {
                       return static_cast<Win*>(d)->ui->button(*static_cast<Win*>(d), *e, true);
                     }),
                     raw);
    g_signal_connect(w->area, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer d) -> gboolean {
                       return static_cast<Win*>(d)->ui->button(*static_cast<Win*>(d), *e, false);
                     }),
                     raw);
    applyInputShape(*w);
    // A compositor that comes or goes changes what a clear pixel shows.
    g_signal_connect(gtk_widget_get_screen(win), "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer d) {
                       static_cast<Win*>(d)->ui->applyShape(*static_cast<Win*>(d));
                     }),
                     raw);
    gtk_widget_show_all(box);
    if (spec.Visible) gtk_widget_show(win);
    {
      std::lock_guard lock(mu_);
      wins_[raw->id] = std::move(w);
    }
    return raw->id;
  }

  void Destroy(WindowId id) override {
    std::unique_ptr<Win> w;
    {
      std::lock_guard lock(mu_);
      auto it = wins_.find(id);
      if (it == wins_.end()) return;
      w = std::move(it->second);
      wins_.erase(it);
    }
    for (auto& [t, source] : w->timers) g_source_remove(source);
    if (w->settle != 0) g_source_remove(w->settle);
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(w->window), w.get());
    gtk_widget_destroy(w->window);
    if (w->picture != nullptr) cairo_surface_destroy(w->picture);
  }

  void Show(WindowId id, ShowMode mode) override {
    Win* w = find(id);
    if (w == nullptr) return;
    GtkWindow* win = GTK_WINDOW(w->window);
    switch (mode) {
      case ShowMode::kHide:
        gtk_widget_hide(w->window);
        break;
      case ShowMode::kShow:
        gtk_widget_show(w->window);
        gtk_window_present(win);
        break;
      case ShowMode::kShowNoActivate: {
        const gboolean focus = gtk_window_get_focus_on_map(win);
        gtk_window_set_focus_on_map(win, FALSE);
        gtk_widget_show(w->window);
        gtk_window_set_focus_on_map(win, focus);
        break;
      }
      case ShowMode::kRestore:
        gtk_window_deiconify(win);
        gtk_widget_show(w->window);
        break;
      case ShowMode::kMinimize:
        gtk_window_iconify(win);
        break;
    }
    // The panel's menu offers to show the window or to hide it, as it is
    // now.
    if (indicator_ != nullptr && id == trayOwner_) {
      call([this] {
        if (indicator_ != nullptr) refreshIndicatorMenu();
      });
    }
  }

  bool Visible(WindowId id) override {
    Win* w = find(id);
    return w != nullptr && gtk_widget_get_visible(w->window);
  }

  void Raise(WindowId id) override {
    // Building the panel's copy of the tray menu brings nothing forward.
    if (capturing_) return;
    if (Win* w = find(id)) gtk_window_present(GTK_WINDOW(w->window));
  }

  void Move(WindowId id, Rect r) override {
    Win* w = find(id);
    if (w == nullptr) return;
    const Point least = w->minSize.value_or(Point{1, 1});
    gtk_window_move(GTK_WINDOW(w->window), r.X, r.Y);
    gtk_window_resize(GTK_WINDOW(w->window), std::max(r.W, least.X), std::max(r.H, least.Y));
  }

  Rect WindowRect(WindowId id) override {
    Win* w = find(id);
    if (w == nullptr) return {};
    GdkWindow* g = gtk_widget_get_window(w->window);
    if (g != nullptr && w->spec.Caption) {
      GdkRectangle r;
      gdk_window_get_frame_extents(g, &r);
      return Rect{r.x, r.y, r.width, r.height};
    }
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    return Rect{x, y, width, height};
  }

  Rect ClientRect(WindowId id) override {
    Win* w = find(id);
    if (w == nullptr) return {};
    GtkAllocation a;
    gtk_widget_get_allocation(w->area, &a);
    return Rect{0, 0, a.width, a.height};
  }

  void SetTitle(WindowId id, std::string_view title) override {
    if (Win* w = find(id)) gtk_window_set_title(GTK_WINDOW(w->window), std::string(title).c_str());
  }

  void SetAlpha(WindowId id, uint8_t alpha) override {
    if (Win* w = find(id)) gtk_widget_set_opacity(w->window, alpha / 255.0);
  }

  void SetTopmost(WindowId id, bool on) override {
    if (Win* w = find(id)) gtk_window_set_keep_above(GTK_WINDOW(w->window), on);
  }

  void SetClickThrough(WindowId id, bool on) override {
    Win* w = find(id);
    if (w == nullptr) return;
    w->clickThrough = on;
    applyInputShape(*w);
  }

  void Invalidate(WindowId id) override {
    call([this, id] {
      if (Win* w = find(id)) gtk_widget_queue_draw(w->area);
    });
  }

  void PaintNow(WindowId id) override {
    Win* w = find(id);
    if (w == nullptr || !gtk_widget_get_realized(w->area)) return;
    GdkWindow* g = gtk_widget_get_window(w->area);
    GtkAllocation a;
    gtk_widget_get_allocation(w->area, &a);
    const cairo_rectangle_int_t rect{a.x, a.y, a.width, a.height};
    cairo_region_t* region = cairo_region_create_rectangle(&rect);
    GdkDrawingContext* ctx = gdk_window_begin_draw_frame(g, region);
    cairo_t* cr = gdk_drawing_context_get_cairo_context(ctx);
    cairo_translate(cr, a.x, a.y);
    draw(*w, cr);
    gdk_window_end_draw_frame(g, ctx);
    cairo_region_destroy(region);
    gdk_display_flush(gdk_window_get_display(g));
  }

  void UpdateLayered(WindowId id, Point at, const image::Image& premultiplied) override {
    Win* w = find(id);
    if (w == nullptr || premultiplied.Empty()) return;
    if (w->picture != nullptr) cairo_surface_destroy(w->picture);
    w->picture = layeredSurfaceOf(premultiplied);
    w->layered = premultiplied;
    GtkWindow* win = GTK_WINDOW(w->window);
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(win, &x, &y);
    gtk_window_get_size(win, &width, &height);
    if (x != at.X || y != at.Y) gtk_window_move(win, at.X, at.Y);
    if (width != premultiplied.Width() || height != premultiplied.Height()) {
      gtk_window_resize(win, premultiplied.Width(), premultiplied.Height());
    }
    applyShape(*w);
    gtk_widget_queue_draw(w->area);
  }

  bool Post(WindowId id, uint32_t message, int64_t param) override {
    if (ended_.load()) return false;
    call([this, id, message, param] {
      Win* w = find(id);
      if (w != nullptr && w->handler != nullptr) w->handler->OnUser(id, message, param);
    });
    return true;
  }

  bool PostCommand(WindowId id, uint32_t command) override {
    if (ended_.load()) return false;
    call([this, id, command] {
      Win* w = find(id);
      if (w != nullptr && w->handler != nullptr) {
        w->handler->OnCommand(id, command, CommandSource::kMenu, Notification::kClicked);
      }
    });
    return true;
  }

  void SetTimer(WindowId id, uint32_t timer, std::chrono::milliseconds every) override {
    Win* w = find(id);
    if (w == nullptr) return;
    KillTimer(id, timer);
    struct Tick {
      X11Ui* ui;
      WindowId id;
      uint32_t timer;
    };
    w->timers[timer] = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(every.count()),
        [](gpointer d) -> gboolean {
          auto* t = static_cast<Tick*>(d);
          Win* at = t->ui->find(t->id);
          if (at != nullptr && at->handler != nullptr) at->handler->OnTimer(t->id, t->timer);
          return G_SOURCE_CONTINUE;
        },
        new Tick{this, id, timer}, [](gpointer d) { delete static_cast<Tick*>(d); });
  }

  void KillTimer(WindowId id, uint32_t timer) override {
    Win* w = find(id);
    if (w == nullptr) return;
    auto it = w->timers.find(timer);
    if (it == w->timers.end()) return;
    g_source_remove(it->second);
    w->timers.erase(it);
  }

  int Run() override {
    g_main_loop_run(loop_);
    ended_ = true;
    return code_.load();
  }

  void Quit(int code) override {
    code_ = code;
    if (loop_ != nullptr) g_main_loop_quit(loop_);
  }

  std::vector<Monitor> Monitors() override {
    std::vector<Monitor> out;
    GdkDisplay* d = gdk_display_get_default();
    const int n = gdk_display_get_n_monitors(d);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(d, i);
      GdkRectangle g, w;
      gdk_monitor_get_geometry(m, &g);
      gdk_monitor_get_workarea(m, &w);
      out.push_back(Monitor{{g.x, g.y, g.width, g.height}, {w.x, w.y, w.width, w.height},
                            gdk_monitor_is_primary(m) != FALSE});
    }
    // Without a primary monitor named, the first one is.
    bool any = false;
    for (const auto& m : out) any = any || m.Primary;
    if (!any && !out.empty()) out.front().Primary = true;
    return out;
  }

  Point CursorPos() override {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    return Point{x, y};
  }

  void BeginDrag(WindowId id, Hit what, Point at, Button button) override {
    Win* w = find(id);
    if (w == nullptr) return;
    const int b = button == Button::kLeft ? 1 : button == Button::kMiddle ? 2 : 3;
    const guint32 time = gtk_get_current_event_time();
    if (what == Hit::kCaption) {
      gtk_window_begin_move_drag(GTK_WINDOW(w->window), b, at.X, at.Y, time);
    } else if (what != Hit::kClient && what != Hit::kDefault) {
      gtk_window_begin_resize_drag(GTK_WINDOW(w->window), edgeOf(what), b, at.X, at.Y, time);
    }
  }

  std::string ForegroundTitle() override {
    Display* dpy = xdisplay();
    const ::Window active = windowProperty(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW");
    return active == 0 ? "" : titleOf(dpy, active);
  }

  std::vector<TopWindow> TopWindows() override {
    Display* dpy = xdisplay();
    GdkDisplay* gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    std::vector<::Window> list = clientList(dpy);
    std::vector<TopWindow> out;
    for (::Window w : list) {
      XWindowAttributes attrs;
      if (XGetWindowAttributes(dpy, w, &attrs) == 0) continue;
      TopWindow t;
      t.Id = w;
      t.Title = titleOf(dpy, w);
      t.Visible = attrs.map_state == IsViewable || hasState(dpy, w, "_NET_WM_STATE_HIDDEN");
      t.Minimised = hasState(dpy, w, "_NET_WM_STATE_HIDDEN");
      out.push_back(std::move(t));
    }
    gdk_x11_display_error_trap_pop_ignored(gd);
    return out;
  }

  bool ActivateTop(uint64_t id) override {
    Display* dpy = xdisplay();
    GdkDisplay* gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    const ::Window w = static_cast<::Window>(id);
    // A minimised window is asked back first (the window manager's part).
    XMapRaised(dpy, w);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: the window manager obeys
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy);
    return gdk_x11_display_error_trap_pop(gd) == 0;
  }

  void MessageBox(std::string_view caption, std::string_view text, MessageKind kind) override {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                               kind == MessageKind::kError ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", std::string(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  void SetIcon(const image::Image& large, const image::Image& small) override {
    GList* list = nullptr;
    for (const image::Image* img : {&large, &small}) {
      if (img->Empty()) continue;
      // GdkPixbuf's RGBA is straight alpha too: the bytes go as they are.
      GBytes* bytes = g_bytes_new(img->Pix().data(), img->Pix().size());
      list = g_list_append(list, gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, img->Width(),
                                                           img->Height(), img->Width() * 4));
      g_bytes_unref(bytes);
    }
    gtk_window_set_default_icon_list(list);
    g_list_free_full(list, g_object_unref);
    if (!large.Empty()) trayIcon_ = large;
  }

  // The tray icon: a StatusNotifierItem when a panel hosts them (the
  // panel opens its menu on any click), else an XEmbed tray icon, which
  // embeds itself whenever a tray comes. The hosts are followed as they
  // come and go (followTray), and the icon changes kind with them.
  bool TrayAdd(WindowId owner, std::string_view tip) override {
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

  bool TrayHosted() override {
    // The tray on the screen is asked afresh; the panel's answer is at
    // most a second old.
    if (!sniHost_) xembedHost_ = xembedTray();
    return sniHost_ || xembedHost_;
  }

  // placeIcon makes the icon of the kind the hosts call for, dropping the
  // other kind, and says which it is.
  void placeIcon() {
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
                       static_cast<X11Ui*>(self)->trayEvent(TrayEvent::kLeftClick);
                     }),
                     this);
    g_signal_connect(status_, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                       static_cast<X11Ui*>(self)->trayEvent(TrayEvent::kRightClick);
                     }),
                     this);
#pragma GCC diagnostic pop
    g_object_unref(pixbuf);
    say(xembedHost_ ? "Tray icon: a GtkStatusIcon (an XEmbed tray)"
                    : "Tray icon: a GtkStatusIcon (an XEmbed tray), not shown: this desktop has no tray yet, so "
                      "Hide to Tray minimises the window until one comes");
    applyTip();
  }

  void dropStatusIcon() {
    if (status_ == nullptr) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    gtk_status_icon_set_visible(status_, FALSE);
#pragma GCC diagnostic pop
    g_object_unref(status_);
    status_ = nullptr;
  }

  static void say(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  // xembedTray tells whether a tray owns the screen's system tray
  // selection.
  static bool xembedTray() {
    Display* dpy = xdisplay();
    const std::string name = fmt::format("_NET_SYSTEM_TRAY_S{}", DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != 0;
  }

  // followTray asks once a second whether a host is there: the screen's
  // tray selection directly, the panel's watcher without waiting for its
  // answer. A change is said on the console and changes the icon.
  void followTray() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    cancel_ = g_cancellable_new();
    follow_ = g_timeout_add_seconds(1, [](gpointer self) -> gboolean {
      auto* ui = static_cast<X11Ui*>(self);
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
              auto* asked = static_cast<X11Ui*>(data);
              asked->sniHost_ = hostRegistered(v);
              if (v != nullptr) g_variant_unref(v);
              asked->trayChanged();
            },
            ui);
      }
      return G_SOURCE_CONTINUE;
    }, this);
  }

  void trayChanged() {
    if (trayOwner_ == 0) return;
    placeIcon();
    const bool now = sniHost_ || xembedHost_;
    if (now == hosted_) return;
    hosted_ = now;
    say(now ? "Tray icon: a tray is here now, and Hide to Tray hides the window to it"
            : "Tray icon: the tray is gone, so Hide to Tray minimises the window until one comes back");
  }

  static bool hostRegistered(GVariant* v) {
    if (v == nullptr) return false;
    GVariant* inner = nullptr;
    g_variant_get(v, "(v)", &inner);
    const bool host =
        inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
    if (inner != nullptr) g_variant_unref(inner);
    return host;
  }

  void TrayTip(WindowId owner, std::string_view tip) override {
    if (owner != trayOwner_ || !ValidText(tip)) return;
    trayTip_ = std::string(tip);
    applyTip();
  }

  // Balloons are desktop notifications; without a notification service
  // they are dropped. A click on one ("default") is the balloon's click.
  void TrayBalloon(WindowId owner, std::string_view title, std::string_view text) override {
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
        +[](NotifyNotification*, char*, gpointer self) { static_cast<X11Ui*>(self)->trayEvent(TrayEvent::kBalloonClick); },
        this, nullptr);
    g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer) { g_object_unref(closed); }),
                     nullptr);
    if (!notify_notification_show(n, nullptr)) g_object_unref(n);
  }

  void TrayRemove(WindowId owner) override {
    if (owner != trayOwner_) return;
    if (indicator_ != nullptr) {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
      indicator_ = nullptr;
    }
    dropStatusIcon();
    trayOwner_ = 0;
  }

  void RemoveFiles() override {
    std::lock_guard lock(iconMu_);
    if (iconDir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(iconDir_, ec);
    iconDir_.clear();
  }

  // removeStaleIconDirs removes the icon folders of this user's copies
  // that ended without removing theirs (their process is gone).
  static void removeStaleIconDirs(const std::filesystem::path& temp) {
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

  void trayEvent(TrayEvent e) {
    const WindowId owner = trayOwner_;
    call([this, owner, e] {
      Win* w = find(owner);
      if (w != nullptr && w->handler != nullptr) w->handler->OnTray(owner, e);
    });
  }

  void applyTip() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Plain text: a tooltip set as text is never read as markup.
    if (status_ != nullptr) gtk_status_icon_set_tooltip_text(status_, trayTip_.c_str());
#pragma GCC diagnostic pop
    if (indicator_ != nullptr) app_indicator_set_title(indicator_, trayTip_.c_str());
  }

  static GdkPixbuf* pixbufOf(const image::Image& img) {
    GBytes* bytes = g_bytes_new(img.Pix().data(), img.Pix().size());
    GdkPixbuf* p =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, img.Width(), img.Height(), img.Width() * 4);
    g_bytes_unref(bytes);
    return p;
  }

  // statusNotifierHost tells whether the session bus has a watcher with a
  // host registered: a panel that shows StatusNotifierItems.
  static bool statusNotifierHost() {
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

  // newIndicator makes the StatusNotifierItem, its icon a PNG in a folder
  // of this user's alone, and its menu, built again from the window's
  // tray menu each time the state may have changed.
  AppIndicator* newIndicator() {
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
      auto* ui = static_cast<X11Ui*>(self);
      if (ui->indicator_ == nullptr) return G_SOURCE_REMOVE;
      ui->refreshIndicatorMenu();
      return G_SOURCE_CONTINUE;
    }, this);
    return ind;
  }

  // refreshIndicatorMenu asks the window for its tray menu, as for a
  // right click, and takes what TrackMenu is given into the panel's menu.
  void refreshIndicatorMenu() {
    Win* w = find(trayOwner_);
    if (w == nullptr || w->handler == nullptr || indicatorMenu_ == nullptr) return;
    capturing_ = true;
    w->handler->OnTray(trayOwner_, TrayEvent::kRightClick);
    capturing_ = false;
  }

  // takeIntoIndicator moves a tray menu's items into the panel's menu,
  // whose show or hide item follows the window.
  void takeIntoIndicator(MenuId id) {
    Menu* m = menu(id);
    if (m == nullptr) return;
    GList* old = gtk_container_get_children(GTK_CONTAINER(indicatorMenu_));
    for (GList* l = old; l != nullptr; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(old);
    m->window = trayOwner_;
    GList* items = gtk_container_get_children(GTK_CONTAINER(m->shell));
    for (GList* l = items; l != nullptr; l = l->next) {
      GtkWidget* item = GTK_WIDGET(l->data);
      g_object_ref(item);
      gtk_container_remove(GTK_CONTAINER(m->shell), item);
      gtk_menu_shell_append(GTK_MENU_SHELL(indicatorMenu_), item);
      g_object_unref(item);
    }
    g_list_free(items);
    gtk_widget_show_all(indicatorMenu_);
    // The items keep their menu's record for their choices' owner.
    m->doomed = false;
    indicatorSource_ = id;
  }
  bool Invoke(std::function<void()> fn) override {
    if (ended_.load()) return false;
    call(std::move(fn));
    return true;
  }

  bool HasClipboard() const override { return true; }
  core::Status SetClipboardText(std::string_view text) override { return internal::SetGtkClipboardText(*this, text); }

  // Controls.

  Win::Control* control(WindowId id, uint32_t c) {
    Win* w = find(id);
    if (w == nullptr) return nullptr;
    auto it = w->controls.find(c);
    return it == w->controls.end() ? nullptr : &it->second;
  }

  void AddControl(WindowId id, const ControlSpec& spec) override {
    Win* w = find(id);
    if (w == nullptr || w->fixed == nullptr || w->controls.contains(spec.Id)) return;
    struct Ref {
      X11Ui* ui;
      WindowId id;
      uint32_t control;
    };
    auto* ref = new Ref{this, id, spec.Id};
    GtkWidget* widget = nullptr;
    int height = spec.Bounds.H;
    switch (spec.Kind) {
      case ControlKind::kButton:
        widget = gtk_button_new_with_label(spec.Text.c_str());
        g_signal_connect_data(widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer d) {
                                auto* r = static_cast<Ref*>(d);
                                r->ui->tell(r->id, r->control, Notification::kClicked);
                              }),
                              ref, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); }, GConnectFlags{});
        break;
      case ControlKind::kCheckBox:
        widget = gtk_check_button_new();
        // The box never ticks itself: its own toggle is undone, and the
        // click goes to the window, whose refresh sets the tick.
        g_signal_connect_data(widget, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer d) {
                                auto* r = static_cast<Ref*>(d);
                                Win::Control* c = r->ui->control(r->id, r->control);
                                if (c == nullptr || c->quiet) return;
                                c->quiet = true;
                                gtk_toggle_button_set_active(b, !gtk_toggle_button_get_active(b));
                                c->quiet = false;
                                r->ui->tell(r->id, r->control, Notification::kClicked);
                              }),
                              ref, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); }, GConnectFlags{});
        break;
      case ControlKind::kDropDown:
        widget = gtk_combo_box_text_new();
        height = -1;  // the list's own height; it opens as long as it needs
        {
          // The box keeps its width: an item longer than it is cut with
          // "…" instead of widening the box over its neighbours.
          GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(widget));
          for (GList* l = cells; l != nullptr; l = l->next) {
            if (GTK_IS_CELL_RENDERER_TEXT(l->data)) {
              g_object_set(l->data, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", 1, nullptr);
            }
          }
          g_list_free(cells);
        }
        g_signal_connect_data(widget, "changed", G_CALLBACK(+[](GtkComboBox*, gpointer d) {
                                auto* r = static_cast<Ref*>(d);
                                Win::Control* c = r->ui->control(r->id, r->control);
                                if (c == nullptr || c->quiet) return;
                                r->ui->tell(r->id, r->control, Notification::kSelectionChanged);
                              }),
                              ref, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); }, GConnectFlags{});
        break;
    }
    gtk_widget_set_size_request(widget, spec.Bounds.W, height);
    gtk_fixed_put(GTK_FIXED(w->fixed), widget, spec.Bounds.X, spec.Bounds.Y);
    gtk_widget_show(widget);
    w->controls[spec.Id] = Win::Control{widget, spec.Kind, false};
  }

  // tell hands a control's event to its window, after what is queued.
  void tell(WindowId id, uint32_t c, Notification what) {
    call([this, id, c, what] {
      Win* w = find(id);
      if (w != nullptr && w->handler != nullptr) w->handler->OnCommand(id, c, CommandSource::kControl, what);
    });
  }

  void SetControlText(WindowId id, uint32_t c, std::string_view text) override {
    Win::Control* ctl = control(id, c);
    if (ctl == nullptr || ctl->kind != ControlKind::kButton || !ValidText(text)) return;
    gtk_button_set_label(GTK_BUTTON(ctl->widget), std::string(text).c_str());
  }

  void EnableControl(WindowId id, uint32_t c, bool enabled) override {
    if (Win::Control* ctl = control(id, c)) gtk_widget_set_sensitive(ctl->widget, enabled);
  }

  void SetChecked(WindowId id, uint32_t c, bool checked) override {
    Win::Control* ctl = control(id, c);
    if (ctl == nullptr || ctl->kind != ControlKind::kCheckBox) return;
    ctl->quiet = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ctl->widget), checked);
    ctl->quiet = false;
  }

  void SetItems(WindowId id, uint32_t c, const std::vector<std::string>& items) override {
    Win::Control* ctl = control(id, c);
    if (ctl == nullptr || ctl->kind != ControlKind::kDropDown) return;
    ctl->quiet = true;
    GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(ctl->widget);
    gtk_combo_box_text_remove_all(box);
    for (const auto& item : items) {
      if (ValidText(item)) gtk_combo_box_text_append_text(box, item.c_str());
    }
    ctl->quiet = false;
  }

  void SelectItem(WindowId id, uint32_t c, int index) override {
    Win::Control* ctl = control(id, c);
    if (ctl == nullptr || ctl->kind != ControlKind::kDropDown) return;
    ctl->quiet = true;
    gtk_combo_box_set_active(GTK_COMBO_BOX(ctl->widget), index);
    ctl->quiet = false;
  }

  int SelectedItem(WindowId id, uint32_t c) override {
    Win::Control* ctl = control(id, c);
    if (ctl == nullptr || ctl->kind != ControlKind::kDropDown) return -1;
    return gtk_combo_box_get_active(GTK_COMBO_BOX(ctl->widget));
  }

  // Menus.

  Menu* menu(MenuId id) {
    auto it = menus_.find(id);
    return it == menus_.end() ? nullptr : &it->second;
  }

  // ownerOf is the window a menu's choices go to.
  WindowId ownerOf(MenuId id) {
    for (Menu* m = menu(id); m != nullptr; m = menu(m->parent)) {
      if (m->window != 0) return m->window;
    }
    return 0;
  }

  MenuId NewMenuBar() override {
    const MenuId id = nextMenu_++;
    GtkWidget* bar = gtk_menu_bar_new();
    g_object_ref_sink(bar);
    menus_[id] = Menu{bar, true, 0, 0};
    return id;
  }

  MenuId NewMenu() override {
    const MenuId id = nextMenu_++;
    GtkWidget* m = gtk_menu_new();
    g_object_ref_sink(m);
    menus_[id] = Menu{m, false, 0, 0};
    // The window refills a menu as it opens, before it is drawn.
    struct Ref {
      X11Ui* ui;
      MenuId menu;
    };
    g_signal_connect_data(m, "show", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                            auto* r = static_cast<Ref*>(d);
                            const WindowId owner = r->ui->ownerOf(r->menu);
                            Win* w = r->ui->find(owner);
                            if (w != nullptr && w->handler != nullptr) w->handler->OnMenuOpening(owner, r->menu);
                          }),
                          new Ref{this, id}, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); },
                          GConnectFlags{});
    g_signal_connect_data(m, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer d) {
                            auto* r = static_cast<Ref*>(d);
                            // After the chosen item has been activated.
                            X11Ui* ui = r->ui;
                            const MenuId which = r->menu;
                            call([ui, which] {
                              Menu* closed = ui->menu(which);
                              if (closed != nullptr && closed->doomed) ui->dropMenu(which);
                            });
                          }),
                          new Ref{this, id}, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); },
                          GConnectFlags{});
    return id;
  }

  void AppendItem(MenuId id, uint32_t command, std::string_view text, bool checked, bool grayed) override {
    Menu* m = menu(id);
    if (m == nullptr || !ValidText(text)) return;
    GtkWidget* item = nullptr;
    const std::string label = menuLabel(text);
    if (checked) {
      item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
    } else {
      item = gtk_menu_item_new_with_mnemonic(label.c_str());
    }
    gtk_widget_set_sensitive(item, !grayed);
    struct Ref {
      X11Ui* ui;
      MenuId menu;
      uint32_t command;
    };
    g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                            auto* r = static_cast<Ref*>(d);
                            const WindowId owner = r->ui->ownerOf(r->menu);
                            if (owner != 0) r->ui->PostCommand(owner, r->command);
                          }),
                          new Ref{this, id, command}, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); },
                          GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(m->shell), item);
    gtk_widget_show(item);
  }

  void AppendSeparator(MenuId id) override {
    Menu* m = menu(id);
    if (m == nullptr) return;
    GtkWidget* item = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(m->shell), item);
    gtk_widget_show(item);
  }

  void AppendSubmenu(MenuId id, MenuId submenu, std::string_view text) override {
    Menu* m = menu(id);
    Menu* sub = menu(submenu);
    if (m == nullptr || sub == nullptr || sub->bar || !ValidText(text)) return;
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(menuLabel(text).c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub->shell);
    sub->parent = id;
    gtk_menu_shell_append(GTK_MENU_SHELL(m->shell), item);
    gtk_widget_show(item);
  }

  // dropMenu forgets a menu and those it holds, and lets its widget go.
  void dropMenu(MenuId id) {
    auto it = menus_.find(id);
    if (it == menus_.end()) return;
    GtkWidget* shell = it->second.shell;
    menus_.erase(it);
    std::vector<MenuId> subs;
    for (const auto& [other, m] : menus_) {
      if (m.parent == id) subs.push_back(other);
    }
    for (MenuId sub : subs) dropMenu(sub);
    if (GTK_IS_MENU(shell) && gtk_menu_get_attach_widget(GTK_MENU(shell)) == nullptr) gtk_widget_destroy(shell);
    g_object_unref(shell);
  }

  void ClearMenu(MenuId id) override {
    Menu* m = menu(id);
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

  void DestroyMenu(MenuId id) override {
    Menu* m = menu(id);
    if (m == nullptr || m->keep) return;
    // A popup still on screen goes once it closes.
    if (m->tracked && gtk_widget_get_visible(m->shell)) {
      m->doomed = true;
      return;
    }
    dropMenu(id);
  }

  void SetMenuBar(WindowId id, MenuId bar) override {
    Win* w = find(id);
    Menu* m = menu(bar);
    if (w == nullptr || m == nullptr || !m->bar || m->window != 0) return;
    m->window = id;
    gtk_box_pack_start(GTK_BOX(w->box), m->shell, FALSE, FALSE, 0);
    gtk_widget_show_all(m->shell);
  }

  void TrackMenu(MenuId id, WindowId owner, Point at) override {
    Menu* m = menu(id);
    if (m == nullptr || m->bar) return;
    if (capturing_) {
      // Its items now live in the panel's menu; the record they point
      // to is kept until the next refresh replaces them.
      if (indicatorSource_ != 0 && indicatorSource_ != id) dropMenu(indicatorSource_);
      takeIntoIndicator(id);
      m->tracked = false;
      m->keep = true;
      return;
    }
    m->window = owner;
    m->tracked = true;
    GdkDisplay* d = gdk_display_get_default();
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(d));
    const GdkRectangle r{at.X, at.Y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(m->shell), root, &r, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_WEST, nullptr);
  }

  // The file dialog.

  bool HasFileDialog() const override { return true; }

  void PickFile(const FileDialogSpec& spec, std::function<void(PickAnswer)> done) override {
    if (dialog_ != nullptr) {
      call([done = std::move(done)] { done(core::Fail("a file dialog is already open: look for it on the taskbar")); });
      return;
    }
    const bool folder = spec.Folder;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        spec.Title.empty() || !ValidText(spec.Title) ? nullptr : spec.Title.c_str(), nullptr,
        folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!folder) {
      for (const auto& t : spec.Types) {
        if (!ValidText(t.Name) || !ValidText(t.Pattern)) continue;
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, t.Name.c_str());
        // "*.*" is every file, as the desktop this comes from has it.
        gtk_file_filter_add_pattern(f, t.Pattern == "*.*" ? "*" : t.Pattern.c_str());
        gtk_file_chooser_add_filter(chooser, f);
      }
    }
    // A start folder that is not there opens the dialog's own choice.
    if (!spec.StartDir.empty() && g_file_test(spec.StartDir.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, spec.StartDir.c_str());
    }
    dialog_ = dialog;
    pickDone_ = std::move(done);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer self) {
                       auto* ui = static_cast<X11Ui*>(self);
                       PickAnswer answer = std::string();
                       if (response == GTK_RESPONSE_ACCEPT) {
                         gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                         if (path == nullptr) {
                           answer = core::Fail("that isn't a file or folder with a path");
                         } else {
                           answer = std::string(path);
                           g_free(path);
                         }
                       }
                       ui->finishPick(std::move(answer));
                     }),
                     this);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_widget_realize(dialog);
    if (spec.OverForeground) {
      // Tied to the browser that asked, so that it opens over it.
      Display* dpy = xdisplay();
      const ::Window active = windowProperty(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW");
      if (active != 0) {
        if (GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), active)) {
          gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
          g_object_unref(foreign);
        }
      }
    }
    gtk_window_present(GTK_WINDOW(dialog));
  }

  // finishPick closes the open dialog and gives its answer.
  void finishPick(PickAnswer answer) {
    if (dialog_ == nullptr) return;
    gtk_widget_destroy(dialog_);
    dialog_ = nullptr;
    auto done = std::exchange(pickDone_, nullptr);
    if (done) done(std::move(answer));
  }

  // Signal work, on the GUI thread.

  void draw(Win& w, cairo_t* cr) {
    if (w.picture != nullptr) {
      cairo_save(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, w.picture, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      return;
    }
    GtkAllocation a;
    gtk_widget_get_allocation(w.area, &a);
    image::Image surface(a.width, a.height);
    if (w.handler != nullptr) w.handler->OnPaint(w.id, surface);
    if (surface.Empty()) return;
    cairo_surface_t* s = surfaceOf(surface);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
  }

  void configured(Win& w, const GdkEventConfigure& e) {
    // GTK drops the input shape as the window is mapped or sized: a
    // click-through window gets it back each time.
    if (w.clickThrough) applyInputShape(w);
    // A window manager that ignores the smallest size is overruled.
    if (w.minSize && (e.width < w.minSize->X || e.height < w.minSize->Y)) {
      gtk_window_resize(GTK_WINDOW(w.window), std::max(e.width, w.minSize->X), std::max(e.height, w.minSize->Y));
    }
    if (w.handler != nullptr) {
      w.handler->OnMove(w.id, e.x, e.y);
      w.handler->OnSize(w.id, e.width, e.height);
    }
    if (w.settle != 0) g_source_remove(w.settle);
    struct Settle {
      X11Ui* ui;
      WindowId id;
    };
    w.settle = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kSizeMoveSettleMs,
        [](gpointer d) -> gboolean {
          auto* s = static_cast<Settle*>(d);
          if (Win* at = s->ui->find(s->id)) {
            at->settle = 0;
            if (at->handler != nullptr) at->handler->OnSizeMoveEnd(at->id);
          }
          return G_SOURCE_REMOVE;
        },
        new Settle{this, w.id}, [](gpointer d) { delete static_cast<Settle*>(d); });
  }

  gboolean button(Win& w, const GdkEventButton& e, bool down) {
    if (w.handler == nullptr || (e.type != GDK_BUTTON_PRESS && e.type != GDK_BUTTON_RELEASE)) return FALSE;
    const Button b = e.button == 1 ? Button::kLeft : e.button == 2 ? Button::kMiddle : Button::kRight;
    const Point screen{static_cast<int>(e.x_root), static_cast<int>(e.y_root)};
    if (down && b == Button::kLeft) {
      const Hit h = w.handler->OnHitTest(w.id, screen);
      if (h != Hit::kDefault && h != Hit::kClient) {
        BeginDrag(w.id, h, screen, b);
        return TRUE;
      }
    }
    w.handler->OnButton(w.id, b, down, Point{static_cast<int>(e.x), static_cast<int>(e.y)});
    return TRUE;
  }

  void applyInputShape(Win& w) {
    // GTK keeps the input shape and puts it back whenever the window is
    // made, so it holds from before the window shows.
    if (w.clickThrough) {
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(w.window, empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(w.window, nullptr);
    }
  }

  // applyShape cuts a window with a per-pixel-alpha picture to the pixels
  // that show, when no compositor blends the picture over the desktop:
  // without one, alpha is lost, and a clear pixel would show black. With a
  // compositor the window keeps its whole shape.
  void applyShape(Win& w) {
    if (w.picture == nullptr) return;
    // GTK keeps the shape and puts it back whenever the window is made.
    if (gdk_screen_is_composited(gtk_widget_get_screen(w.window))) {
      gtk_widget_shape_combine_region(w.window, nullptr);
    } else {
      cairo_region_t* ink = inkRegion(w.layered);
      gtk_widget_shape_combine_region(w.window, ink);
      cairo_region_destroy(ink);
    }
    // A new shape takes the input shape with it: click-through is set again.
    applyInputShape(w);
  }

  Win* find(WindowId id) {
    std::lock_guard lock(mu_);
    auto it = wins_.find(id);
    return it == wins_.end() ? nullptr : it->second.get();
  }

 private:
  static Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

  static ::Window windowProperty(Display* dpy, ::Window w, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    ::Window out = 0;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, XA_WINDOW, &type, &format, &n, &left,
                           &data) == Success &&
        data != nullptr && n == 1 && format == 32) {
      out = *reinterpret_cast<::Window*>(data);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  // The top-level windows: the window manager's list, or without one the
  // root's children.
  static std::vector<::Window> clientList(Display* dpy) {
    std::vector<::Window> out;
    const ::Window root = DefaultRootWindow(dpy);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW, &type,
                           &format, &n, &left, &data) == Success &&
        data != nullptr && format == 32 && n > 0) {
      auto* ws = reinterpret_cast<::Window*>(data);
      out.assign(ws, ws + n);
    }
    if (data != nullptr) XFree(data);
    if (!out.empty()) return out;
    ::Window r = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, root, &r, &parent, &children, &count) != 0 && children != nullptr) {
      // The stacking order is bottom first; the front comes first here.
      for (unsigned int i = count; i > 0; --i) out.push_back(children[i - 1]);
      XFree(children);
    }
    return out;
  }

  static std::string titleOf(Display* dpy, ::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &n, &left, &data) == Success &&
        data != nullptr && format == 8) {
      out.assign(reinterpret_cast<char*>(data), n);
    }
    if (data != nullptr) XFree(data);
    if (!out.empty()) return out;
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) != 0 && name != nullptr) {
      out = name;
      XFree(name);
    }
    return out;
  }

  static bool hasState(Display* dpy, ::Window w, const char* state) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    bool found = false;
    const Atom want = XInternAtom(dpy, state, False);
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                           &n, &left, &data) == Success &&
        data != nullptr && format == 32) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < n; ++i) found = found || atoms[i] == want;
    }
    if (data != nullptr) XFree(data);
    return found;
  }

  std::mutex mu_;  // the table; its windows are used on the GUI thread
  std::map<WindowId, std::unique_ptr<Win>> wins_;
  WindowId next_ = 1;
  // GUI thread only.
  std::map<MenuId, Menu> menus_;
  MenuId nextMenu_ = 1;
  GtkWidget* dialog_ = nullptr;  // the open file dialog
  image::Image trayIcon_;
  WindowId trayOwner_ = 0;
  std::string trayTip_;
  GtkStatusIcon* status_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* indicatorMenu_ = nullptr;
  MenuId indicatorSource_ = 0;  // the menu whose items the panel's menu holds
  bool capturing_ = false;      // a tray menu being built goes to the panel
  std::mutex iconMu_;  // iconDir_, which RemoveFiles reads on any thread
  std::string iconDir_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  guint follow_ = 0;
  // What the hosts were when last asked, and whether one was said to be
  // there; the flags are read by TrayHosted too.
  std::atomic<bool> sniHost_{false}, xembedHost_{false};
  bool hosted_ = false;
  int testKeep_ = -1;
  std::string testInput_;
  std::function<void(PickAnswer)> pickDone_;
  GMainLoop* loop_ = nullptr;
  std::atomic<int> code_{0};
  std::atomic<bool> ended_{false};
};

std::string displayName() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr ? d : "";
}

}  // namespace

core::Result<std::unique_ptr<Ui>> NewX11Ui() {
  // Asked with a connection of its own, so that choosing starts nothing of
  // GTK on a thread that will not run it.
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return core::Fail(fmt::format("cannot open display {:?}", displayName()));
  XCloseDisplay(dpy);
  return std::unique_ptr<Ui>(std::make_unique<X11Ui>());
}

void X11ErrorBox(std::string_view text) {
  const char* forced = std::getenv("VANTOREL_UI");
  if (forced != nullptr && std::string_view(forced) == "headless") return;
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Vantorel");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace vantorel::plat
