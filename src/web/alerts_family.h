#ifndef VANTOREL_WEB_ALERTS_FAMILY_H_
#define VANTOREL_WEB_ALERTS_FAMILY_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "config/config.h"
#include "core/error.h"
#include "web/alerts.h"
#include "web/request.h"
#include "web/services.h"

// The "Spoken alerts" form: the alert settings in force, saving them, and
// the form's test line.
namespace vantorel::web {

class Hub;
class Pages;
class RouteTable;

// AlertsFamily keeps the alert settings in force and answers the form's
// routes (web/alerts.cpp). The route and the pages (through the hub) learn
// whether the program plays alerts itself; the test line is said through
// Say, the alert voice's repeat filter (absent: not said).
//
// Threads: any; the settings are one atomic value, no lock is held across
// a call.
class AlertsFamily {
 public:
  // The form saves through the settings face and says its test line with
  // the ports' voice; route is where alerts play (required).
  AlertsFamily(const Services& services, std::shared_ptr<AlertRoute> route)
      : s_(services), route_(std::move(route)) {}

  // Set puts alert settings in force: in-app play only with a sound player
  // of the program's own that reached a sound server, a volume outside 1
  // to 100 is 100, no rate is 2;
  // the pages learn whether the program plays alerts itself. Get gives the
  // settings in force (none set: in-app off, volume 100, rate 2).
  void Set(bool inApp, int64_t volume, std::optional<int64_t> rate) const;
  config::AlertsConfig Get() const;

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // view is what the form shows of the settings in force.
  AlertsView view() const;

 private:
  void handleAlertsSettings(const Request& r, Response& w) const;
  void handleAlertsTest(const Request& r, Response& w) const;

  const Services& s_;
  const std::shared_ptr<AlertRoute> route_;
  mutable std::atomic<std::shared_ptr<const config::AlertsConfig>> alerts_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ALERTS_FAMILY_H_
