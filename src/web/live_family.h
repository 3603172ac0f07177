#ifndef VANTOREL_WEB_LIVE_FAMILY_H_
#define VANTOREL_WEB_LIVE_FAMILY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "classes/learner.h"
#include "classes/stage_names.h"
#include "live/feed.h"
#include "web/live_view.h"
#include "web/meter.h"
#include "web/request.h"

// The live family: the Live page, its view JSON, the live meter's JSON and
// the stream overlay, and what a feed update tells the open pages.
namespace vantorel::storage {
class Manager;
}  // namespace vantorel::storage

namespace vantorel::web {

class Hub;
class Pages;
class PanelsFamily;
class RouteTable;

// LiveFamily answers the live routes (web/live_page.cpp, web/meter.cpp). It
// reads the feed's last update and the tracker's reading face (may be
// absent), the session store for the last saved fight's link (may be
// absent), the switch-by-itself setting through the panels family, and the
// ended fight's link through endURL; the class learner, the stage names
// and the Cure Curse source are read at each call. It keeps no state.
class LiveFamily {
 public:
  struct Deps {
    const Pages* Render = nullptr;  // the server's pages
    Hub* Push = nullptr;            // the hub of the open pages
    const live::Feed* Feed = nullptr;
    const engine::FightReader* Tracker = nullptr;
    storage::Manager* Store = nullptr;
    const PanelsFamily* Panels = nullptr;
    std::function<std::string()> EndURL;
    const classes::Learner* Classes = nullptr;
    const classes::StageNames* Names = nullptr;
    const CurseSource* Curses = nullptr;
  };
  explicit LiveFamily(Deps d) : d_(std::move(d)) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // Updated tells the open pages of a feed update with a fight: the Live
  // page's panels ("live", only while a page is open) and the meter
  // ("encounter_update", or "encounter_end" for the final update).
  void Updated(const live::Update& u) const;

 private:
  // liveView turns a feed update's fight (may be null) into the page's
  // view, with the user's name, the fight's page, classes and Cure Curse
  // rows.
  LiveView liveView(uint64_t seq, const engine::FightPtr& fight, bool active,
                    const std::map<std::string, live::List, std::less<>>& lists) const;
  // meterView gives a fight's meter; liveMeter the one the meter shows
  // now, if any.
  MeterView meterView(const models::Encounter& fight, bool active, std::string url) const;
  std::optional<MeterView> liveMeter() const;
  void broadcastMeter(const live::Update& u) const;
  void handleLive(const Request& r, Response& w) const;
  void handleLiveViewJSON(const Request& r, Response& w) const;
  void handleLiveJSON(const Request& r, Response& w) const;
  void handleOverlay(const Request& r, Response& w) const;

  Deps d_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_LIVE_FAMILY_H_
