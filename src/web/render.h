#ifndef VANTOREL_WEB_RENDER_H_
#define VANTOREL_WEB_RENDER_H_

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/embed.h"
#include "core/error.h"
#include "web/request.h"
#include "web/status_view.h"
#include "web/view.h"

// Page rendering: the template sets, the page record every page gets, and
// the layout around each page.
namespace vantorel::web {

// The pages, in order; each has templates/pages/<name>.html (its
// "content") and may have templates/pages/<name>_navtools.html (its
// "navtools").
inline constexpr std::string_view kPages[] = {"live",     "encounters", "encounter", "triggers", "loot",
                                              "settings", "overlay",    "statlab",   "help",     "editor"};

// The embedded files, each named by its path below its folder
// ("partials/statusbar.html", "themes/dark.css").
std::span<const core::EmbeddedFile> EmbeddedTemplates();
std::span<const core::EmbeddedFile> EmbeddedStatic();

// ThemeLink is one theme style sheet the layout links.
struct ThemeLink {
  std::string Href;
  std::string Media;  // a media query; empty for always
};
std::vector<ThemeLink> themeLinks(std::string_view theme);

// PageData is what every page's templates get.
struct PageData {
  std::string Section;  // the navigation entry to mark
  std::string Title;
  StatusView Status;
  std::vector<ThemeLink> Theme;
  const View* Data = nullptr;  // the page's own view record, if any
};

// Templates holds the template sets: the partials (every file of
// templates/partials, by name without ".html"), and per page a copy of
// them plus "layout", "content" and "navtools". Read-only once loaded;
// every render parses its own renderer, so requests share nothing.
class Templates {
 public:
  // Load builds the sets from the embedded templates; a template that does
  // not parse is an error naming it.
  static core::Result<Templates> Load(std::span<const core::EmbeddedFile> files);

  bool HasPage(std::string_view page) const;
  // Render runs one template of a page's set ("layout", "content",
  // "navtools") with the data; an error is the renderer's message.
  core::Result<std::string> Render(std::string_view page, std::string_view name, const View& data) const;
  // RenderPartial runs one template of the partials set.
  core::Result<std::string> RenderPartial(std::string_view name, const View& data) const;

 private:
  using Set = std::map<std::string, std::string, std::less<>>;
  static core::Result<std::string> run(const Set& set, std::string_view name, const View& data);
  Set partials_;
  std::map<std::string, Set, std::less<>> pages_;
};

// pageView turns a page record into what the layout reads.
View pageView(const PageData& p);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_RENDER_H_
