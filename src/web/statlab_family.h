#ifndef VANTOREL_WEB_STATLAB_FAMILY_H_
#define VANTOREL_WEB_STATLAB_FAMILY_H_

#include <atomic>
#include <functional>
#include <string>

#include "core/error.h"
#include "web/pages.h"
#include "web/request.h"
#include "web/services.h"

// The Stat Lab family: the list of fights with the owner's stats, a
// fight's analysis, its note, the two chart documents and the on/off
// form.
namespace vantorel::storage {
class Manager;
struct Header;
}  // namespace vantorel::storage
namespace vantorel::engine {
class EncounterTracker;
}  // namespace vantorel::engine

namespace vantorel::web {

class FightLoader;
class RouteTable;

// statLabSettingsView is what the form "statlab_settings" reads: the
// switch, and the outcome of a save.
View statLabSettingsView(bool on, bool saved = false, std::string_view error = {});

// StatLabFamily answers the Stat Lab routes (web/statlab_family.cpp). The
// switch is an atomic flag it is given; the pages read it at every
// request, the chart documents never. Without a session store the list is
// empty and notes are refused.
class StatLabFamily {
 public:
  // The session store and the tracker come from the ports (either may be
  // absent); on is the switch, saved through the settings face.
  StatLabFamily(const Services& services, const FightLoader& fights, std::atomic<bool>& on)
      : s_(services), fights_(fights), on_(on) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

 private:
  // statLabOff renders the off page and says so while the switch is off.
  bool statLabOff(const Request& r, Response& w) const;
  void handleStatLab(const Request& r, Response& w) const;
  void handleStatLabFight(const Request& r, Response& w) const;
  void handleStatLabNote(const Request& r, Response& w) const;
  void handleStatChart(const Request& r, Response& w) const;
  void handleCMChart(const Request& r, Response& w) const;
  void handleStatLabSettings(const Request& r, Response& w) const;
  // encounterOwner is whose stats to analyse: the record's player, else
  // the tracker's player for the fight in progress, else "YOU".
  std::string encounterOwner(std::string_view session, const storage::Header* record) const;

  const Services& s_;
  const FightLoader& fights_;
  std::atomic<bool>& on_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_STATLAB_FAMILY_H_
