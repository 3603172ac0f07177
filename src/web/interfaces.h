#ifndef VANTOREL_WEB_INTERFACES_H_
#define VANTOREL_WEB_INTERFACES_H_

#include <functional>
#include <string>
#include <vector>

#include "triggers/records.h"

// The dashboard reaches the live-alerting engine and the loot engine only
// through these faces. They hold what the server calls today; the engines
// implement them, and tests use fakes.
namespace vantorel::web {

// Triggers is the live-alerting engine as the dashboard sees it. Every
// callback is called outside the engine's locks, on the engine's tasks.
class Triggers {
 public:
  virtual ~Triggers() = default;

  // AlsoOnBar adds a listener for every info-bar message.
  virtual void AlsoOnBar(std::function<void(const triggers::BarMessage&)> fn) = 0;
  // SetOnFire installs the callback for every fired alert, cancels too.
  virtual void SetOnFire(std::function<void(const triggers::AlertEvent&)> fn) = 0;
  // SetOnShare installs the callback for every chat-share outcome.
  virtual void SetOnShare(std::function<void(const triggers::ShareEvent&)> fn) = 0;
  // SetOnFolderReload installs the callback for a re-read guides folder,
  // with the names of the changed files.
  virtual void SetOnFolderReload(std::function<void(const std::vector<std::string>& files)> fn) = 0;
  // SetOnClass installs the callback for a class change: the character,
  // the class's display name and where it came from (both empty when
  // removed).
  virtual void SetOnClass(
      std::function<void(const std::string& character, const std::string& cls, const std::string& source)> fn) = 0;
  // SetOnTimelinesLoaded installs the callback run after every load of the
  // guides.
  virtual void SetOnTimelinesLoaded(std::function<void()> fn) = 0;

  // InboxCount is the number of shared-trigger offers waiting.
  virtual int InboxCount() = 0;
  // YourClass is the player's class and where it came from ("you",
  // "remembered", "spells", "who"); both empty when unknown.
  struct ClassInfo {
    std::string Class;
    std::string Source;
  };
  virtual ClassInfo YourClass() = 0;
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
