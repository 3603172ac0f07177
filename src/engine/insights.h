#ifndef VANTOREL_ENGINE_INSIGHTS_H_
#define VANTOREL_ENGINE_INSIGHTS_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/time.h"
#include "regex/header.h"

// The readers of the lines that carry numbers but no combat: the game's
// insight blocks and the stat monitor of the DarqUI game interface. The
// line dispatcher asks them about every line before the line parser; what
// they claim joins the open fight and yields no events.
namespace vantorel::engine {

// InsightReading is a mob's combat mitigation read from an insight block.
struct InsightReading {
  core::Time At;       // log time of the value line
  std::string Target;  // the block's mob
  std::string Head;    // the block's header line
  double Value = 0;
};

// InsightClaim is the reader's answer for one line: whether the line
// belongs to an insight block, and the reading it gave, if any.
struct InsightClaim {
  bool Claimed = false;
  std::optional<InsightReading> Reading;
};

// InsightReader follows the game's insight blocks: a header "Your insight
// to <mob> reveals the following:" and the "*" lines after it. Owned by
// the dispatcher's thread; it sees every line in log order.
class InsightReader {
 public:
  InsightClaim Line(const regex::Header& line);
  // Line of a line whose MayOpen was read ahead, maybe on another thread.
  InsightClaim Line(const regex::Header& line, bool may_open);
  // MayOpen tells from the line's text alone whether it may open a block;
  // a line that may not is claimed only inside an open block.
  static bool MayOpen(const regex::Header& line);
  // Open tells whether a block is open. Outside one, Line claims nothing
  // of a line that may not open one.
  bool Open() const { return !target_.empty(); }
  // kInsightStart is the text whose presence MayOpen tests for.
  static constexpr std::string_view kInsightStart = "Your insight to ";

 private:
  std::string target_;  // empty while no block is open
  std::string head_;
};

// StatMonReading is one stat told by the stat monitor.
struct StatMonReading {
  std::string Name;
  core::Time At;
  double Value = 0;
};

// ReadStatMon reads a stat-monitor tell: `(...)[...] You tell ...
// "DarqUI_StatMon:<name>:<value>..."`; nothing for any other line.
std::optional<StatMonReading> ReadStatMon(const regex::Header& line);
// A stat-monitor tell holds this text; a line without it reads nothing.
inline constexpr std::string_view kStatMonMarker = "\"DarqUI_StatMon:";

namespace internal {

// statValue reads a number as the stat monitor and the insight lines write
// it: digits, ".", "," and "-", with an optional trailing "%"; the commas
// are dropped.
std::optional<double> statValue(std::string_view text);

// uncolored drops a leading colour code (blanks, then "\#" and six
// hexadecimal digits); other text comes back unchanged.
std::string_view uncolored(std::string_view text);

}  // namespace internal

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_INSIGHTS_H_
