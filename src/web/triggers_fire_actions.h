#ifndef VANTOREL_WEB_TRIGGERS_FIRE_ACTIONS_H_
#define VANTOREL_WEB_TRIGGERS_FIRE_ACTIONS_H_

#include "web/request.h"
#include "web/triggers_deps.h"

namespace vantorel::web {

class RouteTable;

// TestFire is test fire, the recent abilities the builder suggests, and
// refreshing imported triggers. It keeps no state between requests; the family
// that owns it (web/triggers_family.h) gives it the Triggers page's services.
class TestFire {
 public:
  explicit TestFire(const TriggersDeps& deps) : deps_(deps) {}
  TestFire(const TestFire&) = delete;
  TestFire& operator=(const TestFire&) = delete;

  // Register adds the rows of its routes to the table.
  void Register(RouteTable& table) const;

 private:
  void handleTriggerTest(const Request& r, Response& w) const;
  void handleRecentAbilities(const Request& r, Response& w) const;
  void handleImportRefresh(const Request& r, Response& w) const;

  const TriggersDeps& deps_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_FIRE_ACTIONS_H_
