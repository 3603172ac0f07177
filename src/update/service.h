#ifndef VANTOREL_UPDATE_SERVICE_H_
#define VANTOREL_UPDATE_SERVICE_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "config/config.h"
#include "core/error.h"
#include "core/json_record.h"
#include "core/log.h"
#include "core/time.h"
#include "update/update.h"

// The self-updater keeps the program up to date from the release feed: it
// checks the feed in the background and on request, tells of a newer
// release, installs it in place of the running executable (keeping the old
// one to go back to) and restarts.
//
// On this system the executable is "vantorel"; while installing and going
// back the updater uses, in its folder, "vantorel.new", "vantorel.new.zip",
// the staging folder "vantorel.update", "vantorel.old" (the replaced
// executable, kept) and "vantorel.swap".
namespace vantorel::update {

// Settings are the updater's settings, the settings file's "updates".
using Settings = config::UpdateSettings;

// State is what the updater knows, as the settings page shows it.
struct State {
  std::string Current;             // "current": the running version
  std::optional<Manifest> Latest;  // "latest": a newer release found by the last check
  bool Skipped = false;            // "skipped": Latest is the version the user skipped
  bool Checking = false;           // "checking"
  bool Installing = false;         // "installing": also while the restart is under way
  double Progress = 0;             // "progress": share of the download received, 0 to 1
  core::Time Checked;              // "checked": when the last check ended
  std::string Error;               // "error": the last failure
  std::string Message;             // "message": the last outcome to tell
  bool AutoCheck = false;          // "autoCheck"
  bool Test = false;               // "test": test releases are looked for
  bool CanUpdate = false;          // "canUpdate": there is a release key
  std::string Previous;            // "previous": the version an install replaced
  bool CanGoBack = false;          // "canGoBack"
  std::string UpdatedFrom;         // "updatedFrom": the version this run was updated from
  std::string Notes;               // "notes": what's new in the running version
  bool Dismissed = false;          // "dismissed": the notice is hidden for this run
};

template <typename V, core::RecordOf<State> R>
void JSONFields(V& v, R& r) {
  v("current", r.Current);
  v("latest", r.Latest, core::Omit::kEmpty);
  v("skipped", r.Skipped, core::Omit::kEmpty);
  v("checking", r.Checking, core::Omit::kEmpty);
  v("installing", r.Installing, core::Omit::kEmpty);
  v("progress", r.Progress, core::Omit::kEmpty);
  v("checked", r.Checked);
  v("error", r.Error, core::Omit::kEmpty);
  v("message", r.Message, core::Omit::kEmpty);
  v("autoCheck", r.AutoCheck);
  v("test", r.Test, core::Omit::kEmpty);
  v("canUpdate", r.CanUpdate);
  v("previous", r.Previous, core::Omit::kEmpty);
  v("canGoBack", r.CanGoBack, core::Omit::kEmpty);
  v("updatedFrom", r.UpdatedFrom, core::Omit::kEmpty);
  v("notes", r.Notes, core::Omit::kEmpty);
  v("dismissed", r.Dismissed, core::Omit::kEmpty);
}

// The texts a user meets that other parts compare with.
inline constexpr std::string_view kInFight = "finish the fight first: Vantorel restarts to update";
inline constexpr std::string_view kBusy = "an update is already under way";
inline constexpr std::string_view kChangedOnDisk =
    "the download was changed on disk after it was checked; not installing it";

// Hooks are what the updater tells and asks the rest of the program. Each
// may be absent. None is called while the updater's lock is held.
struct Hooks {
  // InCombat is true while a fight runs: no check, announcement, install
  // or going back then.
  std::function<bool()> InCombat;
  // Save stores the settings (in the settings file); its failure is not
  // reported.
  std::function<void(const Settings&)> Save;
  // Restart starts the executable at the path and ends this process.
  std::function<core::Status(const std::string& exe)> Restart;
  // OnAvailable announces a newer release, at most once per version.
  std::function<void(const Manifest&)> OnAvailable;
  // OnChange: the state changed (once per downloaded piece while
  // installing), on the thread that changed it.
  std::function<void()> OnChange;
  // Key gives the raw release key (empty: none); absent, the built-in one.
  std::function<std::string()> Key;
};

// Options are the updater's pace and surroundings; tests shorten them.
struct Options {
  std::string UpdatedFrom;  // the version this run was updated from, or empty
  // The release site the default addresses are joined to; by default the
  // build's.
  std::string Site = std::string(ReleaseSite());
  const core::Clock* Clock = &core::SystemClock::Get();
  core::Duration Beat = std::chrono::seconds(30);  // the background loop's pace
  // File steps that may meet a file held open for a moment are tried
  // again this often, for this long.
  core::Duration RetryEvery = std::chrono::milliseconds(250);
  core::Duration RetryFor = std::chrono::seconds(15);
  // A release archive that unpacks to more than this is refused.
  uint64_t MaxUnpacked = uint64_t{512} << 20;
  core::Log Log;  // where "[Update] ..." lines go
};

class Updater {
 public:
  Updater(std::string current, std::string exe, Settings settings, Hooks hooks, Options options);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Start runs the background loop on a task of its own until the updater
  // goes: the first automatic check 30 s after start on a beat outside a
  // fight, later ones no sooner than 6 hours after the last began; a
  // release found is announced after two quiet beats in a row.
  void Start();
  // Beat is one beat of that loop. Start beats every 30 s; tests beat by
  // hand instead. Not to be called while the loop runs.
  void Beat(std::stop_token stop = {});

  // Check looks for a newer release now and gives its failure. A stop
  // request ends the look.
  core::Status Check(std::stop_token stop = {});
  // State copies the state, completed with the settings and files.
  update::State State();
  // Dismiss hides the notice (of Latest, or of the update that happened)
  // for this run.
  void Dismiss();
  // Skip stops Latest from being announced, saved.
  void Skip();
  // SetTest turns the test feed on or off and forgets Latest, saved.
  void SetTest(bool on);
  // SetAutoCheck turns automatic checks on or off, saved.
  void SetAutoCheck(bool on);

  // Install downloads Latest, checks it against the manifest, puts it in
  // place of the running executable keeping the old one, and restarts. A
  // second Install while one runs returns at once.
  core::Status Install(std::stop_token stop = {});
  // GoBack puts the kept executable back and restarts.
  core::Status GoBack();
  // Cleanup removes what an interrupted update left; the kept executable
  // stays.
  void Cleanup();

 private:
  struct Fetched {
    Manifest manifest;
    std::string url;
  };

  std::vector<std::string> urls();
  core::Result<Manifest> fetch(std::stop_token stop, const std::string& url);
  // fetchNewest gives the newest release of the feeds that answered, none
  // when they offer nothing this updater may take, or the first failure
  // when none answered.
  core::Result<std::optional<Fetched>> fetchNewest(std::stop_token stop);
  void tellOnce();
  void set(const std::function<void(update::State&)>& change);
  void save();
  void changed();
  std::string key();
  bool isDev() const;
  std::string currentNotes();
  bool inCombat();
  std::string path(std::string_view name) const;

  // download fetches a file beside the release document into dest and
  // checks it; it gives the file still open, for reading it back.
  core::Result<int> download(std::stop_token stop, const std::string& file, const std::string& sha256, int64_t size,
                             const std::string& dest);
  core::Status swap(const std::string& target, const std::string& replacement, const std::string& aside);
  core::Status retry(const std::function<core::Status()>& step);
  core::Status installFrom(std::stop_token stop, const Manifest& m);

  const std::string current_;
  const std::string exe_;
  const std::string dir_;
  const Hooks hooks_;
  const Options opts_;

  std::mutex mu_;  // guards the members below it
  Settings settings_;
  update::State state_;
  std::string told_;
  std::string from_;
  std::string dismissed_;
  bool goingBack_ = false;  // with state_.Installing: the one busy state

  std::once_flag notesOnce_;
  std::string notes_;

  // The loop's own, touched by Beat alone.
  core::Time due_;
  int quiet_ = 0;

  std::jthread task_;  // last: stopped first
};

// New makes the updater of the running version; the caller then calls
// Cleanup and Start.
std::unique_ptr<Updater> New(std::string_view current, std::string_view exe, Settings settings, Hooks hooks = {},
                             Options options = {});

// NotesFor gives the release notes of a "WHATSNEW.txt" text for a version:
// the text after its first line when that line reads "Vantorel <version>",
// else none.
std::string NotesFor(std::string_view text, std::string_view version);

// WaitForExit waits until the process ends, at most `limit`; it returns at
// once when there is no such process. True when the process has ended.
bool WaitForExit(pid_t pid, core::Duration limit = std::chrono::seconds(60));

namespace internal {

// Unpacked is what a release archive left: the executable and the names
// of the other files, which wait in the staging folder.
struct Unpacked {
  std::vector<std::string> Others;
  // The executable written, told from any file later put in its place.
  uint64_t ExeDevice = 0;
  uint64_t ExeInode = 0;
};

// Unpack reads the release archive open at the descriptor (from its start;
// the descriptor stays the caller's): the entry named "vantorel" in any
// letter case and folder becomes the file exe, every other file entry goes
// by its last name element alone into the emptied staging folder. An
// entry naming one of the program's own files, or more than `limit` bytes
// unpacked in all, refuses the archive. Errors: "the download isn't a zip:
// <cause>", "the download has no vantorel in it", "the download would
// replace <name>, which Vantorel keeps for itself; not installing it",
// "the download unpacks to more than <n> MiB; not installing it".
core::Result<Unpacked> Unpack(int archive, const std::string& exe, const std::string& staging, uint64_t limit);

// OwnFile tells whether a name in the program's folder is one of the
// program's own files or folders, in any letter case: its settings, its
// logs, the copies an update makes and keeps, and its data.
bool OwnFile(std::string_view name);

}  // namespace internal

// Alive reports whether a process with the id still runs (or has ended
// and not been reaped).
bool Alive(pid_t pid);

}  // namespace vantorel::update

#endif  // VANTOREL_UPDATE_SERVICE_H_
