/*
 * Registers the Live routes, pushes meter updates to open pages and renders the Live page. An
 * update comes in through Updated, is shaped by liveView and goes out over the hub; a request for
 * the view shapes the feed's last update with the same liveView, so both ways give a page the same
 * fields. The page itself is rendered with the meter list and the swap setting.
 */
#include <string>
#include <utility>

#include "core/json_writer.h"
#include "live/meter.h"
#include "web/live_view.h"
#include "web/hub.h"
#include "web/live_family.h"
#include "web/pages.h"
#include "web/panels_family.h"
#include "web/routes.h"
#include "web/write_json.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kRunningURL = "/encounters/live/0";

// metersHTML is the page's meter table as a JSON script element; the
// writer escapes "<", ">" and "&", so nothing in it can end the element.
std::string metersHTML() {
  core::JSONWriter w;
  w.BeginArray();
  for (const live::Meter& m : live::Meters) live::WriteJSON(w, m);
  w.EndArray();
  return "<script type=\"application/json\" id=\"liveMeters\">" + w.Take() + "</script>";
}

}  // namespace

void LiveFamily::Register(RouteTable& table) const {
  table.Add("GET", "/live", "handleLive", this, &LiveFamily::handleLive);
  table.Add("GET", "/overlay", "handleOverlay", this, &LiveFamily::handleOverlay);
  table.Add("GET", "/api/live", "handleLiveJSON", this, &LiveFamily::handleLiveJSON);
  table.Add("GET", "/api/live/view", "handleLiveViewJSON", this, &LiveFamily::handleLiveViewJSON);
}

void LiveFamily::Updated(const live::Update& u) const {
  // The Live page's panels, built only while a page is open to show them.
  if (d_.Push->ClientCount() > 0) d_.Push->Broadcast("live", liveView(u.Seq, u.Encounter, u.Active, u.Lists));
  // Stands outside the client check above, so it runs even when the hub counts no open page.
  broadcastMeter(u);
}

LiveView LiveFamily::liveView(uint64_t seq, const engine::FightPtr& fight, bool active,
                              const std::map<std::string, live::List, std::less<>>& lists) const {
  std::string you = d_.Tracker != nullptr ? d_.Tracker->GetPlayerName() : std::string();
  std::string url;
  // Without a fight the address stays empty; a running fight has the fixed address, an ended one
  // the address EndURL gives.
  if (fight != nullptr) url = active ? std::string(kRunningURL) : d_.EndURL();
  return NewLiveView(seq, fight.get(), active, lists, std::move(you), std::move(url), *d_.Classes, *d_.Curses,
                     core::Time::Now());
}

void LiveFamily::handleLiveViewJSON(const Request&, Response& w) const {
  // Taken once, so that number, fight, flag and lists belong to one update.
  const live::Update u = d_.Feed->Last();
  writeJSON(w, liveView(u.Seq, u.Encounter, u.Active, u.Lists));
}

void LiveFamily::handleLive(const Request& r, Response& w) const {
  ViewList meters;
  for (const live::Meter& m : live::Meters) {
    View v;
    v.set("id", std::string(m.ID));
    v.set("label", std::string(m.Label));
    meters.push_back(v);
  }
  // Read once for both keys below, so the text and the boolean can't differ within one page.
  const bool swap = d_.Panels->liveSwap();
  View data;
  data.set("meters", meters);
  data.set("metersHTML", metersHTML());
  data.set("swap", swap ? "true" : "false");
  data.set("swapOn", View(swap));
  d_.Render->render(w, r, "live", "live", "Live", &data);
}

}  // namespace vantorel::web
