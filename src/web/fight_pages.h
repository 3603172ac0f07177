#ifndef VANTOREL_WEB_FIGHT_PAGES_H_
#define VANTOREL_WEB_FIGHT_PAGES_H_

#include <string_view>
#include <utility>

#include "web/request.h"

namespace vantorel::web {

struct EncounterPage;

// FightPages is the face of the fight page that other families show their
// views under (the comparison under the fight's title card): fill a
// request's fight page, and write it whole or as the split view's pane.
class FightPages {
 public:
  virtual ~FightPages() = default;

  // buildEncounterPage fills the encounter page of a request's fight and
  // drill level: status 200, or 400 or 404 with the page's Error set.
  virtual std::pair<EncounterPage, int> buildEncounterPage(const Request& r) const = 0;
  // fightPage renders a filled page as the whole fight page in the split
  // view.
  virtual void fightPage(Response& w, const Request& r, EncounterPage& page) const = 0;
  // fightPane writes a filled page's body alone, for the split view's own
  // pane; a template error is logged as "[Web] render <what> pane: ".
  virtual void fightPane(Response& w, const EncounterPage& page, std::string_view what) const = 0;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_FIGHT_PAGES_H_
