#ifndef VANTOREL_TRIGGERS_SHARE_CODE_H_
#define VANTOREL_TRIGGERS_SHARE_CODE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

// A guide travels through game chat as at most 16 numbered lines. Its text
// is packed (raw DEFLATE at level 9, then base64url without padding), the
// code is cut into pieces that fit a chat line, and each line carries the
// share's id and a checksum of its own piece:
//
//   <command> <label> <k>/<n> ~VL1~<id>~<piece>~<crc>
//
// Part 1's label is "Vantorel guide: " and the title in plain ASCII, later
// parts' "Vantorel guide". Everything here is a plain function without
// state; any thread may call it.
namespace vantorel::triggers {

// GuidePart is what one received chat text holds of a shared guide.
struct GuidePart {
  bool IsPart = false;  // the text holds "~VL1~"
  std::string ID;       // the share id; empty when none stands there
  int K = 0;            // the part's number and the number of parts; 0 when unread
  int N = 0;
  std::string Chunk;    // the part's piece of code; empty when the line is garbled
  std::string Problem;  // empty for a sound part, else what is wrong with it
};

// ShareCommand gives the game command for a share destination: "raidsay"
// for "" and "raid", "gsay", "say", or "tellchannel " and a channel name.
// Chat kinds that can't carry a guide, and anything that isn't a channel's
// name, are errors.
core::Result<std::string> ShareCommand(std::string_view destination);

// ShareLines packs a guide and gives its share lines, 1 to 16 in part
// order; command comes from ShareCommand, title is made ASCII here. A
// guide too big for 16 lines is an error.
core::Result<std::vector<std::string>> ShareLines(std::string_view command, std::string_view title,
                                                  std::string_view text);

// ParseGuidePart reads a received chat text. Checks stop at the first
// problem: the part must end the text, its checksum must fit, and its
// numbers must be possible; id, k and n are given whatever the problem.
GuidePart ParseGuidePart(std::string_view text);

namespace internal {

// The most lines a guide takes, the code one line holds at most, and the
// most bytes a received guide may unpack to.
inline constexpr int kMaxShareParts = 16;
inline constexpr int kMaxPartRoom = 950;
inline constexpr size_t kMaxGuideBytes = 262144;

// asciiTitle keeps letters, digits and " .,:;'()&!?+-/" and makes every
// other character a blank; white space runs become one blank, the ends are
// trimmed, at most 60 characters stay, and an empty title is "untitled".
std::string asciiTitle(std::string_view title);

// packGuide gives the packed code of a text.
core::Result<std::string> packGuide(std::string_view text);

// unpackGuide gives the text of a packed code, refusing a code that isn't
// base64url, doesn't inflate, inflates past the limit or isn't UTF-8. No
// more than one byte past the limit is ever inflated.
core::Result<std::string> unpackGuide(std::string_view code);

// shareID is base64url of the first 6 bytes of the code's SHA-256.
std::string shareID(std::string_view code);

// partCRC is the CRC-32 of "id~k/n~chunk" as 8 lower-case hex digits.
std::string partCRC(std::string_view id, int k, int n, std::string_view chunk);

// partRoom is how much code a line with that prefix holds.
int partRoom(std::string_view prefix);

// splitCode is ShareLines' cutting step on a code already packed: the
// smallest number of lines whose rooms add up to the code's length.
core::Result<std::vector<std::string>> splitCode(std::string_view command, std::string_view title,
                                                 std::string_view code);

// joinGuide joins the pieces of parts 1 to n and unpacks them, refusing
// pieces that don't make the code the id was taken from.
core::Result<std::string> joinGuide(std::string_view id, const std::vector<std::string>& chunks);

// base64url without padding.
std::string base64URL(std::string_view bytes);
bool unbase64URL(std::string_view text, std::string& out);

}  // namespace internal

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_SHARE_CODE_H_
