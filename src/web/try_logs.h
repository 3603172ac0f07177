#ifndef VANTOREL_WEB_TRY_LOGS_H_
#define VANTOREL_WEB_TRY_LOGS_H_

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "triggers/line_matcher.h"
#include "web/view.h"

// Trying a trigger's pattern on the player's own game logs: how often it
// would have gone off, in which zone on which day, and the latest lines.
// The current log and the older logs of the same character are read
// newest first within a time budget, so what a slow search leaves out is
// the oldest. Nothing is changed and nothing is shared between requests.
namespace vantorel::web {

// TryLogsPlace is one zone on one day with matches; Zone is empty before
// the file names one.
struct TryLogsPlace {
  std::string Zone;
  core::Time Day;  // local midnight
  int64_t Count = 0;
};

// TryLogsView is the answer.
struct TryLogsView {
  std::string Error;  // the pattern doesn't compile
  std::string Note;   // why nothing was searched
  int64_t Matches = 0;
  std::vector<TryLogsPlace> Places;
  std::vector<std::string> Lines;  // the latest matching lines, newest first
  bool InZone = false;
  std::string Zone;
  core::Time From, To;
  bool Stopped = false;
  int64_t Files = 0;
};

// TryLogFile is one log file to search.
struct TryLogFile {
  std::string path;
  std::filesystem::file_time_type mod;
};

// kTryLogsBudget is how long one search may read.
inline constexpr std::chrono::seconds kTryLogsBudget{4};
// kTryLogsLines is how many matching lines the answer keeps.
inline constexpr size_t kTryLogsLines = 15;

// tryLogFiles gives the logs of the current log's character in its folder
// (the current one and the archived ones), newest first; none without a
// current log.
std::vector<TryLogFile> tryLogFiles(std::string_view current);

// searchLogs counts the matcher's lines in the files into the view and
// reports whether it read them all before the deadline. The deadline is
// looked at every 65,536 lines and after each file.
bool searchLogs(const std::vector<TryLogFile>& files, const triggers::LineMatcher& matcher, TryLogsView& view,
                std::chrono::steady_clock::time_point deadline);

// sortedPlaces orders places by day, newest first, keeping the order they
// were made in within a day.
std::vector<TryLogsPlace> sortedPlaces(std::vector<TryLogsPlace> places);

// lineTime is the time of the line's epoch head; the zero time when it
// has none.
core::Time lineTime(std::string_view line);

// tryLogsData is the template's data.
View tryLogsData(const TryLogsView& v);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRY_LOGS_H_
