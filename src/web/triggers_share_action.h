#ifndef VANTOREL_WEB_TRIGGERS_SHARE_ACTION_H_
#define VANTOREL_WEB_TRIGGERS_SHARE_ACTION_H_

#include "web/request.h"
#include "web/triggers_deps.h"

namespace vantorel::web {

class RouteTable;

// GuideShareAction is sharing a guide in chat: the text to paste, put on the
// clipboard. It keeps no state between requests; the family that owns it
// (web/triggers_family.h) gives it the Triggers page's services.
class GuideShareAction {
 public:
  explicit GuideShareAction(const TriggersDeps& deps) : deps_(deps) {}
  GuideShareAction(const GuideShareAction&) = delete;
  GuideShareAction& operator=(const GuideShareAction&) = delete;

  // Register adds the rows of its routes to the table.
  void Register(RouteTable& table) const;

 private:
  void handleGuideShare(const Request& r, Response& w) const;

  const TriggersDeps& deps_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_SHARE_ACTION_H_
