#ifndef VANTOREL_WEB_TIMELINE_DRAFT_H_
#define VANTOREL_WEB_TIMELINE_DRAFT_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/storage.h"
#include "timeline/replay.h"
#include "web/pages.h"
#include "web/request.h"

// The timeline draft page: from a saved fight of a boss, a first timeline
// drafted from every saved pull of that boss by the same player, replayed
// over the same lines, offered in a text box and saved as a guide file
// through the trigger engine.
namespace vantorel::triggers {
class GuideEditing;
}  // namespace vantorel::triggers

namespace vantorel::web {

class FightPages;
class RouteTable;

// DraftPullView is one pull the draft used.
struct DraftPullView {
  std::string When;      // "Mar 5 21:07"
  std::string Length;    // "1:55"
  bool Kill = false;     // the boss died
  bool Current = false;  // it overlaps the fight the page was opened from
};

// TimelineDraftView is what the page shows.
struct TimelineDraftView {
  std::string Boss;    // the fight's title
  std::string Player;  // whose logs the pulls come from
  std::vector<DraftPullView> Pulls;
  std::string Text;  // the draft guide
  std::vector<timeline::EntryStat> Stats;
  std::string FileName;  // without ".md"
  std::string SaveURL;
  std::string BackURL;
  std::string Dir;  // the guides folder, absolute; empty when unknown
  std::string Error;
};

// draftPulls chooses the saved pulls a draft is made from: every saved
// fight with the fight's title and player, a minute or longer, one per
// start second (the first in store order), oldest first, the newest 20 at
// most.
std::vector<storage::HeaderRef> draftPulls(const std::vector<storage::HeaderRef>& all, const storage::Header& fight);
std::vector<storage::HeaderRef> draftPulls(const storage::Manager& store, const storage::Header& fight);

// timelineDraftData is what the template "timeline_draft" reads.
View timelineDraftData(const TimelineDraftView& d);

// TimelineDraftFamily answers the draft page and its save. The fight's
// pane comes from the fight page's face, the pulls and their lines from
// the session store (may be absent), and the guides folder and the save
// from the engine's guide editing (absent: triggers aren't running).
class TimelineDraftFamily {
 public:
  struct Deps {
    const Pages* Render = nullptr;      // required
    const FightPages* Fights = nullptr;  // required
    const storage::Manager* Store = nullptr;
    triggers::GuideEditing* Editing = nullptr;
  };

  explicit TimelineDraftFamily(Deps d) : d_(std::move(d)) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // buildDraft drafts from the pulls of a saved fight's boss.
  TimelineDraftView buildDraft(const storage::Header& fight, std::string_view session, std::string_view ref) const;

 private:
  void handleTimelineDraft(const Request& r, Response& w) const;
  void handleTimelineDraftSave(const Request& r, Response& w) const;

  const Deps d_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TIMELINE_DRAFT_H_
