#ifndef VANTOREL_WEB_TRIGGERS_BUILDER_ACTIONS_H_
#define VANTOREL_WEB_TRIGGERS_BUILDER_ACTIONS_H_

#include <string>

#include "web/request.h"
#include "web/triggers_builder.h"
#include "web/triggers_deps.h"

namespace vantorel::web {

class RouteTable;

// BuilderActions is the trigger builder's actions: checking a trigger,
// switching between the form and the text, saving, deleting and copying it. It
// keeps no state between requests; the family that owns it
// (web/triggers_family.h) gives it the Triggers page's services.
class BuilderActions {
 public:
  explicit BuilderActions(const TriggersDeps& deps) : deps_(deps) {}
  BuilderActions(const BuilderActions&) = delete;
  BuilderActions& operator=(const BuilderActions&) = delete;

  // Register adds the rows of its routes to the table.
  void Register(RouteTable& table) const;

 private:
  void handleGuideTriggerCheck(const Request& r, Response& w) const;
  void handleGuideTriggerMode(const Request& r, Response& w) const;
  void handleGuideTriggerSave(const Request& r, Response& w) const;
  void handleGuideTriggerDelete(const Request& r, Response& w) const;
  void handleGuideTriggerCopy(const Request& r, Response& w) const;
  // refuseTrigger answers the builder as posted with a message that
  // isn't OK.
  void refuseTrigger(Response& w, GuideTriggerView view, std::string message) const;

  const TriggersDeps& deps_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_BUILDER_ACTIONS_H_
