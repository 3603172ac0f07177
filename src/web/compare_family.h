#ifndef VANTOREL_WEB_COMPARE_FAMILY_H_
#define VANTOREL_WEB_COMPARE_FAMILY_H_

#include <string_view>
#include <utility>

#include "classes/learner.h"
#include "core/error.h"
#include "web/request.h"

// The comparison family: the fight page's comparison view, its JSON for
// the browser table and its CSV download.
namespace vantorel::web {

class FightLoader;
class FightPages;
class RouteTable;
class SetCache;
struct EncounterPage;
struct CompareSource;

// CompareFamily answers the comparison routes (web/compare_page.cpp). It
// reads fights through the loader, sets through the cache and classes
// through the learner (read at each request), and shows the page under the
// fight's title card through the fight page's face.
class CompareFamily {
 public:
  CompareFamily(const FightLoader& fights, const SetCache& sets, const classes::Learner& classes,
                const FightPages& pages)
      : fights_(fights), sets_(sets), classes_(classes), pages_(pages) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

 private:
  // compare is the body of the three routes, with the form "page", "data"
  // or "csv"; CompareSource gives what a reference compares; fightHead the
  // fight's or set's page at level 1, to show the comparison under its
  // title card.
  void compare(Response& w, const Request& r, std::string_view form) const;
  core::Result<web::CompareSource> CompareSource(std::string_view session, std::string_view ref) const;
  std::pair<EncounterPage, int> fightHead(const Request& r) const;

  const FightLoader& fights_;
  const SetCache& sets_;
  const classes::Learner& classes_;
  const FightPages& pages_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_COMPARE_FAMILY_H_
