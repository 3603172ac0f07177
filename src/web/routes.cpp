#include "web/routes.h"

#include <algorithm>

#include <fmt/format.h>

#include "palette/palette.h"
#include "web/files.h"
#include "web/guard.h"
#include "web/mux.h"
#include "web/render.h"
#include "web/server.h"

namespace vantorel::web {

namespace {

// A page that its own handler will render once it is built; until then the
// route shows the placeholder in the layout, in the page's section.
struct PageRoute {
  std::string_view page;
  std::string_view section;
  std::string_view title;
};

enum class Wrap { kNone, kGzip };

// A row whose handler is built is answered by it (found by name); else a
// page route shows its placeholder, and anything else answers 501.
struct Row {
  RouteInfo info;
  PageRoute page = {};
  Wrap wrap = Wrap::kNone;
};

constexpr PageRoute kTriggersPage{"triggers", "triggers", "Triggers"};
constexpr PageRoute kSettingsPage{"settings", "settings", "Settings"};
constexpr PageRoute kStatLabPage{"statlab", "statlab", "Stat Lab"};
constexpr PageRoute kHelpPage{"help", "help", "Help"};
constexpr PageRoute kEditorPage{"editor", "triggers", "Guide editor"};

// The whole table, in the order of registration; the router picks by
// specificity, so the order only serves the reader.
const Row kRows[] = {
    {{"GET", "/{$}", "redirect"}},
    {{"GET", "/live", "handleLive"}},
    {{"GET", "/overlay", "handleOverlay"}},
    {{"GET", "/encounters", "handleEncounterList"}},
    {{"GET", "/encounters/import", "handleImportDialog"}},
    {{"POST", "/encounters/import", "handleImportStart"}},
    {{"GET", "/encounters/import/status", "handleImportStatus"}},
    {{"POST", "/encounters/import/cancel", "handleImportCancel"}},
    {{"POST", "/browse/log", "handleBrowseLog"}},
    {{"POST", "/browse/logs-folder", "handleBrowseLogsFolder"}},
    {{"POST", "/encounters/session/delete", "handleSessionDelete"}},
    {{"GET", "/encounters/data", "handleEncounterTreeData"}},
    {{"GET", "/encounters/{session}/{id}", "handleEncounter"}},
    {{"GET", "/encounters/{session}/{id}/players", "handlePlayerData"}},
    {{"GET", "/encounters/{session}/{id}/outline", "handleOutline"}},
    {{"GET", "/encounters/{session}/{id}/line", "handleLogLine"}},
    {{"GET", "/encounters/{session}/{id}/log", "handleFightLog"}},
    {{"GET", "/encounters/{session}/{id}/timeline", "handleTimeline"}},
    {{"GET", "/encounters/{session}/{id}/rotation", "handleRotation"}},
    {{"GET", "/encounters/{session}/{id}/playerchart", "handlePlayerChart"}},
    {{"GET", "/encounters/{session}/{id}/statchart", "handleStatChart"}},
    {{"GET", "/encounters/{session}/{id}/cmchart", "handleCMChart"}},
    {{"GET", "/encounters/{session}/{id}/hits", "handleHits"}},
    {{"GET", "/encounters/{session}/{id}/draft", "handleTimelineDraft"}},
    {{"GET", "/encounters/{session}/{id}/maketrigger", "handleMakeTrigger"}},
    {{"GET", "/encounters/{session}/{id}/compare", "handleCompare"}},
    {{"GET", "/encounters/{session}/{id}/compare/data", "handleCompareData"}},
    {{"GET", "/encounters/{session}/{id}/compare/csv", "handleCompareCSV"}},
    {{"POST", "/timelines/draft", "handleTimelineDraftSave"}},
    {{"POST", "/encounters/{session}/{id}/keep", "handleEncounterKeep"}},
    {{"POST", "/encounters/{session}/{id}/delete", "handleEncounterDelete"}},
    {{"POST", "/encounters/{session}/{id}/discord", "handleEncounterDiscord"}},
    {{"POST", "/encounters/{session}/{id}/zoneguide", "handleZoneGuide"}},
    {{"POST", "/encounters/{session}/{id}/mark", "handleMobMark"}},
    {{"POST", "/encounters/{session}/{id}/discord/graph", "handleGraphDiscord"}},
    {{"GET", "/triggers", "handleTriggersPage"}, kTriggersPage},
    {{"GET", "/loot", "handleLootPage"}},
    {{"GET", "/settings", "handleSettingsPage"}, kSettingsPage},
    {{"GET", "/statlab", "handleStatLab"}, kStatLabPage},
    {{"GET", "/statlab/{session}/{id}", "handleStatLabFight"}},
    {{"POST", "/statlab/{session}/{id}/note", "handleStatLabNote"}},
    {{"POST", "/triggers/try-logs", "handleTryLogs"}},
    {{"GET", "/triggers/help", "handlePatternHelp"}},
    {{"POST", "/triggers/help/try", "handlePatternTry"}},
    {{"GET", "/triggers/import-modal", "handleWebTriggersActModal"}},
    {{"POST", "/triggers/import", "handleWebTriggersImport"}},
    {{"POST", "/triggers/import/apply", "handleImportApply"}},
    {{"POST", "/triggers/import/refresh", "handleImportRefresh"}},
    {{"POST", "/triggers/test", "handleTriggerTest"}},
    {{"GET", "/triggers/abilities", "handleRecentAbilities"}},
    {{"GET", "/triggers/from-ability", "handleTriggerFromAbility"}},
    {{"GET", "/triggers/guides/data", "handleGuidesData"}},
    {{"GET", "/editor", "handleEditorPage"}, kEditorPage},
    {{"GET", "/editor/tree", "handleEditorTree"}},
    {{"GET", "/editor/file", "handleEditorOpen"}},
    {{"GET", "/editor/stat", "handleEditorStat"}},
    {{"POST", "/editor/check", "handleEditorCheck"}},
    {{"POST", "/editor/save", "handleEditorSave"}},
    {{"POST", "/editor/new", "handleEditorNew"}},
    {{"POST", "/editor/folder", "handleEditorFolder"}},
    {{"POST", "/editor/rename", "handleEditorRename"}},
    {{"POST", "/editor/delete", "handleEditorDelete"}},
    {{"POST", "/triggers/guides/check", "handleGuideCheck"}},
    {{"POST", "/triggers/guides/save", "handleGuideSave"}},
    {{"POST", "/triggers/guides/fix", "handleGuideFix"}},
    {{"POST", "/triggers/guides/reload", "handleGuidesReload"}},
    {{"POST", "/triggers/guides/moved", "handleGuidesMoved"}},
    {{"POST", "/triggers/guides/share", "handleGuideShare"}},
    {{"GET", "/triggers/guides/cycles", "handleGuideCycles"}},
    {{"POST", "/triggers/guides/cycles/add", "handleGuideCyclesAdd"}},
    {{"POST", "/triggers/guides/trigger/check", "handleGuideTriggerCheck"}},
    {{"POST", "/triggers/guides/trigger/mode", "handleGuideTriggerMode"}},
    {{"POST", "/triggers/guides/trigger/save", "handleGuideTriggerSave"}},
    {{"POST", "/triggers/guides/trigger/delete", "handleGuideTriggerDelete"}},
    {{"POST", "/triggers/guides/trigger/copy", "handleGuideTriggerCopy"}},
    {{"POST", "/triggers/guides/trigger/toggle", "handleGuideTriggerToggle"}},
    {{"GET", "/triggers/inbox", "handleTriggerInbox"}},
    {{"POST", "/triggers/inbox/{action}", "handleTriggerInboxAction"}},
    {{"GET", "/triggers/quick", "handleQuickTimers"}},
    {{"POST", "/triggers/quick", "handleQuickTimers"}},
    {{"POST", "/triggers/quick/test", "handleQuickTimerTest"}},
    {{"GET", "/triggers/sharing", "handleTriggerSharing"}},
    {{"POST", "/triggers/sharing", "handleTriggerSharing"}},
    {{"GET", "/loot/data", "handleLootData"}, {}, Wrap::kGzip},
    {{"POST", "/loot/tag", "handleLootTag"}},
    {{"GET", "/loot/csv", "handleLootCSV"}, {}, Wrap::kGzip},
    {{"GET", "/settings/discord", "handleWebConfigDiscord"}},
    {{"POST", "/settings/discord", "handleWebConfigDiscord"}},
    {{"POST", "/settings/discord/test", "handleWebConfigDiscordTest"}},
    {{"POST", "/settings/parsing", "handleParsingSettings"}},
    {{"POST", "/app/exit", "handleAppExit"}},
    {{"POST", "/settings/logs", "handleLogSettings"}},
    {{"POST", "/settings/infobar", "handleInfoBarSettings"}},
    {{"GET", "/settings/updates", "handleUpdateSettings"}},
    {{"POST", "/settings/updates", "handleUpdateSettings"}},
    {{"GET", "/updates/banner", "handleUpdateBanner"}},
    {{"POST", "/updates/dismiss", "handleUpdateDismiss"}},
    {{"POST", "/settings/autocopy", "handleAutoCopySettings"}},
    {{"POST", "/settings/statlab", "handleStatLabSettings"}},
    {{"POST", "/settings/fights", "handleKeepSettings"}},
    {{"POST", "/settings/alerts", "handleAlertsSettings"}},
    {{"POST", "/settings/alerts/test", "handleAlertsTest"}},
    {{"POST", "/settings/streaming", "handleStreamSettings"}},
    {{"POST", "/settings/logs/main", "handleMainSettings"}},
    {{"POST", "/settings/theme", "handleThemeSettings"}},
    {{"GET", "/setup/status", "handleSetupStatus"}},
    {{"GET", "/api/status", "handleStatus"}},
    {{"POST", "/class", "handleSetClass"}},
    {{"GET", "/api/live", "handleLiveJSON"}},
    {{"GET", "/api/live/view", "handleLiveViewJSON"}},
    {{"GET", "/api/live/panels", "handleLivePanels"}},
    {{"PUT", "/api/live/panels", "handleLivePanels"}},
    {{"PUT", "/api/live/swap", "handleLiveSwap"}},
    {{"POST", "/api/live/card", "handleLiveCard"}},
    {{"GET", "/api/live/zone", "handleLiveZone"}},
    {{"GET", "/api/live/story", "handleLiveStory"}},
    {{"GET", "/api/timers", "handleTimersJSON"}},
    {{"POST", "/timers/dismiss", "handleTimerDismiss"}},
    {{"GET", "/ws", "ServeWs"}},
    // The help pages and their images.
    {{"GET", "/help", "handleHelp"}, kHelpPage},
    {{"GET", "/help/{$}", "handleHelp"}, kHelpPage},
    {{"GET", "/help/{page}", "handleHelp"}, kHelpPage},
    {{"GET", "/help/images/", "helpImages"}},
    {{"GET", "/palette.css", "palette"}},
    {{"GET", "/static/", "static"}},
    {{"GET", "/favicon.ico", "favicon"}},
};

const std::vector<RouteInfo>& infos() {
  static const std::vector<RouteInfo> all = [] {
    std::vector<RouteInfo> out;
    for (const Row& row : kRows) out.push_back(row.info);
    return out;
  }();
  return all;
}

}  // namespace

std::span<const RouteInfo> routeTable() { return infos(); }

core::Result<Mux> Server::buildRoutes() const {
  using Method = void (Server::*)(const Request&, Response&) const;
  // The handlers built so far, by the names the table gives them.
  static const std::pair<std::string_view, Method> kBuilt[] = {
      {"redirect", &Server::handleRoot},
      {"handleLive", &Server::handleLive},
      {"handleEncounterList", &Server::handleEncounterList},
      {"handleLootPage", &Server::handleLootPage},
      {"handleUpdateBanner", &Server::handleUpdateBanner},
      {"handleSetupStatus", &Server::handleSetupStatus},
      {"handleStatus", &Server::handleStatus},
      {"ServeWs", &Server::handleWs},
      {"palette", &Server::handlePalette},
      {"static", &Server::handleStatic},
      {"favicon", &Server::handleFavicon},
      {"handleEncounter", &Server::handleEncounter},
      {"handleLiveJSON", &Server::handleLiveJSON},
      {"handleOverlay", &Server::handleOverlay},
      {"handleLiveStory", &Server::handleLiveStory},
      {"handleWebConfigDiscord", &Server::handleWebConfigDiscord},
      {"handleWebConfigDiscordTest", &Server::handleWebConfigDiscordTest},
      {"handleEncounterTreeData", &Server::handleEncounterTreeData},
      {"handlePlayerData", &Server::handlePlayerData},
      {"handleOutline", &Server::handleOutline},
      {"handleLiveViewJSON", &Server::handleLiveViewJSON},
      {"handleLivePanels", &Server::handleLivePanels},
      {"handleLiveSwap", &Server::handleLiveSwap},
      {"handleLiveCard", &Server::handleLiveCard},
      {"handleEncounterKeep", &Server::handleEncounterKeep},
      {"handleEncounterDelete", &Server::handleEncounterDelete},
      {"handleMobMark", &Server::handleMobMark},
      {"handleZoneGuide", &Server::handleZoneGuide},
      {"handleFightLog", &Server::handleFightLog},
      {"handleLogLine", &Server::handleLogLine},
      {"handleEncounterDiscord", &Server::handleEncounterDiscord},
      {"handleGraphDiscord", &Server::handleGraphDiscord},
      {"handleTimeline", &Server::handleTimeline},
      {"handleRotation", &Server::handleRotation},
      {"handlePlayerChart", &Server::handlePlayerChart},
      {"handleHits", &Server::handleHits},
      {"handleCompare", &Server::handleCompare},
      {"handleCompareData", &Server::handleCompareData},
      {"handleCompareCSV", &Server::handleCompareCSV},
      {"handleAlertsSettings", &Server::handleAlertsSettings},
      {"handleAlertsTest", &Server::handleAlertsTest},
      {"handleTimersJSON", &Server::handleTimersJSON},
      {"handleTimerDismiss", &Server::handleTimerDismiss},
  };
  Mux mux;
  for (const Row& row : kRows) {
    Handler h;
    const auto built = std::find_if(std::begin(kBuilt), std::end(kBuilt),
                                    [&](const auto& b) { return b.first == row.info.Handler; });
    if (built != std::end(kBuilt)) {
      h = [this, fn = built->second](const Request& r, Response& w) { (this->*fn)(r, w); };
    } else if (!row.page.page.empty()) {
      h = [this, page = row.page](const Request& r, Response& w) {
        renderPage(w, r, page.page, page.section, page.title);
      };
    } else {
      h = [name = row.info.Handler](const Request&, Response& w) {
        Error(w, 501, fmt::format("not built yet: {}", name));
      };
    }
    if (row.wrap == Wrap::kGzip) h = gzipped(std::move(h));
    if (auto st = mux.Handle(fmt::format("{} {}", row.info.Method, row.info.Path), std::move(h)); !st) {
      return std::unexpected(st.error());
    }
  }
  return mux;
}

Handler Server::Routes() const {
  return [this](const Request& r, Response& w) { routes_->Serve(r, w); };
}

void Server::handleRoot(const Request&, Response& w) const {
  w.status = 302;
  w.headers.Set("Location", "/live");
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  w.Write("<a href=\"/live\">Found</a>.\n\n");
}

void Server::handleLootPage(const Request& r, Response& w) const { renderPage(w, r, "loot", "loot", "Loot"); }

void Server::handlePalette(const Request&, Response& w) const {
  w.headers.Set("Content-Type", "text/css; charset=utf-8");
  w.body = palette::CSS();
}

void Server::handleStatic(const Request& r, Response& w) const {
  constexpr std::string_view kPrefix = "/static/";
  const std::string path = r.Path();
  serveEmbedded(r, w, path.starts_with(kPrefix) ? std::string_view(path).substr(kPrefix.size()) : std::string_view());
}

void Server::handleFavicon(const Request& r, Response& w) const { serveEmbedded(r, w, "favicon.ico"); }

void Server::handleSetupStatus(const Request&, Response& w) const {
  // 286 tells the page's request library to stop asking.
  w.status = 286;
}

void Server::handleUpdateBanner(const Request&, Response& w) const {
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
}

}  // namespace vantorel::web
