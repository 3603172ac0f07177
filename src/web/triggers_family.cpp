/*
 * Makes one object for each part of the Triggers page and then has them add their routes to a
 * table. The parts are constructed from deps_ itself, not from the constructor's argument, which
 * has been moved from by then.
 */
#include "web/triggers_family.h"

#include <utility>

#include "web/editor_page.h"
#include "web/quick_timers_tab.h"
#include "web/triggers_act_dialog.h"
#include "web/triggers_builder_actions.h"
#include "web/triggers_cycles_tab.h"
#include "web/triggers_fire_actions.h"
#include "web/triggers_inbox_tabs.h"
#include "web/triggers_page.h"
#include "web/triggers_share_action.h"
#include "web/try_logs_action.h"

namespace vantorel::web {

// deps_ is declared first in the class, so it is ready before the first part is made and is
// destroyed after the last one. Moving it below the parts would break this.
TriggersFamily::TriggersFamily(Deps deps)
    : deps_(std::move(deps)),
      guides_(std::make_unique<GuidesTab>(deps_)),
      builder_(std::make_unique<BuilderActions>(deps_)),
      cycles_(std::make_unique<CyclesTab>(deps_)),
      act_(std::make_unique<ActImportDialog>(deps_)),
      fire_(std::make_unique<TestFire>(deps_)),
      quick_(std::make_unique<QuickTimersTab>(deps_)),
      tryLogs_(std::make_unique<TryLogsAction>(deps_)),
      share_(std::make_unique<GuideShareAction>(deps_)),
      inbox_(std::make_unique<InboxTabs>(deps_)),
      editor_(std::make_unique<GuideEditor>(deps_)) {}

// Defaulted here because the header only declares the part classes, and unique_ptr needs the
// complete types to delete them.
TriggersFamily::~TriggersFamily() = default;

void TriggersFamily::Register(RouteTable& table) const {
  // In this order: the table lists its rows as they were added.
  guides_->Register(table);
  builder_->Register(table);
  cycles_->Register(table);
  act_->Register(table);
  fire_->Register(table);
  quick_->Register(table);
  tryLogs_->Register(table);
  share_->Register(table);
  inbox_->Register(table);
  editor_->Register(table);
}

}  // namespace vantorel::web
