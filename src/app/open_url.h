#ifndef VANTOREL_APP_OPEN_URL_H_
#define VANTOREL_APP_OPEN_URL_H_

#include <string_view>

namespace vantorel::app {

// OpenURL opens a web address in the user's default browser with
// xdg-open, started directly with the address as its one argument (no
// shell reads it). Without xdg-open it prints the address for the user to
// open. It does not wait for the browser.
void OpenURL(std::string_view url);

}  // namespace vantorel::app

#endif  // VANTOREL_APP_OPEN_URL_H_
