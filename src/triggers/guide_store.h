#ifndef VANTOREL_TRIGGERS_GUIDE_STORE_H_
#define VANTOREL_TRIGGERS_GUIDE_STORE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "triggers/faces.h"
#include "triggers/records.h"

// The guides folder: finding, loading and checking the guide files,
// saving, creating, renaming and deleting them, the zone guides' boss
// sections, and the watch for edits made outside the program. Each load
// hands the guides' timelines to the running timelines.
namespace vantorel::triggers {

class LiveTimelines;
class MoveMark;

// Stamp is what the folder watch compares of a guide file.
struct Stamp {
  int64_t Size = 0;
  int64_t ModNano = 0;  // modification time, nanoseconds since the epoch
  bool operator==(const Stamp&) const = default;
};

// Stamps are the stamps of the guide files by slash name inside the
// guides folder.
using Stamps = std::map<std::string, Stamp>;

class GuideStore final : public GuideFiles, public GuideEditing, public Authoring {
 public:
  using CombatCheck = std::function<bool()>;

  // The store hands every load to timelines and keeps the move notice's
  // mark in mark; both outlive it. wall stamps the history copies.
  GuideStore(LiveTimelines& timelines, MoveMark& mark, const core::Clock& wall);
  GuideStore(const GuideStore&) = delete;
  GuideStore& operator=(const GuideStore&) = delete;

  // The guides folder. ReloadTimelines reads every guide again, stops the
  // running timelines and their "tl:" timers, then tells the loaded
  // listener.
  void SetTimelinesDir(std::string_view dir);
  std::string TimelinesDir() override;
  void SetOnTimelinesLoaded(LoadedListener fn) override;
  std::vector<TimelineFile> ReloadTimelines() override;
  std::vector<TimelineFile> TimelineFiles() override;
  // By the slash name of a file of the last load. Error "no timelines file
  // %q".
  core::Result<std::string> TimelineFileText(std::string_view name) override;
  // SaveTimelineFile keeps a history copy, writes the text and reloads.
  core::Status SaveTimelineFile(std::string_view name, std::string_view text) override;
  // EditTimelineFile reads, edits and saves a loaded file under the
  // file-write lock (triggers/faces.h).
  core::Status EditTimelineFile(std::string_view name, const GuideEdit& edit) override;
  // NewTimelineFile creates a guide file, with its missing folders, and
  // reloads. Errors "not a guide's name: %q", "no timelines folder", "%s is
  // there already".
  core::Status NewTimelineFile(std::string_view name, std::string_view text) override;
  // WriteTimelineFile creates or, with replace, saves over a guide file
  // whether or not it is loaded, keeping a history copy, and reloads
  // (triggers/faces.h).
  core::Status WriteTimelineFile(std::string_view name, std::string_view text, bool replace) override;
  // The running timelines' status (triggers/faces.h).
  std::pair<std::string, Statuses> TimelineStatus(std::string_view zone) override;

  // Folders and guides by the editor's buttons; each name must lie inside
  // the guides folder, links resolved ("not a name in the timelines
  // folder: %q", "no timelines folder"). NewTimelineFolder makes a folder
  // and its parents ("%s is a file"); it reloads nothing. RenameTimelineFile
  // renames or moves a loaded guide ("no timelines file %q", "not a
  // guide's name: %q (it ends in .md)", "%s is there already" unless it is
  // the same file), making the new folder. DeleteTimelineFile keeps a
  // history copy, then removes a loaded guide. Both reload.
  core::Status NewTimelineFolder(std::string_view name) override;
  core::Status RenameTimelineFile(std::string_view oldName, std::string_view newName) override;
  core::Status DeleteTimelineFile(std::string_view name) override;

  // The notice of the first-start move (MoveMark).
  bool Moved() override;
  core::Status MoveNoticed() override;

  // The folder watch. CheckFolder is one poll: a change is loaded once two
  // polls in a row see the same stamps and no fight is on (the combat
  // check); it gives the changed names when it reloaded.
  void SetOnFolderReload(ReloadListener fn) override;
  void SetCombatCheck(CombatCheck fn);
  std::vector<std::string> CheckFolder();

  // Boss sections of the zone guides. A guide counts for a zone when it
  // loaded, is a guide, and its front-matter zone is the zone's name (the
  // version in brackets cut off) in any case. BossSection looks in a copy
  // of the loaded list and takes no write lock. AddBossSection holds the
  // file-write lock throughout: the fitting section there already (Added
  // false); else the new section goes right after the boss's section for
  // another version, or at the end of the first guide of the zone that is
  // "(Untold)" exactly when the version is; else a new guide
  // "zones/<zone>.md" is written. Errors "no zone or no named mob", "no
  // timelines folder", "%s: <cause>" (the guide), "%s is there but
  // doesn't load" (a new guide's name taken by a file that is no guide of
  // the zone).
  BossPlace BossSection(std::string_view zone, const std::vector<std::string>& mobs) override;
  core::Result<BossAdd> AddBossSection(std::string_view zone, const std::vector<std::string>& mobs) override;

  // LockWrites takes the file-write lock, which serialises every write to
  // the guides folder: a caller that reads a guide, changes it and writes
  // it back holds it throughout. The saves and loads of this store may be
  // called under it (SaveLocked); the locking operations above may not.
  [[nodiscard]] std::unique_lock<std::mutex> LockWrites();
  // SaveLocked writes a guide by its slash name (with its history copy)
  // and loads the guides again; the caller holds LockWrites.
  core::Status SaveLocked(std::string_view name, std::string_view text);

 private:
  // GuidePath is a name inside the guides folder: the folder, the name as
  // a slash name, and its full path.
  struct GuidePath {
    std::string dir;
    std::string rel;
    std::string full;
  };
  // guidePath checks a name from outside: a local name (else notAName)
  // inside the folder, links resolved; "no timelines folder" without one.
  core::Result<GuidePath> guidePath(std::string_view name, const std::function<core::Error()>& notAName);
  // timelinePath is the full path of a loaded file by its slash name.
  core::Result<std::string> timelinePath(std::string_view name);
  // newZoneGuide writes a new zone guide with the section, under the
  // file-write lock, and reloads.
  core::Result<BossAdd> newZoneGuide(const std::string& dir, std::string_view zoneName, bool untold,
                                     std::string_view sectionText, std::string_view sectionName);
  bool fighting();
  std::string dir();

  LiveTimelines& timelines_;
  MoveMark& mark_;
  const core::Clock& wall_;

  std::mutex write_;  // serialises writes to the guides folder; taken before mu_
  std::mutex mu_;
  std::string dir_;                 // guarded by mu_
  std::vector<TimelineFile> files_;  // guarded by mu_: as last loaded
  std::optional<Stamps> seen_;      // guarded by mu_: before the last load
  std::optional<Stamps> polled_;    // guarded by mu_: a change seen and not yet loaded
  ReloadListener onReload_;         // guarded by mu_
  LoadedListener onLoaded_;         // guarded by mu_
  CombatCheck inCombat_;            // guarded by mu_
};

// sameFile reports whether both paths exist and are one file.
bool sameFile(std::string_view a, std::string_view b);

// guidePaths lists the guide files under root (dot folders below it and
// files named ".x", "#x" or "~x" left out), in byte order of the paths;
// visit, when given, gets each path and its stamp.
std::vector<std::string> guidePaths(std::string_view root,
                                    const std::function<void(const std::string&, const Stamp&)>& visit = nullptr);
// folderStamps is the stamps of the guide files under dir, as loaded.
Stamps folderStamps(std::string_view dir);
// changedNames is the names new or changed in now, then those gone from
// then, in byte order.
std::vector<std::string> changedNames(const Stamps& then, const Stamps& now);

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_GUIDE_STORE_H_
