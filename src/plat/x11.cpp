#include "plat/x11.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macro of this name would rename the error type below.
#undef Status

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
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
};

class X11Ui final : public Ui {
 public:
  std::string_view Name() const override { return "x11"; }

  core::Status Open() override {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* d = std::getenv("DISPLAY");
      return core::Fail(fmt::format("cannot open display {:?}", d != nullptr ? d : ""));
    }
    loop_ = g_main_loop_new(nullptr, FALSE);
    return {};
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
    w->area = gtk_drawing_area_new();
    gtk_widget_set_size_request(w->area, spec.Caption ? spec.Bounds.W : 1, spec.Caption ? spec.Bounds.H : 1);
    gtk_widget_add_events(w->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    gtk_box_pack_end(GTK_BOX(box), w->area, TRUE, TRUE, 0);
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
  }

  bool Visible(WindowId id) override {
    Win* w = find(id);
    return w != nullptr && gtk_widget_get_visible(w->window);
  }

  void Raise(WindowId id) override {
    if (Win* w = find(id)) gtk_window_present(GTK_WINDOW(w->window));
  }

  void Move(WindowId id, Rect r) override {
    Win* w = find(id);
    if (w == nullptr) return;
    gtk_window_move(GTK_WINDOW(w->window), r.X, r.Y);
    gtk_window_resize(GTK_WINDOW(w->window), std::max(r.W, 1), std::max(r.H, 1));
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
  }

  // The tray icon has no desktop side here yet: it stays absent.
  bool TrayAdd(WindowId, std::string_view) override { return false; }
  void TrayTip(WindowId, std::string_view) override {}
  void TrayBalloon(WindowId, std::string_view, std::string_view) override {}
  void TrayRemove(WindowId) override {}
  bool Invoke(std::function<void()> fn) override {
    call(std::move(fn));
    return true;
  }
  void AddControl(WindowId, const ControlSpec&) override {}
  void SetControlText(WindowId, uint32_t, std::string_view) override {}
  void EnableControl(WindowId, uint32_t, bool) override {}
  void SetChecked(WindowId, uint32_t, bool) override {}
  void SetItems(WindowId, uint32_t, const std::vector<std::string>&) override {}
  void SelectItem(WindowId, uint32_t, int) override {}
  int SelectedItem(WindowId, uint32_t) override { return -1; }
  MenuId NewMenuBar() override { return 0; }
  MenuId NewMenu() override { return 0; }
  void AppendItem(MenuId, uint32_t, std::string_view, bool, bool) override {}
  void AppendSeparator(MenuId) override {}
  void AppendSubmenu(MenuId, MenuId, std::string_view) override {}
  void ClearMenu(MenuId) override {}
  void DestroyMenu(MenuId) override {}
  void SetMenuBar(WindowId, MenuId) override {}
  void TrackMenu(MenuId, WindowId, Point) override {}
  bool HasFileDialog() const override { return false; }
  void PickFile(const FileDialogSpec&, std::function<void(PickAnswer)> done) override {
    call([done = std::move(done)] { done(core::Fail("this copy has no file dialog")); });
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
