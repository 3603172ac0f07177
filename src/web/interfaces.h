#ifndef VANTOREL_WEB_INTERFACES_H_
#define VANTOREL_WEB_INTERFACES_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "timeline/status.h"
#include "triggers/records.h"
#include "update/service.h"

// The dashboard reaches the live-alerting engine, the self-updater, the
// desktop shell and the loot engine only through these faces, so that it
// is built and tested without them and runs when any is absent. Every
// implementation guards itself: the dashboard calls in from any request
// task, holding no lock of its own. Errors are texts shown to the user as
// they come.
namespace vantorel::web {

// Triggers is the live-alerting engine as the dashboard sees it, its
// operations in name order. Listeners are called on the engine's tasks,
// outside its locks, and must not block. An operation that changes guide
// files holds the engine's file-write lock and loads every guide again
// afterwards.
class Triggers {
 public:
  virtual ~Triggers() = default;

  using BarListener = std::function<void(const triggers::BarMessage&)>;
  using FireListener = std::function<void(const triggers::AlertEvent&)>;
  using ShareListener = std::function<void(const triggers::ShareEvent&)>;
  using ReloadListener = std::function<void(const std::vector<std::string>& files)>;
  // The character, the class's display name and where it came from; the
  // class and the source are empty when the class was removed.
  using ClassListener =
      std::function<void(const std::string& character, const std::string& cls, const triggers::ClassSource& source)>;
  using LoadedListener = std::function<void()>;

  // ImportAdded is what adding triggers to an import guide did. The counts
  // stand even when Err is set (a failed save).
  struct ImportAdded {
    int64_t Added = 0;
    int64_t AlreadyThere = 0;
    std::vector<std::string> Notes;
    core::Status Err;
  };
  // ImportHas is a dry run of adding triggers to an import guide: how many
  // it has already, and how many repeat an earlier one of the list.
  struct ImportHas {
    int64_t AlreadyThere = 0;
    int64_t Twice = 0;
  };
  // Refreshed lists the imported trigger items written again; Err joins
  // the failures of the files that could not be saved.
  struct Refreshed {
    std::vector<triggers::RefreshedTrigger> List;
    core::Status Err;
  };
  // BossPlace is where a zone's boss has its section; both empty when it
  // has none.
  struct BossPlace {
    std::string File;
    std::string Section;
  };
  // TimelineStates is the state of every loaded timeline, and the zone the
  // runner assumes.
  struct TimelineStates {
    std::string Zone;
    std::map<std::shared_ptr<const timeline::Timeline>, timeline::Status> Of;
  };
  // ClassInfo is the player's class and where it came from; both empty
  // when unknown.
  struct ClassInfo {
    std::string Class;
    triggers::ClassSource Source;
  };

  // AcceptOffer takes an inbox offer: a trigger goes into the shared guide
  // ("added", "updated" or "duplicate"), a guide is applied by its plan;
  // the offer leaves the saved inbox. Error "offer not found".
  virtual core::Result<triggers::ShareOutcome> AcceptOffer(std::string_view offer_id) = 0;
  // AddBossSection makes sure the zone's guide has a section for these
  // named mobs: the fitting one there already (Added false), else a new
  // section or a new zone guide (Added true).
  virtual core::Result<triggers::BossAdd> AddBossSection(std::string_view zone,
                                                         const std::vector<std::string>& mobs) = 0;
  // AddToImportGuide adds triggers to the import guide or the shared guide,
  // each with its source and first note line; it writes and reloads only
  // when something was added.
  virtual ImportAdded AddToImportGuide(std::string_view file, std::string_view source, std::string_view note,
                                       const std::vector<triggers::Trigger>& list) = 0;
  // AlsoOnBar adds a listener for every later info-bar message, those for
  // Live page cards too.
  virtual void AlsoOnBar(BarListener fn) = 0;
  // BossSection is where the zone's boss (these named mobs) already has a
  // section that fits the zone's version.
  virtual BossPlace BossSection(std::string_view zone, const std::vector<std::string>& mobs) = 0;
  // DeleteTimelineFile moves a guide file into the history folder.
  virtual core::Status DeleteTimelineFile(std::string_view name) = 0;
  // GuideOfferPlan is what accepting a guide offer would do. Errors "no such
  // guide in the inbox", or why the guide arrived damaged.
  virtual core::Result<triggers::GuidePlan> GuideOfferPlan(std::string_view offer_id) = 0;
  // GuideShareLines gives the chat lines (at most 16) that share a guide
  // to the destination; a guide without a share id gets one, saved first.
  virtual core::Result<std::vector<std::string>> GuideShareLines(std::string_view file,
                                                                 std::string_view destination) = 0;
  // ImportGuideHas is AddToImportGuide's dry run.
  virtual ImportHas ImportGuideHas(std::string_view file, const std::vector<triggers::Trigger>& list) = 0;
  // ImportsToRefresh is RefreshImports's dry run.
  virtual std::vector<triggers::RefreshedTrigger> ImportsToRefresh() = 0;
  // Inbox copies the inbox offers, newest first.
  virtual std::vector<triggers::Offer> Inbox() = 0;
  // InboxCount is the number of offers waiting.
  virtual int InboxCount() = 0;
  // MoveNoticed records that the notice about old triggers moved into
  // guides was seen.
  virtual core::Status MoveNoticed() = 0;
  // Moved reports whether that notice is still to be shown.
  virtual bool Moved() = 0;
  // NewTimelineFile creates a guide file. Errors "not a guide's name: %q",
  // "no timelines folder", "%s is there already".
  virtual core::Status NewTimelineFile(std::string_view name, std::string_view text) = 0;
  // NewTimelineFolder creates a folder in the guides folder. Errors "not a
  // name in the timelines folder: %q", "%s is a file".
  virtual core::Status NewTimelineFolder(std::string_view name) = 0;
  // OffersFrom gives the ids of the offers from the sender, in any case.
  virtual std::vector<std::string> OffersFrom(std::string_view sender) = 0;
  // QuickTimers copies the quick-timer settings.
  virtual triggers::QuickTimerSettings QuickTimers() = 0;
  // RefreshImports writes again the imported triggers that
  // ImportsToRefresh finds.
  virtual Refreshed RefreshImports() = 0;
  // RejectOffer removes an offer. Error "offer not found".
  virtual core::Status RejectOffer(std::string_view offer_id) = 0;
  // ReloadTimelines reads every guide file again, stops the running
  // timelines and their timers, then calls the loaded listener.
  virtual std::vector<triggers::TimelineFile> ReloadTimelines() = 0;
  // RenameTimelineFile renames or moves a guide file. Errors "%s is there
  // already", "not a guide's name: %q (it ends in .md)".
  virtual core::Status RenameTimelineFile(std::string_view old_name, std::string_view new_name) = 0;
  // SaveTimelineFile saves a loaded guide's new text, a history copy first.
  virtual core::Status SaveTimelineFile(std::string_view name, std::string_view text) = 0;
  // SetOnClass installs the listener called whenever a class is set or
  // learned.
  virtual void SetOnClass(ClassListener fn) = 0;
  // SetOnFire installs the listener for every fired alert, cancels too.
  virtual void SetOnFire(FireListener fn) = 0;
  // SetOnFolderReload installs the listener for a guides folder read again
  // because files changed on disk, with the changed files.
  virtual void SetOnFolderReload(ReloadListener fn) = 0;
  // SetOnShare installs the listener for every outcome of a chat share.
  virtual void SetOnShare(ShareListener fn) = 0;
  // SetOnTimelinesLoaded installs the listener run after every reading of
  // the guides.
  virtual void SetOnTimelinesLoaded(LoadedListener fn) = 0;
  virtual void SetQuickTimers(const triggers::QuickTimerSettings& settings) = 0;
  virtual void SetShareSettings(const triggers::ShareSettings& settings) = 0;
  // SetYourClass sets a character's class, or clears it with an empty
  // class; a runner of that character takes it at once, and the class
  // listener is called. Error "%q isn't a class".
  virtual core::Status SetYourClass(std::string_view character, std::string_view cls,
                                    const triggers::ClassSource& source) = 0;
  // ShareSettings copies the chat-share settings.
  virtual triggers::ShareSettings ShareSettings() = 0;
  // SharedEarlier is the earlier version of a shared trigger from the same
  // sender in the shared guide, if any.
  virtual std::optional<triggers::Trigger> SharedEarlier(const triggers::Trigger& trigger,
                                                         std::string_view sender) = 0;
  // ShowBar does nothing for an empty text; otherwise the desktop info bar
  // gets the message when it names no card, and every AlsoOnBar listener
  // always gets it.
  virtual void ShowBar(const triggers::BarMessage& message) = 0;
  // StartQuick starts, or with its stop flag cancels, a quick timer.
  virtual void StartQuick(const triggers::QuickMessage& message) = 0;
  // TestTimer starts the trigger's timer now; nothing when it has none.
  virtual void TestTimer(const triggers::Trigger& trigger) = 0;
  // TimelineFileText is the text of a loaded guide file by its slash name.
  // Error "no timelines file %q".
  virtual core::Result<std::string> TimelineFileText(std::string_view name) = 0;
  // TimelineFiles copies the list of loaded guide files.
  virtual std::vector<triggers::TimelineFile> TimelineFiles() = 0;
  // TimelineStatus is the state of every loaded timeline; with no runner
  // yet, of one that assumes the given zone.
  virtual TimelineStates TimelineStatus(std::string_view zone) = 0;
  // TimelinesDir is the guides folder.
  virtual std::string TimelinesDir() = 0;
  // YourClass is the player's class: from the running timeline runner when
  // it runs for this player, else the stored one.
  virtual ClassInfo YourClass() = 0;
};

// UpdateControl is the self-updater. After each change of its state the
// updater's change listener tells the open pages.
class UpdateControl {
 public:
  virtual ~UpdateControl() = default;

  // Check looks for a newer release now; the outcome shows in State. A
  // stop request ends the look.
  virtual core::Status Check(std::stop_token stop) = 0;
  // Dismiss hides the update notice for this run.
  virtual void Dismiss() = 0;
  // GoBack returns to the previous version and restarts; refused during a
  // fight, an error when there is none.
  virtual core::Status GoBack() = 0;
  // Install downloads and installs the newer release and restarts into it;
  // refused during a fight. It takes long: progress shows in State.
  virtual core::Status Install(std::stop_token stop) = 0;
  // SetAutoCheck and SetTest turn automatic checks and the test feed on
  // or off, saved.
  virtual void SetAutoCheck(bool on) = 0;
  virtual void SetTest(bool on) = 0;
  // Skip skips the newest offered version, saved.
  virtual void Skip() = 0;
  // State copies the updater's state.
  virtual update::State State() = 0;
};

// WindowState is the state of a desktop overlay window.
struct WindowState {
  bool Visible = false;
  bool Locked = false;
  bool Exists = false;  // false: the dashboard shows no controls for it
};

// InfoBarControl is the desktop shell's info bar. The object that offers
// it may offer the optional faces below too: the dashboard asks with a
// dynamic_cast at each use and shows their controls only when it does.
class InfoBarControl {
 public:
  virtual ~InfoBarControl() = default;
  virtual WindowState InfoBarState() = 0;
  // Both save the choice.
  virtual void SetInfoBarLocked(bool on) = 0;
  virtual void SetInfoBarVisible(bool on) = 0;
};

// OverlayArranger moves the desktop overlays.
class OverlayArranger {
 public:
  virtual ~OverlayArranger() = default;
  virtual bool Arranging() = 0;
  // OverlaysOn reports whether any overlay is shown.
  virtual bool OverlaysOn() = 0;
  virtual void ResetOverlayPositions() = 0;
  virtual void SetArranging(bool on) = 0;
};

// TimerStripControl is the desktop shell's timer strip.
class TimerStripControl {
 public:
  virtual ~TimerStripControl() = default;
  virtual void SetTimerStripLocked(bool on) = 0;
  virtual void SetTimerStripVisible(bool on) = 0;
  virtual WindowState TimerStripState() = 0;
};

// TimerStripStyler chooses how the timer strip draws its timers: "rings",
// or the empty text for bars.
class TimerStripStyler {
 public:
  virtual ~TimerStripStyler() = default;
  virtual void SetTimerStripStyle(std::string_view style) = 0;
  virtual std::string TimerStripStyle() = 0;
};

// LootEngine is the loot ledger's engine as the dashboard sees it: two
// hooks, each given a copy of a loot row as its JSON object, called
// outside the engine's lock.
class LootEngine {
 public:
  virtual ~LootEngine() = default;
  using RowHook = std::function<void(const std::string& rowJSON)>;
  // SetOnLootEvent: a new row. SetOnLootEnriched: item data filled a row in.
  virtual void SetOnLootEvent(RowHook fn) = 0;
  virtual void SetOnLootEnriched(RowHook fn) = 0;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_INTERFACES_H_
