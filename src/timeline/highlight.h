#ifndef VANTOREL_TIMELINE_HIGHLIGHT_H_
#define VANTOREL_TIMELINE_HIGHLIGHT_H_

#include <string>
#include <string_view>

// Colouring of timeline code, guides and trigger XML for the help pages'
// code blocks. Each colourer gives HTML: the text with "&", "<", ">", '"'
// and "'" escaped as "&amp;", "&lt;", "&gt;", "&#34;" and "&#39;", and the
// coloured pieces wrapped in <span class="ge-..."> elements, the class
// names the guide editor's own colouring uses too. Nothing of the input
// passes unescaped, whatever its bytes (invalid UTF-8 included), and no
// colourer fails. All are pure functions of their text.
//
// Timeline code and guides have every CR LF made LF and their lines
// joined with LF; XML keeps its line ends as they are.
namespace vantorel::timeline {

// Highlight colours timeline code, line by line with HighlightLine.
std::string Highlight(std::string_view code);

// HighlightLine colours one line of timeline code by its tokens: strings,
// regexes, tags, "$" words, numbers, the language's keywords and a
// trailing comment. A line that doesn't tokenize comes back escaped only.
std::string HighlightLine(std::string_view line);

// HighlightGuide colours a guide's Markdown: headings, quotes, list marks,
// inline code, strong and emphasis, links, comments and fences; a
// timeline fence's lines as timeline code.
std::string HighlightGuide(std::string_view text);

// HighlightXML colours XML: element names, attribute names and values,
// the marks of tags and comments.
std::string HighlightXML(std::string_view xml);

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_HIGHLIGHT_H_
