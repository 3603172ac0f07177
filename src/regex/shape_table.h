#ifndef VANTOREL_REGEX_SHAPE_TABLE_H_
#define VANTOREL_REGEX_SHAPE_TABLE_H_

#include <array>
#include <cstddef>

#include "models/events.h"
#include "regex/parser.h"
#include "regex/shapes.h"

// The table of line shapes the parser tries, in order, each with the
// handler that turns its match into events in the parser's kept storage.
namespace vantorel::regex::internal {

// ShapeRow is one line shape and the handler that reads its matches.
struct ShapeRow {
  Shape shape;
  void (*read)(LineParser&, const Parts&, const models::CombatEvent&);
};

// The rows of the two hit shapes, the first two of the table: Match tries
// them ahead of the others.
inline constexpr size_t kHitByRow = 0;
inline constexpr size_t kHitRow = 1;
// The heal shape's row, the next one: Match tries it ahead of the rest when
// the line ends as a heal does.
inline constexpr size_t kHealRow = 2;

struct ShapeTable {
  std::array<ShapeRow, 13> rows;
  Keywords kw;
};

// shapes gives the table, made at the first call (the name and roster
// patterns compiled with it).
const ShapeTable& shapes();

// nextEvent gives the parser's next event of the line, made afresh in its
// kept storage.
models::CombatEvent& nextEvent(LineParser& p);

}  // namespace vantorel::regex::internal

#endif  // VANTOREL_REGEX_SHAPE_TABLE_H_
