#ifndef VANTOREL_PLAT_X11_MODULE_H_
#define VANTOREL_PLAT_X11_MODULE_H_

#include <cstddef>
#include <memory>
#include <span>

#include "core/error.h"
#include "plat/ui.h"
#include "plat/x11.h"

// The x11 backend is built as a shared module that links GTK and the
// desktop's libraries, and is carried inside the program: the program
// stays one file, and a run that opens no window (a batch run, a desktop
// without a display) never loads the module nor GTK and the hundred
// libraries under it. The module takes the program's own code (the Ui
// base, pictures, palettes) from the program itself.
namespace vantorel::plat::internal {

// The module's two entry points, by these names.
inline constexpr const char* kX11NewUiEntry = "vantorel_x11_new_ui";
inline constexpr const char* kX11ErrorBoxEntry = "vantorel_x11_error_box";
using X11NewUiEntry = void (*)(const X11Options* options, core::Result<std::unique_ptr<Ui>>* out);
using X11ErrorBoxEntry = void (*)(const char* text, size_t size);

// X11Module is the module's bytes, embedded by the build.
std::span<const unsigned char> X11Module();

}  // namespace vantorel::plat::internal

#endif  // VANTOREL_PLAT_X11_MODULE_H_
