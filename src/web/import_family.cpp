/*
 * Answers the dialog, progress, cancel, session-delete and file-browse routes, and runs an import
 * on a thread of its own. A start request checks the file, claims the single job slot, builds a
 * private parser and an import store, then hands both to the task. The task feeds lines to the
 * parser, whose fight-end listener decides whether a fight is too short, new, already saved or a
 * better copy of a saved one. Handlers and task meet in the shared ImportJob: the task writes its
 * counters, the handlers take snapshots for the templates. The job is marked done after its store
 * is closed, and then open pages are told to refresh.
 */
#include "web/import_family.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"
#include "engine/dispatcher.h"
#include "engine/tracker.h"
#include "loot/reader.h"
#include "reader/logswitch.h"
#include "reader/reader.h"
#include "storage/storage.h"
#include "story/lines.h"
#include "web/fights.h"
#include "web/guard.h"
#include "web/hub.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/view.h"

namespace vantorel::web {

namespace fs = std::filesystem;

namespace {

// One wording for two places: the error of startImport and the 503 answer of the session deletion.
constexpr std::string_view kNoHistory = "encounter history isn't available";

std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }

// Turns a snapshot into template values. Counts go in as text; the has-flags beside some of them
// let the template leave out a line whose count is 0 or whose text is empty.
View progressView(const ImportProgress& p) {
  View v;
  v.set("name", p.Name);
  v.set("owner", p.Owner);
  v.set("percent", std::to_string(p.Percent));
  v.set("read", p.Read);
  v.set("lines", p.Lines);
  v.set("perSecond", p.PerSecond);
  v.set("hasPerSecond", View(!p.PerSecond.empty()));
  v.set("elapsed", p.Elapsed);
  v.set("fights", std::to_string(p.Fights));
  v.set("saved", std::to_string(p.Saved));
  v.set("dupes", std::to_string(p.Dupes));
  v.set("upgraded", std::to_string(p.Upgraded));
  v.set("hasUpgraded", View(p.Upgraded > 0));
  v.set("short", std::to_string(p.Short));
  // The {:g} format drops trailing zeros: 5.0 gives "Shorter than 5 s" and 12.5 gives "Shorter
  // than 12.5 s". With a minimum of 0 there is no number worth naming.
  v.set("shortLabel", p.MinSecs > 0 ? fmt::format("Shorter than {:g} s", p.MinSecs) : std::string("Too short"));
  // Of running, failed, stopped and finished exactly one is true. An error outranks a cancel, so a
  // job with both is shown as failed.
  const bool failed = p.Done && !p.Error.empty();
  const bool stopped = p.Done && !failed && p.Cancelled;
  const bool finished = p.Done && !failed && !stopped;
  v.set("done", View(p.Done));
  v.set("running", View(!p.Done));
  v.set("failed", View(failed));
  v.set("error", p.Error);
  v.set("stopped", View(stopped));
  v.set("keptSome", View(p.Saved > 0));
  v.set("finished", View(finished));
  v.set("showRate", View(!finished));
  v.set("hasOpenURL", View(!p.OpenURL.empty()));
  v.set("openURL", p.OpenURL);
  v.set("hasOtherView", View(p.OtherView > 0));
  // The verb goes with the count: 1 gives "1 fight was", 3 gives "3 fights were". A count of 0
  // also makes a text, but hasOtherView is false then.
  v.set("otherView", p.OtherView == 1 ? std::string("1 fight was") : fmt::format("{} fights were", p.OtherView));
  v.set("hasRestats", View(p.Restats > 0));
  v.set("restats", p.Restats == 1 ? std::string("1 fight now has") : fmt::format("{} fights now have", p.Restats));
  return v;
}

}  // namespace

// Run is what one import task owns: the open file, its private
// dispatcher, the import session's store and the saved spans it matches
// fights against.
struct ImportFamily::Run {
  core::File file;
  // The fight listener set on its tracker points back at this Run, so the parser must not outlive
  // it.
  std::unique_ptr<engine::Parser> parser;
  std::unique_ptr<storage::Manager> store;
  // Read once when the import starts. Fights saved by this import are not added, so two fights of
  // the same log are not matched against each other.
  std::vector<storage::Span> spans;
};

ImportFamily::ImportFamily(Deps d) : d_(std::move(d)) {}

// The task uses this object's dependencies and clock until it ends, so it is stopped and joined
// before they go. Joining with mu_ held can't deadlock, because the task takes no lock of the
// family.
ImportFamily::~ImportFamily() {
  std::lock_guard lock(mu_);
  if (job_ != nullptr) job_->stop.request_stop();
  if (task_.joinable()) task_.join();
}

// The rows keep a pointer to this object, so the family must live as long as the table is used to
// answer requests.
void ImportFamily::Register(RouteTable& table) const {
  table.Add("GET", "/encounters/import", "handleImportDialog", this, &ImportFamily::handleImportDialog);
  table.Add("POST", "/encounters/import", "handleImportStart", this, &ImportFamily::handleImportStart);
  table.Add("GET", "/encounters/import/status", "handleImportStatus", this, &ImportFamily::handleImportStatus);
  table.Add("POST", "/encounters/import/cancel", "handleImportCancel", this, &ImportFamily::handleImportCancel);
  table.Add("POST", "/browse/log", "handleBrowseLog", this, &ImportFamily::handleBrowseLog);
  table.Add("POST", "/browse/logs-folder", "handleBrowseLogsFolder", this, &ImportFamily::handleBrowseLogsFolder);
  table.Add("POST", "/encounters/session/delete", "handleSessionDelete", this, &ImportFamily::handleSessionDelete);
}

core::Time ImportFamily::now() const {
  return d_.Clock != nullptr ? d_.Clock->Now() : core::SystemClock::Get().Now();
}

// Hands out shared ownership: a handler can go on reading the job after mu_ is released, even when
// a new import takes its place in job_.
std::shared_ptr<ImportJob> ImportFamily::currentImport() const {
  std::lock_guard lock(mu_);
  return job_;
}

bool ImportFamily::Importing() const {
  const auto job = currentImport();
  return job != nullptr && !job->Done();
}

bool ImportFamily::canBrowse(const Request& r) const { return d_.PickPath && isLocalRequest(r); }

// The checks of the file and its owner come before the slot is claimed, so a refused start leaves
// the last job and its progress as they were.
core::Result<std::shared_ptr<ImportJob>> ImportFamily::startImport(const std::string& path, std::string_view whose,
                                                                   double minSecs) const {
  if (d_.Store == nullptr) return core::Fail(std::string(kNoHistory));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return core::Fail(fmt::format("can't open {}: {}", baseName(path), std::generic_category().message(errno)));
  }
  if (S_ISDIR(st.st_mode)) return core::Fail(fmt::format("{} is a folder, not a log file", path));
  // A device or a pipe may never end (/dev/zero), or block the opening.
  if (!S_ISREG(st.st_mode)) return core::Fail(fmt::format("{} is not a plain file, not a log file", path));
  // The total for the progress is fixed here; a log that grows during the import doesn't change
  // it.
  const int64_t size = static_cast<int64_t>(st.st_size);
  auto owner = logOwner(path, whose);
  if (!owner) return std::unexpected(owner.error());
  // The file is opened here and not on the task, so that a failure becomes this call's error
  // instead of a failed job.
  auto file = core::File::Open(path);
  if (!file) return core::Fail(fmt::format("can't open {}: {}", baseName(path), file.error().message()));

  auto job = std::make_shared<ImportJob>();
  {
    std::lock_guard lock(mu_);
    // The test and the replacement of job_ happen under one lock, so of two starts at the same
    // time one is refused.
    if (job_ != nullptr && !job_->Done()) return core::Fail("another log is still importing");
    // The last job's task has ended its work; it may still be telling the
    // pages so.
    if (task_.joinable()) task_.join();
    job->Path = path;
    job->Name = baseName(path);
    job->Owner = *owner;
    job->Size = size;
    job->MinSecs = minSecs;
    job->Started = now();
    // From here other starts are refused and the status route shows this job, although its task
    // doesn't run yet. The lock is not held over the setup that follows.
    job_ = job;
  }

  const core::Clock& clock = d_.Clock != nullptr ? *d_.Clock : core::SystemClock::Get();
  // Taken from the log's path: logs/Halls/eq2log_Aldar.txt gives "Halls". The parser and the
  // session's details both get it.
  const std::string server = reader::ServerFromPath(path);
  auto run = std::make_shared<Run>();
  run->file = std::move(*file);
  engine::ParserOptions po;
  po.Parsing = d_.ParseOptions ? d_.ParseOptions() : regex::Options{};
  po.Log = d_.Log;
  // Nothing reads the private tracker's finished fights: the decision
  // gets each fight from its end listener.
  po.Tracker.ReleaseLines = true;
  po.Tracker.ReleaseEvents = true;
  // The tracker gets the same setting as the parsing options, so that both treat power wards
  // alike.
  po.Tracker.PowerWardsAsReplenish = po.Parsing.PowerWardsAsReplenish;
  po.Tracker.Classes = d_.Classes;
  po.Tracker.KeepExtra = story::Keep;
  // The live tracker's timeout and kill setting are taken over, so that the import cuts the log
  // into fights as the live meter would. A timeout of zero or less leaves the option's default.
  if (d_.Tracker != nullptr) {
    if (const core::Duration t = d_.Tracker->GetCombatTimeout(); t > core::Duration::zero()) {
      po.Tracker.CombatTimeout = t;
    }
    po.Tracker.KillAware = d_.Tracker->GetKillAware();
  }
  engine::ParserParts parts;
  if (d_.Loot != nullptr) parts.Loot = loot::NewReader(*d_.Loot, true, clock);
  run->parser = engine::New(std::move(po), std::move(parts), clock);
  if (d_.Known) run->parser->Tracker().UseKnown(d_.Known);
  if (d_.Mobs) run->parser->Tracker().UseMobs(d_.Mobs);
  run->parser->SetServer(server);
  run->parser->SetPlayerName(job->Owner);
  // Read after the last import's task was joined, so the fights it saved are in the list, and
  // importing the same log twice finds them as duplicates.
  run->spans = d_.Store->FightSpans();
  storage::SessionInfo info;
  info.Source = job->Name;
  info.Player = job->Owner;
  info.Server = server;
  run->store = storage::NewImport(d_.Store->BaseDir(), info, clock);
  run->store->Made = d_.Store->Made;
  {
    // The job is already visible to the handlers, so its session id is set under the job's mutex.
    std::lock_guard lock(job->mu);
    job->sessionID = run->store->SessionID();
  }
  // A plain pointer, because the listener lives inside the parser that Run owns: a shared pointer
  // there would make a cycle, and Run would not be freed.
  Run* r = run.get();
  // Decides what becomes of a fight that ended. It runs on the import task, from within
  // ProcessLine or the closing EndEncounter. It is mutable because the captured copies of Known
  // and Mobs are saved from it.
  run->parser->Tracker().OnFightEnd([this, job, r, known = d_.Known, mobs = d_.Mobs](
                                        const engine::FightPtr& fight) mutable {
    {
      // Held over the whole decision, so that a snapshot can't show a fight counted without its
      // outcome. A progress request therefore waits while a fight is being saved.
      std::lock_guard lock(job->mu);
      ++job->fights;
      // A fight exactly as long as the minimum is kept, and a minimum of 0 lets them all through.
      if (job->MinSecs > fight->Duration()) {
        ++job->shortFights;
      } else {
        const core::Duration timeout = r->parser->Tracker().GetCombatTimeout();
        // One fight may have been saved several times, by different characters or sessions, so the
        // matches are gathered first and the fight is counted once after looking at them.
        std::vector<const storage::Span*> same;
        for (const storage::Span& s : r->spans) {
          if (sameFight(*fight, s)) same.push_back(&s);
        }
        if (same.empty()) {
          r->store->Save(fight, job->Owner, timeout);
          // The results are dropped on purpose: these saves don't change how the fight is counted.
          if (known) (void)known.Save();
          if (mobs) (void)mobs.Save();
          ++job->saved;
        } else {
          const bool stats = !fight->Stats.empty();
          bool replaced = false, restat = false, other = false;
          for (const storage::Span* s : same) {
            // A copy is current when Keeps is at least 1 and the log has no stats that the copy
            // lacks. Keeps 1 without stats is passed over for a log without stats, but goes on
            // when the log has them.
            if (s->Keeps >= 1 && !(stats && !s->HasStats)) continue;  // a current copy
            // A copy without a player, or with another one, is not overwritten with this owner's
            // log. Case doesn't matter: "aldar" matches "Aldar".
            if (s->Player.empty() || !core::EqualFold(s->Player, job->Owner)) {
              other = true;
              continue;
            }
            // The copy is replaced where it lies, under its own session and id, so nothing is
            // added to the import session. A failure is logged and the loop goes on to the next
            // copy.
            auto done = d_.Store->Replace(s->SessionID, s->ID, fight, job->Owner, timeout);
            if (!done) {
              d_.Log.Info(fmt::format("[Import] could not fill in {} {}: {}", s->SessionID, s->ID,
                                      done.error().message()));
              continue;
            }
            // The cached fight was built from the old lines and would still be shown after the
            // replacement.
            if (d_.Fights != nullptr) d_.Fights->evictFight(s->SessionID, s->ID);
            replaced = true;
            if (stats && !s->HasStats) restat = true;
          }
          // A fight gets one outcome, in this order: another character's copy with nothing
          // replaced, stats gained, filled in, duplicate. A fight whose replacement failed ends as
          // a duplicate, if no other copy matched differently.
          if (other && !replaced) {
            ++job->otherView;
          } else if (restat) {
            ++job->restats;
          } else if (replaced) {
            ++job->upgraded;
          } else {
            ++job->dupes;
          }
        }
      }
    }
    if (d_.AfterDecision) d_.AfterDecision();
  });

  std::lock_guard lock(mu_);
  // Set under mu_, because startImport and the destructor look at task_ under that lock. The task
  // is stopped through the job's stop source, not through the thread's own.
  task_ = std::jthread([this, job, run]() mutable { runImport(std::move(job), std::move(run)); });
  return job;
}

// The body of the import task. It keeps the job and the Run alive through its own shared pointers.
void ImportFamily::runImport(std::shared_ptr<ImportJob> job, std::shared_ptr<Run> run) const {
  if (d_.BeforeRead) d_.BeforeRead();
  CountingReader in(run->file, job->read);
  engine::Parser& parser = *run->parser;
  auto read = reader::ParseReader(
      in,
      [&](std::string_view line) {
        // Relaxed order is enough: the count is for display and no other data depends on it.
        job->lines.fetch_add(1, std::memory_order_relaxed);
        parser.ProcessLine(line);
      },
      job->stop.get_token());
  (void)run->file.Close();
  // A cancel or a read error drops the fight in progress.
  if (read) parser.Tracker().EndEncounter();
  // Comes after EndEncounter, whose listener may still save the last fight into this store, and
  // before done is set, so that a finished job no longer writes to its session.
  run->store->Close();
  {
    std::lock_guard lock(job->mu);
    // A stop asked for is not an error: err stays empty and the page shows the job as stopped.
    if (!read && !reader::IsStopped(read.error())) job->err = read.error();
    job->done = true;
    job->finished = now();
  }
  run.reset();
  if (d_.Push != nullptr) {
    // Sent after done was set, so that a page which asks again on this signal finds the job
    // finished.
    d_.Push->Broadcast("refresh", std::string("refreshEncounters"));
    d_.Push->Broadcast("refresh", std::string("refreshLoot"));
  }
}

void ImportFamily::showProgress(Response& w, const ImportJob& job) const {
  d_.Render->partial(w, "import_progress", progressView(job.progress(now())));
}

void ImportFamily::fillLogs(View& v, std::string_view picked) const {
  LogStatus st;
  if (d_.LogStatusOf) st = d_.LogStatusOf();
  std::vector<std::string> folders;
  if (!st.Dir.empty()) folders.push_back(st.Dir);
  folders.insert(folders.end(), st.More.begin(), st.More.end());
  // Without a log status there are no folders to search, and the dialog offers no logs.
  const std::vector<LogChoice> logs = d_.LogStatusOf ? importLogChoices(folders, st.File) : std::vector<LogChoice>{};
  ViewList list;
  bool first = true;
  for (const LogChoice& c : logs) {
    View o;
    o.set("path", c.Path);
    o.set("name", c.Name);
    o.set("folder", c.Folder);
    o.set("hasFolder", View(!c.Folder.empty()));
    o.set("size", c.Size);
    o.set("current", View(c.Current));
    // With nothing picked the first log is chosen, which is the newest. A picked path that isn't
    // in the list leaves them all unchosen.
    o.set("checked", View(picked.empty() ? first : c.Path == picked));
    if (!c.Covers.empty()) {
      o.set("when", c.Covers);
      o.set("whenTitle", "First and last line of the log");
    } else {
      o.set("when", c.Modified.IsZero() ? std::string() : monthDay(c.Modified));
      o.set("whenTitle", "Last changed");
    }
    list.push_back(o);
    first = false;
  }
  v.set("logs", list);
  v.set("hasLogs", View(!logs.empty()));
  v.set("dir", st.Dir);
  v.set("hasDir", View(!st.Dir.empty()));
}

void ImportFamily::handleImportDialog(const Request& r, Response& w) const {
  View v;
  v.set("canBrowse", View(canBrowse(r)));
  // A finished job counts as none here: the dialog goes back to the form, while the status route
  // still shows the result.
  if (const auto job = currentImport(); job != nullptr && !job->Done()) {
    v.set("hasProgress", View(true));
    v.set("progress", progressView(job->progress(now())));
    d_.Render->partial(w, "import_dialog", v);
    return;
  }
  v.set("hasProgress", View(false));
  v.set("hasError", View(false));
  v.set("minSecs", "0");
  v.set("other", "");
  v.set("whose", "");
  fillLogs(v, "");
  d_.Render->partial(w, "import_dialog", v);
}

void ImportFamily::handleImportStart(const Request& r, Response& w) const {
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  // A typed path wins over the log chosen in the list. Blanks alone count as nothing typed, and
  // unquote takes off the quotes of a pasted path.
  const std::string other(core::TrimSpace(formField(*form, "other")));
  const std::string path = unquote(other.empty() ? formField(*form, "log") : other);
  const std::string whose(core::TrimSpace(formField(*form, "whose")));
  const double minSecs = importMinSecs(formField(*form, "min"));
  View v;
  v.set("canBrowse", View(canBrowse(r)));
  std::string error;
  if (path.empty()) {
    error = "Choose a log to import.";
  } else if (auto job = startImport(path, whose, minSecs); !job) {
    error = job.error().message();
  } else {
    v.set("hasProgress", View(true));
    v.set("progress", progressView((*job)->progress(now())));
    d_.Render->partial(w, "import_dialog", v);
    return;
  }
  // The form comes back with what was typed and the error.
  v.set("hasProgress", View(false));
  v.set("hasError", View(true));
  v.set("error", error);
  v.set("other", other);
  v.set("whose", whose);
  v.set("minSecs", std::to_string(static_cast<int64_t>(minSecs)));
  fillLogs(v, formField(*form, "log"));
  d_.Render->partial(w, "import_dialog", v);
}

// Answers 404 until a first import was started; after that the last job stays readable, finished
// or not.
void ImportFamily::handleImportStatus(const Request&, Response& w) const {
  const auto job = currentImport();
  if (job == nullptr) return Error(w, 404, "nothing is importing");
  showProgress(w, *job);
}

void ImportFamily::handleImportCancel(const Request& r, Response& w) const {
  // The request only signals the task and doesn't wait for it, so the progress sent back may still
  // show a running job. Without a job the status handler gives the 404.
  if (const auto job = currentImport(); job != nullptr) job->cancel();
  handleImportStatus(r, w);
}

void ImportFamily::handleSessionDelete(const Request& r, Response& w) const {
  if (d_.Store == nullptr) return Error(w, 503, kNoHistory);
  const std::string session = r.Query("session");
  // A session id from outside reaches nothing before it is checked.
  if (auto ok = checkSession(session); !ok) return Error(w, 400, ok.error().message());
  if (const auto job = currentImport(); job != nullptr && job->writesTo(session)) {
    return Error(w, 409, "That log is still importing; cancel it first.");
  }
  if (auto st = d_.Store->DeleteSession(session); !st) return Error(w, 400, st.error().message());
  // Done after the deletion succeeded, so a refused one leaves the cache alone.
  if (d_.Fights != nullptr) d_.Fights->evictSession(session);
  // htmx follows this header with a full page load, which is needed because the page shown may be
  // that of the deleted session.
  w.headers.Set("HX-Redirect", "/encounters");
}

void ImportFamily::handleBrowseLog(const Request& r, Response& w) const {
  // The two conditions of canBrowse, asked one by one so that each has its own answer: 403 for
  // another machine, 501 without a file dialog.
  if (!isLocalRequest(r)) return Error(w, 403, "Browse opens a dialog on the PC Vantorel runs on: use it there");
  if (!d_.PickPath) return Error(w, 501, "this copy has no file dialog");
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  const std::string typed = unquote(formField(*form, "other"));
  std::error_code ec;
  std::string start;
  // The dialog opens in the typed folder if there is one. With the error code, a path that doesn't
  // exist is just not a folder and throws nothing; the log folder is used instead.
  if (!typed.empty() && typed != "." && fs::is_directory(typed, ec)) {
    start = typed;
  } else {
    start = d_.LogStatusOf ? d_.LogStatusOf().Dir : std::string();
  }
  auto picked = d_.PickPath(PickRequest{"Choose an EQ2 log to import", start, false, true});
  if (!picked) return Error(w, 409, picked.error().message());
  if (picked->empty()) {
    // A cancelled dialog: htmx swaps nothing on a 204, so the typed path stays.
    w.status = 204;
    return;
  }
  View v;
  v.set("other", *picked);
  d_.Render->partial(w, "import_other_input", v);
}

// Works as handleBrowseLog does, but asks for a folder and fills in the log directory field.
void ImportFamily::handleBrowseLogsFolder(const Request& r, Response& w) const {
  if (!isLocalRequest(r)) return Error(w, 403, "Browse opens a dialog on the PC Vantorel runs on: use it there");
  if (!d_.PickPath) return Error(w, 501, "this copy has no file dialog");
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  const std::string typed = unquote(formField(*form, "log_directory"));
  std::error_code ec;
  std::string start;
  if (!typed.empty() && fs::is_directory(typed, ec)) {
    start = typed;
  } else {
    start = d_.LogStatusOf ? d_.LogStatusOf().Dir : std::string();
  }
  auto picked = d_.PickPath(PickRequest{"Choose your EQ2 logs folder", start, true, false});
  if (!picked) return Error(w, 409, picked.error().message());
  if (picked->empty()) {
    w.status = 204;
    return;
  }
  View v;
  v.set("logDirectory", *picked);
  d_.Render->partial(w, "log_dir_input", v);
}

}  // namespace vantorel::web
