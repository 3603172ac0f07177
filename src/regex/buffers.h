#ifndef VANTOREL_REGEX_BUFFERS_H_
#define VANTOREL_REGEX_BUFFERS_H_

// Internal to package regex: the working storage a LineParser keeps from
// line to line, so that reading a line allocates nothing once the storage
// has grown.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::regex::internal {

// The most groups any shape has, counting the whole match.
inline constexpr size_t kMaxGroups = 12;

// GroupTexts are the groups of a shape's match, by their number in the
// pattern, cut from the message; a group that took no part is empty.
using GroupTexts = std::array<std::string_view, kMaxGroups>;

struct DamagePart {
  double amount = 0;
  std::string_view kind;
};

// DamageRead is the damage text of a hit read where it stands, when it
// needs no rewriting and has few parts (Ok): the kinds view the text.
struct DamageRead {
  static constexpr size_t kMaxParts = 4;
  bool Ok = false;
  // Plain: the text is one amount, a blank and a kind of lower-case letters
  // alone ("1,234 heat"), read as such.
  bool Plain = false;
  size_t N = 0;
  std::array<DamagePart, kMaxParts> Parts{};

  // ReadInPlace reads the damage text when it can; false leaves the text
  // to DamageParts.
  bool ReadInPlace(std::string_view damage);
};

// DamageParts reads the damage text of a hit ("100 cold and 50 magic") into
// its parts. The parts, and the kinds in them, hold until the next Read; the
// buffers behind them keep their room from one Read to the next.
class DamageParts {
 public:
  const std::vector<DamagePart>& Read(std::string_view damage);

 private:
  std::string joined_, rewritten_;
  std::vector<DamagePart> parts_;
};

}  // namespace vantorel::regex::internal

#endif  // VANTOREL_REGEX_BUFFERS_H_
