#ifndef VANTOREL_WEB_IMPORT_H_
#define VANTOREL_WEB_IMPORT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file.h"
#include "core/time.h"
#include "models/encounter.h"
#include "storage/storage.h"

// Log import: an old game log read into an import session of its own by a
// private dispatcher, one import at a time, while the live meter goes on.
// This header holds the job, its progress and the pure helpers; the routes
// are ImportFamily's (web/import_family.h).
namespace vantorel::web {

// PickRequest is what the native file dialog is asked for.
struct PickRequest {
  std::string Title;
  std::string StartDir;
  bool Folder = false;  // pick a folder
  bool Logs = false;    // offer log files
};

// PickPathFunc opens the native file dialog and blocks until it closes:
// the picked path, an empty path for a cancel, or an error (another
// dialog is open).
using PickPathFunc = std::function<core::Result<std::string>(const PickRequest&)>;

// ImportProgress is a snapshot of a job for the templates.
struct ImportProgress {
  std::string Name;
  std::string Owner;
  int64_t Percent = 0;
  std::string Read;       // "3 MB of 12 MB"
  std::string Lines;      // with commas
  std::string PerSecond;  // lines a second, three figures, with commas
  std::string Elapsed;    // "1h2m3s"
  int64_t Fights = 0;
  int64_t Saved = 0;
  int64_t Dupes = 0;
  int64_t Restats = 0;
  int64_t Upgraded = 0;
  int64_t OtherView = 0;
  int64_t Short = 0;
  double MinSecs = 0;
  bool Done = false;
  bool Cancelled = false;
  std::string Error;
  std::string OpenURL;  // the import session's list, once a fight was saved
};

// ImportJob is the one running or last import. The path, names, size,
// minimum and start are fixed when it is made; the counters under mu are
// the per-fight decisions; read and lines are counted by the reading task
// alone. Lock order: the server's import lock, then mu, then the fight
// cache's and the stores' locks.
struct ImportJob {
  std::string Path;
  std::string Name;
  std::string Owner;
  int64_t Size = 0;
  double MinSecs = 0;
  core::Time Started;

  std::atomic<int64_t> read{0};
  std::atomic<int64_t> lines{0};
  std::stop_source stop;
  std::atomic<bool> stopped{false};

  mutable std::mutex mu;  // guards what follows
  int64_t fights = 0, saved = 0, dupes = 0, restats = 0, upgraded = 0, otherView = 0, shortFights = 0;
  std::string sessionID;
  bool done = false;
  std::optional<core::Error> err;
  core::Time finished;

  // progress gives a snapshot; now is the time elapsed runs to while the
  // job runs.
  ImportProgress progress(core::Time now) const;
  bool Done() const;
  // writesTo: the job is not done and saves into the session.
  bool writesTo(std::string_view session) const;
  // cancel sets the stopped flag and fires the stop signal, once; false
  // when it was set already.
  bool cancel();
};

// countingReader adds every read's byte count to a counter and passes the
// read on unchanged.
class CountingReader final : public core::Reader {
 public:
  CountingReader(core::Reader& in, std::atomic<int64_t>& counter) : in_(in), n_(counter) {}
  core::Result<size_t> Read(char* buf, size_t n) override;

 private:
  core::Reader& in_;
  std::atomic<int64_t>& n_;
};

// logOwner gives whose log a file is: the character in its name
// (eq2log_Name.txt) wins over the typed owner; otherwise the typed text,
// letters only, in lower case with an upper-case first letter. Errors:
// "%s doesn't say whose log it is ..." (the base name), "%q isn't a
// character's name: letters only, as in the game.".
core::Result<std::string> logOwner(std::string_view path, std::string_view typed);

// sameFight tells whether a fight and a saved span are one fight: equal
// titles overlapping with a second's slack, or other titles whose starts
// and ends both lie less than a second apart.
bool sameFight(const models::Encounter& fight, const storage::Span& span);

// The progress texts: a size ("%.0f MB" from 1 MiB, else KB rounded up),
// a duration rounded to the second ("1h2m3s", "4m5s", "0s"), lines a
// second to three significant figures with commas ("12,300").
std::string sizeText(int64_t bytes);
std::string elapsedText(core::Duration d);
std::string perSecondText(double perSecond);

// importMinSecs reads the form's minimum: a finite number of 0 or more,
// else 0.
double importMinSecs(std::string_view text);

// LogChoice is one log file the dialog offers.
struct LogChoice {
  std::string Path;
  std::string Name;
  std::string Folder;  // where it lies, relative to its search folder
  std::string Size;
  core::Time Modified;  // zero when it could not be examined
  bool Current = false;
  std::string Covers;  // "Mar 7 21:04 – Mar 8 01:10", or empty
};

// monthDay writes a time as "Mar 7 21:04", in local time and in English
// whatever the process's locale.
std::string monthDay(core::Time t);

// importLogChoices lists the log files under the folders (the first is
// the logs folder), newest first; current is the log the live reader
// follows.
std::vector<LogChoice> importLogChoices(const std::vector<std::string>& folders, std::string_view current);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_IMPORT_H_
