#ifndef VANTOREL_WEB_TRIGGERS_CYCLES_TAB_H_
#define VANTOREL_WEB_TRIGGERS_CYCLES_TAB_H_

#include "web/request.h"
#include "web/triggers_cycles.h"
#include "web/triggers_deps.h"

namespace vantorel::web {

class RouteTable;

// CyclesTab is the cycles of a boss's section, found in its saved pulls, and
// adding them to the guide. It keeps no state between requests; the family that
// owns it (web/triggers_family.h) gives it the Triggers page's services.
class CyclesTab {
 public:
  explicit CyclesTab(const TriggersDeps& deps) : deps_(deps) {}
  CyclesTab(const CyclesTab&) = delete;
  CyclesTab& operator=(const CyclesTab&) = delete;

  // Register adds the rows of its routes to the table.
  void Register(RouteTable& table) const;

 private:
  // guideCycles finds the cycles for the query's file and section.
  GuideCyclesView guideCycles(const Request& r) const;
  void handleGuideCycles(const Request& r, Response& w) const;
  void handleGuideCyclesAdd(const Request& r, Response& w) const;

  const TriggersDeps& deps_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_CYCLES_TAB_H_
