#ifndef VANTOREL_PLAT_X11_COMMON_H_
#define VANTOREL_PLAT_X11_COMMON_H_

// What the parts of the x11 backend share: GTK, Xlib and a few helpers.
// Only the backend's own files include this header.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macro of this name would rename the error type.
#undef Status

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"
#include "plat/ui.h"

namespace vantorel::plat::internal {

// call queues fn on the GUI thread's main context, after what is queued
// there (GLib's way of posting; also from the GUI thread itself, where
// invoking would run it at once).
void call(std::function<void()> fn);

// surfaceOf copies a straight-alpha picture into a cairo ARGB32 surface
// (premultiplied, native byte order).
cairo_surface_t* surfaceOf(const image::Image& img);
// layeredSurfaceOf copies a premultiplied picture into a cairo ARGB32
// surface as it is.
cairo_surface_t* layeredSurfaceOf(const image::Image& img);
// inkRegion is the region of a picture's pixels whose alpha is above 0,
// built from runs along each row.
cairo_region_t* inkRegion(const image::Image& img);
// edgeOf is the window edge a resize drag by that part takes.
GdkWindowEdge edgeOf(Hit h);

// menuLabel turns an access key marked with "&" into GTK's "_" ("&&" is a
// literal "&", a literal "_" is doubled).
std::string menuLabel(std::string_view text);

// The display's Xlib connection, and what its windows say of themselves.
Display* xdisplay();
::Window windowProperty(Display* dpy, ::Window w, const char* name);
// clientList is the top-level windows: the window manager's list, or
// without one the root's children, front first.
std::vector<::Window> clientList(Display* dpy);
std::string titleOf(Display* dpy, ::Window w);
bool hasState(Display* dpy, ::Window w, const char* state);

}  // namespace vantorel::plat::internal

#endif  // VANTOREL_PLAT_X11_COMMON_H_
