#ifndef VANTOREL_WEB_LOOT_FAMILY_H_
#define VANTOREL_WEB_LOOT_FAMILY_H_

#include <string>

#include "web/loot_page.h"
#include "web/request.h"

// The Loot family: the Loot page, its rows, tags and exports.
namespace vantorel::loot {
class Engine;
}  // namespace vantorel::loot

namespace vantorel::web {

class Pages;
class RouteTable;

// LootFamily answers the Loot page and its rows, tags and exports
// (web/loot_page.cpp). Without an engine the lists are empty and tags
// answer 404. It keeps no state: the engine locks itself.
class LootFamily {
 public:
  LootFamily(loot::Engine* engine, const Pages& pages, std::string itemSite)
      : engine_(engine), pages_(pages), itemSite_(validItemSite(itemSite)) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

 private:
  void handleLootPage(const Request& r, Response& w) const;
  void handleLootData(const Request& r, Response& w) const;
  void handleLootTag(const Request& r, Response& w) const;
  void handleLootCSV(const Request& r, Response& w) const;

  loot::Engine* const engine_;
  const Pages& pages_;
  const std::string itemSite_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_LOOT_FAMILY_H_
