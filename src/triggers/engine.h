#ifndef VANTOREL_TRIGGERS_ENGINE_H_
#define VANTOREL_TRIGGERS_ENGINE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/time.h"
#include "engine/hooks.h"
#include "triggers/guide_merge.h"
#include "triggers/guide_store.h"
#include "triggers/import_guides.h"
#include "triggers/inbox.h"
#include "triggers/live_timelines.h"
#include "triggers/move_mark.h"
#include "triggers/part_sets.h"
#include "triggers/share_desk.h"

// The trigger engine: the one live-alerting object of the process. Every
// line and event of a live or simulated log reaches it through the
// dispatcher's face (engine::Triggers), and it routes them to its parts;
// the rest of the program works with the parts, each through the narrow
// faces of triggers/faces.h:
//   - Guides(): the guides folder (GuideStore): loading, saving, editing,
//     history copies, folders, the boss sections and the folder watch;
//   - Timelines(): the running timelines and timers (LiveTimelines);
//   - Shares(): sharing through chat (ShareDesk), over the offers inbox
//     (Inbox), the guide part sets (PartSets) and the merge plan of a
//     received guide (GuideMerger);
//   - Imports(): the import guides, their refresh and the first-start
//     move of the older trigger file (ImportGuides).
//
// Each part guards its own state with its own lock. Locks, always taken in
// this order and never the other way: the guide store's file-write lock
// (LockWrites), then the guide store's lock, then the running timelines'
// lock, then the timer manager's. The locks of the share desk, the inbox,
// the part sets and the move mark are leaves: no other lock is taken
// while one is held. Listeners, the combat check and the timer manager
// are called with none of the parts' locks held but the file-write lock,
// which may be held when a load follows a write: listeners must not write
// guide files.
namespace vantorel::triggers {

class Engine final : public engine::Triggers {
 public:
  using FireListener = LiveAlerts::FireListener;
  using BarListener = LiveAlerts::BarListener;
  using CombatCheck = std::function<bool()>;

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The parts.
  GuideStore& Guides() { return guides_; }
  LiveTimelines& Timelines() { return timelines_; }
  ShareDesk& Shares() { return shares_; }
  ImportGuides& Imports() { return imports_; }
  triggers::Inbox& Inbox() { return inbox_; }
  PartSets& Parts() { return parts_; }

  // The dispatcher's face. ProcessEvent notes the event for the
  // timelines, until its line comes; ProcessLine runs the line through
  // the timelines, the quick timer tells and the chat-share readers.
  void ProcessEvent(const models::CombatEvent& event, std::string_view zone) override;
  bool TakesEvents() const override { return timelines_.TakesEvents(); }
  // The events only wait for the line's ProcessLine, where the timelines
  // read them.
  bool NotesEventsOnly() const override { return true; }
  void ProcessLine(const regex::Header& line, std::string_view zone) override;
  void SetPlayer(std::string_view name) override;
  // SetCombatCheck tells the folder watch and the share desk whether a
  // fight is on.
  void SetCombatCheck(CombatCheck fn);

  // ShowBar sends a message with a text to the desktop info bar when it
  // names no card, and to every AlsoOnBar listener always.
  void ShowBar(const BarMessage& message);

 private:
  friend std::shared_ptr<Engine> NewEngine(std::string_view file_path, FireListener on_fire,
                                           const core::Clock& wall, const core::Clock& boot,
                                           ShareDesk::Runner run);
  Engine(std::string_view file_path, FireListener on_fire, const core::Clock& wall, const core::Clock& boot,
         ShareDesk::Runner run);

  // In the order they are made; the share desk last, so that its worker
  // stops before anything it uses goes.
  MoveMark mark_;
  LiveTimelines timelines_;
  GuideStore guides_;
  ImportGuides imports_;
  triggers::Inbox inbox_;
  PartSets parts_;
  GuideMerger merger_;
  ShareDesk shares_;
};

// NewEngine makes the engine over the older trigger file (file_path, or
// "triggers.json" when empty), whose folder holds the offers inbox, with an
// alert listener (may be empty). wall is the clock of lines without a time
// and of tested timers; boot the clock that keeps counting while the
// machine is suspended. run, when given, takes the share work handed off
// the log reader in place of the share worker.
std::shared_ptr<Engine> NewEngine(std::string_view file_path, Engine::FireListener on_fire = nullptr,
                                  const core::Clock& wall = core::SystemClock::Get(),
                                  const core::Clock& boot = core::BootClock::Get(),
                                  ShareDesk::Runner run = nullptr);

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_ENGINE_H_
