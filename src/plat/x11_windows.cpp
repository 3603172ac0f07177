/*
 * Makes and drives the backend's GTK windows: Create builds the widgets and a Win record stored
 * under an id, and GTK's signals reach the caller's Handler through that record. StartLoop comes
 * before Run, and once Run has returned, Post, PostCommand and Invoke refuse new work. Queued work
 * and timers carry the id instead of a pointer and look it up when they run, so a window destroyed
 * meanwhile is passed over. A window shows either the picture last given to UpdateLayered or what
 * its handler paints at each draw. Its shape and input shape are set again whenever an event may
 * have undone them.
 */
#include "plat/x11_windows.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vantorel::plat::internal {

namespace {

// The quiet time after the last move or resize of a window that counts as
// the end of the user's drag: X11 tells no end of a window manager's drag.
constexpr guint kSizeMoveSettleMs = 300;

// What runs when the display's connection breaks, and the display's name:
// Xlib's handler for it is one function for the process.
std::mutex lostMu;
std::function<void(std::string_view)>* lostHook = nullptr;  // never freed: the handler may run at any time
// A copy made while the display was still open, so that the handler need not ask GDK about a
// connection that has just broken.
std::string* lostDisplay = nullptr;

// displayLost is Xlib's handler of a broken connection. Xlib ends the
// process when it returns, so it hands over to the program's hook, which
// ends the process itself after saving; without one it ends here.
int displayLost(Display*) {
  static std::atomic<bool> once{false};
  // exchange returns the old value: false for the first thread, which goes on, and true for those
  // after it.
  if (once.exchange(true)) {
    // A second thread waits for the first to end the process.
    for (;;) pause();
  }
  // Both are copied under the lock and used after it is released. The hook may then take its time,
  // or call OnDisplayLost itself, without a deadlock.
  std::function<void(std::string_view)> hook;
  std::string name;
  {
    std::lock_guard lock(lostMu);
    if (lostHook != nullptr) hook = *lostHook;
    if (lostDisplay != nullptr) name = *lostDisplay;
  }
  if (hook) hook(name);
  // _Exit flushes no stdio buffers and runs no destructors or exit handlers, so the output is
  // flushed by hand first.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

// Needs GTK to be started with a default display, whose name it keeps for displayLost. The loop
// made here is the one that Run enters and Quit stops.
void X11Windows::StartLoop() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  {
    std::lock_guard lock(lostMu);
    // Allocated once; a later start only overwrites the name.
    if (lostDisplay == nullptr) lostDisplay = new std::string;
    *lostDisplay = gdk_display_get_name(gdk_display_get_default());
  }
  // After GTK's own, which would end the process at once.
  XSetIOErrorHandler(displayLost);
}

// Can be called before or after StartLoop, as the handler reads the hook only when the connection
// breaks. A later call replaces the earlier hook, and an empty function leaves displayLost to end
// the process alone.
void X11Windows::OnDisplayLost(std::function<void(std::string_view display)> fn) {
  std::lock_guard lock(lostMu);
  if (lostHook == nullptr) lostHook = new std::function<void(std::string_view)>;
  *lostHook = std::move(fn);
}

// Builds the window in the order GTK needs: hints and visual first, then the contents, the signals
// and the shape, and showing it last. The record enters wins_ only at the end, so during OnMinSize
// the handler knows the id, but calls made with it find no window yet.
core::Result<WindowId> X11Windows::Create(const WindowSpec& spec, Handler* handler) {
  auto w = std::make_unique<Win>();
  w->ui = this;
  // The number is taken before anything can fail, so a failed Create leaves a gap in the ids.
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
  // A captioned window cannot be resized by the user and takes its size from what its contents ask
  // for; one without a caption can be resized.
  gtk_window_set_resizable(GTK_WINDOW(win), !spec.Caption);
  if (spec.Layered) {
    // The visual must be chosen before the window is realized. A screen without an RGBA visual
    // gives null, and the window keeps the default one.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) {
      gtk_widget_set_visual(win, rgba);
    }
    // Keeps GTK from painting its own background under the picture.
    gtk_widget_set_app_paintable(win, TRUE);
  }
  gtk_window_set_keep_above(GTK_WINDOW(win), spec.Topmost);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), spec.Tool);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(win), spec.Tool);
  // Two settings, because they cover different moments: the first says that the window wants no
  // keyboard focus, the second that showing it should not bring focus either.
  if (spec.NoActivate) {
    gtk_window_set_accept_focus(GTK_WINDOW(win), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(win), box);
  w->box = box;
  w->area = gtk_drawing_area_new();
  // For a fixed-size window this request is what gives the client size: Bounds of 300 x 200 make
  // an area of 300 x 200, with anything else in the box added on top. Other windows ask for 1 x 1
  // only, so that the contents do not stop them from shrinking.
  gtk_widget_set_size_request(w->area, spec.Caption ? spec.Bounds.W : 1, spec.Caption ? spec.Bounds.H : 1);
  // A drawing area is not sent button events unless they are asked for.
  gtk_widget_add_events(w->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  if (spec.Layered) {
    // A layered window holds the area alone; the layer for controls, w->fixed, is made in the
    // other branch only.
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

  // The signals below keep this pointer. It stays good when w moves into the map, because the
  // unique_ptr moves and the record does not.
  Win* raw = w.get();
  g_signal_connect(w->area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer d) -> gboolean {
                     static_cast<Win*>(d)->ui->draw(*static_cast<Win*>(d), cr);
                     return TRUE;
                   }),
                   raw);
  g_signal_connect(win, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     // TRUE tells GTK that the close was dealt with and the window stays; FALSE
                     // lets GTK go on and destroy the widget.
                     Win* me = static_cast<Win*>(d);
                     return me->handler != nullptr && me->handler->OnClose(me->id) ? TRUE : FALSE;
                   }),
                   raw);
  g_signal_connect(win, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer d) -> gboolean {
                     static_cast<Win*>(d)->ui->configured(*static_cast<Win*>(d), *e);
                     // FALSE lets GTK handle the event as well, which its own layout depends on.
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
                     // Connected to the area and not to the window, so the event's x and y are
                     // client coordinates and a press on a menu bar above does not come here.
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
  // Shows the contents but not the window itself, so a window created without Visible stays hidden
  // and is complete once it is shown.
  gtk_widget_show_all(box);
  if (spec.Visible) gtk_widget_show(win);
  {
    std::lock_guard lock(mu_);
    wins_[raw->id] = std::move(w);
  }
  return raw->id;
}

// Takes the record out of the map first, so that queued posts and timers no longer find the
// window, then tears it down. The local w keeps the record alive to the end, since destroying the
// widget can still raise signals that point to it. An unknown id, or a second call, does nothing.
void X11Windows::Destroy(WindowId id) {
  std::unique_ptr<Win> w;
  {
    std::lock_guard lock(mu_);
    auto it = wins_.find(id);
    if (it == wins_.end()) return;
    w = std::move(it->second);
    wins_.erase(it);
  }
  // Removing a source also frees the data its callback was given.
  for (auto& [t, source] : w->timers) g_source_remove(source);
  if (w->settle != 0) g_source_remove(w->settle);
  // The screen outlives the window, so its signal does not go with the widget and would later call
  // with a dead record.
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(w->window), w.get());
  gtk_widget_destroy(w->window);
  // Released after the widget is gone, as draw reads it.
  if (w->picture != nullptr) cairo_surface_destroy(w->picture);
}

void X11Windows::Show(WindowId id, ShowMode mode) {
  Win* w = Find(id);
  if (w == nullptr) return;
  GtkWindow* win = GTK_WINDOW(w->window);
  switch (mode) {
    case ShowMode::kHide:
      gtk_widget_hide(w->window);
      break;
    case ShowMode::kShow:
      // Showing alone would leave a window that is already open where it is in the stack; present
      // also raises it and asks for the focus.
      gtk_widget_show(w->window);
      gtk_window_present(win);
      break;
    case ShowMode::kShowNoActivate: {
      // Focus on showing is turned off for this one call and then put back as it was, so a window
      // created with NoActivate keeps its FALSE.
      const gboolean focus = gtk_window_get_focus_on_map(win);
      gtk_window_set_focus_on_map(win, FALSE);
      gtk_widget_show(w->window);
      gtk_window_set_focus_on_map(win, focus);
      break;
    }
    case ShowMode::kRestore:
      // Both calls are needed: the first undoes minimising, the second undoes hiding.
      gtk_window_deiconify(win);
      gtk_widget_show(w->window);
      break;
    case ShowMode::kMinimize:
      gtk_window_iconify(win);
      break;
  }
  Shown(id);
}

// This is GTK's own flag for shown or hidden: a minimised or covered window still counts as
// visible.
bool X11Windows::Visible(WindowId id) {
  Win* w = Find(id);
  return w != nullptr && gtk_widget_get_visible(w->window);
}

void X11Windows::Raise(WindowId id) {
  // While HoldRaise answers true, the request is dropped, not kept for later.
  if (HoldRaise()) return;
  if (Win* w = Find(id)) gtk_window_present(GTK_WINDOW(w->window));
}

void X11Windows::Move(WindowId id, Rect r) {
  Win* w = Find(id);
  if (w == nullptr) return;
  // Without a smallest size, 1 x 1 is the floor, since GTK takes no size of zero or less. With a
  // smallest size of 300 x 200, a request for 100 x 400 becomes 300 x 400.
  const Point least = w->minSize.value_or(Point{1, 1});
  gtk_window_move(GTK_WINDOW(w->window), r.X, r.Y);
  gtk_window_resize(GTK_WINDOW(w->window), std::max(r.W, least.X), std::max(r.H, least.Y));
}

// For a captioned window the rectangle takes in the window manager's frame. Before the window is
// realized there is no GdkWindow to ask, so that case, like windows without a caption, uses GTK's
// own position and size. An unknown id gives an empty rectangle.
Rect X11Windows::WindowRect(WindowId id) {
  Win* w = Find(id);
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

// The size is that of the painted area, without a menu bar that shares the box. The origin is 0,0
// by definition, not a place on the screen.
Rect X11Windows::ClientRect(WindowId id) {
  Win* w = Find(id);
  if (w == nullptr) return {};
  GtkAllocation a;
  gtk_widget_get_allocation(w->area, &a);
  return Rect{0, 0, a.width, a.height};
}

void X11Windows::SetAlpha(WindowId id, uint8_t alpha) {
  // Maps 0 to 255 onto GTK's 0.0 to 1.0: 200 gives about 0.78.
  if (Win* w = Find(id)) gtk_widget_set_opacity(w->window, alpha / 255.0);
}

void X11Windows::SetTopmost(WindowId id, bool on) {
  if (Win* w = Find(id)) gtk_window_set_keep_above(GTK_WINDOW(w->window), on);
}

void X11Windows::SetClickThrough(WindowId id, bool on) {
  Win* w = Find(id);
  if (w == nullptr) return;
  // Kept in the record because the map and configure events read it to set the shape again.
  w->clickThrough = on;
  applyInputShape(*w);
}

void X11Windows::Invalidate(WindowId id) {
  // Queued, so it can be called from any thread; the drawing itself follows when GTK next paints
  // the window.
  call([this, id] {
    if (Win* w = Find(id)) gtk_widget_queue_draw(w->area);
  });
}

// Draws during the call instead of waiting for the loop to come round to it. Before the area is
// realized there is nothing to draw on, and the call does nothing.
void X11Windows::PaintNow(WindowId id) {
  Win* w = Find(id);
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
  // Sends the requests to the server now; otherwise they could sit in the buffer until the loop
  // runs again.
  gdk_display_flush(gdk_window_get_display(g));
}

// Replaces the window's picture and moves, sizes and cuts the window to match. An empty picture is
// ignored and the old one stays.
void X11Windows::UpdateLayered(WindowId id, Point at, const image::Image& premultiplied) {
  Win* w = Find(id);
  if (w == nullptr || premultiplied.Empty()) return;
  if (w->picture != nullptr) cairo_surface_destroy(w->picture);
  w->picture = layeredSurfaceOf(premultiplied);
  // The pixels are kept beside the surface because applyShape needs them again when a compositor
  // goes away, with no new picture coming.
  w->layered = premultiplied;
  GtkWindow* win = GTK_WINDOW(w->window);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(win, &x, &y);
  gtk_window_get_size(win, &width, &height);
  // Place and size are requested only when they differ, so a picture that merely changes its
  // contents sends no needless requests to the window manager.
  if (x != at.X || y != at.Y) gtk_window_move(win, at.X, at.Y);
  if (width != premultiplied.Width() || height != premultiplied.Height()) {
    gtk_window_resize(win, premultiplied.Width(), premultiplied.Height());
  }
  // Done for each picture, as the clear pixels may lie elsewhere than before.
  applyShape(*w);
  gtk_widget_queue_draw(w->area);
}

// Can be called from any thread. True means that the message was queued, not that it will be
// delivered: the window is looked up only when its turn comes. False means that the loop has
// ended.
bool X11Windows::Post(WindowId id, uint32_t message, int64_t param) {
  if (ended_.load()) return false;
  call([this, id, message, param] {
    Win* w = Find(id);
    if (w != nullptr && w->handler != nullptr) w->handler->OnUser(id, message, param);
  });
  return true;
}

bool X11Windows::PostCommand(WindowId id, uint32_t command) {
  if (ended_.load()) return false;
  call([this, id, command] {
    Win* w = Find(id);
    if (w != nullptr && w->handler != nullptr) {
      // The handler sees it as a click on a menu entry, so a posted command and a chosen one take
      // the same path.
      w->handler->OnCommand(id, command, CommandSource::kMenu, Notification::kClicked);
    }
  });
  return true;
}

void X11Windows::SetTimer(WindowId id, uint32_t timer, std::chrono::milliseconds every) {
  Win* w = Find(id);
  if (w == nullptr) return;
  // Setting a running timer again replaces it. Without this the old source would go on ticking
  // with its number lost, and nothing could stop it.
  KillTimer(id, timer);
  struct Tick {
    X11Windows* ui;
    WindowId id;
    uint32_t timer;
  };
  w->timers[timer] = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(every.count()),
      [](gpointer d) -> gboolean {
        // The window is found again at each tick, and nothing of it is touched after OnTimer, so
        // the handler may stop the timer or destroy the window from there.
        auto* t = static_cast<Tick*>(d);
        Win* at = t->ui->Find(t->id);
        if (at != nullptr && at->handler != nullptr) at->handler->OnTimer(t->id, t->timer);
        return G_SOURCE_CONTINUE;
      },
      new Tick{this, id, timer}, [](gpointer d) { delete static_cast<Tick*>(d); });
}

// Removing the source also deletes its Tick through the destroy function given to GLib. A timer
// that is not set is ignored.
void X11Windows::KillTimer(WindowId id, uint32_t timer) {
  Win* w = Find(id);
  if (w == nullptr) return;
  auto it = w->timers.find(timer);
  if (it == w->timers.end()) return;
  g_source_remove(it->second);
  w->timers.erase(it);
}

int X11Windows::Run() {
  g_main_loop_run(loop_);
  // From here on Post, PostCommand and Invoke answer false, as no loop is left to run what they
  // would queue.
  ended_ = true;
  return code_.load();
}

void X11Windows::Quit(int code) {
  // The code is stored before the loop is stopped, so Run finds it when it returns. The test calls
  // this from another thread.
  code_ = code;
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

bool X11Windows::Invoke(std::function<void()> fn) {
  if (ended_.load()) return false;
  call(std::move(fn));
  return true;
}

// The first rectangle is the whole monitor, the second its work area, which leaves out the space
// kept for panels.
std::vector<Monitor> X11Windows::Monitors() {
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

Point X11Windows::CursorPos() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  int x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  return Point{x, y};
}

// Hands the drag to the window manager, which follows the pointer from there. The caption moves
// the window and an edge or corner resizes it; kClient and kDefault start nothing.
void X11Windows::BeginDrag(WindowId id, Hit what, Point at, Button button) {
  Win* w = Find(id);
  if (w == nullptr) return;
  // X's button numbers: 1 is left, 2 middle, 3 right.
  const int b = button == Button::kLeft ? 1 : button == Button::kMiddle ? 2 : 3;
  // The time of the event being handled, which tells the window manager which press the drag
  // belongs to; so this should run from within a button event.
  const guint32 time = gtk_get_current_event_time();
  if (what == Hit::kCaption) {
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), b, at.X, at.Y, time);
  } else if (what != Hit::kClient && what != Hit::kDefault) {
    gtk_window_begin_resize_drag(GTK_WINDOW(w->window), edgeOf(what), b, at.X, at.Y, time);
  }
}

std::string X11Windows::ForegroundTitle() {
  Display* dpy = xdisplay();
  const ::Window active = windowProperty(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW");
  // Without an active window, or a window manager that names one, the title is empty.
  return active == 0 ? "" : titleOf(dpy, active);
}

std::vector<TopWindow> X11Windows::TopWindows() {
  Display* dpy = xdisplay();
  GdkDisplay* gd = gdk_display_get_default();
  // These windows belong to other programs and can vanish between the listing and the questions.
  // Untrapped, the X error from that would end the process.
  gdk_x11_display_error_trap_push(gd);
  std::vector<::Window> list = clientList(dpy);
  std::vector<TopWindow> out;
  for (::Window w : list) {
    XWindowAttributes attrs;
    // The window is gone already: it is left out of the list.
    if (XGetWindowAttributes(dpy, w, &attrs) == 0) continue;
    TopWindow t;
    t.Id = w;
    t.Title = titleOf(dpy, w);
    // A minimised window may be unmapped, yet it is still one the user has open, so it counts as
    // visible and is marked Minimised as well.
    t.Visible = attrs.map_state == IsViewable || hasState(dpy, w, "_NET_WM_STATE_HIDDEN");
    t.Minimised = hasState(dpy, w, "_NET_WM_STATE_HIDDEN");
    out.push_back(std::move(t));
  }
  gdk_x11_display_error_trap_pop_ignored(gd);
  return out;
}

// True means that the server reported no error, for example that the window still exists. Whether
// the window manager then activates it is not known here.
bool X11Windows::ActivateTop(uint64_t id) {
  Display* dpy = xdisplay();
  GdkDisplay* gd = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gd);
  const ::Window w = static_cast<::Window>(id);
  // A minimised window is asked back first (the window manager's part).
  XMapRaised(dpy, w);
  // The request is a message about window w but is sent to the root window, with the masks that a
  // window manager listens on.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: the window manager obeys
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(dpy);
  // Popping the trap waits for the server's answers, so errors from the requests above are
  // counted.
  return gdk_x11_display_error_trap_pop(gd) == 0;
}

void X11Windows::SetIcon(const image::Image& large, const image::Image& small) {
  GList* list = nullptr;
  for (const image::Image* img : {&large, &small}) {
    if (img->Empty()) continue;
    // GdkPixbuf's RGBA is straight alpha too: the bytes go as they are.
    GBytes* bytes = g_bytes_new(img->Pix().data(), img->Pix().size());
    // The bytes are a copy and the pixbuf holds its own reference to them, so our reference can be
    // dropped at once and the images need not outlive the call. A row is Width times 4 bytes, with
    // no padding.
    list = g_list_append(list, gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, img->Width(),
                                                         img->Height(), img->Width() * 4));
    g_bytes_unref(bytes);
  }
  gtk_window_set_default_icon_list(list);
  // GTK has taken its own references, so the list and ours are released.
  g_list_free_full(list, g_object_unref);
  if (!large.Empty()) IconSet(large);
}

// Used by the draw signal and by PaintNow. A picture from UpdateLayered wins, and the handler's
// OnPaint is then not called; otherwise the handler fills a fresh image of the area's size at each
// draw.
void X11Windows::draw(Win& w, cairo_t* cr) {
  if (w.picture != nullptr) {
    cairo_save(cr);
    // SOURCE replaces what is there, alpha included. The default operator would blend, and a clear
    // pixel would let the previous contents through.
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
  // An area without width or height has nothing to copy.
  if (surface.Empty()) return;
  cairo_surface_t* s = surfaceOf(surface);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

void X11Windows::configured(Win& w, const GdkEventConfigure& e) {
  // GTK drops the input shape as the window is mapped or sized: a
  // click-through window gets it back each time.
  if (w.clickThrough) applyInputShape(w);
  // A window manager that ignores the smallest size is overruled.
  if (w.minSize && (e.width < w.minSize->X || e.height < w.minSize->Y)) {
    // The larger of each side is asked for, so a side that is big enough keeps its size. The
    // resize brings another configure event, and this one still reports the size the window has
    // now.
    gtk_window_resize(GTK_WINDOW(w.window), std::max(e.width, w.minSize->X), std::max(e.height, w.minSize->Y));
  }
  if (w.handler != nullptr) {
    // Both are called for each event, move first, even if only one of the two has changed.
    w.handler->OnMove(w.id, e.x, e.y);
    w.handler->OnSize(w.id, e.width, e.height);
  }
  // Each event restarts the quiet time. Events at 0, 100 and 200 ms give a single OnSizeMoveEnd,
  // at about 500 ms.
  if (w.settle != 0) g_source_remove(w.settle);
  struct Settle {
    X11Windows* ui;
    WindowId id;
  };
  w.settle = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kSizeMoveSettleMs,
      [](gpointer d) -> gboolean {
        auto* s = static_cast<Settle*>(d);
        if (Win* at = s->ui->Find(s->id)) {
          // Cleared before the handler runs, because this source ends by itself with
          // G_SOURCE_REMOVE: neither Destroy nor the next configure event may remove it a second
          // time.
          at->settle = 0;
          if (at->handler != nullptr) at->handler->OnSizeMoveEnd(at->id);
        }
        return G_SOURCE_REMOVE;
      },
      new Settle{this, w.id}, [](gpointer d) { delete static_cast<Settle*>(d); });
}

gboolean X11Windows::button(Win& w, const GdkEventButton& e, bool down) {
  // GTK sends an extra event for a double or triple click on top of the plain presses; it is left
  // out, so that each press is reported once.
  if (w.handler == nullptr || (e.type != GDK_BUTTON_PRESS && e.type != GDK_BUTTON_RELEASE)) return FALSE;
  const Button b = e.button == 1 ? Button::kLeft : e.button == 2 ? Button::kMiddle : Button::kRight;
  // The hit test and the drag work in screen coordinates, while OnButton below gets the point
  // within the area.
  const Point screen{static_cast<int>(e.x_root), static_cast<int>(e.y_root)};
  if (down && b == Button::kLeft) {
    const Hit h = w.handler->OnHitTest(w.id, screen);
    if (h != Hit::kDefault && h != Hit::kClient) {
      // The window manager takes over the pointer, so a press that starts a drag is not reported
      // to OnButton.
      BeginDrag(w.id, h, screen, b);
      return TRUE;
    }
  }
  w.handler->OnButton(w.id, b, down, Point{static_cast<int>(e.x), static_cast<int>(e.y)});
  return TRUE;
}

void X11Windows::applyInputShape(Win& w) {
  // GTK keeps the input shape and puts it back whenever the window is
  // made, so it holds from before the window shows.
  if (w.clickThrough) {
    // An empty region and no region are opposites: the empty one takes no input anywhere, so
    // clicks fall to what lies below, while nullptr lifts the limit and the whole window takes
    // input again.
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
void X11Windows::applyShape(Win& w) {
  // Without a picture the window is an ordinary rectangle.
  if (w.picture == nullptr) return;
  // GTK keeps the shape and puts it back whenever the window is made.
  if (gdk_screen_is_composited(gtk_widget_get_screen(w.window))) {
    gtk_widget_shape_combine_region(w.window, nullptr);
  } else {
    // For a picture 200 wide whose columns from 150 on are clear, the window is cut to columns 0
    // to 149; half-clear pixels stay in.
    cairo_region_t* ink = inkRegion(w.layered);
    gtk_widget_shape_combine_region(w.window, ink);
    cairo_region_destroy(ink);
  }
  // A new shape takes the input shape with it: click-through is set again.
  applyInputShape(w);
}

// The lock covers the lookup only, not the use of the result: the pointer is good until the window
// is destroyed. Code that runs later should keep the id and call this again, and must expect null.
Win* X11Windows::Find(WindowId id) {
  std::lock_guard lock(mu_);
  auto it = wins_.find(id);
  return it == wins_.end() ? nullptr : it->second.get();
}

}  // namespace vantorel::plat::internal
