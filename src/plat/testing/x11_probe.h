#ifndef VANTOREL_PLAT_TESTING_X11_PROBE_H_
#define VANTOREL_PLAT_TESTING_X11_PROBE_H_

// What a test reads of an X server through a connection of its own: the
// top-level windows, where they are, and pictures of the screen; and
// xdotool, run on the server to move the mouse and press keys.
//
// Include it after every header that is not of X: Xlib's macros (Status,
// None, Bool) would rename words of the headers that come later. The file
// that includes it undefines them once its own X headers are in.

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "testsupport/process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vantorel::testsupport {

// RootChildren lists the top-level windows, bottom first.
inline std::vector<::Window> RootChildren(::Display* dpy) {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int n = 0;
  std::vector<::Window> out;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n) == 0) return out;
  out.assign(children, children + n);
  if (children != nullptr) XFree(children);
  return out;
}

// NameOf gives a window's title, nothing when it has none.
inline std::optional<std::string> NameOf(::Display* dpy, ::Window w) {
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) == 0 || name == nullptr) return std::nullopt;
  std::string out = name;
  XFree(name);
  return out;
}

// A top-level window and its attributes as the server gave them.
struct Found {
  ::Window id = 0;
  XWindowAttributes attrs{};
};

// Titled lists the shown top-level windows of a title, bottom first.
inline std::vector<Found> Titled(::Display* dpy, const std::string& title) {
  std::vector<Found> out;
  for (const ::Window w : RootChildren(dpy)) {
    if (NameOf(dpy, w) != title) continue;
    Found f;
    f.id = w;
    if (XGetWindowAttributes(dpy, w, &f.attrs) != 0 && f.attrs.map_state == IsViewable) out.push_back(f);
  }
  return out;
}

// FindTitled gives the bottom-most top-level window of a title, shown or
// not (its attributes left zero when the server gave none).
inline std::optional<Found> FindTitled(::Display* dpy, const std::string& title) {
  for (const ::Window w : RootChildren(dpy)) {
    if (NameOf(dpy, w) != title) continue;
    Found f;
    f.id = w;
    XGetWindowAttributes(dpy, w, &f.attrs);
    return f;
  }
  return std::nullopt;
}

// Picture reads the width x height part of a window from (x, y) as an
// opaque picture; nothing when the server gives none.
inline std::optional<image::Image> Picture(::Display* dpy, ::Window w, int x, int y, int width, int height) {
  XImage* xi = XGetImage(dpy, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                         ZPixmap);
  if (xi == nullptr) return std::nullopt;
  image::Image img(width, height);
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      const unsigned long p = XGetPixel(xi, i, j);
      uint8_t* d = img.At(i, j);
      d[0] = (p >> 16) & 0xff, d[1] = (p >> 8) & 0xff, d[2] = p & 0xff, d[3] = 255;
    }
  }
  XDestroyImage(xi);
  return img;
}

// Grab pictures a part of the screen as the root window reads; all clear
// when the server gives nothing.
inline image::Image Grab(::Display* dpy, int x, int y, int width, int height) {
  std::optional<image::Image> img = Picture(dpy, DefaultRootWindow(dpy), x, y, width, height);
  return img ? std::move(*img) : image::Image(width, height);
}

// GrabAll pictures a screen of width x height window by window, bottom
// first: reading the root alone leaves windows of another depth (menus,
// overlays) undefined.
inline image::Image GrabAll(::Display* dpy, int width, int height) {
  image::Image img(width, height);
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) img.At(i, j)[3] = 255;
  }
  for (const ::Window w : RootChildren(dpy)) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, w, &a) == 0 || a.map_state != IsViewable) continue;
    // Only the part on the screen can be read.
    const int left = std::max(a.x, 0), top = std::max(a.y, 0);
    const int right = std::min(a.x + a.width, width), bottom = std::min(a.y + a.height, height);
    if (right <= left || bottom <= top) continue;
    const std::optional<image::Image> part = Picture(dpy, w, left - a.x, top - a.y, right - left, bottom - top);
    if (!part) continue;
    for (int j = 0; j < bottom - top; ++j) std::copy_n(part->At(0, j), 4 * (right - left), img.At(left, top + j));
  }
  return img;
}

// Xdotool runs one xdotool command on the display and tells whether it
// succeeded.
inline bool Xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = Spawn(argv, {"DISPLAY=" + display, "PATH=/usr/bin:/bin"}, "/dev/null", "/");
  return pid > 0 && ExitCode(pid) == 0;
}

}  // namespace vantorel::testsupport

#endif  // VANTOREL_PLAT_TESTING_X11_PROBE_H_
