/*
 * Answers the web handlers from memory: a handler calls through an interface, the fake records the
 * call where it keeps a log, and the reply comes from a field the test filled in. The trigger fake
 * also edits a small map of guide texts, so a create, save, rename or delete can be seen by a
 * later read. Registered listeners are kept in public fields, which lets a test raise an event by
 * calling one. The lock covers the call log and nothing else, so the answer fields must not be
 * changed while handlers may be reading them. The desktop shell's fakes log no calls and simply
 * hold the state they were last given.
 */
#ifndef VANTOREL_WEB_FAKES_H_
#define VANTOREL_WEB_FAKES_H_

// Stand-ins for the parts the dashboard reaches through its interfaces,
// for tests. Each answers from public fields that a test sets before the
// server runs, keeps the listeners it is given, and logs every call that
// changes something ("SaveTimelineFile zones/a.md"), so a test can see what
// a handler asked for. The log is guarded: handlers may call in from the
// server's tasks.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/strings.h"
#include "web/interfaces.h"

namespace vantorel::web::testing {

// CallLog is the list of calls a fake was asked to make.
class CallLog {
 public:
  // The string is built by the caller and moved in, so the lock is held for the append alone.
  void Add(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  // Gives a copy, so a test can walk the calls while a handler is still adding to the log.
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// FakeTriggers is a trigger engine over the guide texts in `guides`. Its
// fallible operations fail with `fail` when it is set.
class FakeTriggers : public Triggers, public CallLog {
 public:
  // Answers.
  int inbox = 0;
  ClassInfo cls;
  std::vector<triggers::Offer> offers;
  // The file operations below work on this map, while TimelineFiles and ReloadTimelines answer
  // from `files`. Adding a guide here does not list it there, so a test that needs both must fill
  // both.
  std::map<std::string, std::string> guides;  // slash name to text
  std::vector<triggers::TimelineFile> files;
  std::string dir = "timelines";
  triggers::QuickTimerSettings quick;
  triggers::ShareSettings sharing;
  triggers::BossAdd boss;
  BossPlace place;
  ImportHas has;
  std::vector<triggers::RefreshedTrigger> refresh;
  triggers::ShareOutcome outcome = std::string(triggers::kShareAdded);
  std::vector<std::string> shareLines;
  std::optional<triggers::Trigger> earlier;
  TimelineStates states;
  bool moved = false;
  // The error stays until the test clears it, so it fails each later call that looks at it and not
  // just the next one.
  std::optional<core::Error> fail;

  // The listeners the server registered, and what reached the info bar.
  std::vector<BarListener> onBar;
  // This listener and the four after it are single slots, where a new registration replaces the
  // old one. Bar listeners are added to a list instead.
  FireListener onFire;
  ShareListener onShare;
  ReloadListener onReload;
  ClassListener onClass;
  LoadedListener onLoaded;
  std::vector<triggers::BarMessage> infoBar;

  // The call is logged before the error is looked at, so a test can see that a failing operation
  // was asked for. The other logged operations that may fail keep this order.
  core::Result<triggers::ShareOutcome> AcceptOffer(std::string_view id) override {
    Add("AcceptOffer " + std::string(id));
    if (fail) return std::unexpected(*fail);
    return outcome;
  }
  core::Result<triggers::BossAdd> AddBossSection(std::string_view zone, const std::vector<std::string>& mobs) override {
    Add("AddBossSection " + std::string(zone) + ": " + core::Join(mobs, ", "));
    if (fail) return std::unexpected(*fail);
    return boss;
  }
  ImportAdded AddToImportGuide(std::string_view file, std::string_view source, std::string_view note,
                               const std::vector<triggers::Trigger>& list) override {
    Add(fmtCall("AddToImportGuide", {file, source, note}) + " " + std::to_string(list.size()));
    // The number already there is taken from `has`, not worked out from the list: 5 triggers with
    // AlreadyThere 2 give Added 3. A test should keep it no larger than the list, or Added turns
    // negative.
    ImportAdded r{.Added = static_cast<int64_t>(list.size()) - has.AlreadyThere, .AlreadyThere = has.AlreadyThere};
    // The error travels beside the counts and does not replace them, so a caller gets both.
    if (fail) r.Err = std::unexpected(*fail);
    return r;
  }
  void AlsoOnBar(BarListener fn) override {
    Add("AlsoOnBar");
    onBar.push_back(std::move(fn));
  }
  BossPlace BossSection(std::string_view, const std::vector<std::string>&) override { return place; }
  // Deleting a name that is not in the map succeeds, unlike renaming or saving one.
  core::Status DeleteTimelineFile(std::string_view name) override {
    Add("DeleteTimelineFile " + std::string(name));
    if (fail) return std::unexpected(*fail);
    guides.erase(std::string(name));
    return {};
  }
  // This lookup writes no log entry, and without an error it gives an empty plan whatever offer is
  // named.
  core::Result<triggers::GuidePlan> GuideOfferPlan(std::string_view) override {
    if (fail) return std::unexpected(*fail);
    return triggers::GuidePlan{};
  }
  core::Result<std::vector<std::string>> GuideShareLines(std::string_view file, std::string_view to) override {
    Add(fmtCall("GuideShareLines", {file, to}));
    if (fail) return std::unexpected(*fail);
    return shareLines;
  }
  ImportHas ImportGuideHas(std::string_view, const std::vector<triggers::Trigger>&) override { return has; }
  std::vector<triggers::RefreshedTrigger> ImportsToRefresh() override { return refresh; }
  std::vector<triggers::Offer> Inbox() override { return offers; }
  int InboxCount() override { return inbox; }
  // Clears the flag that Moved reports, as the real notice is answered once. It does not look at
  // `fail`.
  core::Status MoveNoticed() override {
    Add("MoveNoticed");
    moved = false;
    return {};
  }
  bool Moved() override { return moved; }
  core::Status NewTimelineFile(std::string_view name, std::string_view text) override {
    Add("NewTimelineFile " + std::string(name));
    if (fail) return std::unexpected(*fail);
    // The name is checked before the text is written, so an existing guide keeps its text when the
    // call fails.
    if (guides.contains(std::string(name))) return core::Fail(std::string(name) + " is there already");
    guides[std::string(name)] = text;
    return {};
  }
  // Folders are not modelled, so the log entry is the one trace this leaves.
  core::Status NewTimelineFolder(std::string_view name) override {
    Add("NewTimelineFolder " + std::string(name));
    if (fail) return std::unexpected(*fail);
    return {};
  }
  // Senders are compared without regard to case, and the ids keep the order of `offers`. An
  // unknown sender gives an empty list.
  std::vector<std::string> OffersFrom(std::string_view sender) override {
    std::vector<std::string> ids;
    for (const triggers::Offer& o : offers) {
      if (core::EqualFold(o.From, sender)) ids.push_back(o.ID);
    }
    return ids;
  }
  triggers::QuickTimerSettings QuickTimers() override { return quick; }
  // With `fail` set the result still carries the list, so a handler can be tested on a refresh
  // that has both entries and an error.
  Refreshed RefreshImports() override {
    Add("RefreshImports");
    Refreshed r{.List = refresh};
    if (fail) r.Err = std::unexpected(*fail);
    return r;
  }
  // The offer stays in `offers` and the inbox count is unchanged. A test that expects it gone has
  // to remove it.
  core::Status RejectOffer(std::string_view id) override {
    Add("RejectOffer " + std::string(id));
    if (fail) return std::unexpected(*fail);
    return {};
  }
  std::vector<triggers::TimelineFile> ReloadTimelines() override {
    Add("ReloadTimelines");
    // The listener runs on the caller's thread before the files are returned, so whatever it
    // changes is in place when the handler goes on. It may be unset when no server has registered.
    if (onLoaded) onLoaded();
    return files;
  }
  core::Status RenameTimelineFile(std::string_view from, std::string_view to) override {
    Add(fmtCall("RenameTimelineFile", {from, to}));
    if (fail) return std::unexpected(*fail);
    auto it = guides.find(std::string(from));
    if (it == guides.end()) return core::Fail(core::Errorf("no timelines file {}", core::Quote(from)));
    // Both checks come before the move, so a failed rename leaves the map as it was. Renaming a
    // guide to its own name fails here, as that name is taken.
    if (guides.contains(std::string(to))) return core::Fail(std::string(to) + " is there already");
    // Inserting into a std::map keeps its iterators valid, so `it` still points at the old entry
    // while its text is moved out. The emptied entry is then erased.
    guides[std::string(to)] = std::move(it->second);
    guides.erase(std::string(from));
    return {};
  }
  core::Status SaveTimelineFile(std::string_view name, std::string_view text) override {
    Add("SaveTimelineFile " + std::string(name));
    if (fail) return std::unexpected(*fail);
    auto it = guides.find(std::string(name));
    // Saving overwrites an existing guide and does not create one, so a test must seed the name or
    // call NewTimelineFile first.
    if (it == guides.end()) return core::Fail(core::Errorf("no timelines file {}", core::Quote(name)));
    it->second = text;
    return {};
  }
  void SetOnClass(ClassListener fn) override {
    Add("SetOnClass");
    onClass = std::move(fn);
  }
  void SetOnFire(FireListener fn) override {
    Add("SetOnFire");
    onFire = std::move(fn);
  }
  void SetOnFolderReload(ReloadListener fn) override {
    Add("SetOnFolderReload");
    onReload = std::move(fn);
  }
  void SetOnShare(ShareListener fn) override {
    Add("SetOnShare");
    onShare = std::move(fn);
  }
  void SetOnTimelinesLoaded(LoadedListener fn) override {
    Add("SetOnTimelinesLoaded");
    onLoaded = std::move(fn);
  }
  void SetQuickTimers(const triggers::QuickTimerSettings& s) override {
    Add("SetQuickTimers");
    quick = s;
  }
  void SetShareSettings(const triggers::ShareSettings& s) override {
    Add("SetShareSettings");
    sharing = s;
  }
  core::Status SetYourClass(std::string_view character, std::string_view c,
                            const triggers::ClassSource& source) override {
    Add(fmtCall("SetYourClass", {character, c, source}));
    if (fail) return std::unexpected(*fail);
    // An empty class clears the source along with it, whatever source was passed.
    cls = c.empty() ? ClassInfo{} : ClassInfo{std::string(c), source};
    // The listener is told after the new class is stored, and with the stored values, so a call to
    // YourClass from inside it agrees. A failed call returns earlier and tells nobody.
    if (onClass) onClass(std::string(character), cls.Class, cls.Source);
    return {};
  }
  triggers::ShareSettings ShareSettings() override { return sharing; }
  std::optional<triggers::Trigger> SharedEarlier(const triggers::Trigger&, std::string_view) override {
    return earlier;
  }
  // ShowBar keeps the engine's rule: nothing for an empty text, the info
  // bar only without a card, every listener always.
  void ShowBar(const triggers::BarMessage& m) override {
    if (m.Text.empty()) return;
    if (m.Card.empty()) infoBar.push_back(m);
    for (const BarListener& fn : onBar) fn(m);
  }
  // One entry point serves both directions, and the log tells them apart by name: a message with
  // Stop set for "Adds" is logged as "StopQuick Adds".
  void StartQuick(const triggers::QuickMessage& m) override {
    Add(std::string(m.Stop ? "StopQuick " : "StartQuick ") + m.Name);
  }
  void TestTimer(const triggers::Trigger&) override { Add("TestTimer"); }
  // Reads the same map the file operations write, so a saved text can be read back through the
  // interface. It is not logged and `fail` does not affect it.
  core::Result<std::string> TimelineFileText(std::string_view name) override {
    auto it = guides.find(std::string(name));
    if (it == guides.end()) return core::Fail(core::Errorf("no timelines file {}", core::Quote(name)));
    return it->second;
  }
  std::vector<triggers::TimelineFile> TimelineFiles() override { return files; }
  TimelineStates TimelineStatus(std::string_view zone) override {
    // Works on a copy, so filling in the asked zone does not stick: the next call with another
    // zone gets that one, unless the test set a zone itself.
    TimelineStates s = states;
    if (s.Zone.empty()) s.Zone = zone;
    return s;
  }
  std::string TimelinesDir() override { return dir; }
  ClassInfo YourClass() override { return cls; }

 private:
  // Joins the parts with single spaces, as in "RenameTimelineFile a.md b.md". An empty argument
  // still adds its space, so an expected entry must include it.
  static std::string fmtCall(std::string_view op, std::initializer_list<std::string_view> args) {
    std::string s(op);
    for (std::string_view a : args) {
      s += ' ';
      s += a;
    }
    return s;
  }
};

// FakeUpdates is a self-updater whose state is `state`.
class FakeUpdates : public UpdateControl, public CallLog {
 public:
  update::State state;
  std::optional<core::Error> fail;

  // The stop token is ignored because the call returns at once. Check, GoBack and Install share
  // the log and error handling of `call`, and leave `state` as the test set it.
  core::Status Check(std::stop_token) override { return call("Check"); }
  void Dismiss() override {
    Add("Dismiss");
    state.Dismissed = true;
  }
  core::Status GoBack() override { return call("GoBack"); }
  core::Status Install(std::stop_token) override { return call("Install"); }
  void SetAutoCheck(bool on) override {
    Add(on ? "SetAutoCheck on" : "SetAutoCheck off");
    state.AutoCheck = on;
  }
  void SetTest(bool on) override {
    Add(on ? "SetTest on" : "SetTest off");
    state.Test = on;
  }
  void Skip() override {
    Add("Skip");
    // Only a known newer release can be skipped, so without Latest the call is logged and Skipped
    // becomes false.
    state.Skipped = state.Latest.has_value();
  }
  update::State State() override { return state; }

 private:
  // Logs first and then fails, in the same order as the trigger fake.
  core::Status call(std::string op) {
    Add(std::move(op));
    if (fail) return std::unexpected(*fail);
    return {};
  }
};

// The desktop shell's faces, one fake each; a test joins the ones its
// shell offers (FakeShell offers all).
class FakeInfoBar : public InfoBarControl {
 public:
  // The window exists unless a test says otherwise. Locking and showing are separate flags, and
  // setting one leaves the other alone.
  WindowState bar{.Exists = true};
  WindowState InfoBarState() override { return bar; }
  void SetInfoBarLocked(bool on) override { bar.Locked = on; }
  void SetInfoBarVisible(bool on) override { bar.Visible = on; }
};

class FakeArranger : public OverlayArranger {
 public:
  bool arranging = false;
  bool overlaysOn = false;
  // Counts the resets, since a reset leaves no other state behind for a test to look at.
  int resets = 0;
  bool Arranging() override { return arranging; }
  bool OverlaysOn() override { return overlaysOn; }
  void ResetOverlayPositions() override { ++resets; }
  void SetArranging(bool on) override { arranging = on; }
};

class FakeTimerStrip : public TimerStripControl {
 public:
  // Kept apart from the info bar's state, so in a joined shell a change to one window cannot show
  // up in the other.
  WindowState strip{.Exists = true};
  void SetTimerStripLocked(bool on) override { strip.Locked = on; }
  void SetTimerStripVisible(bool on) override { strip.Visible = on; }
  WindowState TimerStripState() override { return strip; }
};

class FakeStripStyler : public TimerStripStyler {
 public:
  std::string style;
  // As the shell does: "rings" stays, anything else is bars.
  void SetTimerStripStyle(std::string_view s) override { style = s == "rings" ? "rings" : ""; }
  std::string TimerStripStyle() override { return style; }
};

// The four bases have no method in common, so one object can be passed as each of the interfaces
// without further overrides.
class FakeShell : public FakeInfoBar, public FakeArranger, public FakeTimerStrip, public FakeStripStyler {};

}  // namespace vantorel::web::testing

#endif  // VANTOREL_WEB_FAKES_H_
