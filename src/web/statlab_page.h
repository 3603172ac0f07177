#ifndef VANTOREL_WEB_STATLAB_PAGE_H_
#define VANTOREL_WEB_STATLAB_PAGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"
#include "core/time.h"
#include "models/encounter.h"
#include "statlab/analyze.h"
#include "storage/storage.h"
#include "web/view.h"

// The Stat Lab pages' pieces that hold no server state: the fight list by
// day, the stats chart document, the number texts and the view records of
// the analysis. The handlers are in web/statlab_family.h.
namespace vantorel::web {

// labURL is a fight's Stat Lab page: "/statlab/<session>/<id>", the
// session escaped as a path segment.
std::string labURL(std::string_view session, int64_t id);

// commas writes an integer with a comma before every group of three
// digits from the right, a minus sign in front (-1234567: "-1,234,567").
std::string commas(int64_t n);
// statNumber is the Stat Lab's number text ("statnum"): from 1,000,000 up
// the game's short form (1.5M); from 100 up rounded half away from zero,
// with commas (1,235); below, one decimal without a trailing ".0" (12.3,
// 12, 100 for 99.96). A number that is not finite is "n/a": a ratio over
// an effect that was not positive has no value to show.
std::string statNumber(double x);
// effectText ("effect") writes an effect and its uncertainty with two
// decimals each: "0.90 ± 0.02".
std::string effectText(double effect, double se);

// LabFight is one fight of the list.
struct LabFight {
  std::string Session;
  int64_t ID = 0;
  std::string Title;
  std::string Zone;
  std::string Note;
  core::Time Start;
  double Dur = 0;  // the saved length in seconds
  std::string URL;
  std::string EncURL;
  bool Selected = false;
  int64_t Insights = 0;  // Detect Weakness readings saved with it
};

// LabDay is a day's heading ("Tue Mar 4, 2025") and its fights.
struct LabDay {
  std::string Day;
  std::vector<LabFight> Fights;
};

// LabList is the list and the fight shown, if it is among them.
struct LabList {
  std::vector<LabDay> Days;
  std::optional<LabFight> Sel;
};

// labDayText writes a local day as "Tue Mar 4, 2025".
std::string labDayText(core::Time t);

// labList groups the records of fights with the owner's stats (newest
// first, as the store gives them) into days, a fight joining the last day
// when its day text is the same; the fight of the session and id given is
// marked and given as Sel.
LabList labList(const std::vector<storage::HeaderRef>& statFights, std::string_view session, int64_t id);

// StatChartStat is one recorded stat's steps: [seconds from the start,
// value] at its first reading and wherever it changed.
struct StatChartStat {
  std::string Name;  // "_" turned into blanks
  bool Percent = false;
  std::vector<std::vector<double>> Points;
};

template <typename V, core::RecordOf<StatChartStat> R>
void JSONFields(V& v, R& r) {
  v("name", r.Name);
  v("percent", r.Percent);
  v("points", r.Points);
}

// StatChartData is the stats chart's document.
struct StatChartData {
  double Duration = 1;
  std::vector<StatChartStat> Stats;
};

template <typename V, core::RecordOf<StatChartData> R>
void JSONFields(V& v, R& r) {
  v("duration", r.Duration);
  v("stats", r.Stats);
}

StatChartData buildStatChart(const models::Encounter& fight);

// statLabView is what the "statlab" partial reads: the analysis with
// its numbers already written out, the two chart panels' sources and the
// fight's page as the base of a posted chart.
View statLabView(const statlab::Result& r, std::string_view chartSrc, std::string_view cmSrc,
                     std::string_view base);

// labPageView is what the "statlab" page reads. lab is the analysis view
// (statLabView) when there is one.
View labPageView(const LabList& list, const View* lab, std::string_view why, bool off);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_STATLAB_PAGE_H_
