/*
 * Parses alert, when and trigger lines into Alert values, reading tokens left to right from one
 * shared Cursor. The entry points alert and trigger first read what the line is about, then hand
 * the same cursor to alertSettings, which calls sound, cond and action for the settings that have
 * a grammar of their own. The first error ends the line and is passed up unchanged. Whether a line
 * does enough to be accepted is checked only after its settings are read, since they come in any
 * order.
 */
#include "timeline/alerts.h"

#include <algorithm>
#include <array>

#include "core/strings.h"
#include "core/utf8.h"
#include "timeline/card.h"
#include "timeline/colors.h"
#include "timeline/matches.h"
#include "timeline/values.h"

namespace vantorel::timeline::internal {

namespace {

using namespace std::string_view_literals;

// The words that begin a setting: a word among them is never a field name
// nor read as one.
constexpr std::array kSettingWords = {"tts"sv, "bar"sv,   "color"sv, "card"sv, "sound"sv,
                                      "if"sv,  "timer"sv, "add"sv,   "set"sv,  "clear"sv};

// Expects lower-cased text; callers fold the word first, so that CLEAR counts as clear.
bool isSettingWord(std::string_view lower) {
  return std::ranges::find(kSettingWords, lower) != kSettingWords.end();
}

std::string q(std::string_view s) { return core::Quote(s); }

}  // namespace

// The word "me" is compared before any folding, so "Me" still names a field. Decoding by rune
// rather than byte lets letters outside ASCII through.
bool isFieldName(std::string_view word) {
  if (word.empty() || word == "me" || isSettingWord(core::ToLowerText(word))) return false;
  bool first = true;
  while (!word.empty()) {
    const auto [r, size] = core::utf8::DecodeRune(word);
    const bool ok = core::IsLetter(r) || r == '_' || (!first && core::IsDigit(r));
    if (!ok) return false;
    first = false;
    word.remove_prefix(size);
  }
  return true;
}

// Returns the spelling from Sounds, not the one typed: Siren gives "siren". A quoted name is not a
// word token and is refused.
Expected<std::string> sound(Cursor& cur) {
  const Token* t = cur.next();
  if (t != nullptr && t->kind == Token::kWord) {
    for (std::string_view s : Sounds) {
      if (core::EqualFold(t->text, s)) return std::string(s);
    }
  }
  return cur.fail("sound takes " + core::Join(std::vector<std::string_view>(Sounds.begin(), Sounds.end()), ", "));
}

Expected<Cond> cond(Cursor& cur) {
  Cond c;
  auto a = cur.value("a value after if");
  if (!a) return std::unexpected(a.error());
  c.A = *std::move(a);
  constexpr std::string_view kTests = "if needs is, is not, >, <, >= or <=";
  const Token* t = cur.next();
  if (t == nullptr || t->kind != Token::kWord) return cur.fail(std::string(kTests));
  c.Op = core::ToLowerText(t->text);
  // "is not" takes two tokens and is stored as "not". A bare not right after is therefore never
  // the value compared with: "if a is not" goes on to look for a value and fails.
  if (c.Op == "is" && cur.peekWord("not")) {
    cur.next();
    c.Op = "not";
  } else if (c.Op != "is" && c.Op != "<" && c.Op != ">" && c.Op != "<=" && c.Op != ">=") {
    return cur.fail(std::string(kTests) + ", not " + q(c.Op));
  }
  auto b = cur.value("a value to compare with");
  if (!b) return std::unexpected(b.error());
  c.B = *std::move(b);
  return c;
}

Expected<Action> action(Cursor& cur, ActionKind kind) {
  Action a;
  a.Kind = kind;
  a.Field = "value";
  auto target = cur.str("a static's name");
  if (!target) return std::unexpected(target.error());
  a.Target = *std::move(target);
  // clear takes no field or value, so it returns before the lookahead and leaves the next word to
  // alertSettings.
  if (kind == ActionKind::kClear) return a;
  // A word followed by something other than a setting names the field;
  // otherwise it is the value itself (set "Phase" Two tts "x").
  const Token* f = cur.peek();
  // Two tokens decide it. In add "Spirits" killed 1, killed is followed by 1 and becomes the
  // field; in set "Phase" Two nothing follows, so Two stays unread as the value. A quoted "tts"
  // after the word is no setting, so it counts as a value.
  const Token* after = cur.peek(1);
  if (f != nullptr && f->kind == Token::kWord && isFieldName(f->text) && after != nullptr &&
      !(after->kind == Token::kWord && isSettingWord(core::ToLowerText(after->text)))) {
    a.Field = core::ToLowerText(f->text);
    cur.next();
  }
  if (kind == ActionKind::kAdd) {
    const Token* t = cur.next();
    if (t == nullptr) return cur.fail("add needs a number");
    // A finite decimal with an optional sign, whatever the locale.
    auto n = readNumber(t->text);
    if (!n) return cur.fail("add needs a number, not " + q(t->text));
    a.N = *n;
    return a;
  }
  auto v = cur.value("a value to set");
  if (!v) return std::unexpected(v.error());
  a.Value = *std::move(v);
  return a;
}

// Each branch consumes its own arguments, so every pass of the loop starts on a setting word.
// Single settings are overwritten by a repeat, while If and Actions are appended to in line order.
Expected<void> alertSettings(Cursor& cur, Alert& a, std::string_view statement) {
  const std::string stmt(statement);
  while (!cur.atEnd()) {
    auto w = cur.word();
    if (!w) return std::unexpected(w.error());
    if (*w == "tts") {
      auto s = cur.str("the words to say");
      if (!s) return std::unexpected(s.error());
      a.TTS = *std::move(s);
    } else if (*w == "bar") {
      auto s = cur.str("the bar text");
      if (!s) return std::unexpected(s.error());
      a.Bar = *std::move(s);
      // The time is optional. A word that doesn't parse as one is only peeked at, so the next pass
      // reads it as a setting: bar "Go" card "x" keeps the default BarFor.
      if (const Token* t = cur.peek(); t != nullptr && t->kind == Token::kWord) {
        if (auto d = parseTime(t->text)) {
          a.BarFor = *d;
          cur.next();
        }
      }
    } else if (*w == "card") {
      auto s = cur.str("the card's name");
      if (!s) return std::unexpected(s.error());
      // Tested after cleaning, because a name made only of blanks comes out empty.
      a.Card = CleanCard(*s);
      if (a.Card.empty()) return cur.fail("card takes a name: card \"chat\"");
    } else if (*w == "sound") {
      auto s = sound(cur);
      if (!s) return std::unexpected(s.error());
      a.Sound = *std::move(s);
    } else if (*w == "color") {
      auto c = colorValue(cur);
      if (!c) return std::unexpected(c.error());
      a.Color = *std::move(c);
    } else if (*w == "if") {
      auto c = cond(cur);
      if (!c) return std::unexpected(c.error());
      a.If.push_back(*std::move(c));
    } else if (*w == "timer") {
      // Only trigger counts a timer as something to do, so the other statements refuse it here.
      if (statement != "trigger") {
        return cur.fail("timer \"Name\" goes on a trigger line: trigger <match> tts \"...\" timer \"Name\"");
      }
      auto s = cur.str("the timer's name");
      if (!s) return std::unexpected(s.error());
      a.Timer = *std::move(s);
    } else if (*w == "add" || *w == "set" || *w == "clear") {
      if (statement != "when") return cur.fail(*w + " changes a static: write it as when, not " + stmt);
      auto act = action(cur, *w == "add" ? ActionKind::kAdd : *w == "set" ? ActionKind::kSet : ActionKind::kClear);
      if (!act) return std::unexpected(act.error());
      a.Actions.push_back(*std::move(act));
    } else if (*w == "for") {
      return cur.fail(
          "for is gone: (?<YOU>\\w+) in the pattern fires only when the line names you; for a list's alert, if "
          "$player is me");
    } else {
      return cur.fail("unknown " + stmt + " setting " + q(*w));
    }
  }
  // Waits until the loop is over because card may stand before its bar.
  if (!a.Card.empty() && a.Bar.empty()) {
    return cur.fail("card says where the bar text shows: bar \"...\" card " + q(a.Card));
  }
  return {};
}

Expected<Alert> alert(Cursor& cur, bool when) {
  const std::string stmt = when ? "when" : "alert";
  Alert a;
  a.When = when;
  a.Line = cur.lineNo();
  if (cur.atEnd()) return cur.fail(stmt + " needs what it's about");
  // Caught before the kind is looked up, so that this wording gets its own hint rather than a
  // general error.
  if (cur.peekWord("on")) {
    return cur.fail(when ? "when takes the match itself: when line /x/ set ..."
                         : "alert on is now trigger: trigger line /x/ tts \"...\"");
  }
  // Only peeked at: if the word is no kind, a when passes the same token on to matcher. The atEnd
  // check above has already dealt with an empty line.
  const Token* first = cur.peek();
  const AlertKind kind =
      first->kind == Token::kWord ? AlertKindOf(core::ToLowerText(first->text)) : AlertKind::kNone;
  if (kind != AlertKind::kNone) {
    cur.next();
    a.Kind = kind;
    auto target = cur.str(aboutEntry(kind) ? "an entry name" : "a show's name");
    if (!target) return std::unexpected(target.error());
    a.Target = *std::move(target);
    // Only these two kinds take seconds, and they require them: a setting word in that place is
    // read as a bad time.
    if (kind == AlertKind::kBefore || kind == AlertKind::kAfter) {
      auto off = cur.duration();
      if (!off) return std::unexpected(off.error());
      a.Offset = *off;
    }
  } else if (!when) {
    return cur.fail("alert is before, at, after, seen, begin, change, end or timeout (a match is a trigger)");
  } else {
    a.Kind = AlertKind::kOn;
    auto m = matcher(cur);
    if (!m) return std::unexpected(m.error());
    a.On = *std::move(m);
  }
  if (auto s = alertSettings(cur, a, stmt); !s) return std::unexpected(s.error());
  // Color, card and conditions only shape an alert, so they don't count. A when may stay silent if
  // it has at least one action.
  const bool says = !a.TTS.empty() || !a.Bar.empty() || !a.Sound.empty();
  if (!when && !says) return cur.fail("an alert needs tts, bar or sound");
  if (when && !says && a.Actions.empty()) return cur.fail("a when needs add, set or clear (or tts, bar or sound)");
  return a;
}

// Goes straight to the match, with no kind word to look up. Starting a timer is enough for a
// trigger, even with nothing said, shown or played.
Expected<Alert> trigger(Cursor& cur) {
  Alert a;
  a.Kind = AlertKind::kOn;
  a.Line = cur.lineNo();
  auto m = matcher(cur);
  if (!m) return std::unexpected(m.error());
  a.On = *std::move(m);
  if (auto s = alertSettings(cur, a, "trigger"); !s) return std::unexpected(s.error());
  if (a.TTS.empty() && a.Bar.empty() && a.Sound.empty() && a.Timer.empty()) {
    return cur.fail("a trigger needs tts, bar, sound or timer \"Name\"");
  }
  return a;
}

}  // namespace vantorel::timeline::internal
