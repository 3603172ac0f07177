/*
 * Turns a page name and a view into HTML, either as a whole document or, for htmx requests, as the
 * content plus the navigation tools. Templates are loaded once in the factory and only read
 * afterwards, so renders share them without a lock; the theme is the one value that changes later,
 * and it has its own mutex. Page renders first wrap the caller's view in a page record with a
 * fresh status, while partials get the view as it is.
 */
#include "web/layout.h"

#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "web/render.h"
#include "web/settings.h"
#include "web/view.h"

namespace vantorel::web {

// Plain new is needed here because the constructor is private and std::make_unique could not reach
// it.
core::Result<std::unique_ptr<Layout>> Layout::Make(std::function<StatusView()> status) {
  auto templates = Templates::Load(EmbeddedTemplates());
  if (!templates) return std::unexpected(templates.error());
  return std::unique_ptr<Layout>(
      new Layout(std::make_unique<Templates>(std::move(*templates)), std::move(status)));
}

Layout::Layout(std::unique_ptr<Templates> templates, std::function<StatusView()> status)
    : templates_(std::move(templates)), status_(std::move(status)) {}

// Defined here because the header only forward-declares Templates, and deleting it through the
// unique_ptr needs the complete type.
Layout::~Layout() = default;

void Layout::SetTheme(std::string_view id) {
  std::string theme = themeOrDefault(id);
  std::lock_guard lock(mu_);
  theme_ = std::move(theme);
}

std::string Layout::Theme() const {
  std::lock_guard lock(mu_);
  // The stored theme stays empty until the first SetTheme, and reads as "dark" until then.
  return theme_.empty() ? std::string("dark") : theme_;
}

void Layout::render(Response& w, const Request& r, std::string_view page, std::string_view section,
                    std::string_view title, const View* data) const {
  if (!templates_->HasPage(page)) return Error(w, 500, "unknown page");
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  // One URL answers with a fragment or a whole page depending on this header, so a cache must keep
  // the two apart.
  w.headers.Set("Vary", "HX-Request");
  PageData p;
  p.Section = std::string(section);
  p.Title = std::string(title);
  // Called without a lock, so the callback must tolerate concurrent renders.
  p.Status = status_();
  p.Theme = themeLinks(Theme());
  p.Data = data;
  const View v = pageView(p);
  if (isFragmentRequest(r)) {
    w.headers.Set("HX-Title", fmt::format("{} · Vantorel", title));
    // Rendered to a string before anything is written, so a failure leaves the body empty, not
    // half a page.
    auto content = templates_->Render(page, "content", v);
    if (!content) {
      core::Log().Error(fmt::format("[Web] render {}: {}", page, content.error().message()));
      return;
    }
    w.Write(*content);
    // htmx swaps the tools into the navigation out of band, so they follow
    // the page (and a page without tools clears the last page's).
    w.Write(R"(<div id="navTools" class="nav-tools" hx-swap-oob="true">)");
    auto tools = templates_->Render(page, "navtools", v);
    // The wrapper is already open, so a failure is only logged and the div still gets closed, with
    // no tools in it.
    if (!tools) {
      core::Log().Error(fmt::format("[Web] render {} navtools: {}", page, tools.error().message()));
    } else {
      w.Write(*tools);
    }
    w.Write("</div>");
    return;
  }
  auto whole = templates_->Render(page, "layout", v);
  if (!whole) {
    core::Log().Error(fmt::format("[Web] render {}: {}", page, whole.error().message()));
    return;
  }
  w.Write(*whole);
}

void Layout::partial(Response& w, std::string_view name, const View& data) const {
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  auto out = templates_->RenderPartial(name, data);
  if (!out) {
    core::Log().Error(fmt::format("[Web] partial {}: {}", name, out.error().message()));
    return;
  }
  w.Write(*out);
}

core::Result<std::string> Layout::renderTemplate(std::string_view page, std::string_view name,
                                                 const View& data) const {
  return templates_->Render(page, name, data);
}

core::Result<std::string> Layout::renderPartial(std::string_view name, const View& data) const {
  return templates_->RenderPartial(name, data);
}

core::Result<std::string> Layout::renderInPage(std::string_view page, std::string_view name,
                                               std::string_view section, std::string_view title,
                                               const View& data) const {
  PageData p;
  p.Section = std::string(section);
  p.Title = std::string(title);
  p.Status = status_();
  p.Data = &data;
  return templates_->Render(page, name, pageView(p));
}

}  // namespace vantorel::web
