#ifndef VANTOREL_WEB_STATUS_VIEW_H_
#define VANTOREL_WEB_STATUS_VIEW_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_record.h"

namespace vantorel::web {

// StatusView is the status JSON of GET /api/status, of the message
// "status" and of every page's status bar.
struct StatusView {
  std::string App = "Vantorel";  // how a second copy recognises the dashboard
  std::string Version;
  std::string LogFile;
  int64_t InboxCount = 0;
  std::string Mode;  // "Live", "Review", "Simulating", "Batch", "Waiting for log"
  std::string PlayerName;
  std::string Server;
  std::string CurrentZone;
  std::string YourClass;
  std::string ClassFrom;  // "you", "remembered", "spells", "who"
  std::string ClassNote;
  bool IsCombatActive = false;
  std::string CombatTitle;
  int64_t TotalEncounters = 0;
  int64_t ConnectedClients = 0;
  double SimulationSpeed = 0;
  bool StatLab = false;
  std::string Unsaved;  // "N fights not saved yet: <reason>" while saves wait to be tried again
};

template <typename V, core::RecordOf<StatusView> R>
void JSONFields(V& v, R& r) {
  v("app", r.App);
  v("version", r.Version, core::Omit::kEmpty);
  v("logFile", r.LogFile, core::Omit::kEmpty);
  v("inboxCount", r.InboxCount);
  v("mode", r.Mode);
  v("playerName", r.PlayerName);
  v("server", r.Server, core::Omit::kEmpty);
  v("currentZone", r.CurrentZone);
  v("yourClass", r.YourClass, core::Omit::kEmpty);
  v("classFrom", r.ClassFrom, core::Omit::kEmpty);
  v("classNote", r.ClassNote, core::Omit::kEmpty);
  v("isCombatActive", r.IsCombatActive);
  v("combatTitle", r.CombatTitle, core::Omit::kEmpty);
  v("totalEncounters", r.TotalEncounters);
  v("connectedClients", r.ConnectedClients);
  v("simulationSpeed", r.SimulationSpeed, core::Omit::kEmpty);
  v("statLab", r.StatLab, core::Omit::kEmpty);
  v("unsaved", r.Unsaved, core::Omit::kEmpty);
}

// classNote is the status bar's sentence about the player's class and
// where it came from.
std::string classNote(std::string_view cls, std::string_view source);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_STATUS_VIEW_H_
