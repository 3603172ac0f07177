#ifndef VANTOREL_WEB_IMPORT_FAMILY_H_
#define VANTOREL_WEB_IMPORT_FAMILY_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "classes/learner.h"
#include "core/error.h"
#include "core/log.h"
#include "core/time.h"
#include "regex/parser.h"
#include "sides/known.h"
#include "sides/mobs.h"
#include "web/fight_log.h"
#include "web/import.h"
#include "web/pages.h"
#include "web/request.h"

// The import family: the "Import a log" dialog, the import job and its
// progress, the deletion of a saved session, and the two routes that open
// the native file dialog.
namespace vantorel::storage {
class Manager;
}  // namespace vantorel::storage
namespace vantorel::engine {
class EncounterTracker;
}  // namespace vantorel::engine
namespace vantorel::loot {
class Engine;
}  // namespace vantorel::loot

namespace vantorel::web {

class FightLoader;
class Hub;
class Pages;
class RouteTable;

// ImportFamily answers the import routes (web/import_family.cpp). It runs
// at most one import at a time on a task of its own, which it stops and
// joins when it goes; it keeps the last job so that its final progress
// stays readable until the next import replaces it.
//
// Lock order: mu_ (the server's import lock), then the job's mutex, then
// the fight cache's lock and the stores' locks. The import task takes no
// lock of the family.
class ImportFamily {
 public:
  struct Deps {
    const Pages* Render = nullptr;
    const FightLoader* Fights = nullptr;
    storage::Manager* Store = nullptr;                  // absent: no history, nothing to import into
    const engine::EncounterTracker* Tracker = nullptr;  // the live tracker; may be absent
    loot::Engine* Loot = nullptr;                       // may be absent
    sides::Known Known;
    sides::Mobs Mobs;
    classes::Learner Classes;
    std::function<regex::Options()> ParseOptions;  // absent: the defaults
    std::function<LogStatus()> LogStatusOf;        // absent: no folders, no logs offered
    PickPathFunc PickPath;                         // absent: no file dialog
    Hub* Push = nullptr;                           // where "refresh" goes when a job ends
    const core::Clock* Clock = nullptr;            // absent: the system clock
    core::Log Log;
    // Tests: run on the import task before it reads, and after each fight
    // was decided (outside the job's lock); may be empty.
    std::function<void()> BeforeRead;
    std::function<void()> AfterDecision;
  };
  explicit ImportFamily(Deps d);
  ~ImportFamily();
  ImportFamily(const ImportFamily&) = delete;
  ImportFamily& operator=(const ImportFamily&) = delete;

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // startImport checks the file and its owner and starts the job. Errors:
  // "encounter history isn't available", "can't open %s: %v", "%s is a
  // folder, not a log file", logOwner's, "another log is still
  // importing".
  core::Result<std::shared_ptr<ImportJob>> startImport(const std::string& path, std::string_view whose,
                                                       double minSecs) const;
  // currentImport gives the running or last job, or null.
  std::shared_ptr<ImportJob> currentImport() const;
  // Importing: a job runs now.
  bool Importing() const;
  // canBrowse: the file dialog exists and the request comes from this PC.
  bool canBrowse(const Request& r) const;

 private:
  struct Run;
  void runImport(std::shared_ptr<ImportJob> job, std::shared_ptr<Run> run) const;
  core::Time now() const;
  void handleImportDialog(const Request& r, Response& w) const;
  void handleImportStart(const Request& r, Response& w) const;
  void handleImportStatus(const Request& r, Response& w) const;
  void handleImportCancel(const Request& r, Response& w) const;
  void handleSessionDelete(const Request& r, Response& w) const;
  void handleBrowseLog(const Request& r, Response& w) const;
  void handleBrowseLogsFolder(const Request& r, Response& w) const;
  void showProgress(Response& w, const ImportJob& job) const;
  // fillLogs sets the dialog's offered logs (the picked one, else the
  // first, chosen) and the log folder.
  void fillLogs(View& v, std::string_view picked) const;

  Deps d_;
  mutable std::mutex mu_;  // importMu: guards what follows
  mutable std::shared_ptr<ImportJob> job_;
  mutable std::jthread task_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_IMPORT_FAMILY_H_
