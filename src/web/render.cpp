/*
 * Loads the mustache templates into one set of texts per page and renders them with view records.
 * Load sorts the embedded files by folder and parses them, so a template that does not parse is
 * found before a page is asked for. pageView builds the record for the layout: theme links, status
 * bar, navigation, the page's own data and the lambdas templates call. Render picks the page's set
 * and RenderPartial the shared partials; both end in run, which offers the whole set as partials
 * to the template it renders.
 */
#include "web/render.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "web/funcs.h"
#include "web/meter.h"
#include "web/settings.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kPartialsDir = "partials/";
constexpr std::string_view kPagesDir = "pages/";
constexpr std::string_view kNavtoolsSuffix = "_navtools";

// Turns "live.html" into "live"; a name without that ending is kept whole.
std::string stem(std::string_view name) {
  if (name.ends_with(".html")) name.remove_suffix(5);
  return std::string(name);
}

View flag(bool b) { return View(b); }

// One navigation entry.
View navItem(std::string_view href, std::string_view label, std::string_view id, std::string_view section) {
  View v;
  v.set("navURL", std::string(href));
  v.set("label", std::string(label));
  v.set("active", flag(id == section));
  return v;
}

// Flattens the status into strings and flags, because a mustache template can test a value but not
// compare one. Choices such as the fallback "Class?" are therefore made here.
View statusView(const StatusView& s) {
  View v;
  v.set("hasVersion", flag(!s.Version.empty()));
  v.set("version", s.Version);
  std::string mode = s.Mode;
  // A speed of 2 adds " 2×" to the mode; a speed of 1 or less adds nothing.
  if (s.SimulationSpeed > 1) mode += " " + core::FormatFloat(s.SimulationSpeed, 'g', -1) + "×";
  v.set("modeText", mode);
  v.set("hasPlayer", flag(!s.PlayerName.empty()));
  v.set("playerText", s.Server.empty() ? s.PlayerName : s.PlayerName + " · " + s.Server);
  v.set("classUnknown", flag(s.YourClass.empty()));
  v.set("classText", s.YourClass.empty() ? std::string("Class?") : s.YourClass);
  v.set("classNote", s.ClassNote);
  v.set("noClass", flag(s.YourClass.empty()));
  ViewList groups;
  for (const ClassWords& g : classGroups()) {
    View group;
    group.set("archetype", g.Archetype);
    ViewList names;
    // The comparison ignores case, so a stored "bard" still selects the option "Bard". With no
    // class set, no named option is selected.
    for (const std::string& c : g.Classes) names.push_back(optionView(c, c, core::EqualFold(c, s.YourClass)));
    group.set("classes", names);
    groups.push_back(group);
  }
  v.set("classGroups", groups);
  v.set("zone", s.CurrentZone);
  v.set("inCombat", flag(s.IsCombatActive));
  v.set("combatTitle", s.CombatTitle);
  v.set("hasUnsaved", flag(!s.Unsaved.empty()));
  v.set("unsaved", s.Unsaved);
  return v;
}

}  // namespace

// Gives the style sheets in the order they must be linked, since with equal rules the later sheet
// wins. A theme other than "system" goes through themeOrDefault before it becomes part of a file
// name.
std::vector<ThemeLink> themeLinks(std::string_view theme) {
  if (theme == "system") {
    // The light sheet overrides the dark one while the system is light.
    return {ThemeLink{"/static/themes/dark.css", ""},
            ThemeLink{"/static/themes/light.css", "(prefers-color-scheme: light)"}};
  }
  return {ThemeLink{fmt::format("/static/themes/{}.css", themeOrDefault(theme)), ""}};
}

core::Result<Templates> Templates::Load(std::span<const core::EmbeddedFile> files) {
  Templates t;
  std::string layout;
  std::map<std::string, std::string, std::less<>> contents;
  std::map<std::string, std::string, std::less<>> navtools;
  // Sorts each file by its folder; a name that fits none of the branches is passed over. The
  // templates are parsed later, once they are all collected, so the order of the files does not
  // matter.
  for (const core::EmbeddedFile& f : files) {
    std::string_view name = f.Name;
    if (name.starts_with(kPartialsDir)) {
      t.partials_[stem(name.substr(kPartialsDir.size()))] = std::string(f.Data);
    } else if (name.starts_with(kPagesDir)) {
      std::string page = stem(name.substr(kPagesDir.size()));
      if (page.ends_with(kNavtoolsSuffix)) {
        // "pages/loot_navtools.html" has the stem "loot_navtools"; cutting the suffix files it
        // under "loot", the same key as the page's content.
        page.resize(page.size() - kNavtoolsSuffix.size());
        navtools[page] = std::string(f.Data);
      } else {
        contents[page] = std::string(f.Data);
      }
    } else if (name == "layout.html") {
      layout = std::string(f.Data);
    }
  }
  // Every template must parse: they are part of the program.
  auto check = [](std::string_view name, const std::string& text) -> core::Status {
    kainjow::mustache::mustache m(text);
    if (!m.is_valid()) return core::Fail(fmt::format("template {}: {}", name, m.error_message()));
    return {};
  };
  // An empty layout.html is also reported as missing, as only the text is tested.
  if (layout.empty()) return core::Fail("template layout.html is missing");
  if (auto st = check("layout.html", layout); !st) return std::unexpected(st.error());
  for (const auto& [name, text] : t.partials_) {
    if (auto st = check(name, text); !st) return std::unexpected(st.error());
  }
  for (const auto& [page, text] : contents) {
    // A page file must have its name in kPages, so a misspelt file name stops the load instead of
    // adding a page.
    if (std::find(std::begin(kPages), std::end(kPages), page) == std::end(kPages)) {
      return core::Fail(fmt::format("template pages/{}.html is no page", page));
    }
  }
  for (const auto& [page, content] : contents) {
    // Each page starts from its own copy of the partials. The three names set next replace a
    // partial of the same name, in this page's set alone.
    Set set = t.partials_;
    set["layout"] = layout;
    set["content"] = content;
    // A page without navtools gets an empty text instead of no entry, so rendering "navtools" for
    // it gives an empty string and not the "no template" error.
    set["navtools"] = navtools.contains(page) ? navtools[page] : std::string();
    for (const char* name : {"content", "navtools"}) {
      // The layout and partials were parsed above, so just the two texts that differ per page are
      // checked, under names such as "content of loot".
      if (auto st = check(fmt::format("{} of {}", name, page), set[name]); !st) return std::unexpected(st.error());
    }
    t.pages_[page] = std::move(set);
  }
  return t;
}

bool Templates::HasPage(std::string_view page) const { return pages_.contains(page); }

// Renders one template of the set and leaves the set unchanged. The partials and the context are
// built anew for each call.
core::Result<std::string> Templates::run(const Set& set, std::string_view name, const View& data) {
  auto it = set.find(name);
  if (it == set.end()) return core::Fail(fmt::format("no template {}", name));
  // Every template of the set is a partial of every other.
  View partials;
  for (const auto& [n, text] : set) {
    // The lambda refers to the text inside the set instead of copying it, so the set must outlive
    // the render call below.
    partials.set(n, kainjow::mustache::partial([&text] { return text; }));
  }
  // The partials lie at the bottom of the context and the caller's data on top. Both are held by
  // pointer and must live until render returns.
  kainjow::mustache::context<std::string> ctx(&partials);
  ctx.push(&data);
  kainjow::mustache::mustache m(it->second);
  std::string out = m.render(ctx);
  // Checked after rendering, so it catches an error from the render itself as well as one from
  // parsing.
  if (!m.is_valid()) return core::Fail(m.error_message());
  return out;
}

core::Result<std::string> Templates::Render(std::string_view page, std::string_view name, const View& data) const {
  auto it = pages_.find(page);
  if (it == pages_.end()) return core::Fail("unknown page");
  return run(it->second, name, data);
}

core::Result<std::string> Templates::RenderPartial(std::string_view name, const View& data) const {
  return run(partials_, name, data);
}

// htmx sends HX-Request with its requests, but a boosted link or a history restore needs the whole
// page, so those two are excluded. A missing header reads as "" and so counts as not "true".
bool isFragmentRequest(const Request& r) {
  return r.headers.Get("HX-Request") == "true" && r.headers.Get("HX-History-Restore-Request") != "true" &&
         r.headers.Get("HX-Boosted") != "true";
}

// Builds the record the layout reads. The keys set here are the names the templates use, so
// renaming one means changing the templates too.
View pageView(const PageData& p) {
  View v;
  v.set("title", p.Title);
  ViewList theme;
  // Keeps the order of p.Theme, on which the override between the dark and light sheets depends.
  for (const ThemeLink& l : p.Theme) {
    View link;
    link.set("themeHref", safeURL(l.Href));
    link.set("media", l.Media);
    link.set("hasMedia", flag(!l.Media.empty()));
    theme.push_back(link);
  }
  v.set("theme", theme);
  v.set("status", statusView(p.Status));
  ViewList nav;
  nav.push_back(navItem("/live", "Live", "live", p.Section));
  nav.push_back(navItem("/encounters", "Encounters", "encounters", p.Section));
  if (p.Status.StatLab) {
    View lab = navItem("/statlab", "Stat Lab", "statlab", p.Section);
    lab.set("alpha", flag(true));
    nav.push_back(lab);
  }
  View triggers = navItem("/triggers", "Triggers", "triggers", p.Section);
  triggers.set("inbox", flag(true));
  // The count is put in the record even at 0; inboxHidden just hides the badge, so the element
  // stays in the page.
  triggers.set("inboxCount", std::to_string(p.Status.InboxCount));
  triggers.set("inboxHidden", flag(p.Status.InboxCount == 0));
  nav.push_back(triggers);
  nav.push_back(navItem("/loot", "Loot", "loot", p.Section));
  nav.push_back(navItem("/settings", "Settings", "settings", p.Section));
  nav.push_back(navItem("/help", "Help", "help", p.Section));
  v.set("nav", nav);
  // {{#tok}}quick-default{{/tok}}: a palette colour by name.
  v.set("tok", kainjow::mustache::lambda{[](const std::string& name) { return tok(name); }});
  // {{#barColor}}{{value}}|#141820{{/barColor}}: an info-bar colour, or
  // the default after the bar.
  v.set("barColor", kainjow::mustache::lambda2{[](const std::string& text, const kainjow::mustache::renderer& run) {
    const std::string both = run(text);
    // Splits at the last bar, so a bar inside the value stays with the value: "a|b|#141820" gives
    // "a|b" and the default "#141820".
    const size_t bar = both.rfind('|');
    if (bar == std::string::npos) return barColor(both, "");
    const std::string_view view(both);
    return barColor(core::TrimSpace(view.substr(0, bar)), core::TrimSpace(view.substr(bar + 1)));
  }});
  // {{#dur}}{{seconds}}{{/dur}}: a length in seconds as "m:ss".
  v.set("dur", kainjow::mustache::lambda2{[](const std::string& text, const kainjow::mustache::renderer& run) {
    // Text that is not a number, such as an empty field, gives an empty string instead of an
    // error; "95" gives "1:35".
    const auto seconds = core::ParseFloat(core::TrimSpace(run(text)));
    return seconds ? formatDuration(*seconds) : std::string();
  }});
  if (p.Data != nullptr) v.set("data", *p.Data);
  return v;
}

}  // namespace vantorel::web
