#ifndef VANTOREL_ENGINE_PULL_MEMORY_H_
#define VANTOREL_ENGINE_PULL_MEMORY_H_

#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/time.h"
#include "engine/insights.h"
#include "models/encounter.h"
#include "models/events.h"
#include "regex/header.h"

namespace vantorel::engine {

// LineReading is what a line of numbers told instead of combat: a mob's
// combat mitigation from an insight block, a stat from the stat monitor,
// or nothing (another line of an insight block).
using LineReading = std::variant<std::monostate, InsightReading, StatMonReading>;

// PullMemory is what the tracker keeps between fights for the next one: the
// lines worth keeping seen in the last 15 s before a pull, the last insight
// reading of each mob and the character's last stats. It has no lock: its
// owner guards it.
class PullMemory {
 public:
  // NoteLine keeps a line seen while no fight is open, for 15 s of log
  // time; a line without a time is not kept.
  void NoteLine(const regex::Header& line);
  // Remember keeps what a reading line read, and adds it to the open fight
  // when one is given: an insight reading, or a new snapshot of the stats
  // with the fight's stat names.
  void Remember(const regex::Header& line, const LineReading& reading, models::Encounter* open);
  // JoinTo gives a fight that just started the noted lines of its last
  // 15 s, the insight readings of its last 15 min (oldest first) and the
  // stats of its last 2 min, with their lines when lines are kept; the
  // noted lines are let go.
  void JoinTo(models::Encounter& fight, bool keep_lines);

 private:
  struct NotedLine {
    core::Time at;
    std::string line;
  };
  struct InsightSeen {
    models::Insight in;
    std::array<std::string, 2> lines;
  };

  std::vector<NotedLine> prePull_;
  std::map<std::string, InsightSeen, std::less<>> insights_;  // by mob
  std::optional<models::StatSnapshot> lastStats_;
  // The stat monitor's names in first-seen order, their last values and
  // the line that told each.
  std::vector<std::string> statNames_;
  std::map<std::string, double, std::less<>> statVals_;
  std::map<std::string, NotedLine, std::less<>> statLines_;
};

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_PULL_MEMORY_H_
