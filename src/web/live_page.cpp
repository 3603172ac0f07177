#include <string>
#include <utility>

#include "core/json_writer.h"
#include "live/meter.h"
#include "web/live_view.h"
#include "web/server.h"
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

LiveView Server::liveView(uint64_t seq, const engine::FightPtr& fight, bool active,
                          const std::map<std::string, live::List, std::less<>>& lists) const {
  std::string you = tracker_ != nullptr ? tracker_->GetPlayerName() : std::string();
  std::string url;
  if (fight != nullptr) url = active ? std::string(kRunningURL) : EndURL();
  return NewLiveView(seq, fight.get(), active, lists, std::move(you), std::move(url), ports_.Classes, ports_.Curses,
                     core::Time::Now());
}

void Server::handleLiveViewJSON(const Request&, Response& w) const {
  const live::Update u = feed_->Last();
  writeJSON(w, liveView(u.Seq, u.Encounter, u.Active, u.Lists));
}

void Server::handleLive(const Request& r, Response& w) const {
  ViewList meters;
  for (const live::Meter& m : live::Meters) {
    View v;
    v.set("id", std::string(m.ID));
    v.set("label", std::string(m.Label));
    meters.push_back(v);
  }
  const bool swap = liveSwap();
  View data;
  data.set("meters", meters);
  data.set("metersHTML", metersHTML());
  data.set("swap", swap ? "true" : "false");
  data.set("swapOn", View(swap));
  render(w, r, "live", "live", "Live", &data);
}

}  // namespace vantorel::web
