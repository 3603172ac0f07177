#ifndef VANTOREL_WEB_TRIGGERS_PAGE_H_
#define VANTOREL_WEB_TRIGGERS_PAGE_H_

#include "web/request.h"
#include "web/triggers_deps.h"

namespace vantorel::web {

class RouteTable;

// GuidesTab is the Triggers page's shell with its tabs and its guides tab: the
// guide tree's JSON, the pane (start page, overview, section box), switching a
// trigger, reading the guides again, the section's check and save and the
// checker's fixes. It keeps no state between requests; the family that owns it
// (web/triggers_family.h) gives it the Triggers page's services.
class GuidesTab {
 public:
  explicit GuidesTab(const TriggersDeps& deps) : deps_(deps) {}
  GuidesTab(const GuidesTab&) = delete;
  GuidesTab& operator=(const GuidesTab&) = delete;

  // Register adds the rows of its routes to the table.
  void Register(RouteTable& table) const;

 private:
  // guidePane is the pane the query asks for.
  GuidePaneView guidePane(const Request& r) const;
  void handleTriggersPage(const Request& r, Response& w) const;
  void handleGuidesData(const Request& r, Response& w) const;
  void handleGuideTriggerToggle(const Request& r, Response& w) const;
  void handleGuidesReload(const Request& r, Response& w) const;
  void handleGuidesMoved(const Request& r, Response& w) const;
  void handleGuideCheck(const Request& r, Response& w) const;
  void handleGuideSave(const Request& r, Response& w) const;
  void handleGuideFix(const Request& r, Response& w) const;

  const TriggersDeps& deps_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_PAGE_H_
