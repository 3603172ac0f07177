#ifndef VANTOREL_WEB_TRIGGERS_DEPS_H_
#define VANTOREL_WEB_TRIGGERS_DEPS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/time.h"
#include "web/fight_log.h"
#include "web/guard.h"
#include "engine/tracker.h"
#include "web/request.h"
#include "web/services.h"
#include "web/triggers_guides.h"
#include "web/triggers_inbox.h"

// What the parts of the Triggers page work with, given once to the family
// that owns them (web/triggers_family.h), and the pane answer they share.
namespace vantorel::storage {
class Manager;
}  // namespace vantorel::storage
namespace vantorel::engine {
class FightReader;
}  // namespace vantorel::engine

namespace vantorel::web {

class Pages;

// TriggersDeps is what the parts share: the services view (the layout, the
// settings face, and the ports: the session store the cycle finder reads,
// the ACT import's clock and link, the tracker the ability box suggests
// from, the log named at start and the log status, the clipboard, the
// try-logs budget) and the links the server makes for the page.
struct TriggersDeps {
  const web::Services* Services = nullptr;  // required
  GuideSource Guides;
  // AddCards adds the Live page cards a saved item's alerts name and
  // gives the note for the save message; absent: none added.
  std::function<std::string(std::string_view text, int64_t section, int64_t item)> AddCards;
  // How a tested alert is heard and shown (absent: neither).
  std::function<void(const triggers::AlertEvent&)> Announce;
  // The inbox and sharing tabs' engine, fight check, card warnings and
  // settings file; StatusChanged sends the pages a fresh status.
  SharingSource Sharing;
  std::function<void()> StatusChanged;
};

// writePane answers the guide pane alone; writeGuidePane answers a change:
// HX-Trigger "guidesChanged", the push address when there is one, and the
// pane.
void writePane(const Pages& pages, Response& w, const GuidePaneView& pane);
void writeGuidePane(const Pages& pages, Response& w, std::string_view push, const GuidePaneView& pane);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_DEPS_H_
