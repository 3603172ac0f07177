#ifndef VANTOREL_WEB_ENCOUNTERS_H_
#define VANTOREL_WEB_ENCOUNTERS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/storage.h"
#include "web/request.h"
#include "web/view.h"

// The Encounters section's split view: a list of saved fights on the left
// and a pane (#encPane) on the right showing the fight being looked at.
namespace vantorel::web {

// The two list views: every run of every zone, or one session's fights as
// they happened.
inline constexpr std::string_view kZonesView = "zones";
inline constexpr std::string_view kSessionView = "session";

// TreePane is the left side of the split view.
struct TreePane {
  std::string View;            // "zones" or "session"
  std::string Session;         // the session the session view lists
  std::string CurrentSession;  // the running session; empty without a store
  std::vector<storage::Session> Sessions;  // the running one first, then newest first
  std::optional<storage::Session> Selected;  // the listed session whose id is Session
  bool Importing = false;                    // a log import is running
};

// EncounterListPage is the entry page: the list's fields and the pane.
struct EncounterListPage : TreePane {
  TreePane Pane;
};

// isPaneRequest: an htmx request for a piece of a page (isFragmentRequest)
// whose target is the pane, "encPane".
bool isPaneRequest(const Request& r);

// FightLength is the length class of a saved fight in the tree.
struct FightLength {
  std::string Class;  // "fight-nodmg", "fight-zero", "fight-short", "fight-normal"
  std::string Note;   // the class's tooltip; empty for normal fights
  double Seconds = 0;
};
// fightLength classes a fight by its damage and length: end minus start,
// or its recorded duration when the end is unset.
FightLength fightLength(const storage::Header& h);

// sessionLabel is a session's line in the session picker: "This session"
// for the running one, else its start ("Tue Mar 7 21:04") or its id, then
// " · imported", " · " and the zones line, and the fight count.
std::string sessionLabel(const storage::Session& s, std::string_view current);

// treePaneView is what the "enc_split_*" templates read.
View treePaneView(const TreePane& p);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ENCOUNTERS_H_
