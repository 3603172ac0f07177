#ifndef VANTOREL_TRIGGERS_FACES_H_
#define VANTOREL_TRIGGERS_FACES_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "timeline/model.h"
#include "timeline/status.h"
#include "triggers/import_guide.h"
#include "triggers/quick.h"
#include "triggers/guide_plan.h"
#include "triggers/records.h"
#include "triggers/refresh.h"

// The faces of the live-alerting engine for the parts of the program that
// watch and drive it (the dashboard), one per concern, so that each part
// takes only the faces it uses and a test fakes only those. The engine
// implements them all. Every implementation guards itself: callers call in
// from any task, holding no lock of their own. Listeners are called on the
// engine's tasks, outside its locks, and must not block. Errors are texts
// shown to the user as they come.
namespace vantorel::triggers {

// LiveAlerts is what the running timelines give out: fired alerts,
// info-bar messages and the class of the player they run for.
class LiveAlerts {
 public:
  using BarListener = std::function<void(const BarMessage&)>;
  using FireListener = std::function<void(const AlertEvent&)>;
  // The character, the class's display name and where it came from; the
  // class and the source are empty when the class was removed.
  using ClassListener =
      std::function<void(const std::string& character, const std::string& cls, const ClassSource& source)>;

  virtual ~LiveAlerts() = default;

  // AlsoOnBar adds a listener for every later info-bar message, those for
  // Live page cards too; it is never removed.
  virtual void AlsoOnBar(BarListener fn) = 0;
  // SetOnClass installs the listener called whenever a class is set or
  // learned.
  virtual void SetOnClass(ClassListener fn) = 0;
  // SetOnFire installs the listener for every fired alert, cancels too.
  virtual void SetOnFire(FireListener fn) = 0;
  // ShowBar does nothing for an empty text; otherwise the desktop info bar
  // gets the message when it names no card, and every AlsoOnBar listener
  // always gets it.
  virtual void ShowBar(const BarMessage& message) = 0;
  // TestTimer starts the trigger's timer at once, as if it had fired;
  // nothing when the trigger has no timer.
  virtual void TestTimer(const Trigger& trigger) = 0;
  // YourClass is the player's class: from the running timeline runner when
  // it runs for this player, else the stored one.
  virtual ClassInfo YourClass() = 0;
  // SetYourClass sets a character's class by its display name, or clears
  // it with an empty class, and calls the class listener. Error "%q isn't
  // a class".
  virtual core::Status SetYourClass(std::string_view character, std::string_view cls, const ClassSource& source) = 0;

  // Quick timers: the settings as stored (no defaults filled), replacing
  // them, and starting, restarting or cancelling one as its macro would.
  virtual QuickTimerSettings QuickTimers() = 0;
  virtual void SetQuickTimers(const QuickTimerSettings& settings) = 0;
  virtual void StartQuick(const QuickMessage& message) = 0;
};

// Sharing is the inbox of triggers and guides shared through chat.
class Sharing {
 public:
  using ShareListener = std::function<void(const ShareEvent&)>;

  virtual ~Sharing() = default;

  // InboxCount is the number of offers waiting.
  virtual int InboxCount() = 0;
  // SetOnShare installs the listener for every outcome of a chat share.
  virtual void SetOnShare(ShareListener fn) = 0;

  // The offers inbox and the share settings, as the inbox and sharing
  // tabs use them. Inbox gives copies, latest received first. AcceptOffer
  // adds an offer (a trigger to "shared.md", a guide as its plan says)
  // and RejectOffer drops one; both fail with "offer not found" for an id
  // no offer has. GuideOfferPlan is what accepting a guide offer would
  // do; SharedEarlier the sender's earlier version of a trigger in
  // "shared.md"; OffersFrom the ids of a sender's offers, the name in any
  // case, in inbox order.
  virtual std::vector<Offer> Inbox() = 0;
  virtual std::pair<ShareOutcome, core::Status> AcceptOffer(std::string_view id) = 0;
  virtual core::Status RejectOffer(std::string_view id) = 0;
  virtual core::Result<GuidePlan> GuideOfferPlan(std::string_view id) = 0;
  virtual std::optional<Trigger> SharedEarlier(const Trigger& trigger, std::string_view sender) = 0;
  virtual std::vector<std::string> OffersFrom(std::string_view sender) = 0;
  virtual ShareSettings GetShareSettings() = 0;
  virtual void SetShareSettings(const ShareSettings& settings) = 0;
  // GuideShareLines gives a guide file's share lines for a destination
  // (see Engine::GuideShareLines).
  virtual core::Result<std::vector<std::string>> GuideShareLines(std::string_view name,
                                                                 std::string_view destination) = 0;
};

// GuideFiles is the guides folder.
class GuideFiles {
 public:
  using ReloadListener = std::function<void(const std::vector<std::string>& files)>;
  using LoadedListener = std::function<void()>;

  virtual ~GuideFiles() = default;

  // TimelineFiles gives every guide file as last loaded, in file order.
  virtual std::vector<TimelineFile> TimelineFiles() = 0;
  // SetOnTimelinesLoaded installs the listener called after every load of
  // the guides.
  virtual void SetOnTimelinesLoaded(LoadedListener fn) = 0;

  // SetOnFolderReload installs the listener for a guides folder read again
  // because files changed on disk, with the changed files.
  virtual void SetOnFolderReload(ReloadListener fn) = 0;
};

// GuideEdit turns a guide file's text as it is on disk into the text to
// save, or refuses with the message to show.
using GuideEdit = std::function<core::Result<std::string>(const std::string& text)>;

// GuideEditing reads and writes the guide files by their slash names
// inside the guides folder, as the Triggers page does. Every write keeps a
// history copy of the old file and loads every guide again.
class GuideEditing {
 public:
  // Statuses maps each loaded timeline to its state and the reason shown.
  using Statuses = std::map<std::shared_ptr<const timeline::Timeline>, timeline::Status>;

  virtual ~GuideEditing() = default;

  // TimelinesDir is the guides folder as set; empty when none was.
  virtual std::string TimelinesDir() = 0;
  // ReloadTimelines reads every guide again.
  virtual std::vector<TimelineFile> ReloadTimelines() = 0;
  // TimelineFileText is a loaded file's text on disk. Error "no timelines
  // file %q", or the read error.
  virtual core::Result<std::string> TimelineFileText(std::string_view name) = 0;
  // SaveTimelineFile writes a loaded file's text.
  virtual core::Status SaveTimelineFile(std::string_view name, std::string_view text) = 0;
  // EditTimelineFile reads a loaded file and saves what the edit makes of
  // its text as SaveTimelineFile does, both under the file-write lock, so
  // that no other write comes between what the edit saw and what it
  // saves. A refusal of the edit writes nothing and is the error; so is
  // a failed read. An edit that gives the text back unchanged writes
  // nothing.
  virtual core::Status EditTimelineFile(std::string_view name, const GuideEdit& edit) = 0;
  // NewTimelineFile creates a guide file, with its missing folders, and
  // loads every guide again. Errors "not a guide's name: %q", "no
  // timelines folder", "%s is there already".
  virtual core::Status NewTimelineFile(std::string_view name, std::string_view text) = 0;
  // WriteTimelineFile writes a guide file by its name whether or not it is
  // loaded: the name as NewTimelineFile takes it, a new file with its
  // missing folders; a file there already only when replace is set, and
  // then as SaveTimelineFile does (a history copy of the old text, an
  // atomic write). All under the file-write lock, then every guide loads
  // again. Errors as NewTimelineFile's, "%s is there already" too.
  virtual core::Status WriteTimelineFile(std::string_view name, std::string_view text, bool replace) = 0;
  // TimelineStatus gives the runner's zone (zone when it knows none) and
  // the status of every loaded timeline.
  virtual std::pair<std::string, Statuses> TimelineStatus(std::string_view zone) = 0;
  // Folders and guides by the guide editor's buttons, each name kept
  // inside the guides folder ("not a name in the timelines folder: %q",
  // "no timelines folder"). NewTimelineFolder makes a folder and its
  // parents ("%s is a file"). RenameTimelineFile renames or moves a loaded
  // guide, making the new folder ("no timelines file %q", "not a guide's
  // name: %q (it ends in .md)", "%s is there already"). DeleteTimelineFile
  // keeps a history copy, then removes a loaded guide. Rename and delete
  // load every guide again.
  virtual core::Status NewTimelineFolder(std::string_view name) = 0;
  virtual core::Status RenameTimelineFile(std::string_view oldName, std::string_view newName) = 0;
  virtual core::Status DeleteTimelineFile(std::string_view name) = 0;
  // Moved: the old triggers moved into guides and the player hasn't
  // acknowledged the notice yet. MoveNoticed records the acknowledgement.
  // Until the move is built nothing moves, so there is never a notice.
  virtual bool Moved() { return false; }
  virtual core::Status MoveNoticed() { return {}; }
};

// Authoring makes guide text from what the player points at. An operation
// that changes guide files holds the engine's file-write lock and loads
// every guide again afterwards.
class Authoring {
 public:
  virtual ~Authoring() = default;

  // BossSection is where the zone's boss (these named mobs) already has a
  // section that fits the zone's version; both empty when it has none.
  virtual BossPlace BossSection(std::string_view zone, const std::vector<std::string>& mobs) = 0;
  // AddBossSection makes sure the zone's guide has a section for these
  // named mobs: the fitting one there already (Added false), else a new
  // section or a new zone guide (Added true).
  virtual core::Result<BossAdd> AddBossSection(std::string_view zone, const std::vector<std::string>& mobs) = 0;
};

// ActImport adds triggers read from ACT XML to an import guide, and lists
// the imported items that can be written again from the XML they came
// with.
class ActImport {
 public:
  virtual ~ActImport() = default;

  // ImportGuideHas: how many of the triggers the guide (or any loaded
  // guide, by XML) has already, and how many repeat one before them in
  // the list. Nothing is written.
  virtual std::pair<int, int> ImportGuideHas(std::string_view file, const std::vector<Trigger>& triggers) = 0;
  // AddToImportGuide adds the triggers not there yet, each item noting
  // where it came from and the note.
  virtual ImportAdd AddToImportGuide(std::string_view file, std::string_view from, std::string_view note,
                                     const std::vector<Trigger>& triggers) = 0;
  // ImportsToRefresh lists the imported items the conversion now writes
  // otherwise and the player never edited; nothing is written.
  virtual std::vector<RefreshedTrigger> ImportsToRefresh() = 0;
  // RefreshImports writes them again and loads every guide again; the list
  // holds the items of the files it saved, the error joins the failed
  // saves ("no timelines folder" without a folder).
  virtual std::pair<std::vector<RefreshedTrigger>, core::Status> RefreshImports() = 0;
};

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_FACES_H_
