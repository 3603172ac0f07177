#ifndef VANTOREL_PLAT_X11_H_
#define VANTOREL_PLAT_X11_H_

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "plat/ui.h"

// Real windows on an X11 display, through GTK 3 forced onto its X11
// backend: overlays place themselves by screen coordinates and stay on
// top, which a Wayland desktop does not let a client do (there they run
// through XWayland). Only this backend links GTK: the program carries it
// as a shared module and loads it the first time a window is wanted on a
// display (x11_loader.cpp: without $DISPLAY, NewX11Ui fails and
// X11ErrorBox does nothing, loading nothing); its own test links it.
namespace vantorel::plat {

// X11Options says how the backend is made.
struct X11Options {
  // TestEntry, when not empty, is a path where Open makes a FIFO through
  // which a test acts as the desktop where its display has none (no tray,
  // no one to answer a dialog), a line at a time: "tray-menu",
  // "tray-click", "balloon-click", "dialog <path>", "dialog-cancel",
  // "dialog-nopath".
  std::string TestEntry;
};

// NewX11Ui makes the backend when a display opens ($DISPLAY); else it
// fails with "cannot open display <name quoted>". GTK itself starts in
// Open, on the GUI thread; posting from other threads goes through its
// main context.
core::Result<std::unique_ptr<Ui>> NewX11Ui(const X11Options& options = {});

// X11ErrorBox shows a fatal error in a GTK error box when a display opens
// (and VANTOREL_UI does not ask for headless), waiting until it is closed;
// else it does nothing. For a fatal error before or without the shell.
void X11ErrorBox(std::string_view text);

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_X11_H_
