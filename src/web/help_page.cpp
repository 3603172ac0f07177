/*
 * Answers the manual's pages and pictures under /help. A request without a page name is redirected
 * to the first page; otherwise handleHelp looks the slug up, helpView turns the page and the menu
 * into template data, and the renderer writes it. Pictures come from the embedded files.
 */
#include <string>
#include <string_view>

#include "core/strings.h"
#include "timeline/tokens.h"
#include "web/files.h"
#include "web/funcs.h"
#include "web/help_family.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/view.h"

namespace vantorel::web {

std::string HelpView::Keywords() {
  std::string out;
  for (std::string_view k : timeline::Keywords) {
    if (!out.empty()) out += ' ';
    out += k;
  }
  return out;
}

namespace {

// The pages are written for the default port; the links follow the one
// the dashboard got.
constexpr std::string_view kWrittenFor = "http://localhost:7182";

std::string withPort(const std::string& html, int port) {
  if (port <= 0 || port == 7182) return html;
  return core::ReplaceAll(html, kWrittenFor, "http://localhost:" + std::to_string(port));
}

View helpView(const HelpView& h, int port) {
  View v;
  ViewList pages;
  for (const help::Page& p : h.Pages) {
    View item;
    item.set("helpURL", "/help/" + PathEscape(p.Slug));
    item.set("nav", p.Nav);
    // Compares addresses, so h.Page must point into h.Pages; a copy of the page would mark no
    // entry.
    item.set("active", View(&p == h.Page));
    pages.push_back(item);
  }
  v.set("pages", pages);
  v.set("copyright", copyright());
  v.set("keywords", HelpView::Keywords());
  v.set("pageHTML", h.Page != nullptr ? withPort(h.Page->HTML, port) : std::string());
  return v;
}

}  // namespace

void HelpFamily::Register(RouteTable& table) const {
  // The first two patterns carry no "page" value, which handleHelp takes as the request for the
  // first page.
  const Handler help = memberHandler(this, &HelpFamily::handleHelp);
  table.Add("GET", "/help", "handleHelp", help);
  table.Add("GET", "/help/{$}", "handleHelp", help);
  table.Add("GET", "/help/{page}", "handleHelp", help);
  table.Add("GET", "/help/images/", "helpImages", this, &HelpFamily::helpImages);
}

void HelpFamily::handleHelp(const Request& r, Response& w) const {
  const std::string slug = r.PathValue("page");
  if (slug.empty()) {
    if (pages_.empty()) return Error(w, 404, "404 page not found");
    const std::string to = "/help/" + PathEscape(pages_.front().Slug);
    w.status = 302;
    w.headers.Set("Location", to);
    w.headers.Set("Content-Type", "text/html; charset=utf-8");
    w.Write("<a href=\"" + htmlEscape(to) + "\">Found</a>.\n\n");
    return;
  }
  for (const help::Page& p : pages_) {
    if (p.Slug != slug) continue;
    // The port is asked for at each request, so the links follow its current value.
    const View data = helpView(HelpView{pages_, &p}, port_ ? port_() : 0);
    render_.render(w, r, "help", "help", p.Title, &data);
    return;
  }
  Error(w, 404, "404 page not found");
}

void HelpFamily::helpImages(const Request& r, Response& w) const {
  constexpr std::string_view kPrefix = "/help/images/";
  const std::string path = r.Path();
  // A path outside the prefix becomes an empty name.
  serveEmbedded(r, w, path.starts_with(kPrefix) ? std::string_view(path).substr(kPrefix.size()) : std::string_view(),
                help::Images());
}

}  // namespace vantorel::web
