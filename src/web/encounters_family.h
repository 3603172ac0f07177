#ifndef VANTOREL_WEB_ENCOUNTERS_FAMILY_H_
#define VANTOREL_WEB_ENCOUNTERS_FAMILY_H_

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "web/fight_pages.h"
#include "web/request.h"

// The encounters family: the Encounters section's entry page with the
// split view's list, and the page of a fight, zone run or picked set at
// each drill level, whole in the split view or only its body for the
// split view's own pane.
namespace vantorel::models {
struct Encounter;
}  // namespace vantorel::models
namespace vantorel::storage {
struct Header;
class Manager;
}  // namespace vantorel::storage
namespace vantorel::triggers {
class Authoring;
class GuideFiles;
}  // namespace vantorel::triggers

namespace vantorel::web {

class FightLoader;
class LogFinder;
class Pages;
class RouteTable;
class SetCache;
struct DrillState;
struct FightStoryView;
struct MarkView;
struct TreePane;

// EncountersFamily answers the encounter list and the encounter page
// (web/encounters_list.cpp, web/encounter_page.cpp, web/set_page.cpp,
// web/story_view.cpp) and is the fight page's face for the families that
// show their views under its title card. It reads fights through the
// loader, sets through the cache, the sessions and a saved fight's lines
// through the session store (may be absent), the game log that holds an
// old fight through the log finder, zone guides through the trigger face
// (may be absent), and a saved fight's mark pop-over through marks (may be
// empty); pages render through the server's pages.
//
// Thread-safe: mu_ guards the remembered list view only, held for a copy
// and never across a call.
class EncountersFamily : public FightPages {
 public:
  // MarkFunc gives a saved fight's mark pop-over below a base page, or
  // nothing.
  using MarkFunc = std::function<std::optional<MarkView>(const models::Encounter& fight, const storage::Header* record,
                                                         std::string_view base)>;
  struct Deps {
    const Pages* Render = nullptr;  // the server's pages
    const FightLoader* Fights = nullptr;
    const SetCache* Sets = nullptr;
    const LogFinder* Logs = nullptr;
    const storage::Manager* Store = nullptr;
    triggers::Authoring* Authoring = nullptr;
    // The loaded guides, whose blocks the story tells a line is caught by;
    // may be absent.
    triggers::GuideFiles* Guides = nullptr;
    MarkFunc Marks;
    std::string DefaultSession;  // the session a review opens
    std::function<bool()> Importing;  // a log import runs; may be empty
  };
  explicit EncountersFamily(Deps d) : d_(std::move(d)) {}
  EncountersFamily(const EncountersFamily&) = delete;
  EncountersFamily& operator=(const EncountersFamily&) = delete;

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // buildEncounterPage fills the encounter page of a request's fight and
  // drill level: status 200, or 400 or 404 with the page's Error set.
  std::pair<EncounterPage, int> buildEncounterPage(const Request& r) const override;
  // fightPage renders a filled page as the whole fight page in the split
  // view.
  void fightPage(Response& w, const Request& r, EncounterPage& page) const override;
  // fightPane writes a filled page's body alone, for the split view's own
  // pane; a template error is logged as "[Web] render <what> pane: ".
  void fightPane(Response& w, const EncounterPage& page, std::string_view what) const override;

  // The encounter list's remembered view: "zones" until a list page
  // chose one.
  std::string encView() const;
  // treePane gives the split view's list for a session ("" and "live":
  // the default session, else the running one) and a view.
  TreePane treePane(std::string_view session, std::string_view view) const;
  // buildStory tells a fight for its Story view: the saved record (null for
  // the running fight) gives its saved lines and kind, the base is the
  // fight's page, and a non-empty name follows one combatant. The page
  // renders it with partial "story" and storyPageView.
  FightStoryView buildStory(const models::Encounter& fight, const storage::Header* saved, std::string_view base,
                            std::string_view name) const;

 private:
  void rememberEncView(std::string_view view) const;
  // The page of a zone run or picked set (web/set_page.cpp).
  std::pair<EncounterPage, int> buildSetPage(const Request& r, DrillState st) const;
  void handleEncounterList(const Request& r, Response& w) const;
  void handleEncounter(const Request& r, Response& w) const;

  const Deps d_;
  mutable std::mutex mu_;  // guards what follows
  mutable std::string encViewPicked_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ENCOUNTERS_FAMILY_H_
