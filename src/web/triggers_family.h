#ifndef VANTOREL_WEB_TRIGGERS_FAMILY_H_
#define VANTOREL_WEB_TRIGGERS_FAMILY_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.h"
#include "core/error.h"
#include "web/fight_log.h"
#include "web/guard.h"
#include "web/request.h"
#include "web/triggers_act.h"
#include "web/triggers_builder.h"
#include "web/triggers_guides.h"
#include "web/triggers_inbox.h"

// The Triggers page's guides tab: the page shell with its tabs, the guide
// tree's JSON, the pane (start page, overview, section box), switching a
// trigger, reading the guides again, the section's check and save and the
// checker's fixes. It keeps no state between requests but the loaded
// guides' cards (GuideCards, which follow the engine's loads): every form carries
// the file, the indexes and the hash of what it opened, and each write
// goes through the engine's EditTimelineFile, which compares and saves
// under the engine's file-write lock.
namespace vantorel::storage {
class Manager;
}  // namespace vantorel::storage
namespace vantorel::engine {
class FightReader;
}  // namespace vantorel::engine

namespace vantorel::web {

class Pages;
struct GuideCyclesView;  // web/triggers_cycles.h
class RouteTable;

class TriggersFamily {
 public:
  struct Deps {
    const Pages* Render = nullptr;  // required
    GuideSource Guides;
    // AddCards adds the Live page cards a saved item's alerts name and
    // gives the note for the save message; absent: none added.
    std::function<std::string(std::string_view text, int64_t section, int64_t item)> AddCards;
    // The saved fights the cycle finder reads; absent: none.
    const storage::Manager* Store = nullptr;
    // The clock by which kept ACT readings expire; absent: the system's.
    const core::Clock* Clock = nullptr;
    // How the ACT import's link is looked up and reached; absent: the
    // system's way.
    RemoteNet ImportNet;

    // Test fire and recent abilities: the fights the ability box suggests
    // from (absent: none), and how a tested alert is heard and shown
    // (absent: neither).
    const engine::FightReader* Tracker = nullptr;
    std::function<void(const triggers::AlertEvent&)> Announce;
    // Sharing a guide in chat: the settings file (empty: none), the log
    // named at start, the log status (absent: the named log is read), and
    // the clipboard (absent: none found).
    std::string ConfigPath;
    std::string LogFile;
    std::function<LogStatus()> LogStatusOf;
    std::function<core::Status(std::string_view text)> WriteText;
    // The inbox and sharing tabs' engine, fight check, card warnings and
    // settings file; StatusChanged sends the pages a fresh status.
    SharingSource Sharing;
    std::function<void()> StatusChanged;

    // Trying a pattern on the logs: how long one search may read;
    // absent: kTryLogsBudget.
    std::optional<std::chrono::steady_clock::duration> TryLogsBudget;
  };

  explicit TriggersFamily(Deps deps) : deps_(std::move(deps)) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // guidePane is the pane the query asks for.
  GuidePaneView guidePane(const Request& r) const;

 private:
  void handleTriggersPage(const Request& r, Response& w) const;
  void handleGuidesData(const Request& r, Response& w) const;
  void handleGuideTriggerToggle(const Request& r, Response& w) const;
  void handleGuidesReload(const Request& r, Response& w) const;
  void handleGuidesMoved(const Request& r, Response& w) const;
  void handleGuideCheck(const Request& r, Response& w) const;
  void handleGuideSave(const Request& r, Response& w) const;
  void handleGuideFix(const Request& r, Response& w) const;
  // The trigger builder's actions (web/triggers_builder_actions.cpp).
  void handleGuideTriggerCheck(const Request& r, Response& w) const;
  void handleGuideTriggerMode(const Request& r, Response& w) const;
  void handleGuideTriggerSave(const Request& r, Response& w) const;
  void handleGuideTriggerDelete(const Request& r, Response& w) const;
  void handleGuideTriggerCopy(const Request& r, Response& w) const;
  // refuseTrigger answers the builder as posted with a message that
  // isn't OK.
  void refuseTrigger(Response& w, GuideTriggerView view, std::string message) const;

  // The cycles of a boss's section (web/triggers_cycles.cpp): guideCycles
  // finds them for the query's file and section.
  GuideCyclesView guideCycles(const Request& r) const;
  void handleGuideCycles(const Request& r, Response& w) const;
  void handleGuideCyclesAdd(const Request& r, Response& w) const;

  // writeGuidePane answers a change: HX-Trigger "guidesChanged", the push
  // address when there is one, and the pane.
  void writeGuidePane(Response& w, std::string_view push, const GuidePaneView& pane) const;
  // pane answers the pane alone, without the change signal.
  void pane(Response& w, const GuidePaneView& pane) const;

  // Sharing a guide in chat (web/triggers_share.cpp).
  void handleGuideShare(const Request& r, Response& w) const;
  // The inbox and sharing tabs (web/triggers_inbox.cpp).
  void registerSharing(RouteTable& table) const;
  void handleTriggerInbox(const Request& r, Response& w) const;
  void handleTriggerInboxAction(const Request& r, Response& w) const;
  void handleTriggerSharing(const Request& r, Response& w) const;
  // standingRule trusts or blocks the clicked offer's sender and accepts
  // or rejects their offers; it gives the message.
  std::string standingRule(bool trust, const triggers::Offer& clicked) const;

  const Deps deps_;

  // The "Import from ACT" dialog (web/triggers_act.cpp).
  void registerActImport(RouteTable& table) const;
  void handleWebTriggersActModal(const Request& r, Response& w) const;
  void handleWebTriggersImport(const Request& r, Response& w) const;
  void handleImportApply(const Request& r, Response& w) const;
  const core::Clock& clock() const { return deps_.Clock != nullptr ? *deps_.Clock : core::SystemClock::Get(); }
  mutable PendingImports pending_{clock()};
  // Test fire, recent abilities and refreshing imports
  // (web/triggers_fire.cpp).
  void registerFire(RouteTable& table) const;
  void handleTriggerTest(const Request& r, Response& w) const;
  void handleRecentAbilities(const Request& r, Response& w) const;
  void handleImportRefresh(const Request& r, Response& w) const;

  // The guide editor page (web/editor.cpp).
  void registerEditor(RouteTable& table) const;
  void handleEditorPage(const Request& r, Response& w) const;
  void handleEditorTree(const Request& r, Response& w) const;
  void handleEditorOpen(const Request& r, Response& w) const;
  void handleEditorStat(const Request& r, Response& w) const;
  void handleEditorCheck(const Request& r, Response& w) const;
  void handleEditorSave(const Request& r, Response& w) const;
  void handleEditorNew(const Request& r, Response& w) const;
  void handleEditorFolder(const Request& r, Response& w) const;
  void handleEditorRename(const Request& r, Response& w) const;
  void handleEditorDelete(const Request& r, Response& w) const;
  // editorEmpty answers the empty pane with a message and an error;
  // openAfterChange answers a change by opening a file in the pane (or, for
  // a request from another page, by sending the browser to it).
  void editorEmpty(Response& w, std::string message, std::string err) const;
  void openAfterChange(const Request& r, Response& w, std::string_view path, std::string message) const;
  // Quick timers, pattern help and trying a pattern on the logs
  // (web/quick_timers.cpp, web/try_logs.cpp).
  void registerQuickHelp(RouteTable& table) const;
  void handleQuickTimers(const Request& r, Response& w) const;
  void handleQuickTimerTest(const Request& r, Response& w) const;
  void handlePatternHelp(const Request& r, Response& w) const;
  void handlePatternTry(const Request& r, Response& w) const;
  void handleTryLogs(const Request& r, Response& w) const;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_FAMILY_H_
