#ifndef VANTOREL_READER_LOGSWITCH_H_
#define VANTOREL_READER_LOGSWITCH_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/time.h"

namespace vantorel::reader {

// Sizes maps a log's path to its size in bytes.
using Sizes = std::map<std::string, int64_t>;

// The game names a character's log "eq2log_<Character>.txt" and keeps it in
// logs/<server>/. A further "." before ".txt" ("eq2log_Bob.2024-01-02.txt")
// marks an archived log. Names are tested in lower case; both "/" and "\"
// separate path parts.

// IsCharacterLog: the base name starts with "eq2log_" and ends with ".txt".
bool IsCharacterLog(std::string_view path);

// IsArchivedLog: a character log whose base name, without the final ".txt",
// still holds a ".".
bool IsArchivedLog(std::string_view path);

// DerivePlayerNameFromFilename returns the character of a log path: what
// follows "eq2log_" (any case) up to the first ".", in the file's own case;
// empty when the base name does not start with "eq2log_".
std::string DerivePlayerNameFromFilename(std::string_view path);

// ServerFromPath returns the folder that holds the file when the folder
// above it is named "logs" (any case): ".../logs/<server>/<file>". Empty
// otherwise.
std::string ServerFromPath(std::string_view path);

// What Check decided: follow Path from byte Offset when Switch is true.
struct SwitchDecision {
  std::string Path;
  int64_t Offset = 0;
  bool Switch = false;
};

// LogSwitcher decides when live mode should leave the log it follows for
// another character's log that has started to grow: the player logged in
// with another character. It belongs to the one task that follows the logs
// and takes no lock.
class LogSwitcher {
 public:
  std::string Current;                // the log followed now
  core::Duration IdleAfter{};         // quiet time before another log is followed
  std::map<std::string, std::string> Mains;  // server -> main character
  core::Duration MainIdle{};          // quiet time before a main's log is left for its server's others

  // IsMain reports whether the log is the main character's of its server
  // (names compared in any case); false without an entry.
  bool IsMain(std::string_view path) const;

  // Check takes the sizes of all character logs now and says whether to
  // switch, to which log and from which offset. A growing log of the main
  // character on the current server is taken at once (from where it was at
  // the previous check) unless the current log is the main's; any other
  // growing log needs the current log to have been quiet for IdleAfter
  // (MainIdle when leaving the main's log for its own server) and is read
  // from where it stood when the current log went quiet, or from its end
  // when it was not there then and is larger than 64 KiB. Archived logs are
  // never taken.
  SwitchDecision Check(const Sizes& sizes, core::Time now);

 private:
  friend std::unique_ptr<LogSwitcher> NewLogSwitcher(std::string current, const Sizes& sizes,
                                                     core::Time now);
  LogSwitcher() = default;

  Sizes sizes_;        // sizes at the previous check
  core::Time lastGrowth_;  // when Current last grew, or was switched to
  Sizes quietSizes_;   // all sizes as they were when Current last grew
};

// NewLogSwitcher starts a switcher on `current` with the sizes of all
// character logs now: IdleAfter 10 s, MainIdle 30 s, no main characters.
std::unique_ptr<LogSwitcher> NewLogSwitcher(std::string current, const Sizes& sizes, core::Time now);

}  // namespace vantorel::reader

#endif  // VANTOREL_READER_LOGSWITCH_H_
