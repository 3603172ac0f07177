// The entry points of the x11 backend's shared module (plat/x11_module.h).

#include <string_view>
#include <type_traits>

#include "plat/x11.h"
#include "plat/x11_module.h"

extern "C" void vantorel_x11_new_ui(const vantorel::plat::X11Options* options,
                                   vantorel::core::Result<std::unique_ptr<vantorel::plat::Ui>>* out) {
  *out = vantorel::plat::NewX11Ui(*options);
}

extern "C" void vantorel_x11_error_box(const char* text, size_t size) {
  vantorel::plat::X11ErrorBox(std::string_view(text, size));
}

// The loader finds them by name: their types must be the ones it expects.
static_assert(std::is_same_v<decltype(&vantorel_x11_new_ui), vantorel::plat::internal::X11NewUiEntry>);
static_assert(std::is_same_v<decltype(&vantorel_x11_error_box), vantorel::plat::internal::X11ErrorBoxEntry>);
