/*
 * Cuts timeline code, guide Markdown or XML into consecutive pieces and appends each to one output
 * string, through escapeTo as plain text or through piece as a classed span. The cutters keep an
 * offset just past what they have written, so the text between coloured pieces is escaped, not
 * dropped. Code and guides go line by line through eachLine; the guide's callback carries its
 * fence state between lines and gives a timeline fence's lines to the same colourer as code. XML
 * is walked as a whole, because its values and comments may span lines.
 */
#include "timeline/highlight.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/re.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "timeline/guide.h"
#include "timeline/tokens.h"

namespace vantorel::timeline {

namespace {

// Reads only the source bytes, so the "&" of an entity just added isn't escaped again, while
// "&lt;" in the input becomes "&amp;lt;". Other bytes are copied as they are, which keeps
// multi-byte characters whole.
void escapeTo(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

// piece writes one coloured piece; an empty one writes nothing.
void piece(std::string& out, std::string_view cls, std::string_view s) {
  if (s.empty()) return;
  // The class goes in unescaped, so it must be a fixed name, not input text.
  out += "<span class=\"";
  out += cls;
  out += "\">";
  escapeTo(out, s);
  out += "</span>";
}

bool isKeyword(std::string_view word) {
  return std::ranges::any_of(Keywords, [word](std::string_view k) { return core::EqualFold(k, word); });
}

// wordClass is the class of a word token, or empty for an uncoloured one.
std::string_view wordClass(std::string_view word) {
  // The first byte decides before the keywords are asked: "+3", ".5" and "1:10" are numbers
  // whatever follows that byte.
  if (word.starts_with('$')) return "ge-var";
  if (word.starts_with('+') || word.starts_with('.') || (!word.empty() && word[0] >= '0' && word[0] <= '9')) {
    return "ge-number";
  }
  if (isKeyword(word)) return "ge-keyword";
  return "";
}

// lineLoop colours each LF-separated line of the text (CR LF made LF) and
// joins them with LF.
template <typename F>
std::string eachLine(std::string_view text, F&& colour) {
  std::string out;
  bool first = true;
  for (const std::string& line : internal::splitLines(text)) {
    // A flag is needed because an empty first line leaves out empty, yet the next line still needs
    // its LF.
    if (!first) out += '\n';
    first = false;
    colour(out, line);
  }
  return out;
}

void highlightLineTo(std::string& out, std::string_view line) {
  auto tokens = internal::tokenize(line, 0);
  // Nothing is written yet at this point, so a failed line can be escaped whole; an unclosed quote
  // leaves even the keywords before it plain.
  if (!tokens) {
    escapeTo(out, line);
    return;
  }
  size_t at = 0;
  for (const internal::Token& t : *tokens) {
    // Token offsets are bytes into the line, end exclusive. They must ascend without overlap, or
    // t.pos - at would wrap.
    escapeTo(out, line.substr(at, t.pos - at));
    const std::string_view text = line.substr(t.pos, t.end - t.pos);
    switch (t.kind) {
      case internal::Token::kString: piece(out, "ge-string", text); break;
      case internal::Token::kRegex: piece(out, "ge-regex", text); break;
      case internal::Token::kTag: piece(out, "ge-tag", text); break;
      case internal::Token::kWord:
        if (std::string_view cls = wordClass(text); !cls.empty()) {
          piece(out, cls, text);
        } else {
          escapeTo(out, text);
        }
        break;
    }
    at = t.end;
  }
  const std::string_view rest = line.substr(std::min(at, line.size()));
  // Searching only past the last token keeps a "#" inside a string or regex from starting a
  // comment. In `start engage "Grimgut" # pull` the last token ends at 22, the rest is " # pull"
  // and hash is 1.
  const size_t hash = rest.find('#');
  if (hash == std::string_view::npos) {
    escapeTo(out, rest);
    return;
  }
  escapeTo(out, rest.substr(0, hash));
  piece(out, "ge-comment", rest.substr(hash));
}

// inlineTo colours a Markdown text's inline pieces and escapes the rest.
void inlineTo(std::string& out, std::string_view text) {
  static const core::Regex re = core::Regex::MustCompile(
      R"re(`[^`]+`|\*\*[^*]+\*\*|\*[^*\s][^*]*\*|\[[^\]]+\]\([^)\s]+\)|<!--(?s:.*?)-->)re");
  size_t at = 0;
  for (const core::RegexMatch& m : re.FindAll(text)) {
    escapeTo(out, text.substr(at, m.begin - at));
    const std::string_view s = text.substr(m.begin, m.end - m.begin);
    // A match opening with a single "*" passes every test below and keeps this class; "**" is
    // tested so that strong text doesn't end up here too.
    std::string_view cls = "ge-em";
    if (s.starts_with('`')) {
      cls = "ge-code";
    } else if (s.starts_with("**")) {
      cls = "ge-strong";
    } else if (s.starts_with('[')) {
      cls = "ge-link";
    } else if (s.starts_with('<')) {
      cls = "ge-comment";
    }
    piece(out, cls, s);
    at = m.end;
  }
  escapeTo(out, text.substr(at));
}

void markdownTo(std::string& out, std::string_view line) {
  static const core::Regex heading = core::Regex::MustCompile(R"re(^(#{1,6})(\s.*)?$)re");
  static const core::Regex item = core::Regex::MustCompile(R"re(^(\s*)([-*+]|\d+[.)])(\s.*)$)re");
  // One to six "#" must be followed by whitespace or the line's end, so "#off" and seven marks
  // fall through. For "## Boss" the index is 2 - 1, giving "ge-h2" to " Boss".
  if (auto m = heading.FindSubmatch(line)) {
    static constexpr std::string_view kClasses[] = {"ge-h1", "ge-h2", "ge-h3", "ge-h", "ge-h", "ge-h"};
    const std::string_view marks = m->Group(1);
    piece(out, "ge-mark", marks);
    piece(out, kClasses[marks.size() - 1], line.substr(marks.size()));
    return;
  }
  // Trimming is for the test only: an indented quote counts, and the untrimmed line is written as
  // one piece without inline colours.
  if (core::TrimSpace(line).starts_with('>')) {
    piece(out, "ge-quote", line);
    return;
  }
  // Must come before the inline pass, which knows no list marks. "  12) a" splits into "  ", "12)"
  // and " a"; "-not a list" has no space after its mark and goes on as inline text.
  if (auto m = item.FindSubmatch(line)) {
    escapeTo(out, m->Group(1));
    piece(out, "ge-mark", m->Group(2));
    inlineTo(out, m->Group(3));
    return;
  }
  inlineTo(out, line);
}

// backticks is the length of the run of backticks that begins s.
size_t backticks(std::string_view s) { return std::min(s.find_first_not_of('`'), s.size()); }

// fenceLineTo writes a fence's opening or closing line: its indentation,
// the backticks as a mark, the rest as the fence's info.
void fenceLineTo(std::string& out, std::string_view line) {
  // The line must hold a backtick, or substr(npos) would throw. Both callers have checked that the
  // trimmed line begins with at least three, so what precedes the first is indentation.
  const size_t tick = line.find('`');
  escapeTo(out, line.substr(0, tick));
  const std::string_view from = line.substr(tick);
  const size_t run = backticks(from);
  piece(out, "ge-mark", from.substr(0, run));
  piece(out, "ge-fence", from.substr(run));
}

bool isNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

// nameLength is the length of the run of XML name characters (letters of
// any script, ASCII digits, "-", ".", ":", "_") that begins s.
size_t nameLength(std::string_view s) {
  // Counts bytes, not characters: "ünï=" gives 5, two for each accented letter and one for "n".
  size_t n = 0;
  while (n < s.size()) {
    const auto c = static_cast<unsigned char>(s[n]);
    if (c < 0x80) {
      if (!isNameByte(c)) break;
      ++n;
      continue;
    }
    const core::utf8::Decoded d = core::utf8::DecodeRune(s.substr(n));
    if (d.rune == core::utf8::kRuneError || !core::IsLetter(d.rune)) break;
    n += d.size;
  }
  return n;
}

}  // namespace

std::string HighlightLine(std::string_view line) {
  std::string out;
  highlightLineTo(out, line);
  return out;
}

std::string Highlight(std::string_view code) { return eachLine(code, highlightLineTo); }

std::string HighlightGuide(std::string_view text) {
  // These three outlive each callback and rely on the lines arriving in order. A fence that is
  // never closed holds to the end of the text.
  bool inFence = false;
  bool timelineFence = false;
  size_t ticks = 0;
  return eachLine(text, [&](std::string& out, std::string_view line) {
    const std::string_view trimmed = core::TrimSpace(line);
    if (!inFence) {
      if (!trimmed.starts_with("```")) {
        markdownTo(out, line);
        return;
      }
      ticks = backticks(trimmed);
      const std::string_view info = core::TrimSpace(trimmed.substr(ticks));
      timelineFence = info == "timeline" || info.starts_with("timeline ") || info.starts_with("timeline\t");
      inFence = true;
      fenceLineTo(out, line);
      return;
    }
    // A closing line is backticks alone, at least as many as opened the fence. After four, "```"
    // stays content and "`````" closes; a blank line counts 0 and can't close, since ticks is at
    // least 3.
    if (backticks(trimmed) >= ticks && backticks(trimmed) == trimmed.size()) {
      inFence = false;
      fenceLineTo(out, line);
      return;
    }
    if (timelineFence) {
      highlightLineTo(out, line);
    } else {
      escapeTo(out, line);
    }
  });
}

std::string HighlightXML(std::string_view xml) {
  std::string out;
  bool inTag = false;
  size_t at = 0;
  // Each pass must consume at least one byte, or the loop would not end; the branches below keep
  // to that even on malformed input.
  while (at < xml.size()) {
    const std::string_view rest = xml.substr(at);
    if (!inTag) {
      if (rest.starts_with("<!--")) {
        const size_t end = rest.find("-->", 4);
        // An unclosed comment takes the rest of the text; npos is tested first because npos + 3
        // would wrap to a small number.
        const size_t n = end == std::string_view::npos ? rest.size() : end + 3;
        piece(out, "ge-comment", rest.substr(0, n));
        at += n;
      } else if (rest.starts_with('<')) {
        // Takes "<" and any "!", "/" or "?" after it: 2 bytes for "</a", 1 for "<a". With no name
        // following, the keyword piece is empty and writes nothing.
        const size_t marks = std::min(rest.find_first_not_of("!/?", 1), rest.size());
        piece(out, "ge-mark", rest.substr(0, marks));
        const size_t name = nameLength(rest.substr(marks));
        piece(out, "ge-keyword", rest.substr(marks, name));
        at += marks + name;
        inTag = true;
      } else {
        const size_t n = std::min(rest.find('<'), rest.size());
        escapeTo(out, rest.substr(0, n));
        at += n;
      }
      continue;
    }
    const char c = rest[0];
    // A quoted value is taken whole, so a ">" inside it doesn't end the tag.
    if (c == '"' || c == '\'') {
      const size_t end = rest.find(c, 1);
      const size_t n = end == std::string_view::npos ? rest.size() : end + 1;
      piece(out, "ge-string", rest.substr(0, n));
      at += n;
    } else if (c == '=' || c == '>' || c == '/' || c == '?') {
      piece(out, "ge-mark", rest.substr(0, 1));
      if (c == '>') inTag = false;
      ++at;
    } else if (const size_t name = nameLength(rest); name > 0) {
      piece(out, "ge-var", rest.substr(0, name));
      at += name;
    } else {
      // One character, whole when it is valid UTF-8, so a letter that
      // isn't a name character passes as it is.
      const size_t n = std::max<size_t>(core::utf8::DecodeRune(rest).size, 1);
      escapeTo(out, rest.substr(0, n));
      at += n;
    }
  }
  return out;
}

}  // namespace vantorel::timeline
