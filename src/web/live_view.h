#ifndef VANTOREL_WEB_LIVE_VIEW_H_
#define VANTOREL_WEB_LIVE_VIEW_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "classes/learner.h"
#include "core/json_record.h"
#include "core/time.h"
#include "engine/curse.h"
#include "live/meter.h"
#include "models/encounter.h"

// The record behind the Live page's meter panels: the fight in progress,
// or the last one, as ranked lists ready to draw. The message "live" and
// GET /api/live/view carry it.
namespace vantorel::web {

// CurseSource gives the Live page the fight's Cure Curse casts and the log
// clock's now (absent: the wall clock).
struct CurseSource {
  std::function<engine::CurseCasts()> Casts;
  std::function<core::Time()> Now;
};

// LiveRowView is one ranked ally of a list.
struct LiveRowView {
  int64_t Rank = 0;  // from 1
  std::string Name;
  std::string Class;      // the guessed class's name ("Templar"), or empty
  std::string Archetype;  // "fighter", "priest", "scout", "mage", or empty
  std::string Value;      // as the meter shows it
  double Bar = 0;         // the value over the first row's
  double Share = 0;       // percent of the list's total
};

template <typename V, core::RecordOf<LiveRowView> R>
void JSONFields(V& v, R& r) {
  v("rank", r.Rank);
  v("name", r.Name);
  v("class", r.Class, core::Omit::kEmpty);
  v("archetype", r.Archetype, core::Omit::kEmpty);
  v("value", r.Value);
  v("bar", r.Bar);
  v("share", r.Share);
}

// LiveListView is one part's list.
struct LiveListView {
  std::string Total;
  std::vector<LiveRowView> Rows;  // [] when empty, never null
  std::string Empty;              // shown when there are no rows
};

template <typename V, core::RecordOf<LiveListView> R>
void JSONFields(V& v, R& r) {
  v("total", r.Total);
  v("rows", r.Rows);
  v("empty", r.Empty);
}

// LiveCurseView is one healer's Cure Curse row.
struct LiveCurseView {
  std::string Healer;
  std::string Archetype;
  bool Ready = false;
  int64_t LeftMs = 0;    // until the healer can cure a curse again
  int64_t RecastMs = 0;  // the healer's recast
  std::string Target;    // whom the last cure was on, while cooling
};

template <typename V, core::RecordOf<LiveCurseView> R>
void JSONFields(V& v, R& r) {
  v("healer", r.Healer);
  v("archetype", r.Archetype, core::Omit::kEmpty);
  v("ready", r.Ready);
  v("leftMs", r.LeftMs);
  v("recastMs", r.RecastMs);
  v("target", r.Target, core::Omit::kEmpty);
}

// LiveView is the fight the Live page's meters show.
struct LiveView {
  uint64_t Seq = 0;  // of the feed update it was made from
  bool Active = false;
  std::string You;    // the log owner
  std::string Title;  // empty when there is no fight
  std::string Zone;
  double DurationSec = 0;
  std::string URL;  // the fight's page
  // "dps", "hps", "taken" and "cures" when there is a fight; else empty.
  std::map<std::string, LiveListView, std::less<>> Lists;
  std::vector<LiveCurseView> Curses;
  core::Time Start;  // always written; the zero time without a fight
  // Ended fights only: the parse for game chat and the two Discord texts.
  std::string ChatParse;
  std::string DiscordDPS;
  std::string DiscordHeal;
};

template <typename V, core::RecordOf<LiveView> R>
void JSONFields(V& v, R& r) {
  v("seq", r.Seq);
  v("active", r.Active);
  v("you", r.You, core::Omit::kEmpty);
  v("title", r.Title);
  v("zone", r.Zone, core::Omit::kEmpty);
  v("durationSec", r.DurationSec);
  v("url", r.URL, core::Omit::kEmpty);
  v("lists", r.Lists);
  v("curses", r.Curses, core::Omit::kEmpty);
  v("start", r.Start);
  v("chatParse", r.ChatParse, core::Omit::kEmpty);
  v("discordDps", r.DiscordDPS, core::Omit::kEmpty);
  v("discordHeal", r.DiscordHeal, core::Omit::kEmpty);
}

// NewLiveView builds the view of a feed update's fight (which may be
// null: no fight). A part missing from lists shows as that part's empty
// list. The learner names classes (it may be absent); the curse source
// gives the Cure Curse rows (none without its Casts). now is the wall
// clock, which a running fight's length may follow.
LiveView NewLiveView(uint64_t seq, const models::Encounter* fight, bool active,
                     const std::map<std::string, live::List, std::less<>>& lists, std::string you, std::string url,
                     classes::Learner learner, const CurseSource& curses, core::Time now);

// curseRows gives the Cure Curse rows of a fight's priests: a Templar
// recasts in 50 s, any other priest in 60 s.
std::vector<LiveCurseView> curseRows(const models::Encounter& fight, classes::Learner learner,
                                     const CurseSource& curses, core::Time now);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_LIVE_VIEW_H_
