#ifndef VANTOREL_HELP_HELP_H_
#define VANTOREL_HELP_HELP_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/embed.h"
#include "core/error.h"

// The dashboard's manual: Markdown pages compiled into the program,
// rendered to HTML once at start, and the renderer they use, which the
// zone card also uses for guide notes.
//
// The renderer is GitHub-flavoured Markdown (tables, strikethrough,
// autolinks, task lists) with GitHub-style heading ids. Raw HTML never
// passes, and a link keeps its target only when it is relative, "#...",
// http, https or mailto: notes come from other players' guides, and the
// pages run scripts that act on the dashboard. Links to a page file
// ("encounters.md#sharing") become that page's slug; fenced "timeline",
// "markdown" and "xml" blocks are coloured as the guide editor colours
// them, other blocks shown as escaped text.
namespace vantorel::help {

// Page is one rendered help page.
struct Page {
  std::string Slug;   // its name in its address
  std::string Title;  // its "# " heading
  std::string Nav;    // its label in the menu
  int64_t Order = 0;  // its place in the menu; 0 for none
  std::string HTML;   // the rendered page, trusted
};

// LoadWithSuffix loads and renders every "*.md" file at the top of the
// folder, adding the suffix to rewritten page links. The pages come
// sorted: those with an order first, by order, then by slug. Any failure
// stops the load: "help page <file>: <cause>".
core::Result<std::vector<Page>> LoadWithSuffix(std::string_view folder, std::string_view suffix);

// SlugOf is a page file's name without a trailing ".md", with every "_"
// made "-".
std::string SlugOf(std::string_view file_name);

// Markdown renders any Markdown with the pages' renderer and no suffix.
// Safe to call from several tasks at once.
core::Result<std::string> Markdown(std::string_view text);

// Builtin gives the built-in pages, loaded and rendered on the first call
// and kept for the life of the process; the error of a broken page or of
// a missing picture folder otherwise.
core::Result<std::span<const Page>> Builtin();

// Images gives the built-in pictures, each named by its path below the
// picture folder ("live.png").
std::span<const core::EmbeddedFile> Images();

namespace internal {

// Rendered is one Markdown text as the renderer gives it.
struct Rendered {
  std::string Title;  // the first top-level "# " heading's plain text, trimmed
  std::string HTML;
};

// render renders Markdown, adding the suffix to rewritten page links.
core::Result<Rendered> render(std::string_view text, std::string_view suffix);

// headingID is a heading's anchor as GitHub makes it: its text in lower
// case, only letters, digits, "_", "-" and blanks kept, blanks made "-".
std::string headingID(std::string_view text);

// pageLink rewrites a link to a page file ("known_gaps.md#top") into the
// page's slug plus the suffix; any other destination comes back as it is.
std::string pageLink(std::string_view dest, std::string_view suffix);

// safeLink reports whether a link's destination may stay: relative,
// "#...", or of the schemes http, https and mailto.
bool safeLink(std::string_view dest);

// loadFiles renders named page files ("known_gaps.md") as LoadWithSuffix
// does.
core::Result<std::vector<Page>> loadFiles(std::span<const core::EmbeddedFile> files, std::string_view suffix);

// withTerms fills the licence page's terms: the line "<!-- terms -->"
// becomes a section holding the program's licence text, or goes when
// there is none.
std::string withTerms(std::string_view page, std::string_view licence);

// withLicences fills the credits page: the line "<!-- vendor licences -->"
// becomes one section per licence file ("echarts-LICENSE"), its text in a
// plain block.
std::string withLicences(std::string_view page, std::span<const core::EmbeddedFile> licences);

}  // namespace internal

}  // namespace vantorel::help

#endif  // VANTOREL_HELP_HELP_H_
