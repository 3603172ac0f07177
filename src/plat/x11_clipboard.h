#ifndef VANTOREL_PLAT_X11_CLIPBOARD_H_
#define VANTOREL_PLAT_X11_CLIPBOARD_H_

#include <string_view>

#include "core/error.h"
#include "plat/ui.h"

// The x11 backend's clipboard: GTK's CLIPBOARD selection.
namespace vantorel::plat::internal {

// SetGtkClipboardText puts a text on the CLIPBOARD selection from the GUI
// thread of ui (reached through Invoke) and waits until it is set. GTK
// keeps a copy and answers other programs' requests for it from the GUI
// thread for as long as the program owns the selection; the text is also
// offered to the clipboard manager, where one runs, so that it stays
// after the program ends. Errors: "the desktop window has closed", "the
// desktop window did not answer within 5 s", "the X server did not give
// the clipboard".
core::Status SetGtkClipboardText(UiLoop& ui, std::string_view text);

}  // namespace vantorel::plat::internal

#endif  // VANTOREL_PLAT_X11_CLIPBOARD_H_
