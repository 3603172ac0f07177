/*
 * Turns Markdown page files into rendered help pages in menu order. LoadWithSuffix gathers them
 * from a folder and Builtin from the files compiled in, and both hand a list of names and texts to
 * internal::loadFiles, which runs renderPage on each entry and sorts the result. Builtin first
 * puts the licence texts into the Markdown of two pages, so that they go through the same renderer
 * as the rest. Its result and the list that Images gives are made once, on first use, and then
 * shared.
 */
#include "help/help.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/file.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "help/embedded.h"

namespace vantorel::help {

// "known_gaps.md" gives "known-gaps". The ending is matched in lower case only, and a name without
// it just has its underscores changed, so renderPage can pass one already cut.
std::string SlugOf(std::string_view file_name) {
  std::string slug(file_name.ends_with(".md") ? file_name.substr(0, file_name.size() - 3) : file_name);
  std::replace(slug.begin(), slug.end(), '_', '-');
  return slug;
}

namespace internal {

namespace {

// An empty nav makes renderPage use the title as the label, and order 0 sorts the page after the
// ordered ones.
struct Header {
  std::string nav;
  int64_t order = 0;
};

// splitHeader takes the leading "<!-- ... -->" comment off a page, if
// there is one, and reads its "key: value" items.
core::Result<Header> splitHeader(std::string_view& text) {
  // The byte order mark goes first: left in front, it would keep the "<!--" test below from
  // matching.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = core::TrimSpace(text);
  Header h;
  // With no comment, or one that is never closed, the text stays whole and the defaults are
  // returned.
  if (!text.starts_with("<!--")) return h;
  const size_t end = text.find("-->");
  if (end == std::string_view::npos) return h;
  const std::string_view inside = text.substr(4, end - 4);
  // The text is the caller's own view, so this is what keeps the header out of the rendering.
  text.remove_prefix(end + 3);
  for (std::string_view item : core::Split(inside, ";")) {
    const size_t colon = item.find(':');
    // Items without a colon and unknown keys are skipped silently; if a key is repeated, the last
    // one counts.
    if (colon == std::string_view::npos) continue;
    const std::string_view key = core::TrimSpace(item.substr(0, colon));
    const std::string_view value = core::TrimSpace(item.substr(colon + 1));
    if (key == "nav") {
      h.nav = std::string(value);
    } else if (key == "order") {
      auto n = core::ParseInt(value);
      if (!n) return core::Fail(fmt::format("order {} isn't a number", core::Quote(value)));
      h.order = *n;
    }
  }
  return h;
}

// The header must be split off before the rendering, because splitHeader shortens the text in
// place.
core::Result<Page> renderPage(std::string_view name, std::string_view text, std::string_view suffix) {
  Page p;
  p.Slug = SlugOf(name);
  auto header = splitHeader(text);
  if (!header) return std::unexpected(header.error());
  p.Order = header->order;
  auto r = render(text, suffix);
  if (!r) return std::unexpected(r.error());
  // A title can be empty although there is a heading, since code in a heading doesn't count
  // towards it.
  if (r->Title.empty()) return core::Fail("no \"# \" title heading");
  p.Title = std::move(r->Title);
  // Reads p.Title, so it has to follow the move above.
  p.Nav = header->nav.empty() ? p.Title : header->nav;
  p.HTML = std::move(r->HTML);
  return p;
}

}  // namespace

core::Result<std::vector<Page>> loadFiles(std::span<const core::EmbeddedFile> files, std::string_view suffix) {
  std::vector<Page> pages;
  for (const core::EmbeddedFile& f : files) {
    std::string_view name = f.Name;
    name.remove_suffix(name.ends_with(".md") ? 3 : 0);
    auto p = renderPage(name, f.Data, suffix);
    if (!p) return core::Fail(core::Wrap(fmt::format("help page {}: ", f.Name), p.error()));
    pages.push_back(std::move(*p));
  }
  // Orders 2, 0, 1 come out as 1, 2, 0. Only zero counts as no order, so a negative one would lead
  // the menu. Equal orders, zeros included, fall back to the slug.
  std::stable_sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) {
    const bool ao = a.Order != 0, bo = b.Order != 0;
    if (ao != bo) return ao;
    if (a.Order != b.Order) return a.Order < b.Order;
    return a.Slug < b.Slug;
  });
  return pages;
}

namespace {

// plainBlock fences a text as it is: the fence is longer than any run of
// backticks in it.
std::string plainBlock(std::string_view text) {
  // A text holding "```" has a longest run of 3 and gets a fence of 4; one without backticks gets
  // the minimum of 3.
  size_t run = 0, longest = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(std::max<size_t>(3, longest + 1), '`');
  std::string out = fence + "text\n" + std::string(text);
  // The closing fence has to begin a line of its own, or it would be read as part of the text.
  if (!text.ends_with('\n')) out += '\n';
  return out + fence + "\n";
}

// fill puts the text in place of the marker line, or takes the line out.
std::string fill(std::string_view page, std::string_view mark, std::string_view text) {
  // Only the first marker is replaced. The callers' markers include the line break, so an empty
  // text removes the whole line; a page without the marker comes back as it is.
  const size_t at = page.find(mark);
  if (at == std::string_view::npos) return std::string(page);
  return std::string(page.substr(0, at)) + std::string(text) + std::string(page.substr(at + mark.size()));
}

}  // namespace

std::string withTerms(std::string_view page, std::string_view licence) {
  std::string terms;
  // A licence of nothing but blanks counts as none, and the marker line is then taken out.
  if (!core::TrimSpace(licence).empty()) {
    terms = "## Terms\n\nVantorel's own licence, as it stands in the `LICENSE` file of its source:\n\n" +
            plainBlock(licence) + "\n";
  }
  return fill(page, "<!-- terms -->\n", terms);
}

std::string withLicences(std::string_view page, std::span<const core::EmbeddedFile> licences) {
  std::string texts;
  for (const core::EmbeddedFile& f : licences) {
    std::string_view name = f.Name;
    // "htmx.org-LICENSE" becomes the heading "htmx.org"; 8 is the length of "-LICENSE".
    if (name.ends_with("-LICENSE")) name.remove_suffix(8);
    texts += fmt::format("### {}\n\n", name) + plainBlock(f.Data) + "\n";
  }
  return fill(page, "<!-- vendor licences -->\n", texts);
}

}  // namespace internal

core::Result<std::vector<Page>> LoadWithSuffix(std::string_view folder, std::string_view suffix) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that can't be opened sets ec in the constructor, so the loop doesn't run and the
  // check after it reports the cause.
  for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".md") && it->is_regular_file(ec)) names.push_back(name);
  }
  if (ec) return core::Fail(fmt::format("help pages {}: {}", folder, ec.message()));
  // Directory order is unspecified; sorting makes the same file be named first when several are
  // broken.
  std::sort(names.begin(), names.end());
  std::vector<std::string> texts;
  for (const std::string& name : names) {
    auto t = core::ReadFile((fs::path(folder) / name).string());
    if (!t) return core::Fail(core::Wrap(fmt::format("help page {}: ", name), t.error()));
    texts.push_back(std::move(*t));
  }
  std::vector<core::EmbeddedFile> files;
  // Done only after both lists are full, because growing them could move the strings these entries
  // are made from.
  for (size_t i = 0; i < names.size(); ++i) files.push_back({names[i], texts[i]});
  return internal::loadFiles(files, suffix);
}

std::span<const core::EmbeddedFile> Images() {
  static const std::vector<core::EmbeddedFile> images = [] {
    std::vector<core::EmbeddedFile> out;
    for (const core::EmbeddedFile& f : internal::EmbeddedPages()) {
      // "images/live.png" becomes "live.png"; 7 is the length of "images/".
      if (f.Name.starts_with("images/")) out.push_back({f.Name.substr(7), f.Data});
    }
    return out;
  }();
  return images;
}

core::Result<std::span<const Page>> Builtin() {
  // An error is kept as well: later calls return it again without another try.
  static const core::Result<std::vector<Page>> pages = []() -> core::Result<std::vector<Page>> {
    if (Images().empty()) return core::Fail("help pages: no images folder");
    std::string licence;
    // With no licence file the string stays empty, which withTerms treats as no terms.
    for (const core::EmbeddedFile& f : internal::EmbeddedLicence()) licence = std::string(f.Data);
    std::vector<std::string> texts;
    std::vector<std::string_view> names;
    for (const core::EmbeddedFile& f : internal::EmbeddedPages()) {
      // Only Markdown at the top level becomes a page, as in LoadWithSuffix; pictures and anything
      // else below a folder are passed over.
      if (!f.Name.ends_with(".md") || f.Name.find('/') != std::string_view::npos) continue;
      names.push_back(f.Name);
      if (f.Name == "license.md") {
        texts.push_back(internal::withTerms(f.Data, licence));
      } else if (f.Name == "credits.md") {
        texts.push_back(internal::withLicences(f.Data, internal::EmbeddedVendorLicences()));
      } else {
        texts.push_back(std::string(f.Data));
      }
    }
    std::vector<core::EmbeddedFile> files;
    for (size_t i = 0; i < names.size(); ++i) files.push_back({names[i], texts[i]});
    return internal::loadFiles(files, "");
  }();
  if (!pages) return std::unexpected(pages.error());
  // The span points into the static list, so it stays valid after the return.
  return std::span<const Page>(*pages);
}

}  // namespace vantorel::help
