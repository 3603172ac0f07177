#ifndef VANTOREL_WEB_TRIGGERS_FAMILY_H_
#define VANTOREL_WEB_TRIGGERS_FAMILY_H_

#include <memory>

#include "web/triggers_deps.h"

// The Triggers page and the guide editor: a small router over their parts,
// each an object of its own that registers its routes (the guides tab, the
// trigger builder, a section's cycles, the ACT import dialog, test fire,
// quick timers and pattern help, trying a pattern on the logs, sharing a
// guide in chat, the inbox and sharing tabs, the guide editor). No part
// keeps state between requests but the ACT dialog's kept readings: every
// form carries the file, the indexes and the hash of what it opened, and
// each write goes through the engine, which compares and saves under its
// file-write lock.
namespace vantorel::web {

class RouteTable;
class GuidesTab;
class BuilderActions;
class CyclesTab;
class ActImportDialog;
class TestFire;
class QuickTimersTab;
class TryLogsAction;
class GuideShareAction;
class InboxTabs;
class GuideEditor;

class TriggersFamily {
 public:
  using Deps = TriggersDeps;

  explicit TriggersFamily(Deps deps);
  ~TriggersFamily();
  TriggersFamily(const TriggersFamily&) = delete;
  TriggersFamily& operator=(const TriggersFamily&) = delete;

  // Register adds every part's rows to the table.
  void Register(RouteTable& table) const;

 private:
  const Deps deps_;  // the parts read it; made before them
  std::unique_ptr<const GuidesTab> guides_;
  std::unique_ptr<const BuilderActions> builder_;
  std::unique_ptr<const CyclesTab> cycles_;
  std::unique_ptr<const ActImportDialog> act_;
  std::unique_ptr<const TestFire> fire_;
  std::unique_ptr<const QuickTimersTab> quick_;
  std::unique_ptr<const TryLogsAction> tryLogs_;
  std::unique_ptr<const GuideShareAction> share_;
  std::unique_ptr<const InboxTabs> inbox_;
  std::unique_ptr<const GuideEditor> editor_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_FAMILY_H_
