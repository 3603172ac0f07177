#ifndef VANTOREL_TESTSUPPORT_LOG_WRITER_H_
#define VANTOREL_TESTSUPPORT_LOG_WRITER_H_

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

// A writer of synthetic game log lines in the forms the game writes (the
// bundled sample log shows them): the head, hits, kills, zone entries,
// cures, boss emotes and raid chat. Tests build small logs with it instead
// of keeping log files for every case.
namespace vantorel::testsupport {

// LogHead gives the head of a line logged at the epoch second, with the
// date text in local time as the game writes it.
inline std::string LogHead(int64_t epoch) {
  const time_t t = static_cast<time_t>(epoch);
  struct tm tm {};
  localtime_r(&t, &tm);
  char date[64];
  strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", &tm);
  return fmt::format("({})[{}] ", epoch, date);
}

// LogWriter gathers lines logged at whole seconds after a start epoch and
// keeps them in time order, as the game logs them: a line goes after every
// line of its second written before it, so tests may write a pull's melee
// first and its abilities after.
class LogWriter {
 public:
  explicit LogWriter(int64_t start) : start_(start) {}

  // Line adds a line with any message, `at` seconds after the start.
  LogWriter& Line(int64_t at, std::string_view msg) {
    const auto pos = std::upper_bound(ats_.begin(), ats_.end(), at);
    const auto i = pos - ats_.begin();
    ats_.insert(pos, at);
    lines_.insert(lines_.begin() + i, LogHead(start_ + at) + std::string(msg));
    return *this;
  }
  // Hit adds a hit of the source's ability on the target, or its melee
  // hit when the ability is empty.
  LogWriter& Hit(int64_t at, std::string_view source, std::string_view ability, std::string_view target,
                 int64_t amount = 1000) {
    if (ability.empty()) return Line(at, fmt::format("{} hits {} for {} crushing damage.", source, target, amount));
    return Line(at, fmt::format("{}'s {} hits {} for {} cold damage.", source, ability, target, amount));
  }
  // Kill adds "X has killed Y."
  LogWriter& Kill(int64_t at, std::string_view killer, std::string_view victim) {
    return Line(at, fmt::format("{} has killed {}.", killer, victim));
  }
  // Zone adds the entry into a zone.
  LogWriter& Zone(int64_t at, std::string_view zone) { return Line(at, fmt::format("You have entered {}.", zone)); }
  // Cure adds a healer's cure of an affliction from a target.
  LogWriter& Cure(int64_t at, std::string_view healer, std::string_view affliction, std::string_view target) {
    return Line(at, fmt::format("{}'s Cure Curse relieves {} from {}.", healer, affliction, target));
  }
  // Emote adds a boss emote in the game's red colour code.
  LogWriter& Emote(int64_t at, std::string_view text) { return Line(at, fmt::format("\\#FF0000{}", text)); }
  // RaidSay adds what a linked player says to the raid.
  LogWriter& RaidSay(int64_t at, std::string_view player, std::string_view text) {
    return Line(at, fmt::format("\\aPC -1 {0}:{0}\\/a says to the raid party, \"{1}\"", player, text));
  }

  const std::vector<std::string>& Lines() const { return lines_; }
  // Text gives the lines joined by line feeds.
  std::string Text() const {
    std::string out;
    for (const std::string& l : lines_) {
      out += l;
      out += '\n';
    }
    return out;
  }

 private:
  int64_t start_;
  std::vector<int64_t> ats_;  // each line's second, beside it
  std::vector<std::string> lines_;
};

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_LOG_WRITER_H_
