#ifndef VANTOREL_WEB_FIGHT_ACTIONS_FAMILY_H_
#define VANTOREL_WEB_FIGHT_ACTIONS_FAMILY_H_

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "sides/mobs.h"
#include "storage/storage.h"
#include "web/marks.h"
#include "web/request.h"

// The fight actions family: what a saved fight's, run's or set's page and
// the fight tree change: keep and tag, delete, mark mobs named or trash,
// add to the zone's guide, post to Discord.
namespace vantorel::discord {
class Client;
}  // namespace vantorel::discord

namespace vantorel::web {

class FightLoader;
class RouteTable;
class SetCache;

// FightActionsFamily answers the action routes (web/fight_actions.cpp,
// web/marks.cpp, web/fight_discord.cpp). It changes saved fights through
// the session store (absent: nothing is saved, every action refuses),
// marks through the mob list (a handle the server may replace before it
// serves; read at each request), guides through the trigger engine (may
// be absent), and posts with the Discord client in force (discord gives
// it, or null). Fights and sets are read through the loader and the cache.
class FightActionsFamily {
 public:
  struct Deps {
    storage::Manager* Store = nullptr;
    const FightLoader* Fights = nullptr;
    const SetCache* Sets = nullptr;
    const sides::Mobs* Mobs = nullptr;
    triggers::Authoring* Authoring = nullptr;
    std::function<std::shared_ptr<const discord::Client>()> Discord;
  };
  explicit FightActionsFamily(Deps d) : d_(std::move(d)) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // markView gives a saved fight's mark pop-over, or nothing without a mob
  // list, a saved record or a mob to offer.
  std::optional<MarkView> markView(const models::Encounter& fight, const storage::Header* record,
                                   std::string_view base) const;

 private:
  // fightsAt gives the saved records a reference stands for.
  core::Result<std::vector<storage::HeaderRef>> fightsAt(std::string_view session, std::string_view ref) const;
  std::vector<MarkMob> markable(const models::Encounter& fight) const;
  void handleEncounterKeep(const Request& r, Response& w) const;
  void handleEncounterDelete(const Request& r, Response& w) const;
  void handleMobMark(const Request& r, Response& w) const;
  void handleZoneGuide(const Request& r, Response& w) const;
  void handleEncounterDiscord(const Request& r, Response& w) const;
  void handleGraphDiscord(const Request& r, Response& w) const;

  Deps d_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_FIGHT_ACTIONS_FAMILY_H_
