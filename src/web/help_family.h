#ifndef VANTOREL_WEB_HELP_FAMILY_H_
#define VANTOREL_WEB_HELP_FAMILY_H_

#include <functional>
#include <span>
#include <string>

#include "help/help.h"
#include "web/request.h"

// The help family: the built-in manual's pages and pictures.
namespace vantorel::web {

class Pages;
class RouteTable;

// HelpView is what the "help" page shows: the menu of every page and the
// page open.
struct HelpView {
  std::span<const help::Page> Pages;
  const help::Page* Page = nullptr;

  // Keywords gives the timeline language's keywords joined by blanks, for
  // the guide editor's colouring of the article's code.
  static std::string Keywords();
};

// HelpFamily answers /help (web/help_page.cpp) from the pages rendered at
// start; it keeps nothing that changes. The pages' links to the dashboard
// at http://localhost:7182 carry the port the dashboard listens on (port;
// absent or 0: the pages as written).
class HelpFamily {
 public:
  HelpFamily(std::span<const help::Page> pages, const Pages& render, std::function<int()> port = {})
      : pages_(pages), render_(render), port_(std::move(port)) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

 private:
  void handleHelp(const Request& r, Response& w) const;
  void helpImages(const Request& r, Response& w) const;

  const std::span<const help::Page> pages_;
  const Pages& render_;
  const std::function<int()> port_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_HELP_FAMILY_H_
