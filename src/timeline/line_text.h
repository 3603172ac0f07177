#ifndef VANTOREL_TIMELINE_LINE_TEXT_H_
#define VANTOREL_TIMELINE_LINE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/re.h"

// The forms of one log message that text matches read: as logged,
// lower-cased, without links and colour codes, and both. Every line is
// tested against every live match, so each form is made at most once per
// line, and only when some match asks for it.
namespace vantorel::timeline {

// GroupText gives the text of a capture from `start` to `end` of the
// subject, less a colour code stuck to its front: when the byte before the
// capture is "#" and the capture's first six bytes are hexadecimal digits
// followed by an ASCII letter, those six are dropped.
std::string_view GroupText(std::string_view subject, size_t start, size_t end);

namespace internal {

// plain gives the text with every link replaced by the name it shows
// ("\aPC 123 Ann:Ann\/a" reads "Ann") and every colour code ("\#FF0000")
// removed.
std::string plain(std::string_view text);
// plainInto is plain into `out`, with `scratch` for the step between, so
// that a caller that keeps both makes nothing anew.
void plainInto(std::string_view text, std::string& out, std::string& scratch);

// lowerText lower-cases like core::ToLowerText, quickly for ASCII text.
void lowerText(std::string_view text, std::string& out);

// asciiOnly: the text is ASCII, read eight bytes at a time (or four).
// Asked of every name of every event, so it is inline.
inline bool asciiOnly(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t high = 0;
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      high |= w;
    }
    uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    high |= w;
  } else if (n >= 4) {
    uint32_t a;
    uint32_t b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    high = a | b;
  } else {
    for (size_t i = 0; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  }
  return (high & 0x8080808080808080ull) == 0;
}

// isWordByte: an ASCII word character, as a pattern's \w reads one.
inline bool isWordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}


// equalFold is core::EqualFold, quickly for ASCII text.
bool equalFold(std::string_view a, std::string_view b);

// chatPattern is the game's raid and group chat: group 1 the linked
// speaker, group 2 "You" when the player speaks, group 3 what was said.
const core::Regex& chatPattern();

// Chat is a line as chatPattern reads it.
struct Chat {
  bool fits = false;
  bool raid = false;          // raid chat; group chat when not
  bool you = false;           // the player spoke
  std::string_view speaker;   // group 1: the linked name; "" when the player spoke
  std::string_view said;      // group 3
};

// Text is one message and the forms derived from it, each made on first
// use. Every form made is counted in `made`, so that tests can see that
// the forms are made once per line however many matches ask.
class Text {
 public:
  // reset starts a new message; the forms made for the old one go.
  void reset(std::string_view msg);

  const std::string& msg() const { return msg_; }
  std::string_view Lower();
  std::string_view Plain();
  std::string_view PlainLower();

  // ascii: the message is ASCII text. Worked out with the copy of the
  // message, in the same pass as whether it holds a backslash.
  bool ascii() const { return ascii_; }

  // plainSame is true when the message has no link or colour code, so its
  // plain forms are the message's own. Without a backslash that is known
  // at once; otherwise the plain form is made to see.
  bool plainSame() {
    if (!slash_) return true;
    Plain();
    return plainSame_;
  }

  // chat reads the message with chatPattern, once; the views point into
  // the message.
  const Chat& chat() {
    if (haveChat_) return chat_;
    // Chat begins "You say" or "\\aPC": asked of every line, most are
    // told by their first two bytes here, without the call.
    const size_t n = msg_.size();
    const char* m = msg_.data();
    if (n < 2 || !((m[0] == 'Y' && m[1] == 'o') || (m[0] == '\\' && m[1] == 'a'))) {
      haveChat_ = true;
      chat_ = Chat{};
      return chat_;
    }
    return readChat();
  }

  int64_t made() const { return made_; }
  // serial changes with every reset: it names the line.
  uint64_t serial() const { return serial_; }

 private:
  // readChat is chat's full reading, once per message.
  const Chat& readChat();

  std::string msg_;
  std::string lower_;
  std::string plain_;
  std::string plainLower_;
  std::string scratch_;
  bool haveLower_ = false;
  bool havePlain_ = false;
  bool hPL_ = false;
  bool plainSame_ = false;
  bool ascii_ = true;
  bool slash_ = false;  // the message holds a backslash
  bool haveChat_ = false;
  Chat chat_;
  int64_t made_ = 0;
  uint64_t serial_ = 0;
};

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_LINE_TEXT_H_
