#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include "core/strings.h"
#include "core/utf8.h"
#include "help/help.h"
#include "timeline/highlight.h"

namespace vantorel::help {

namespace internal {

std::string headingID(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const core::utf8::Decoded d = core::utf8::DecodeRune(text.substr(i));
    const size_t n = d.size > 0 ? d.size : 1;
    const char32_t r = d.rune;
    if (r == ' ') {
      out += '-';
    } else if (r == '-' || r == '_' || (r >= '0' && r <= '9') || core::IsLetter(r) ||
               (r >= 0x80 && !core::IsSpace(r) && r != 0xFFFD)) {
      // Beyond ASCII, letters and marks of every script stay; punctuation
      // there is rare enough in our headings to keep as it is.
      core::utf8::AppendRune(out, core::ToLower(r));
    }
    i += n;
  }
  return out;
}

std::string pageLink(std::string_view dest, std::string_view suffix) {
  if (dest.find("://") != std::string_view::npos || dest.starts_with("/")) return std::string(dest);
  const size_t hash = dest.find('#');
  const std::string_view path = dest.substr(0, hash);
  if (path.find('/') != std::string_view::npos) return std::string(dest);
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.substr(dot) != ".md") return std::string(dest);
  std::string out = SlugOf(path) + std::string(suffix);
  if (hash != std::string_view::npos) out += dest.substr(hash);
  return out;
}

bool safeLink(std::string_view dest) {
  // A scheme is letters, digits, "+", "-" and "." before the first ":",
  // and only when no "/", "?" or "#" comes first; otherwise the link is
  // relative.
  const size_t colon = dest.find(':');
  if (colon == std::string_view::npos) return true;
  const size_t stop = dest.find_first_of("/?#");
  if (stop != std::string_view::npos && stop < colon) return true;
  const std::string scheme = core::ToLowerText(core::TrimSpace(dest.substr(0, colon)));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

namespace {

std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct IterFree {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

constexpr int kOptions = CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8;

std::string text(const char* s) { return s == nullptr ? std::string() : std::string(s); }

// textOf joins the text of a node's text and code pieces, at any depth.
std::string textOf(cmark_node* node) {
  std::string out;
  for (cmark_node* c = cmark_node_first_child(node); c != nullptr; c = cmark_node_next(c)) {
    switch (cmark_node_get_type(c)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        out += text(cmark_node_get_literal(c));
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out += ' ';
        break;
      default:
        out += textOf(c);
    }
  }
  return out;
}

// titleOf is the plain text of a heading's own text pieces: code spans and
// emphasis add nothing.
std::string titleOf(cmark_node* heading) {
  std::string out;
  for (cmark_node* c = cmark_node_first_child(heading); c != nullptr; c = cmark_node_next(c)) {
    if (cmark_node_get_type(c) == CMARK_NODE_TEXT) out += text(cmark_node_get_literal(c));
  }
  return std::string(core::TrimSpace(out));
}

// unwrap puts a node's children in its place and frees it: a link whose
// target may not stay leaves its text.
void unwrap(cmark_node* node) {
  while (cmark_node* c = cmark_node_first_child(node)) {
    cmark_node_unlink(c);
    cmark_node_insert_before(node, c);
  }
  cmark_node_unlink(node);
  cmark_node_free(node);
}

// replaceWithHTML puts a block of our own HTML in a node's place.
void replaceWithHTML(cmark_node* node, const std::string& html) {
  cmark_node* block = cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
  cmark_node_set_on_enter(block, html.c_str());
  cmark_node_set_on_exit(block, "");
  cmark_node_insert_before(node, block);
  cmark_node_unlink(node);
  cmark_node_free(node);
}

std::string codeHTML(cmark_node* node) {
  const std::string info = text(cmark_node_get_fence_info(node));
  const std::string code = text(cmark_node_get_literal(node));
  const std::vector<std::string_view> words = core::Fields(info);
  const std::string lang = words.empty() ? std::string() : std::string(words.front());
  std::string out = "<pre><code";
  if (!lang.empty()) out += " class=\"language-" + escape(lang) + "\"";
  out += '>';
  if (lang == "timeline") {
    out += timeline::Highlight(code);
  } else if (lang == "markdown") {
    out += timeline::HighlightGuide(code);
  } else if (lang == "xml") {
    out += timeline::HighlightXML(code);
  } else {
    out += escape(code);
  }
  out += "</code></pre>\n";
  return out;
}

// Extensions are registered once per process; the registry is not
// guarded by the library.
void registerExtensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

}  // namespace

core::Result<Rendered> render(std::string_view markdown, std::string_view suffix) {
  registerExtensions();
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(kOptions));
  if (parser == nullptr) return core::Fail("markdown: out of memory");
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist", "tagfilter"}) {
    cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
    if (ext == nullptr || cmark_parser_attach_syntax_extension(parser.get(), ext) == 0) {
      return core::Fail(std::string("markdown: no extension ") + name);
    }
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeFree> doc(cmark_parser_finish(parser.get()));
  if (doc == nullptr) return core::Fail("markdown: out of memory");

  Rendered out;
  for (cmark_node* c = cmark_node_first_child(doc.get()); c != nullptr; c = cmark_node_next(c)) {
    if (cmark_node_get_type(c) == CMARK_NODE_HEADING && cmark_node_get_heading_level(c) == 1) {
      out.Title = titleOf(c);
      break;
    }
  }

  // Collect first, change after: the walk must not meet freed nodes.
  std::vector<cmark_node*> links, codes, headings;
  {
    std::unique_ptr<cmark_iter, IterFree> it(cmark_iter_new(doc.get()));
    for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
      if (ev != CMARK_EVENT_ENTER) continue;
      cmark_node* n = cmark_iter_get_node(it.get());
      switch (cmark_node_get_type(n)) {
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE:
          links.push_back(n);
          break;
        case CMARK_NODE_CODE_BLOCK:
          codes.push_back(n);
          break;
        case CMARK_NODE_HEADING:
          headings.push_back(n);
          break;
        default:
          break;
      }
    }
  }
  // A link or picture may sit inside a picture's text, and a refused
  // picture goes with everything inside it: walking the list backwards
  // settles every node before any node that holds it, so no node is met
  // after its holder went.
  for (auto at = links.rbegin(); at != links.rend(); ++at) {
    cmark_node* n = *at;
    const std::string dest = text(cmark_node_get_url(n));
    if (!safeLink(dest)) {
      if (cmark_node_get_type(n) == CMARK_NODE_IMAGE) {
        cmark_node* alt = cmark_node_new(CMARK_NODE_TEXT);
        cmark_node_set_literal(alt, textOf(n).c_str());
        cmark_node_insert_before(n, alt);
        cmark_node_unlink(n);
        cmark_node_free(n);
      } else {
        unwrap(n);
      }
      continue;
    }
    if (cmark_node_get_type(n) == CMARK_NODE_LINK) cmark_node_set_url(n, pageLink(dest, suffix).c_str());
  }
  for (cmark_node* n : codes) replaceWithHTML(n, codeHTML(n));

  // A heading becomes our own block carrying its id; its inline content is
  // rendered by the library, so it passes the same safety rules.
  std::map<std::string, int> seen;
  for (cmark_node* h : headings) {
    std::string id = headingID(textOf(h));
    if (const int n = seen[id]++; n > 0) id += "-" + std::to_string(n);
    const int level = cmark_node_get_heading_level(h);
    // The renderer looks at a paragraph's parent: the inline content goes
    // into a paragraph of a document of its own.
    std::unique_ptr<cmark_node, NodeFree> holder(cmark_node_new(CMARK_NODE_DOCUMENT));
    cmark_node* para = cmark_node_new(CMARK_NODE_PARAGRAPH);
    cmark_node_append_child(holder.get(), para);
    while (cmark_node* c = cmark_node_first_child(h)) {
      cmark_node_unlink(c);
      cmark_node_append_child(para, c);
    }
    char* inner = cmark_render_html(holder.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get()));
    std::string body = text(inner);
    std::free(inner);
    if (body.starts_with("<p>")) body.erase(0, 3);
    while (!body.empty() && body.back() == '\n') body.pop_back();
    if (body.ends_with("</p>")) body.resize(body.size() - 4);
    const std::string tag = "h" + std::to_string(level);
    replaceWithHTML(h, "<" + tag + " id=\"" + escape(id) + "\">" + body + "</" + tag + ">\n");
  }

  char* html = cmark_render_html(doc.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get()));
  if (html == nullptr) return core::Fail("markdown: render failed");
  out.HTML = html;
  std::free(html);
  return out;
}

}  // namespace internal

core::Result<std::string> Markdown(std::string_view text) {
  auto r = internal::render(text, "");
  if (!r) return std::unexpected(r.error());
  return std::move(r->HTML);
}

}  // namespace vantorel::help
