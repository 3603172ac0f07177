#ifndef VANTOREL_WEB_TREE_FAMILY_H_
#define VANTOREL_WEB_TREE_FAMILY_H_

#include <functional>
#include <utility>

#include "classes/learner.h"
#include "web/request.h"

// The fight tree's data family: the encounter list's tree of zone runs and
// fights, and under a fight or set its players table and outline.
namespace vantorel::storage {
class Manager;
}  // namespace vantorel::storage

namespace vantorel::web {

class FightLoader;
class RouteTable;
class SetCache;
struct TreeData;

// TreeFamily answers the tree's data routes (web/tree.cpp,
// web/players.cpp). It only reads: saved runs through the session store
// (may be absent: the tree is empty), fights through the loader, sets
// through the cache, and classes through the learner (read at each
// request). Rows of fights with the owner's stats link to the Stat Lab
// while labOn says it is switched on.
class TreeFamily {
 public:
  TreeFamily(storage::Manager* store, const FightLoader& fights, const SetCache& sets,
             const classes::Learner& classes, std::function<bool()> labOn = {})
      : store_(store), fights_(fights), sets_(sets), classes_(classes), labOn_(std::move(labOn)) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

 private:
  void handleEncounterTreeData(const Request& r, Response& w) const;
  TreeData zonesTreeData(bool kept) const;
  void handlePlayerData(const Request& r, Response& w) const;
  void handleOutline(const Request& r, Response& w) const;

  storage::Manager* store_;
  const FightLoader& fights_;
  const SetCache& sets_;
  const classes::Learner& classes_;
  const std::function<bool()> labOn_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TREE_FAMILY_H_
