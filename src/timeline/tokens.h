#ifndef VANTOREL_TIMELINE_TOKENS_H_
#define VANTOREL_TIMELINE_TOKENS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "timeline/model.h"

// The lexical layer of the timeline language: one source line becomes
// tokens, and the small reading operations every statement is made of.
namespace vantorel::timeline {

// Keywords are the language's words in their fixed order; the guide
// colouring and the guide editor use them (the editor joins them with
// single blanks).
inline constexpr std::array<std::string_view, 73> Keywords = {
    "timeline", "zone",   "start",    "stop",   "class",   "off",    "static",   "loop",   "cycle",
    "track",    "show",   "map",      "reset",  "trigger", "timer",  "alert",    "when",   "color",
    "text",     "from",   "every",    "times",  "begin",   "end",    "timeout",  "idle",   "sort",
    "replace",  "before", "at",       "after",  "seen",    "change", "on",       "always", "fight",
    "engage",   "death",  "hit",      "use",    "cure",    "absorb", "chat",     "emote",  "line",
    "by",       "me",     "boss",     "group",  "raid",    "anyone", "sync",     "once",   "window",
    "optional", "loose",  "tts",      "sound",  "bar",     "card",   "warn",     "linger", "keep",
    "per",      "cancel", "countdown", "for",   "if",      "is",     "not",      "add",    "set",
    "clear",
};

namespace internal {

// Token is one piece of a line.
struct Token {
  enum Kind { kWord = 0, kString = 1, kRegex = 2, kTag = 3 };
  Kind kind = kWord;
  // A word as written; a string's or regex's content with its escapes
  // resolved; a tag's text between its brackets.
  std::string text;
  // Byte offsets in the line of the token's first character (its opening
  // quote, slash or bracket) and of the character after its last one.
  size_t pos = 0;
  size_t end = 0;

  bool operator==(const Token&) const = default;
};

// tokenize splits line n into tokens. Carriage returns at its end are part
// of its line end and read as nothing. Blanks and tabs separate them; a
// "#" that begins a token starts a comment; "..." is a string and /.../ a
// regex, in which a backslash before the closing delimiter gives the
// delimiter and every other character stays as written; [...] is a tag;
// anything else is a word running to the next blank, tab or double quote.
// Errors: "unclosed string", "unclosed regex", "unclosed tag [".
Expected<std::vector<Token>> tokenize(std::string_view line, int64_t n);

// parseTime reads a time: seconds ("70", "66.6", "70s"), or whole minutes
// and seconds ("1:10", "01:10.0", "1:75"); a trailing "s" is dropped and
// surrounding white space trimmed. Decimal only, whatever the locale: no
// sign, no hexadecimal, no inf or nan. Rounded to whole milliseconds,
// halves away from zero. The error ("bad time") is never shown: callers
// report their own.
core::Result<core::Duration> parseTime(std::string_view text);

// readDecimal reads a number at least 0 in the usual decimal notation
// (digits with an optional fraction, at least one digit, an optional
// exponent), whatever the locale, multiplied by 10^shift: the double
// nearest the exact value, so a written half stays a half. Nothing for
// any other text (signs, hexadecimal, inf, nan) or a value out of range.
std::optional<double> readDecimal(std::string_view s, int shift = 0);

// looksLikeTime reports whether a word begins with a decimal digit or a
// "." — how a line is known as an entry.
bool looksLikeTime(std::string_view word);

// Cursor reads the tokens of one line (its tags already taken off) from
// the front. Every error it makes carries its line number. Each operation
// but peekWord moves past the token it reads, also when it then fails.
class Cursor {
 public:
  Cursor(std::vector<Token> tokens, int64_t line) : tokens_(std::move(tokens)), line_(line) {}

  int64_t lineNo() const { return line_; }
  bool atEnd() const { return next_ >= tokens_.size(); }
  // The next token (or the one that many after it), or null past the end;
  // next moves past it.
  const Token* peek(size_t ahead = 0) const {
    return next_ + ahead < tokens_.size() ? &tokens_[next_ + ahead] : nullptr;
  }
  const Token* next() { return atEnd() ? nullptr : &tokens_[next_++]; }

  // word gives the next token, a word, lower-cased; else "expected a word".
  Expected<std::string> word();
  // str gives the next token's text when it is a string; else "expected
  // <what> in quotes".
  Expected<std::string> str(std::string_view what);
  // peekWord reports whether the next token is the word w, ignoring case.
  bool peekWord(std::string_view w) const;
  // end fails with "unexpected %q" when a token is left.
  Expected<void> end();
  // value gives a word as written or a string's text (Quoted); a regex
  // fails with "expected <what>, not a regex", no token with "expected
  // <what>".
  Expected<Value> value(std::string_view what);
  // duration reads the next token of any kind as a time: "expected
  // seconds" when there is none, "bad time %q" when it is no time.
  Expected<core::Duration> duration();

  // fail makes an error at the cursor's line.
  std::unexpected<Error> fail(std::string msg) const { return std::unexpected(Error{line_, std::move(msg)}); }

 private:
  std::vector<Token> tokens_;
  size_t next_ = 0;
  int64_t line_ = 0;
};

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_TOKENS_H_
