#ifndef VANTOREL_WEB_TRIGGERS_INBOX_TABS_H_
#define VANTOREL_WEB_TRIGGERS_INBOX_TABS_H_

#include <string>
#include <string_view>

#include "web/request.h"
#include "triggers/records.h"
#include "web/triggers_deps.h"

namespace vantorel::web {

class RouteTable;

// InboxTabs is the inbox and sharing tabs: offered shares, the senders'
// standing and the sharing settings. It keeps no state between requests; the
// family that owns it (web/triggers_family.h) gives it the Triggers page's
// services.
class InboxTabs {
 public:
  explicit InboxTabs(const TriggersDeps& deps) : deps_(deps) {}
  InboxTabs(const InboxTabs&) = delete;
  InboxTabs& operator=(const InboxTabs&) = delete;

  // Register adds the rows of its routes to the table.
  void Register(RouteTable& table) const;

 private:
  void handleTriggerInbox(const Request& r, Response& w) const;
  void handleTriggerInboxAction(const Request& r, Response& w) const;
  void handleTriggerSharing(const Request& r, Response& w) const;
  // standingRule trusts or blocks the clicked offer's sender and accepts
  // or rejects their offers; it gives the message.
  std::string standingRule(bool trust, const triggers::Offer& clicked) const;

  const TriggersDeps& deps_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_INBOX_TABS_H_
