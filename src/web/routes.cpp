/*
 * Builds the server's route table and answers its plainest routes. buildRoutes collects rows from
 * the server itself and from each page family, then gives every row to a Mux as a pattern with its
 * handler. Routes wraps the routing in a single Handler that passes each request to routes_, so
 * routes_ must be set before the first request. The table stays in table_ afterwards, where its
 * rows can still be listed and body limits looked up.
 */
#include "web/routes.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "engine/tracker.h"
#include "palette/palette.h"
#include "web/alerts_family.h"
#include "web/compare_family.h"
#include "web/timeline_draft.h"
#include "web/discord_family.h"
#include "web/encounters_family.h"
#include "web/fight_actions_family.h"
#include "web/fight_triggers_family.h"
#include "web/fight_log_family.h"
#include "web/files.h"
#include "web/graph_family.h"
#include "web/guard.h"
#include "web/help_family.h"
#include "web/import_family.h"
#include "web/live_family.h"
#include "web/log_settings.h"
#include "web/loot_family.h"
#include "web/mux.h"
#include "web/panels_family.h"
#include "web/render.h"
#include "web/server.h"
#include "web/settings_family.h"
#include "web/statlab_family.h"
#include "web/story_card_family.h"
#include "web/timers_family.h"
#include "web/tree_family.h"
#include "web/triggers_family.h"
#include "web/zone_card.h"

namespace vantorel::web {

// Needs buildRoutes to have run, since table_ is created there; running it again replaces the
// table and leaves earlier spans dangling.
std::span<const RouteInfo> Server::Table() const { return table_->Rows(); }

void Server::addRoutes(RouteTable& t) const {
  t.Add("GET", "/{$}", "redirect", this, &Server::handleRoot);
  t.Add("GET", "/api/status", "handleStatus", this, &Server::handleStatus);
  t.Add("GET", "/ws", "ServeWs", this, &Server::handleWs);
  t.Add("GET", "/palette.css", "palette", this, &Server::handlePalette);
  t.Add("GET", "/static/", "static", this, &Server::handleStatic);
  t.Add("GET", "/favicon.ico", "favicon", this, &Server::handleFavicon);
}

// The families must exist before this runs, as each is dereferenced to register its rows. Without
// a tracker, PlayerName is an empty function, which has to be tested before it is called.
core::Result<Mux> Server::buildRoutes() {
  table_ = std::make_unique<RouteTable>();
  addRoutes(*table_);
  encounters_->Register(*table_);
  graphs_->Register(*table_);
  tree_->Register(*table_);
  compare_->Register(*table_);
  draft_->Register(*table_);
  alerts_->Register(*table_);
  fightLog_->Register(*table_);
  panels_->Register(*table_);
  live_->Register(*table_);
  storyCard_->Register(*table_);
  actions_->Register(*table_);
  timerRows_->Register(*table_);
  discord_->Register(*table_);
  loot_page_->Register(*table_);
  help_->Register(*table_);
  zoneCard_->Register(*table_);
  statLabPages_->Register(*table_);
  imports_->Register(*table_);
  logSettings_->Register(*table_);
  settingsPage_->Register(*table_);
  triggersPage_->Register(*table_);
  // The family keeps no state: the table's rows own it.
  auto fightTriggers = std::make_shared<const FightTriggersFamily>(FightTriggersFamily::Deps{
      .Fights = fights_.get(),
      .Triggers = triggers_,
      .PlayerName = tracker_ != nullptr ? std::function<std::string()>([t = tracker_] { return t->GetPlayerName(); })
                                        : std::function<std::string()>(),
  });
  fightTriggers->Register(*table_, fightTriggers);
  Mux mux;
  const std::span<const RouteInfo> rows = table_->Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    // Row i and HandlerAt(i) belong together, giving patterns such as "GET /palette.css". The
    // first pattern the mux refuses ends the build with its error.
    if (auto st = mux.Handle(fmt::format("{} {}", rows[i].Method, rows[i].Path), table_->HandlerAt(i)); !st) {
      return std::unexpected(st.error());
    }
  }
  return mux;
}

// Adds one entry to each list, so the same index means the same route in both.
void RouteTable::Add(std::string_view method, std::string_view path, std::string_view name, Handler h) {
  rows_.push_back(Row{std::string(method), std::string(path), std::string(name), std::move(h)});
  const Row& row = rows_.back();
  infos_.push_back(RouteInfo{row.method, row.path, row.name});
}

void RouteTable::RaiseBodyLimit(std::string_view method, std::string_view path, uint64_t limit) {
  limits_.push_back(Limit{std::string(method), std::string(path), limit});
}

// Compares method and path as exact text. The first match wins, and 0 means that no limit was
// raised for the route.
uint64_t RouteTable::BodyLimit(std::string_view method, std::string_view path) const {
  for (const Limit& l : limits_) {
    if (l.method == method && l.path == path) return l.bytes;
  }
  return 0;
}

Handler Server::Routes() const {
  // Captures the server by pointer and reads routes_ at each call, so the server must outlive the
  // handler.
  return [this](const Request& r, Response& w) { routes_->Serve(r, w); };
}

void Server::handleRoot(const Request&, Response& w) const {
  w.status = 302;
  w.headers.Set("Location", "/live");
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  // A short link for clients that don't follow the Location header.
  w.Write("<a href=\"/live\">Found</a>.\n\n");
}

void Server::handlePalette(const Request&, Response& w) const {
  w.headers.Set("Content-Type", "text/css; charset=utf-8");
  w.body = palette::CSS();
}

void Server::handleStatic(const Request& r, Response& w) const {
  constexpr std::string_view kPrefix = "/static/";
  const std::string path = r.Path();
  // Turns "/static/app.css" into "app.css"; a path without the prefix becomes an empty name. The
  // view points into path, which is why the decoded text is kept in a local.
  serveEmbedded(r, w, path.starts_with(kPrefix) ? std::string_view(path).substr(kPrefix.size()) : std::string_view());
}

// Browsers ask for this icon at the site's root, outside "/static/".
void Server::handleFavicon(const Request& r, Response& w) const { serveEmbedded(r, w, "favicon.ico"); }

}  // namespace vantorel::web
