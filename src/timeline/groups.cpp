/*
 * Reads the cycles, shows and maps of a timeline's text, one line at a time through a Cursor. A
 * group's first line is read by cycle, show or map, which return a new value, and the lines below
 * it by loopEntry, showLine, trackLine and mapLine, of which the last three fill the value they
 * are given. Whether a show has per decides if it becomes a Track or a Static, and so which line
 * function suits it. A wrong line ends the reading at its first error, which is returned, not
 * thrown.
 */
#include "timeline/groups.h"

#include "core/numbers.h"
#include "core/strings.h"
#include "timeline/colors.h"
#include "timeline/matches.h"

namespace vantorel::timeline::internal {

namespace {

std::string q(std::string_view s) { return core::Quote(s); }

}  // namespace

// Takes its settings in any order, and a setting given twice keeps the later value. Without times,
// the count stays as Loop sets it.
Expected<Loop> cycle(Cursor& cur) {
  Loop l;
  l.Line = cur.lineNo();
  // Looked for before the settings, so that a name gets a message of its own and not one about an
  // unknown setting.
  if (const Token* t = cur.peek(); t != nullptr && t->kind == Token::kString) {
    return cur.fail("a cycle has no name: say what it is in a comment above it");
  }
  while (!cur.atEnd()) {
    auto w = cur.word();
    if (!w) return std::unexpected(w.error());
    if (*w == "every") {
      auto every = cur.duration();
      if (!every) return std::unexpected(every.error());
      l.Every = *every;
    } else if (*w == "times") {
      const Token* t = cur.next();
      // Too large for 64 bits is no whole number either.
      auto n = t != nullptr ? core::ParseInt(t->text) : core::Fail("no number");
      // Zero and negative counts are refused with the same message as text that is no number.
      if (!n || *n < 1) return cur.fail("times takes a whole number");
      l.Times = *n;
    } else if (*w == "from") {
      return cur.fail("a cycle starts at its first line's time: no from");
    } else {
      return cur.fail("unknown cycle setting " + q(*w) + " (a cycle takes every and times)");
    }
  }
  // Can only be tested after the loop, since every may come last. It catches both a missing every
  // and one of 0.
  if (l.Every <= core::Duration::zero()) return cur.fail("a cycle needs every <seconds>");
  return l;
}

// Needs a line with at least one token. It only peeks at the first, so that entry still reads the
// line from its time on.
Expected<Entry> loopEntry(Cursor& cur) {
  const Token* first = cur.peek();
  // Tested before the general time check, to tell the writer of +10 that offsets are the trouble
  // here.
  if (first->kind == Token::kWord && first->text.starts_with('+')) {
    return cur.fail("a cycle's lines are at the first cycle's times (0:25), not +offsets");
  }
  if (first->kind != Token::kWord || !looksLikeTime(first->text)) {
    return cur.fail("a cycle's line is <time> \"name\" ...");
  }
  return entry(cur);
}

Expected<std::variant<Track, Static>> show(Cursor& cur) {
  auto name = cur.str("the show's name");
  if (!name) return std::unexpected(name.error());
  const bool list = cur.peekWord("per");
  // Both kinds are prepared, as the settings below write to whichever one is returned in the end.
  Track t;
  Static s;
  if (list) {
    cur.next();
    const Token* key = cur.next();
    // A quoted key is kept as written, to be filled from several captures. It must hold at least
    // one $, or all rows would share one fixed key.
    if (key != nullptr && key->kind == Token::kString && key->text.find('$') != std::string::npos) {
      t.KeyText = key->text;
    } else if (key != nullptr && key->kind == Token::kWord && key->text.starts_with('$')) {
      // A bare key loses its $ and its case: per $Player gives the key player.
      t.Key = core::ToLowerText(std::string_view(key->text).substr(1));
    } else {
      return cur.fail(
          "per takes a capture, like per $player, or a text of captures, like per \"$target · $ability\"");
    }
  }
  // One loop can serve both kinds through these references.
  std::string& text = list ? t.Show : s.Show;
  std::string& color = list ? t.Color : s.Color;
  while (!cur.atEnd()) {
    auto w = cur.word();
    if (!w) return std::unexpected(w.error());
    if (*w == "text") {
      auto shown = cur.str("the text to show");
      if (!shown) return std::unexpected(shown.error());
      text = *std::move(shown);
    } else if (*w == "color") {
      auto c = colorValue(cur);
      if (!c) return std::unexpected(c.error());
      color = *std::move(c);
    } else if (*w == "countdown" && list) {
      // On a show without per, countdown falls through to the error below.
      t.Countdown = true;
    } else {
      return cur.fail("unexpected " + q(*w) + " (on a show's line: text, color, countdown)");
    }
  }
  if (list) {
    t.Name = *std::move(name);
    t.Line = cur.lineNo();
    return t;
  }
  s.Name = *std::move(name);
  s.Line = cur.lineNo();
  return s;
}

// Reads one setting per line. A text or color here replaces the one from the show's first line.
Expected<void> showLine(Cursor& cur, Static& s) {
  auto w = cur.word();
  if (!w) return std::unexpected(w.error());
  if (*w == "text") {
    auto shown = cur.str("the text to show");
    if (!shown) return std::unexpected(shown.error());
    s.Show = *std::move(shown);
  } else if (*w == "color") {
    auto c = colorValue(cur);
    if (!c) return std::unexpected(c.error());
    s.Color = *std::move(c);
  } else if (*w == "begin" || *w == "end" || *w == "timeout" || *w == "idle" || *w == "sort" || *w == "replace") {
    // These words are settings of a show with per, so the message shows how to write one with this
    // show's own name.
    return cur.fail(*w + " is for a list: show " + q(s.Name) + " per $player");
  } else {
    return cur.fail("unknown setting " + q(*w) + " (a show takes text and color)");
  }
  return cur.end();
}

// Reads one setting per line: begin and end add another match each time, while a repeated timeout,
// idle, text or color replaces the earlier one.
Expected<void> trackLine(Cursor& cur, Track& t) {
  auto w = cur.word();
  if (!w) return std::unexpected(w.error());
  if (*w == "begin" || *w == "end") {
    auto m = matcher(cur);
    if (!m) return std::unexpected(m.error());
    (*w == "begin" ? t.Begin : t.End).push_back(*std::move(m));
  } else if (*w == "timeout" || *w == "idle") {
    auto d = cur.duration();
    if (!d) return std::unexpected(d.error());
    (*w == "timeout" ? t.Timeout : t.Idle) = *d;
  } else if (*w == "sort") {
    auto key = cur.word();
    if (!key) return std::unexpected(key.error());
    if (*key != "key") return cur.fail("sort takes key (rows in key order; without it, oldest first)");
    t.SortByKey = true;
  } else if (*w == "text") {
    auto shown = cur.str("the text to show");
    if (!shown) return std::unexpected(shown.error());
    t.Show = *std::move(shown);
    // Here countdown is read only right after the text, as in text "Cursed: $player" countdown,
    // and not as a line of its own.
    if (cur.peekWord("countdown")) {
      cur.next();
      t.Countdown = true;
    }
  } else if (*w == "replace") {
    t.Replace = true;
  } else if (*w == "color") {
    auto c = colorValue(cur);
    if (!c) return std::unexpected(c.error());
    t.Color = *std::move(c);
  } else if (*w == "show") {
    return cur.fail("in a show, the text is text \"...\": text \"Cursed: $player\"");
  } else {
    return cur.fail("unknown setting " + q(*w) +
                    " (a show with per takes begin, end, timeout, idle, sort key, text, replace, color)");
  }
  return cur.end();
}

Expected<Map> map(Cursor& cur) {
  Map m;
  auto name = cur.str("a map name");
  if (!name) return std::unexpected(name.error());
  m.Name = *std::move(name);
  m.Line = cur.lineNo();
  if (auto e = cur.end(); !e) return std::unexpected(e.error());
  return m;
}

// Both tokens are taken before either is tested, so a line with one missing gets the same message
// as one with a regex.
Expected<void> mapLine(Cursor& cur, Map& m) {
  const Token* key = cur.next();
  const Token* answer = cur.next();
  if (key == nullptr || answer == nullptr || key->kind == Token::kRegex || answer->kind == Token::kRegex) {
    return cur.fail("a map line is a key and its value: Vorlaxa \"Telmirad\"");
  }
  // Keys are stored in lower case, so Vorlaxa and vorlaxa count as the same key, and the second is
  // an error that leaves the first value in place. The value keeps its case.
  auto [it, added] = m.Entries.try_emplace(core::ToLowerText(key->text), answer->text);
  if (!added) return cur.fail("map " + q(m.Name) + " has " + q(key->text) + " twice");
  return cur.end();
}

}  // namespace vantorel::timeline::internal
