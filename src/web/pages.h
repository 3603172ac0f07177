#ifndef VANTOREL_WEB_PAGES_H_
#define VANTOREL_WEB_PAGES_H_

#include <string>
#include <string_view>

#include "core/error.h"
#include "web/request.h"

namespace kainjow::mustache {
template <typename StringType>
class basic_data;
}  // namespace kainjow::mustache

namespace vantorel::web {

// View is a page's own view record, as the templates read it (defined in
// web/view.h).
using View = kainjow::mustache::basic_data<std::string>;

// isFragmentRequest tells whether an htmx request asks for a piece of a
// page: HX-Request is "true", and neither HX-History-Restore-Request nor
// HX-Boosted is.
bool isFragmentRequest(const Request& r);

// Pages is the rendering face the server gives its handler families: the
// layout, the status bar and the theme stay the server's, a family brings
// only its page's name and view.
class Pages {
 public:
  virtual ~Pages() = default;

  // render writes a page: whole in the layout, or, for an htmx request
  // from inside the dashboard, its content and the navigation tools.
  virtual void render(Response& w, const Request& r, std::string_view page, std::string_view section,
                      std::string_view title, const View* data) const = 0;
  // partial writes one shared template with the data.
  virtual void partial(Response& w, std::string_view name, const View& data) const = 0;
  // renderTemplate runs one template of a page's set ("content",
  // "navtools", ...) alone, renderPartial one shared template; an error is
  // the renderer's message.
  virtual core::Result<std::string> renderTemplate(std::string_view page, std::string_view name,
                                                   const View& data) const = 0;
  virtual core::Result<std::string> renderPartial(std::string_view name, const View& data) const = 0;
  // renderInPage runs one template of a page's set with the data inside
  // the record every page gets (its section and title, the status; no
  // theme links), for a piece of a page whose templates read the page's
  // fields too; an error is the renderer's message.
  virtual core::Result<std::string> renderInPage(std::string_view page, std::string_view name,
                                                 std::string_view section, std::string_view title,
                                                 const View& data) const = 0;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_PAGES_H_
