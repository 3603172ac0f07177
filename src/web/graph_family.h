#ifndef VANTOREL_WEB_GRAPH_FAMILY_H_
#define VANTOREL_WEB_GRAPH_FAMILY_H_

#include "classes/learner.h"
#include "web/request.h"

// The graphs family: a fight's or set's graph, and a single fight's
// rotation, player chart and hits, as JSON for the fight page's charts.
namespace vantorel::web {

class FightLoader;
class RouteTable;
class SetCache;

// GraphFamily answers the graph routes (web/graph_timeline.cpp,
// web/rotation.cpp, web/playerchart.cpp). It only reads: fights through
// the loader, sets through the cache, and classes through the learner (a
// handle the server may replace before it serves; read at each request).
class GraphFamily {
 public:
  GraphFamily(const FightLoader& fights, const SetCache& sets, const classes::Learner& classes)
      : fights_(fights), sets_(sets), classes_(classes) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

 private:
  void handleTimeline(const Request& r, Response& w) const;
  void handleRotation(const Request& r, Response& w) const;
  void handlePlayerChart(const Request& r, Response& w) const;
  void handleHits(const Request& r, Response& w) const;

  const FightLoader& fights_;
  const SetCache& sets_;
  const classes::Learner& classes_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_GRAPH_FAMILY_H_
