#ifndef VANTOREL_TRIGGERS_ENGINE_H_
#define VANTOREL_TRIGGERS_ENGINE_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/sync.h"
#include "core/time.h"
#include "engine/hooks.h"
#include "classes/learner.h"
#include "timeline/model.h"
#include "timeline/runner.h"
#include "timeline/status.h"
#include "timers/manager.h"
#include "triggers/chat_share.h"
#include "triggers/faces.h"
#include "triggers/first_start.h"
#include "triggers/guide_plan.h"
#include "triggers/guide_share.h"
#include "triggers/import_guide.h"
#include "triggers/quick.h"
#include "triggers/records.h"
#include "triggers/refresh.h"

// The trigger engine: the one live-alerting object of the process. Every
// line and event of a live or simulated log reaches it through the
// dispatcher's face (engine::Triggers); the dashboard reaches it through
// the narrow faces of triggers/faces.h. It owns the guides folder: it
// finds, loads and checks the guides, saves and creates them, and watches
// the folder for edits made outside the program.
//
// Locks, always taken in this order and never the other way: the guide
// file-write mutex, then the timeline state's mutex, then the engine's
// reader-writer lock (only its read side while the timeline state's mutex
// is held). The timer manager's mutex is a leaf. Listeners, the combat
// check and the timer manager are called with neither of the last two
// held; the file-write mutex may be held when a reload follows a write, so
// listeners must not write guide files through the engine.
namespace vantorel::triggers {

// Stamp is what the folder watch compares of a guide file.
struct Stamp {
  int64_t Size = 0;
  int64_t ModNano = 0;  // modification time, nanoseconds since the epoch
  bool operator==(const Stamp&) const = default;
};

// Stamps are the stamps of the guide files by slash name inside the
// guides folder.
using Stamps = std::map<std::string, Stamp>;

// BlockIds gives each loaded block the name its timer ids are made of: its
// own name, or, for a name that several loaded blocks share, the name, a
// line end and the block's load index (no name holds a line end), so that
// one block's ids never begin with another's prefix.
using BlockIds = std::unordered_map<const timeline::Timeline*, std::string>;

class Engine final : public engine::Triggers,
                     public LiveAlerts,
                     public Sharing,
                     public GuideFiles,
                     public GuideEditing,
                     public Authoring,
                     public ActImport {
 public:
  using LoadedListener = std::function<void()>;
  using CombatCheck = std::function<bool()>;

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Wiring. The timer manager is attached once, before any task runs.
  void SetOnFire(FireListener fn) override;
  void SetOnBar(BarListener fn);
  void AlsoOnBar(BarListener fn) override;  // appended; never removed
  void SetOnShare(ShareListener fn) override;
  void SetTimers(std::shared_ptr<timers::Manager> timers);
  void SetCombatCheck(CombatCheck fn);

  // The dispatcher's face. ProcessEvent notes the event for the
  // timelines, until its line comes; ProcessLine runs the line through
  // the timelines, the quick timer tells and the chat-share readers.
  void ProcessEvent(const models::CombatEvent& event, std::string_view zone) override;
  // TakesEvents: only while a timeline is loaded, as the timelines keep
  // events only then.
  bool TakesEvents() const override { return hasTimelines_.load(std::memory_order_relaxed); }
  // The events only wait for the line's ProcessLine, where the timelines
  // read them.
  bool NotesEventsOnly() const override { return true; }
  void ProcessLine(const regex::Header& line, std::string_view zone) override;
  void SetPlayer(std::string_view name) override;

  // ShowBar sends a message with a text to the desktop info bar when it
  // names no card, and to every AlsoOnBar listener always.
  void ShowBar(const BarMessage& message) override;
  // TestTimer starts the trigger's timer now; nothing when there is no
  // timer manager or the trigger has no timer.
  void TestTimer(const Trigger& trigger) override;

  // The guides folder. ReloadTimelines reads every guide again, stops the
  // running timelines and their "tl:" timers, then tells the loaded
  // listener.
  void SetTimelinesDir(std::string_view dir);
  std::string TimelinesDir();
  void SetOnTimelinesLoaded(LoadedListener fn) override;
  std::vector<TimelineFile> ReloadTimelines();
  std::vector<TimelineFile> TimelineFiles() override;
  // By the slash name of a file of the last load. Error "no timelines file
  // %q".
  core::Result<std::string> TimelineFileText(std::string_view name);
  // SaveTimelineFile keeps a history copy, writes the text and reloads.
  core::Status SaveTimelineFile(std::string_view name, std::string_view text);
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

  // The folder watch. CheckFolder is one poll: a change is loaded once two
  // polls in a row see the same stamps and no fight is on; it gives the
  // changed names when it reloaded.
  void SetOnFolderReload(ReloadListener fn) override;
  std::vector<std::string> CheckFolder();

  // Running the timelines on wall time between lines: now is the tick's
  // calendar time; how far log time has moved on since the last line is
  // read on the boot clock, so that it counts time asleep.
  void TickTimelines(core::Time now);
  std::pair<std::string, std::map<std::shared_ptr<const timeline::Timeline>, timeline::Status>> TimelineStatus(
      std::string_view zone);

  // The player's class. SetYourClass sets a character's class, or clears
  // it with an empty class; a runner of that character takes it at once,
  // and the class listener is called. Error "%q isn't a class".
  ClassInfo YourClass() override;
  core::Status SetYourClass(std::string_view character, std::string_view cls, const ClassSource& source) override;
  void SetOnClass(ClassListener fn) override;

  // Quick timers. The settings are kept as set; StartQuick starts,
  // restarts or (for a stop) cancels the message's timer, as the macro
  // would.
  QuickTimerSettings QuickTimers() override;
  void SetQuickTimers(const QuickTimerSettings& settings) override;
  void StartQuick(const QuickMessage& message) override;

  // Boss sections of the zone guides. A guide counts for a zone when it
  // loaded, is a guide, and its front-matter zone is the zone's name (the
  // version in brackets cut off) in any case. BossSection looks in a copy
  // of the loaded list and takes no write lock. AddBossSection holds the
  // file-write mutex throughout: the fitting section there already (Added
  // false); else the new section goes right after the boss's section for
  // another version, or at the end of the first guide of the zone that is
  // "(Untold)" exactly when the version is; else a new guide
  // "zones/<zone>.md" is written. Errors "no zone or no named mob", "no
  // timelines folder", "%s: <cause>" (the guide), "%s is there but
  // doesn't load" (a new guide's name taken by a file that is no guide of
  // the zone).
  BossPlace BossSection(std::string_view zone, const std::vector<std::string>& mobs) override;
  core::Result<BossAdd> AddBossSection(std::string_view zone, const std::vector<std::string>& mobs) override;

  // Sharing of triggers and guides through chat. FightEnded accepts the
  // trusted shares held back during the fight; one that can't be added
  // stays in the inbox, no longer held, with a note why.
  void SetShareSettings(const ShareSettings& settings) override;
  ShareSettings GetShareSettings() override;
  void FightEnded();
  // HandleShare decides what becomes of each trigger of a share read from
  // chat: nothing (blocked sender, refused channel), "duplicate", "added"
  // or "updated" in "shared.md" (a trusted sender outside a fight), or
  // "held" or "queued" in the inbox. It gives one outcome per trigger and
  // tells the share listener of each.
  std::vector<ShareEvent> HandleShare(const ChatShare& share);
  // HandleGuideShare does the same for a guide received whole or given up
  // as damaged: none or one outcome. The share worker calls it, never the
  // log reader. Only a trusted sender's guide is planned here, a few a
  // minute per sender; any other waits in the inbox unplanned ("queued")
  // until the player looks at it. A guide past the bounds of a share
  // (sections, trigger lines, bytes) is "damaged" and never planned; a
  // trusted update goes in unasked only into a guide that came from that
  // sender.
  std::vector<ShareEvent> HandleGuideShare(const GuideShare& share);
  // AcceptOffer adds an offer from the inbox: a trigger to "shared.md"
  // with the date it was shared, a guide as its plan says. The offer stays
  // when that fails. Errors "offer not found", "no such guide in the
  // inbox", "it arrived damaged, so there's nothing to add: ask %s to
  // share it again", the adding's, and the inbox save's.
  std::pair<ShareOutcome, core::Status> AcceptOffer(std::string_view id) override;
  // GuideOfferPlan is what accepting a guide offer would do. Errors "no
  // such guide in the inbox", the damaged reason, the planning's.
  core::Result<GuidePlan> GuideOfferPlan(std::string_view id) override;
  // SharedEarlier is the sender's earlier version of the trigger in
  // "shared.md", when the player has not edited it.
  std::optional<Trigger> SharedEarlier(const Trigger& trigger, std::string_view sender) override;

  // The offers inbox, kept in "trigger_inbox.json" beside the trigger
  // file. Inbox gives copies, latest received first (equal times in inbox
  // order). RejectOffer removes an offer and saves ("offer not found", or
  // the save's error). OffersFrom gives the ids of a sender's offers, the
  // name in any case, in inbox order.
  std::vector<Offer> Inbox() override;
  int InboxCount() override;
  core::Status RejectOffer(std::string_view id) override;
  std::vector<std::string> OffersFrom(std::string_view sender) override;

  // GuideShareLines gives the chat lines that share a guide file with the
  // destination ("raid", "group", "say" or a channel): a guide without an
  // id is given one and saved first, so later shares merge into the
  // receivers' copies. Errors: ShareCommand's, "only guides (.md files)
  // can be shared in chat", the file's, "%s doesn't load, so it can't be
  // shared: <cause>", "couldn't give %s its id: <cause>", ShareLines'.
  core::Result<std::vector<std::string>> GuideShareLines(std::string_view name,
                                                         std::string_view destination) override;

  // The import guides ("imported.md", "shared.md"). AddToImportGuide adds
  // the triggers under the file-write mutex, each item noting from and
  // note; nothing is written, and nothing loaded again, when none was
  // added. Errors "not an import guide: %q", "no timelines folder", "%s:
  // <cause>" (the file) and the save's. ImportGuideHas is the same work
  // without writing or the mutex: how many the guide (or any loaded guide,
  // by XML) has already, and how many repeat one before them in the list.
  ImportAdd AddToImportGuide(std::string_view file, std::string_view from, std::string_view note,
                             const std::vector<Trigger>& triggers) override;
  std::pair<int, int> ImportGuideHas(std::string_view file, const std::vector<Trigger>& triggers) override;

  // The one-time move of the older trigger file (path) into guides, under
  // the file-write mutex; the marker's path beside it is noted on every
  // call. With the marker there, or without the old file, it does
  // nothing. An error leaves what was saved and writes no marker, so the
  // next start tries again. Moved reports whether the Triggers page
  // should tell of the move; MoveNoticed records, once, that it was seen.
  std::pair<FirstStart, core::Status> ConvertTriggersFile(std::string_view path);
  bool Moved() override;
  core::Status MoveNoticed() override;

  // Imported items that the conversion now writes otherwise and the player
  // never edited. ImportsToRefresh lists them, writing nothing and taking
  // no lock; RefreshImports rewrites them under the file-write mutex and
  // lists those of the files it saved, its error joining the failed saves
  // ("no timelines folder" without a folder).
  std::vector<RefreshedTrigger> ImportsToRefresh() override;
  std::pair<std::vector<RefreshedTrigger>, core::Status> RefreshImports() override;

 private:
  // Tests queue shares through it until the receiving side files them.
  friend struct InboxPeer;
  friend struct SharePeer;
  friend struct HandOverPeer;
  friend std::shared_ptr<Engine> NewEngine(std::string_view file_path, FireListener on_fire,
                                           const core::Clock& wall, const core::Clock& boot);
  Engine(std::string file_path, FireListener on_fire, const core::Clock& wall, const core::Clock& boot);

  // ClassHint is a character's class as set, remembered or learnt.
  struct ClassHint {
    classes::Guess guess;
    ClassSource from;
  };

  // The guides and the timelines that run on them.
  struct TimelineState {
    std::mutex mu;
    std::mutex write;  // serialises writes to the guides folder
    std::string dir;
    std::vector<TimelineFile> files;
    timeline::Timelines loaded;
    std::shared_ptr<const BlockIds> ids = std::make_shared<const BlockIds>();  // of loaded
    // Load indices of the blocks with shows or lists: what they put on
    // screen may change without a report.
    std::vector<size_t> showing;
    std::unique_ptr<timeline::Runner> runner;  // none until a line comes after a load
    // Before the first line: the runner made for a status answer, kept for
    // the next answer about the same player, zone and class hint (askedFor)
    // until the next load.
    std::unique_ptr<timeline::Runner> asked;
    std::string askedFor;
    std::string me;        // the player the runner was made for
    std::string meKey;     // the same, lower-cased
    std::string player;    // the engine's player, kept here too so that a line takes one lock
    bool meIsPlayer = false;  // me == player, kept so that a line compares no names
    core::Time lastLog;    // the last line's log time; zero before the first
    core::Time lastWall;   // the calendar time it was fed at
    core::Time lastBoot;   // and the boot clock's reading then
    core::Time wallRead;      // the calendar clock's last reading by a line
    core::Time wallReadBoot;  // and the boot clock's then
    core::Time ran;        // calendar time of the last feed or tick
    timeline::Input input;  // the line being fed, kept for its buffers
    std::map<std::string, core::Time> shown;  // strip rows by id, with the time started for
    std::map<std::string, bool> items;        // ids of the show rows on the strip
    // The strip needs no pass while the runner reports nothing that moves
    // a clock or a list, no show or list runs, its zone and class stay and
    // log time stays before passDue, the first time an entry comes within
    // 30 s or falls due.
    core::Time passDue;
    bool passAll = true;
    uint64_t passZone = 0;  // the runner's ZoneSets at the pass
    uint64_t passJumps = 0;  // and its Jumps: a jump moves passDue's ground
    std::string mark;
    std::optional<Stamps> seen;    // before the last load
    std::optional<Stamps> polled;  // a change seen and not yet loaded
    ReloadListener onReload;
    LoadedListener onLoaded;
    std::map<std::string, ClassHint> classes;  // by lower-cased character name
    // The hint under meKey once looked up; null when not looked up since
    // the runner or the hints last changed.
    const ClassHint* meHint = nullptr;
    // The runner world's classSets when the hint was last compared with it.
    uint64_t classSeen = 0;
    ClassListener onClass;
  };

  // A strip row to start, pin or take away once the locks are released.
  struct StripChange {
    enum class Kind { kCountdown, kFixed, kGone } kind;
    std::string id;
    std::string name;
    core::Duration left{0};
    std::string color;
    core::Duration warn{0};
    core::Duration linger{0};
  };

  void noteTimelineEvent(const models::CombatEvent& event);
  void feedTimelines(const regex::Header& line, std::string_view zone);
  // Under tl_.mu: a runner for the player over the loaded timelines, told
  // the player's remembered class; newRunnerLocked also makes it the
  // running one, with an empty strip record.
  std::unique_ptr<timeline::Runner> makeRunnerLocked(const std::string& player);
  void newRunnerLocked(const std::string& player);
  // sleptLocked: more than 10 s of calendar time passed since the last
  // feed or tick (the machine was suspended).
  bool sleptLocked(core::Time now);
  // classChangeLocked: the notice to send when the runner learnt a class
  // other than the player's hint.
  std::function<void()> classChangeLocked(const std::string& player);
  // stripDueLocked: the strip may differ from what the last pass left.
  bool stripDueLocked(const std::vector<timeline::Output>& outputs, core::Time log);
  // Handles the outputs in order; they may be changed (texts moved out).
  void handleTimelineOutputs(std::vector<timeline::Output>& outputs, const std::shared_ptr<const BlockIds>& ids,
                             core::Time log, core::Time wall, bool strip);
  void showTimelineTimers(core::Time log, core::Time wall);
  // processQuick starts or stops a quick timer for a tell; true when the
  // line was one (a ready-up line that ends them is not).
  bool processQuick(std::string_view line);
  // Guides received through chat (guide_share.cpp). handleGuideLine reads
  // a line holding "~VL1~" at its time (a line without one counts at the
  // last log time seen); expireParts gives up the sets whose first line
  // lies more than 60 s of log time before now. addPartLocked files a part
  // and gives the share it completes or gives up; queueGuideLocked files a
  // share in the inbox and gives the offer's id; dropDamagedLocked removes
  // the sender's damaged offers of a share. acceptGuideOffer is
  // AcceptOffer for a guide offer.
  void handleGuideLine(const regex::Header& line);
  void expireParts(core::Time now);
  // The log reader hands finished shares over (handOverShares) and goes
  // on: the share worker decides, plans and files them, in order. It
  // starts with the first share; a full queue drops.
  using ShareTask = std::function<void()>;
  void handOver(ShareTask task);
  void handOverShares(std::vector<GuideShare> shares);
  // decideGuideShare is HandleGuideShare for a share whose line came in a
  // fight (fightAtLine) or not.
  std::vector<ShareEvent> decideGuideShare(const GuideShare& share, bool fightAtLine);
  // acceptHeld accepts an offer held back during a fight, or leaves it in
  // the inbox, no longer held, with a note why; it tells the share
  // listener of what was added.
  void acceptHeld(ShareEvent event);
  // Under mu_'s write side: whether a guide of the sender may be planned
  // unasked now (a few a minute), counting it when so.
  bool planAllowedLocked(std::string_view sender, core::Time now);
  // Under mu_'s write side: open a set under its key (replacing one),
  // making room past the bounds from the oldest; close one.
  void openSetLocked(const std::string& key, internal::PartSet fresh);
  void closeSetLocked(std::map<std::string, internal::PartSet>::iterator it);
  std::vector<GuideShare> addPartLocked(std::string_view sender, std::string_view channel, core::Time at,
                                        std::string_view id, int k, int n, std::string_view chunk,
                                        std::string_view problem);
  std::string queueGuideLocked(const GuideShare& share, const GuideOffer& offer);
  void dropDamagedLocked(std::string_view sender, std::string_view id);
  std::pair<ShareOutcome, core::Status> acceptGuideOffer(std::string_view id);
  // The line's log time, else the last one seen.
  core::Time lineTime(const regex::Header& line) const;

  // The merge plan of a received guide (guide_merge.cpp). planGuide reads
  // the guides and writes nothing: "same" when the player has the guide
  // in this form, "update" for one of the same id, else "new". Errors:
  // the guide's, "it doesn't merge into %s: <cause>". applyGuidePlan
  // carries it out; "added %s, but couldn't turn off %s: <cause>". twice
  // lists the text's triggers that another loaded guide (not file nor
  // one of leaveOut) also does; newGuideFile is a free name for a new
  // guide.
  core::Result<GuidePlan> planGuide(std::string_view sender, std::string_view text);
  core::Status applyGuidePlan(const GuidePlan& plan);
  std::vector<std::string> twice(std::string_view file, std::string_view text,
                                 const std::vector<std::string>& leaveOut);
  std::string newGuideFile(const timeline::Guide& guide, std::string_view sender);

  // Triggers received through chat (receive.cpp). sharedNow is what
  // adding the trigger to "shared.md" would give ("duplicate", "updated"
  // with the earlier version, or "added"), writing nothing; addShared adds
  // it under the file-write mutex.
  struct SharedNow {
    ShareOutcome outcome;
    std::optional<Trigger> earlier;
  };
  core::Result<SharedNow> sharedNow(const Trigger& trigger, std::string_view sender);
  std::pair<ShareOutcome, core::Status> addShared(const Trigger& trigger, std::string_view sender,
                                                  std::string_view channel, core::Time at);
  // The inbox under mu_'s write side. queueLocked files a shared trigger:
  // one more arrival of a matching offer, or a new offer (the oldest
  // dropped past 100); it gives the offer's id. loadInboxLocked reads the
  // file once, at the start; saveInboxLocked writes it, or removes it
  // when the inbox is empty.
  std::string queueLocked(const Trigger& trigger, const ChatShare& share);
  // appendOfferLocked gives the offer its id, appends it and drops the
  // first that entered past 100; it gives the id.
  std::string appendOfferLocked(Offer offer);
  void loadInboxLocked();
  core::Status saveInboxLocked();
  std::string inboxPath() const;
  void stopTimelines();
  bool fighting();
  // newZoneGuide writes a new zone guide with the section, under the
  // file-write mutex, and reloads.
  core::Result<BossAdd> newZoneGuide(const std::string& dir, std::string_view zoneName, bool untold,
                                     std::string_view sectionText, std::string_view sectionName);
  // FolderPath is a name inside the guides folder: the folder and the
  // name's full path.
  struct FolderPath {
    std::string dir;
    std::string full;
  };
  core::Result<FolderPath> folderPath(std::string_view name);
  // timelinePath is the full path of a loaded file by its slash name.
  core::Result<std::string> timelinePath(std::string_view name);
  // saveGuideLocked writes a guide (with its history copy) and loads the
  // guides again; the caller holds the file-write mutex.
  core::Status saveGuideLocked(std::string_view name, std::string_view text);

  // The import guides' reading and writing: readImportGuide gives a
  // missing file as empty text; writeImportGuide saves with history and
  // loads the guides again. guideXML is the kept XML of every loaded
  // guide's sections and items, white space collapsed.
  core::Result<internal::AddedToGuide> addToImportGuide(std::string_view file, std::string_view from,
                                                        std::string_view note, const std::vector<Trigger>& triggers);
  core::Result<std::string> readImportGuide(std::string_view file);
  core::Status writeImportGuide(std::string_view file, std::string_view text);
  std::set<std::string> guideXML();
  // refreshImports is the walk behind both refresh operations.
  std::pair<std::vector<RefreshedTrigger>, core::Status> refreshImports(bool write);

  const core::Clock& wall_;
  const core::Clock& boot_;

  core::SharedMutex mu_;
  const std::string filePath_;
  FireListener onFire_;
  BarListener onBar_;
  std::vector<BarListener> onBarToo_;
  std::string player_;
  std::shared_ptr<timers::Manager> timers_;
  ShareSettings share_;
  ShareListener onShare_;
  QuickTimerSettings quick_;
  std::vector<Offer> inbox_;  // in the order the offers entered
  // Open part sets of guides coming in, by the sender in lower case, a NUL
  // and the share id; pending_ is their number, stored after every change
  // and read on every line without the lock.
  std::map<std::string, internal::PartSet> parts_;
  std::set<std::pair<core::Time, std::string>> partsByAge_;  // (first, key) of every open set
  std::atomic<int32_t> pending_{0};
  // When each sender's guides were last planned unasked, by the sender in
  // lower case; within the last minute only.
  std::map<std::string, std::deque<core::Time>> planned_;
  // Tests take the finished shares here instead of the worker.
  using HandOver = std::function<void(ShareTask)>;
  HandOver handOver_;
  std::atomic<int64_t> plansUnasked_{0};  // guides planned without the player asking
  // The last log time a line carried, in Unix seconds (0 before the
  // first); only the thread that feeds lines touches it.
  int64_t lastSeconds_ = 0;
  std::atomic<bool> hasTimelines_{false};  // tl_.loaded is not empty; read on every line
  CombatCheck inCombat_;
  // The events of the line in flight, waiting for the line; the
  // dispatcher keeps them valid until then. Only the thread that feeds the
  // dispatcher touches them, and it feeds one line at a time, so they need
  // no lock.
  std::vector<const models::CombatEvent*> lineEvents_;
  // What the runner made of the line in flight; the same thread's, kept
  // for its buffer.
  std::vector<timeline::Output> lineOutputs_;
  TimelineState tl_;
  // The share worker, last so that it stops before anything it uses goes.
  core::BoundedQueue<ShareTask> shareTasks_{64};  // past this many waiting, a flood's shares drop
  std::once_flag shareWorkerOnce_;
  std::jthread shareWorker_;
};

// NewEngine makes the engine over the older trigger file (file_path, or
// "triggers.json" when empty), whose folder holds the offers inbox, with an
// alert listener (may be empty). wall is the clock of lines without a time
// and of tested timers; boot the clock that keeps counting while the
// machine is suspended.
std::shared_ptr<Engine> NewEngine(std::string_view file_path, Engine::FireListener on_fire = nullptr,
                                  const core::Clock& wall = core::SystemClock::Get(),
                                  const core::Clock& boot = core::BootClock::Get());

// sameFile reports whether both paths exist and are one file.
bool sameFile(std::string_view a, std::string_view b);

// IsShareLine reports whether a line may carry a trigger shared in chat.
bool IsShareLine(std::string_view line);

// CleanZoneName takes the colour and link codes, one leading "#" and the
// white space around it off a zone or category name.
std::string CleanZoneName(std::string_view name);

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

#endif  // VANTOREL_TRIGGERS_ENGINE_H_
