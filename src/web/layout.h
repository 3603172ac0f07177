#ifndef VANTOREL_WEB_LAYOUT_H_
#define VANTOREL_WEB_LAYOUT_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"
#include "web/pages.h"
#include "web/status_view.h"

// The dashboard's layout: the template sets, the look in force and the
// page record every page gets (its section and title, the status bar).
namespace vantorel::web {

class Templates;

// Layout renders the pages for the handler families: a family brings
// only its page's name and view. Safe for concurrent use: the templates
// are read-only once loaded, and the theme has a lock of its own.
class Layout : public Pages {
 public:
  // Make loads the embedded templates; a template that does not parse is
  // an error naming it. status gives the status bar's view at each render.
  static core::Result<std::unique_ptr<Layout>> Make(std::function<StatusView()> status);
  ~Layout() override;

  // SetTheme keeps "system", "dark" and "light"; any other text is "dark".
  void SetTheme(std::string_view id);
  std::string Theme() const;

  void render(Response& w, const Request& r, std::string_view page, std::string_view section, std::string_view title,
              const View* data = nullptr) const override;
  void partial(Response& w, std::string_view name, const View& data) const override;
  core::Result<std::string> renderTemplate(std::string_view page, std::string_view name,
                                           const View& data) const override;
  core::Result<std::string> renderPartial(std::string_view name, const View& data) const override;
  core::Result<std::string> renderInPage(std::string_view page, std::string_view name, std::string_view section,
                                         std::string_view title, const View& data) const override;

 private:
  Layout(std::unique_ptr<Templates> templates, std::function<StatusView()> status);

  const std::unique_ptr<const Templates> templates_;
  const std::function<StatusView()> status_;
  mutable std::mutex mu_;
  std::string theme_;  // guarded by mu_
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_LAYOUT_H_
