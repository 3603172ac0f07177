/*
 * Carries what was read between fights into the next one. Lines and readings come in through
 * NoteLine and Remember, and JoinTo copies the ones still fresh at the fight's start into it.
 * Noted lines serve one fight and are then dropped, while insights and stats stay and can join
 * several. All ages are measured in log time, not by the wall clock.
 */
#include "engine/pull_memory.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace vantorel::engine {

namespace {

constexpr core::Duration kPrePull = std::chrono::seconds(15);
constexpr core::Duration kInsightAge = std::chrono::seconds(900);
constexpr core::Duration kStatsAge = std::chrono::seconds(120);

}  // namespace

void PullMemory::NoteLine(const regex::Header& line) {
  const std::optional<core::Time> line_at = line.At();
  if (!line_at) return;
  const core::Time at = *line_at;
  // A line exactly 15 s old stays; the check runs on each noted line, which keeps the list short
  // during long idle times.
  std::erase_if(prePull_, [&](const NotedLine& p) { return at - p.at > kPrePull; });
  prePull_.push_back(NotedLine{at, std::string(line.Line)});
}

void PullMemory::Remember(const regex::Header& line, const LineReading& reading, models::Encounter* open) {
  if (const auto* insight = std::get_if<InsightReading>(&reading)) {
    models::Insight in{insight->At, insight->Target, insight->Value};
    insights_.insert_or_assign(insight->Target, InsightSeen{in, {insight->Head, std::string(line.Line)}});
    // The map was given its own copy of the reading above, so this one can be moved away.
    if (open != nullptr) open->Insights.push_back(std::move(in));
  } else if (const auto* stat = std::get_if<StatMonReading>(&reading)) {
    statLines_.insert_or_assign(stat->Name, NotedLine{stat->At, std::string(line.Line)});
    // The insert reports true just for a new name, so each name is listed once and new ones go to
    // the end. A snapshot with two values therefore still matches the first two names after a
    // third appears.
    if (statVals_.insert_or_assign(stat->Name, stat->Value).second) statNames_.emplace_back(stat->Name);
    models::StatSnapshot snap{stat->At, {}};
    snap.Values.reserve(statNames_.size());
    for (const std::string& n : statNames_) snap.Values.push_back(statVals_.find(n)->second);
    lastStats_ = snap;
    if (open != nullptr) {
      open->Stats.push_back(std::move(snap));
      open->StatNames = statNames_;
    }
  }
}

void PullMemory::JoinTo(models::Encounter& fight, bool keep_lines) {
  if (keep_lines) {
    for (NotedLine& p : prePull_) {
      const core::Duration before = fight.StartTime - p.at;
      if (before < core::Duration::zero() || before > kPrePull) continue;
      fight.RawLines.push_back(p.line);
      ++fight.ExtraLines;
    }
  }
  prePull_.clear();

  std::vector<const InsightSeen*> recent;
  for (const auto& [target, seen] : insights_) {
    // The pointers lead into the map, which must not change until the loop below is done with
    // them.
    if (fight.StartTime - seen.in.At <= kInsightAge) recent.push_back(&seen);
  }
  std::sort(recent.begin(), recent.end(),
            [](const InsightSeen* a, const InsightSeen* b) { return a->in.At < b->in.At; });
  for (const InsightSeen* seen : recent) {
    fight.Insights.push_back(seen->in);
    if (keep_lines) {
      for (const std::string& l : seen->lines) fight.RawLines.push_back(l);
    }
  }

  if (!lastStats_ || fight.StartTime - lastStats_->At > kStatsAge) return;
  // The remembered snapshot replaces the fight's stats instead of being added to them.
  fight.Stats = {*lastStats_};
  fight.StatNames = statNames_;
  if (!keep_lines) return;
  std::vector<std::pair<core::Time, const std::string*>> lines;
  for (const std::string& name : statNames_) {
    auto it = statLines_.find(name);
    if (it == statLines_.end()) continue;
    lines.emplace_back(it->second.at, &it->second.line);
  }
  // Lines go out by time, and a tie keeps the names' first-seen order. If Potency was told at 10
  // and 14 and Crit at 12, Crit's line comes first, then Potency's from 14.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [at, line] : lines) fight.RawLines.push_back(*line);
}

}  // namespace vantorel::engine
