#ifndef VANTOREL_LOOT_LOOT_LINES_H_
#define VANTOREL_LOOT_LOOT_LINES_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace vantorel::loot::internal {

// LineParts are the pieces of a loot, lotto or receive message: who, how
// many (empty when not said), the item part (starting at its link) and the
// source (empty when not said). Views into the message.
struct LineParts {
  std::string_view Who;
  std::string_view Qty;
  std::string_view Item;
  std::string_view Source;

  friend bool operator==(const LineParts&, const LineParts&) = default;
};

// IsNameChar tells whether c may stand in a name at a message's start.
bool IsNameChar(char c);

// ItemLink is one well-formed item link inside a text: its span and parts.
struct ItemLink {
  size_t begin = 0;
  size_t end = 0;
  std::string_view id1, id2, extra, name;
};

// FindItemLink finds the first well-formed item link that starts at or
// after from, exactly where the expression
//   \\aITEM\s+(-?\d+)\s+(-?\d+)([^:]*):(.*?)\\/a
// would.
std::optional<ItemLink> FindItemLink(std::string_view s, size_t from);

// The three messages that make rows, tried in this order:
//   "<who> loot[s] [n] <item> from [the] <source>[.]"
//   "<who> win[s] the lotto for [a] [n] <item>[ from [the] <source>][.]"
//   "You receive [n [extra]] <item>[ because you are a Member][.]"
// Each answers exactly what its regular expression (the *ByPattern twins)
// answers; the hand-written readers exist because a regular expression
// with groups costs a loot line more than all the rest of the road.
std::optional<LineParts> ReadLoot(std::string_view message);
std::optional<LineParts> ReadLotto(std::string_view message);
std::optional<LineParts> ReadReceive(std::string_view message);

std::optional<LineParts> ReadLootByPattern(std::string_view message);
std::optional<LineParts> ReadLottoByPattern(std::string_view message);
std::optional<LineParts> ReadReceiveByPattern(std::string_view message);

}  // namespace vantorel::loot::internal

#endif  // VANTOREL_LOOT_LOOT_LINES_H_
