/*
 * Helpers that keep no state between calls, used to bridge program types and GTK, cairo and Xlib.
 * One group posts work to the GLib main loop and turns images, hit zones and menu texts into the
 * toolkit's forms. The other reads window properties over whichever X connection the caller
 * passes, and falls back to older X means where a client list or title is missing. A property that
 * is absent or of another type reads as empty, zero or false. Surfaces and regions returned belong
 * to the caller.
 */
#include "plat/x11_common.h"

#include <cstdint>
#include <cstddef>
#include <utility>

namespace vantorel::plat::internal {

void call(std::function<void()> fn) {
  // The function is moved to the heap because it runs after this call has returned. The source
  // owns it: the destroy notifier deletes it once it has run, or if the source is dropped before
  // that.
  auto* job = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source makes the job run once; continuing would repeat it on each turn of
        // the loop.
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

cairo_surface_t* surfaceOf(const image::Image& img) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.Width(), img.Height());
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < img.Height(); ++y) {
    // The stride is in bytes and chosen by cairo, so each row is found through it and not through
    // the width.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < img.Width(); ++x) {
      const uint8_t* p = img.At(x, y);
      const uint32_t a = p[3];
      // ARGB32 wants colours already multiplied by alpha, while these pixels come unmultiplied.
      // Red 200 at alpha 128 is stored as 200 * 128 / 255 = 100.
      row[x] = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Copies the colours as they are, so the image must already be multiplied by alpha; surfaceOf is
// for one that is not.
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

// Collects each row's runs of pixels with any alpha at all. Alphas 0, 9, 9, 0, 5 give two
// rectangles, at x 1 with width 2 and at x 4 with width 1.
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
    // Any value not named above also lands here, so a caller must first rule out hits that are not
    // on an edge.
    default:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
}

// Turns '&' mnemonics into GTK's '_' ones: "&Save && Quit_1" becomes "_Save & Quit__1". A lone '&'
// at the very end stays as it is.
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

// Borrowed from GDK, which must have opened its X11 display first; the caller must not close it.
Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

::Window windowProperty(Display* dpy, ::Window w, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  ::Window out = 0;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, XA_WINDOW, &type, &format, &n, &left,
                         &data) == Success &&
      data != nullptr && n == 1 && format == 32) {
    // Xlib hands over format 32 items as C longs, 8 bytes wide on 64-bit systems, so they are read
    // as Window and not as uint32_t.
    out = *reinterpret_cast<::Window*>(data);
  }
  // Freed outside the test, since Xlib can return a buffer even when the property holds no items.
  if (data != nullptr) XFree(data);
  return out;
}

std::vector<::Window> clientList(Display* dpy) {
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
  // Without a list from a window manager, the root's direct children stand in for it.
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

std::string titleOf(Display* dpy, ::Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  std::string out;
  // The length counts 32-bit units, so up to 4096 bytes of title are read and a longer one is cut.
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

bool hasState(Display* dpy, ::Window w, const char* state) {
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
    // The property is a set of atoms in no fixed order, so the wanted one may stand anywhere among
    // them.
    for (unsigned long i = 0; i < n; ++i) found = found || atoms[i] == want;
  }
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace vantorel::plat::internal
