/*
 * Prints the address for the user when the desktop cannot open it.
 */
#include "app/open_url.h"

#include <fmt/format.h>

#include "plat/ui.h"

namespace vantorel::app {

void OpenURL(std::string_view url) {
  if (!plat::OpenWithShell(url)) fmt::print("Open {} in your browser to see the dashboard.\n", url);
}

}  // namespace vantorel::app
