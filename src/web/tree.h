#ifndef VANTOREL_WEB_TREE_H_
#define VANTOREL_WEB_TREE_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"
#include "storage/storage.h"
#include "web/zone_runs.h"

// The fight tree's data: zone runs as headings, each with an "All" row
// and one row per saved fight, for one session or for every session.
namespace vantorel::web {

// TreeGroup is one heading: a zone run.
struct TreeGroup {
  std::string Zone;
  std::string Name;     // zones view: the zone without its instance tag
  std::string Tag;      // zones view: the instance tag
  std::string Session;  // zones view: the run's session
  bool Imported = false;
  int64_t Fights = 0;  // in the kept view, its kept or archived fights
  int64_t Named = 0;
  std::string When;
  std::string Note;
  int64_t Order = 0;  // the run's place in the list walked; gaps stay
};

template <typename V, core::RecordOf<TreeGroup> R>
void JSONFields(V& v, R& r) {
  v("zone", r.Zone);
  v("name", r.Name, core::Omit::kEmpty);
  v("tag", r.Tag, core::Omit::kEmpty);
  v("session", r.Session, core::Omit::kEmpty);
  v("imported", r.Imported, core::Omit::kEmpty);
  v("fights", r.Fights);
  v("named", r.Named);
  v("when", r.When);
  v("note", r.Note);
  v("order", r.Order);
}

// TreeRow is one row under a heading: the run's "All" row or a fight.
struct TreeRow {
  std::string Run;  // the heading's run key
  bool All = false;
  std::string Title;
  std::string URL;
  std::string Kind;    // "run", "named" or "trash"
  std::string Length;  // a length class of fightLength
  std::string Note;
  std::string Lab;  // the fight's Stat Lab page, when offered
  bool Kept = false;
  std::string Tag;
  int64_t Start = 0;  // Unix seconds
  double Dur = 0;
  double Dmg = 0;
  double Heal = 0;
  double DPS = 0;
  int64_t Kills = 0;
  int64_t Deaths = 0;
};

template <typename V, core::RecordOf<TreeRow> R>
void JSONFields(V& v, R& r) {
  v("run", r.Run);
  v("all", r.All, core::Omit::kEmpty);
  v("title", r.Title);
  v("url", r.URL);
  v("kind", r.Kind);
  v("length", r.Length);
  v("note", r.Note, core::Omit::kEmpty);
  v("lab", r.Lab, core::Omit::kEmpty);
  v("kept", r.Kept, core::Omit::kEmpty);
  v("tag", r.Tag, core::Omit::kEmpty);
  v("start", r.Start);
  v("dur", r.Dur);
  v("dmg", r.Dmg);
  v("heal", r.Heal);
  v("dps", r.DPS);
  v("kills", r.Kills);
  v("deaths", r.Deaths);
}

// TreeData is the tree answer.
struct TreeData {
  std::string View;  // "zones", or empty for one session
  bool Kept = false;
  std::string Session;
  std::map<std::string, TreeGroup> Groups;  // run key -> heading
  std::vector<TreeRow> Rows;                // group after group
};

template <typename V, core::RecordOf<TreeData> R>
void JSONFields(V& v, R& r) {
  v("view", r.View, core::Omit::kEmpty);
  v("kept", r.Kept, core::Omit::kEmpty);
  v("session", r.Session, core::Omit::kEmpty);
  v("groups", r.Groups);
  v("rows", r.Rows);
}

// treeGroupOf gives a run's heading with its order number; in the kept
// view the counts are of its kept or archived fights.
TreeGroup treeGroupOf(const ZoneRun& run, int64_t order, bool keptOnly);

// treeRowsOf gives a run's rows under the run key: its "All" row (not in
// the kept view), then its fights (in the kept view only the kept or
// archived ones). With lab, fights with the owner's stats link to their
// Stat Lab page.
std::vector<TreeRow> treeRowsOf(std::string_view session, std::string_view key, const ZoneRun& run, bool keptOnly,
                                bool lab = false);

// dateClock and weekdayClock are a heading's time texts, in local time:
// "Mar 7 21:04:09" and "Tue Mar 7 21:04".
std::string dateClock(core::Time t);
std::string weekdayClock(core::Time t);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TREE_H_
