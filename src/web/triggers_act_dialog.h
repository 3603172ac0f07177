#ifndef VANTOREL_WEB_TRIGGERS_ACT_DIALOG_H_
#define VANTOREL_WEB_TRIGGERS_ACT_DIALOG_H_

#include "core/time.h"
#include "web/request.h"
#include "web/triggers_act.h"
#include "web/triggers_deps.h"

namespace vantorel::web {

class RouteTable;

// ActImportDialog is the "Import from ACT" dialog: the readings of an upload
// kept until they are applied or expire. It keeps no state between requests but
// the kept readings; the family that owns it (web/triggers_family.h) gives it
// the Triggers page's services.
class ActImportDialog {
 public:
  explicit ActImportDialog(const TriggersDeps& deps) : deps_(deps) {}
  ActImportDialog(const ActImportDialog&) = delete;
  ActImportDialog& operator=(const ActImportDialog&) = delete;

  // Register adds the rows of its routes to the table.
  void Register(RouteTable& table) const;

 private:
  void handleWebTriggersActModal(const Request& r, Response& w) const;
  void handleWebTriggersImport(const Request& r, Response& w) const;
  void handleImportApply(const Request& r, Response& w) const;

  const TriggersDeps& deps_;
  // The clock by which kept readings expire: the ports' ImportClock, else
  // the system's.
  const core::Clock& clock() const {
    const core::Clock* c = deps_.Services->Ports.ImportClock;
    return c != nullptr ? *c : core::SystemClock::Get();
  }
  mutable PendingImports pending_{clock()};  // guards itself
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_ACT_DIALOG_H_
