#ifndef VANTOREL_WEB_TESTING_FAKES_H_
#define VANTOREL_WEB_TESTING_FAKES_H_

// Stand-ins for the parts the dashboard reaches through its interfaces,
// for tests. Each answers from public fields that a test sets before the
// server runs, keeps the listeners it is given, and logs the calls a test
// checks ("SetOnFire"), so a test can see what the server asked for. The
// log is guarded: handlers may call in from the server's tasks.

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

// CallLog is the list of calls a fake was asked to make. The trigger
// fakes share it as a virtual base, so that an engine offering several
// faces keeps one log in call order.
class CallLog {
 public:
  void Add(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// The trigger engine's faces, one fake each; a test joins the ones its
// engine offers (FakeTriggers offers all).

// FakeAlerts answers with the class `cls`, and keeps what reached the
// desktop info bar.
class FakeAlerts : public triggers::LiveAlerts, public virtual CallLog {
 public:
  triggers::ClassInfo cls;
  std::vector<BarListener> onBar;
  FireListener onFire;
  ClassListener onClass;
  std::vector<triggers::BarMessage> infoBar;

  void AlsoOnBar(BarListener fn) override {
    Add("AlsoOnBar");
    onBar.push_back(std::move(fn));
  }
  void SetOnClass(ClassListener fn) override {
    Add("SetOnClass");
    onClass = std::move(fn);
  }
  void SetOnFire(FireListener fn) override {
    Add("SetOnFire");
    onFire = std::move(fn);
  }
  // ShowBar keeps the engine's rule: nothing for an empty text, the info
  // bar only without a card, every listener always.
  void ShowBar(const triggers::BarMessage& m) override {
    if (m.Text.empty()) return;
    if (m.Card.empty()) infoBar.push_back(m);
    for (const BarListener& fn : onBar) fn(m);
  }
  // TestTimer keeps the triggers whose timers were started.
  std::vector<triggers::Trigger> timers;
  void TestTimer(const triggers::Trigger& t) override {
    if (t.TimerDuration > 0) timers.push_back(t);
  }
  triggers::ClassInfo YourClass() override { return cls; }
  // SetYourClass keeps the class and tells the class listener, as the
  // engine does; classFail refuses every class instead.
  std::optional<core::Error> classFail;
  core::Status SetYourClass(std::string_view character, std::string_view c,
                            const triggers::ClassSource& source) override {
    Add("SetYourClass " + std::string(character) + " " + std::string(c) + " " + source);
    if (classFail) return std::unexpected(*classFail);
    cls = c.empty() ? triggers::ClassInfo{} : triggers::ClassInfo{std::string(c), source};
    if (onClass) onClass(std::string(character), cls.Class, cls.Source);
    return {};
  }
  // Quick timers: the settings as set, and the timers started.
  triggers::QuickTimerSettings quick;
  std::vector<triggers::QuickMessage> quickStarted;
  triggers::QuickTimerSettings QuickTimers() override { return quick; }
  void SetQuickTimers(const triggers::QuickTimerSettings& s) override {
    Add("SetQuickTimers");
    quick = s;
  }
  void StartQuick(const triggers::QuickMessage& m) override { quickStarted.push_back(m); }
};

// FakeSharing has `inbox` offers waiting, none of them listed, and keeps
// the share settings `settings`.
class FakeSharing : public triggers::Sharing, public virtual CallLog {
 public:
  int inbox = 0;
  ShareListener onShare;
  triggers::ShareSettings settings;

  int InboxCount() override { return inbox; }
  void SetOnShare(ShareListener fn) override {
    Add("SetOnShare");
    onShare = std::move(fn);
  }
  std::vector<triggers::Offer> Inbox() override { return {}; }
  std::pair<triggers::ShareOutcome, core::Status> AcceptOffer(std::string_view) override {
    return {"", core::Fail("offer not found")};
  }
  core::Status RejectOffer(std::string_view) override { return core::Fail("offer not found"); }
  core::Result<triggers::GuidePlan> GuideOfferPlan(std::string_view) override {
    return core::Fail("no such guide in the inbox");
  }
  std::optional<triggers::Trigger> SharedEarlier(const triggers::Trigger&, std::string_view) override {
    return std::nullopt;
  }
  std::vector<std::string> OffersFrom(std::string_view) override { return {}; }
  triggers::ShareSettings GetShareSettings() override { return settings; }
  void SetShareSettings(const triggers::ShareSettings& s) override {
    Add("SetShareSettings");
    settings = s;
  }
  core::Result<std::vector<std::string>> GuideShareLines(std::string_view, std::string_view) override {
    return core::Fail("no guides here");
  }
};

// FakeGuideFiles holds the guide files `files`.
class FakeGuideFiles : public triggers::GuideFiles, public virtual CallLog {
 public:
  ReloadListener onReload;
  LoadedListener onLoaded;
  std::vector<triggers::TimelineFile> files;

  void SetOnFolderReload(ReloadListener fn) override {
    Add("SetOnFolderReload");
    onReload = std::move(fn);
  }
  std::vector<triggers::TimelineFile> TimelineFiles() override { return files; }
  void SetOnTimelinesLoaded(LoadedListener fn) override {
    Add("SetOnTimelinesLoaded");
    onLoaded = std::move(fn);
  }
};

// FakeAuthoring finds the boss at `place` and adds it as `boss` says.
class FakeAuthoring : public triggers::Authoring {
 public:
  triggers::BossAdd boss;
  triggers::BossPlace place;

  triggers::BossPlace BossSection(std::string_view, const std::vector<std::string>&) override { return place; }
  core::Result<triggers::BossAdd> AddBossSection(std::string_view, const std::vector<std::string>&) override {
    return boss;
  }
};

// FakeGuideEditing holds the guide files' text by name in `texts`, and
// answers the statuses `statuses` for the zone `zone` (the asked one when
// empty). Writes fail with `saveFail` when set.
class FakeGuideEditing : public triggers::GuideEditing, public virtual CallLog {
 public:
  std::string dir;
  std::map<std::string, std::string> texts;
  std::string zone;
  Statuses statuses;
  bool moved = false;
  std::optional<core::Error> saveFail;

  std::string TimelinesDir() override { return dir; }
  std::vector<triggers::TimelineFile> ReloadTimelines() override {
    Add("ReloadTimelines");
    return {};
  }
  core::Result<std::string> TimelineFileText(std::string_view name) override {
    std::lock_guard lock(mu_);
    auto it = texts.find(std::string(name));
    if (it == texts.end()) return core::Fail("no timelines file " + core::Quote(name));
    return it->second;
  }
  core::Status SaveTimelineFile(std::string_view name, std::string_view text) override {
    return EditTimelineFile(name, [&](const std::string&) -> core::Result<std::string> { return std::string(text); });
  }
  // As the engine: one write at a time, from the read to the save.
  core::Status EditTimelineFile(std::string_view name, const triggers::GuideEdit& edit) override {
    std::lock_guard lock(mu_);
    auto it = texts.find(std::string(name));
    if (it == texts.end()) return core::Fail("no timelines file " + core::Quote(name));
    auto edited = edit(it->second);
    if (!edited) return std::unexpected(edited.error());
    if (*edited == it->second) return {};
    if (saveFail) return std::unexpected(*saveFail);
    Add("save " + std::string(name));
    it->second = *edited;
    return {};
  }
  core::Status NewTimelineFile(std::string_view name, std::string_view text) override {
    std::lock_guard lock(mu_);
    if (texts.contains(std::string(name))) return core::Fail(std::string(name) + " is there already");
    if (saveFail) return std::unexpected(*saveFail);
    Add("new " + std::string(name));
    texts[std::string(name)] = std::string(text);
    return {};
  }
  // As the engine, the old text of a file written over is kept in
  // `history`.
  core::Status WriteTimelineFile(std::string_view name, std::string_view text, bool replace) override {
    std::lock_guard lock(mu_);
    auto it = texts.find(std::string(name));
    if (it != texts.end() && !replace) return core::Fail(std::string(name) + " is there already");
    if (saveFail) return std::unexpected(*saveFail);
    Add("write " + std::string(name));
    if (it != texts.end()) history.emplace_back(it->first, it->second);
    texts[std::string(name)] = std::string(text);
    return {};
  }
  std::vector<std::pair<std::string, std::string>> history;
  // The folder operations keep the names they were given in `folders`;
  // rename and delete act on `texts`, a deleted text kept in `history`.
  std::vector<std::string> folders;
  core::Status NewTimelineFolder(std::string_view name) override {
    std::lock_guard lock(mu_);
    if (saveFail) return std::unexpected(*saveFail);
    Add("folder " + std::string(name));
    folders.emplace_back(name);
    return {};
  }
  core::Status RenameTimelineFile(std::string_view from, std::string_view to) override {
    std::lock_guard lock(mu_);
    auto it = texts.find(std::string(from));
    if (it == texts.end()) return core::Fail("no timelines file " + core::Quote(from));
    if (texts.contains(std::string(to))) return core::Fail(std::string(to) + " is there already");
    if (saveFail) return std::unexpected(*saveFail);
    Add("rename " + std::string(from) + " " + std::string(to));
    std::string text = std::move(it->second);
    texts.erase(it);
    texts[std::string(to)] = std::move(text);
    return {};
  }
  core::Status DeleteTimelineFile(std::string_view name) override {
    std::lock_guard lock(mu_);
    auto it = texts.find(std::string(name));
    if (it == texts.end()) return core::Fail("no timelines file " + core::Quote(name));
    if (saveFail) return std::unexpected(*saveFail);
    Add("delete " + std::string(name));
    history.emplace_back(it->first, it->second);
    texts.erase(it);
    return {};
  }
  std::pair<std::string, Statuses> TimelineStatus(std::string_view z) override {
    return {zone.empty() ? std::string(z) : zone, statuses};
  }
  bool Moved() override { return moved; }
  core::Status MoveNoticed() override {
    Add("MoveNoticed");
    moved = false;
    return {};
  }

 private:
  std::recursive_mutex mu_;
};

class FakeTriggers : public FakeAlerts,
                     public FakeSharing,
                     public FakeGuideFiles,
                     public FakeAuthoring,
                     public FakeGuideEditing {};

// FakeUpdates is a self-updater whose state is `state`.
class FakeUpdates : public UpdateControl, public CallLog {
 public:
  update::State state;
  std::optional<core::Error> fail;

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
    state.Skipped = state.Latest.has_value();
  }
  update::State State() override { return state; }

 private:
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
  WindowState bar{.Exists = true};
  WindowState InfoBarState() override { return bar; }
  void SetInfoBarLocked(bool on) override { bar.Locked = on; }
  void SetInfoBarVisible(bool on) override { bar.Visible = on; }
};

class FakeArranger : public OverlayArranger {
 public:
  bool arranging = false;
  bool overlaysOn = false;
  int resets = 0;
  bool Arranging() override { return arranging; }
  bool OverlaysOn() override { return overlaysOn; }
  void ResetOverlayPositions() override { ++resets; }
  void SetArranging(bool on) override { arranging = on; }
};

class FakeTimerStrip : public TimerStripControl {
 public:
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

class FakeShell : public FakeInfoBar, public FakeArranger, public FakeTimerStrip, public FakeStripStyler {};

}  // namespace vantorel::web::testing

#endif  // VANTOREL_WEB_TESTING_FAKES_H_
