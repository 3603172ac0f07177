/*
 * Reads the part of a timeline line that says what to look for in the log, and the entries that
 * place such a match at a time. entry takes the time, the name and then settings to the end of the
 * line, and calls matcher for sync or seen; matcher calls byOn and who. All share one Cursor: each
 * reader takes only its own tokens, and the next goes on from there. The first failure ends the
 * reading and is passed up.
 */
#include "timeline/matches.h"

#include <chrono>

#include "core/strings.h"

namespace vantorel::timeline::internal {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kWindowHelp = "~ takes seconds either way (~4s), or early,late (~5s,15s)";

// These kinds take an optional quoted name and by/on. In an entry, one without a name borrows the
// entry's.
bool namesAbility(MatchKind kind) {
  return kind == MatchKind::kHit || kind == MatchKind::kUse || kind == MatchKind::kCure || kind == MatchKind::kAbsorb;
}

// window reads the text after "~": one time for both sides, or early and
// late split at the first ",".
bool window(std::string_view text, Entry& e) {
  // For "5s,15s" the comma is at 2, giving "5s" and "15s". Without a comma, substr runs to the end
  // and the whole text is the early time.
  const size_t comma = text.find(',');
  auto early = parseTime(text.substr(0, comma));
  if (!early) return false;
  if (comma == std::string_view::npos) {
    e.Early = e.Late = *early;
    return true;
  }
  auto late = parseTime(text.substr(comma + 1));
  if (!late) return false;
  // Set only once both times have been read, so a bad late time leaves the entry's window as it
  // was.
  e.Early = *early;
  e.Late = *late;
  return true;
}

}  // namespace

Expected<std::string> who(Cursor& cur) {
  const Token* t = cur.next();
  if (t == nullptr) return cur.fail("expected who");
  if (t->kind == Token::kString) return t->text;
  if (t->kind == Token::kWord) {
    std::string w = core::ToLowerText(t->text);
    if (w == "me" || w == "boss" || w == "group" || w == "raid" || w.starts_with('$')) return w;
    // Empty means no condition, the same as a quoted "".
    if (w == "anyone") return std::string();
  }
  return cur.fail("who is me, boss, group, raid, anyone, $capture or \"Name\"");
}

Expected<void> byOn(Cursor& cur, Matcher& m) {
  while (cur.peekWord("by") || cur.peekWord("on")) {
    // Noted before next() moves past the word, since it decides which field the name goes to.
    const bool by = cur.peekWord("by");
    cur.next();
    auto w = who(cur);
    if (!w) return std::unexpected(w.error());
    (by ? m.By : m.On) = *std::move(w);
  }
  return {};
}

Expected<Matcher> matcher(Cursor& cur) {
  const Token* first = cur.next();
  if (first == nullptr || first->kind != Token::kWord) {
    return cur.fail("expected what to match (hit, use, cure, absorb, engage, death, chat, emote, line)");
  }
  Matcher m;
  const std::string word = core::ToLowerText(first->text);
  m.Kind = MatchKindOf(word);
  m.Line = cur.lineNo();
  if (namesAbility(m.Kind)) {
    // Only a quoted string is taken as the name; a bare word stays on the cursor for the caller.
    if (const Token* t = cur.peek(); t != nullptr && t->kind == Token::kString) m.Name = cur.next()->text;
    if (auto read = byOn(cur, m); !read) return std::unexpected(read.error());
    return m;
  }
  if (m.Kind == MatchKind::kEngage || m.Kind == MatchKind::kDeath) {
    auto w = who(cur);
    if (!w) return std::unexpected(w.error());
    m.Name = *std::move(w);
    return m;
  }
  if (m.Kind == MatchKind::kChat || m.Kind == MatchKind::kEmote || m.Kind == MatchKind::kLine) {
    const Token* t = cur.next();
    // Blank text is refused, falling through to the error below: as a plain text to find, it would
    // say next to nothing about the line.
    if (t != nullptr && t->kind == Token::kString && !core::TrimSpace(t->text).empty()) {
      m.Text = core::ToLowerText(t->text);
      return m;
    }
    if (t != nullptr && t->kind == Token::kRegex) {
      // The flag stands in front, so (?-i) inside the written pattern can still turn it off.
      const std::string pattern = "(?i)" + t->text;
      auto re = core::Regex::CompileUser(pattern);
      if (!re) return cur.fail("bad regex: " + re.error().message());
      m.Re = *std::move(re);
      m.pre = prefilter::NewFilter(pattern);
      return m;
    }
    return cur.fail(word + " takes a /regex/ or a \"text\" the line contains");
  }
  if (word == "raid") return cur.fail("raid /regex/ is now chat /regex/ (raid and group chat)");
  return cur.fail("unknown match " + core::Quote(word));
}

Expected<Entry> entry(Cursor& cur) {
  Entry e;
  auto at = cur.duration();
  if (!at) return std::unexpected(at.error());
  e.At = *at;
  auto name = cur.str("an entry name");
  if (!name) return std::unexpected(name.error());
  e.Name = *std::move(name);
  // Set before the settings are read, so that ~ replaces it.
  e.Early = e.Late = 3s;
  e.Line = cur.lineNo();
  while (!cur.atEnd()) {
    auto w = cur.word();
    if (!w) return std::unexpected(w.error());
    if (*w == "sync" || *w == "seen") {
      if (e.Sync) return cur.fail("an entry takes sync or seen, once");
      // Stops at the first token that isn't part of the match: in `sync hit ~4s` the loop goes on
      // with ~4s.
      auto m = matcher(cur);
      if (!m) return std::unexpected(m.error());
      // Engage and death are left alone, since an empty name there means anyone.
      if (namesAbility(m->Kind) && m->Name.empty()) m->Name = e.Name;
      e.Sync = *std::move(m);
      e.SeenOnly = *w == "seen";
    } else if (w->starts_with('~')) {
      if (!window(std::string_view(*w).substr(1), e)) return cur.fail(std::string(kWindowHelp));
    } else if (*w == "?") {
      e.Optional = true;
    } else if (*w == "once") {
      auto once = cur.duration();
      if (!once) return std::unexpected(once.error());
      e.Once = *once;
    } else if (*w == "window") {
      // This and the next two branches catch spellings that are no longer taken and name the new
      // one.
      return cur.fail("window is now ~: ~4s, or ~5s,15s for early,late");
    } else if (*w == "optional") {
      return cur.fail("optional is now ?");
    } else if (*w == "loose") {
      return cur.fail("loose is gone: write seen <match> instead of sync <match>");
    } else {
      return cur.fail("unknown entry setting " + core::Quote(*w));
    }
  }
  return e;
}

}  // namespace vantorel::timeline::internal
