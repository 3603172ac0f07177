/*
 * Turns saved headers, a fight's stat readings and an analysis result into the view values and
 * chart data that the Stat Lab handlers send. labList groups the fights by day and picks out the
 * selected one, and labPageView lays this out together with the optional analysis that statLabView
 * has prepared. buildStatChart works apart from them and feeds the JSON chart. Many of the
 * analysis figures go through statNumber, which writes a value that isn't finite as n/a.
 */
#include "web/statlab_page.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "core/numbers.h"
#include "regex/numbers.h"
#include "statlab/stats.h"
#include "web/fights.h"
#include "web/funcs.h"

namespace vantorel::web {

namespace {

// Indexed by tm_wday and tm_mon, which count from Sunday and January as 0, so the order is fixed.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The chart panels of the analysis: fold label and hint.
constexpr std::string_view kCMToggle = "The mob's Combat Mitigation over time";
constexpr std::string_view kCMHint =
    "Measured from how much your hits grew as your potency changed, in windows through the fight; the dashed lines "
    "are Detect Weakness readings. Below: everyone's hits on the mob against their usual size.";
constexpr std::string_view kStatsToggle = "Stats over time";
constexpr std::string_view kStatsHint =
    "Your stats as the stat monitor told them. A real fight can change other things at the same time.";

View flag(bool b) { return View(b); }

// startClock writes a local time as hours and minutes, with seconds when
// asked.
std::string startClock(core::Time t, bool seconds) {
  const std::tm tm = t.Local();
  if (!seconds) return fmt::format("{:02d}:{:02d}", tm.tm_hour, tm.tm_min);
  return fmt::format("{:02d}:{:02d}:{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string percentText(double x, bool percent) { return statNumber(x) + (percent ? "%" : ""); }

View chartPanel(std::string_view kind, std::string_view src, std::string_view base, std::string_view toggle,
                std::string_view hint) {
  View v;
  v.set("chart", std::string(kind));
  v.set("chartSrc", safeURL(src));
  v.set("chartBase", safeURL(base));
  v.set("chartToggle", std::string(toggle));
  v.set("chartHint", std::string(hint));
  v.set("rotationChart", flag(false));
  return v;
}

View fightView(const LabFight& f) {
  View v;
  v.set("title", f.Title);
  v.set("zone", f.Zone);
  v.set("note", f.Note);
  v.set("hasNote", flag(!f.Note.empty()));
  v.set("fightURL", safeURL(f.URL));
  // Has to match the note route that StatLabFamily registers below the fight's own path.
  v.set("noteURL", safeURL(f.URL + "/note"));
  v.set("encURL", safeURL(f.EncURL));
  v.set("selected", flag(f.Selected));
  v.set("dw", flag(f.Insights > 0));
  v.set("start", startClock(f.Start, false));
  const std::tm tm = f.Start.Local();
  v.set("startLong", fmt::format("{} {} {} {}", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12], tm.tm_mday,
                                 startClock(f.Start, true)));
  v.set("seconds", core::FormatFloat(f.Dur, 'f', -1));
  return v;
}

}  // namespace

std::string labURL(std::string_view session, int64_t id) {
  return fmt::format("/statlab/{}/{}", PathEscape(session), id);
}

std::string commas(int64_t n) { return regex::FormatWithCommas(n); }

// The size before rounding picks the form: from a million on the EQ2 number format, from 100 on a
// whole number with commas, below that one decimal. 1234.5 gives 1,235, 12.34 gives 12.3, and
// 99.96 takes the last way but still ends as 100.
std::string statNumber(double x) {
  if (!std::isfinite(x)) return "n/a";
  const double a = std::abs(x);
  if (a >= 1'000'000) return regex::FormatEQ2Number(x);
  if (a >= 100) return commas(static_cast<int64_t>(std::round(x)));
  std::string s = fmt::format("{:.1f}", x);
  // The order matters: -0.04 is printed as -0.0, loses its .0 here and becomes -0, which the next
  // line turns into 0.
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  if (s == "-0") s = "0";
  return s;
}

// Doesn't test for NaN or infinity; statLabView does so before both of its calls.
std::string effectText(double effect, double se) { return fmt::format("{:.2f} ± {:.2f}", effect, se); }

// labList compares these texts to decide whether two fights share a day, so the year has to be
// part of them.
std::string labDayText(core::Time t) {
  const std::tm tm = t.Local();
  return fmt::format("{} {} {}, {}", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_year + 1900);
}

LabList labList(const std::vector<storage::HeaderRef>& statFights, std::string_view session, int64_t id) {
  LabList out;
  for (const storage::HeaderRef& ref : statFights) {
    const storage::Header& h = *ref;
    LabFight f;
    f.Session = h.SessionID;
    f.ID = h.ID;
    f.Title = h.Title;
    f.Zone = h.Zone;
    f.Note = h.UserNote();
    f.Start = h.StartTime;
    f.Dur = h.DurationSec;
    f.URL = labURL(h.SessionID, h.ID);
    f.EncURL = encounterURL(h.SessionID, h.ID);
    f.Selected = h.SessionID == session && h.ID == id;
    f.Insights = h.Insights;
    // Copied before f is moved into its day below; after the move its strings can't be relied on.
    if (f.Selected) out.Sel = f;
    const std::string day = labDayText(h.StartTime);
    // Just the last group is compared, so the fights of a day must stand next to each other in
    // statFights. If they arrive as day A, B, A, the page shows A twice.
    if (out.Days.empty() || out.Days.back().Day != day) out.Days.push_back(LabDay{day, {}});
    out.Days.back().Fights.push_back(std::move(f));
  }
  return out;
}

StatChartData buildStatChart(const models::Encounter& fight) {
  StatChartData d;
  // At least one second, so that the chart's time span has a length even for a fight of no
  // duration.
  d.Duration = std::max(1.0, fight.Duration());
  for (size_t i = 0; i < fight.StatNames.size(); ++i) {
    StatChartStat s;
    s.Name = fight.StatNames[i];
    std::replace(s.Name.begin(), s.Name.end(), '_', ' ');
    s.Percent = statlab::IsPercent(statlab::canon(fight.StatNames[i]));
    for (const models::StatSnapshot& snap : fight.Stats) {
      double v = 0;
      if (!statlab::statValue(snap, i, &v)) continue;
      // Points mark changes, not readings: 50, 50, 55 leaves two points, and the last one may lie
      // well before the end of the fight.
      if (!s.Points.empty() && s.Points.back()[1] == v) continue;
      // A reading taken before the fight began is moved to its start: 3 seconds early gives 0, not
      // -3.
      s.Points.push_back({std::max(0.0, core::Seconds(snap.At - fight.StartTime)), v});
    }
    d.Stats.push_back(std::move(s));
  }
  return d;
}

View statLabView(const statlab::Result& r, std::string_view chartSrc, std::string_view cmSrc, std::string_view base) {
  View v;
  v.set("snapshots", commas(r.Snapshots) + (r.Snapshots == 1 ? " stat reading" : " stat readings"));
  v.set("hits", commas(r.Hits));
  v.set("enough", flag(r.Enough));
  v.set("why", r.Why);
  ViewList effects;
  ViewList unmeasured;
  // An unmeasured effect lands in both lists: in effects with an empty effect text, and in
  // unmeasured with just its label and note.
  for (const statlab::Effect& e : r.Effects) {
    View ev;
    ev.set("label", e.Label);
    ev.set("mean", statNumber(e.Mean) + "%");
    ev.set("measured", flag(e.Measured));
    // A measured effect whose fit gave no number is not shown as one.
    const bool fitted = std::isfinite(e.Effect) && std::isfinite(e.SE);
    ev.set("effect", e.Measured ? (fitted ? effectText(e.Effect, e.SE) : std::string("not measured")) : "");
    ev.set("note", e.Note);
    // NaN fails the comparison as well, so zero, negative and undefined values share n/a.
    ev.set("perPercent", e.PerPercent > 0 ? statNumber(e.PerPercent) : std::string("n/a"));
    effects.push_back(ev);
    if (!e.Measured) {
      View u;
      u.set("label", e.Label);
      u.set("note", e.Note);
      unmeasured.push_back(u);
    }
  }
  v.set("effects", effects);
  v.set("unmeasured", unmeasured);
  ViewList equal;
  for (const statlab::Equivalence& q : r.Equal) {
    View qv;
    qv.set("a", q.A);
    qv.set("b", q.B);
    qv.set("ratio", statNumber(q.Ratio));
    qv.set("lo", statNumber(q.Lo));
    qv.set("hi", statNumber(q.Hi));
    qv.set("assumed", flag(q.Assumed));
    equal.push_back(qv);
  }
  v.set("equal", equal);
  v.set("hasEqual", flag(!r.Equal.empty()));
  ViewList abilities;
  for (const statlab::AbilityEffect& a : r.Abilities) {
    View av;
    av.set("ability", a.Ability);
    av.set("hits", commas(a.Hits));
    // The first name is the key in Effects, the second the one in the view; they differ for
    // crit_bonus. The leading std::pair is spelled out to give the braced list its element type.
    for (const auto& [key, name] : {std::pair{"potency", "potency"}, {"fervor", "fervor"}, {"crit_bonus", "crit"}}) {
      auto it = a.Effects.find(key);
      const bool shown = it != a.Effects.end() && std::isfinite(it->second.first) && std::isfinite(it->second.second);
      av.set(name, shown ? effectText(it->second.first, it->second.second) : std::string("–"));
    }
    abilities.push_back(av);
  }
  v.set("abilities", abilities);
  v.set("hasAbilities", flag(!r.Abilities.empty()));
  ViewList ranges;
  for (const statlab::StatRange& s : r.Ranges) {
    View sv;
    sv.set("name", s.Name);
    sv.set("min", percentText(s.Min, s.Percent));
    sv.set("max", percentText(s.Max, s.Percent));
    sv.set("mean", percentText(s.Mean, s.Percent));
    sv.set("changes", commas(s.Changes));
    ranges.push_back(sv);
  }
  v.set("ranges", ranges);
  v.set("cmPanel", chartPanel("cm", cmSrc, base, kCMToggle, kCMHint));
  v.set("statsPanel", chartPanel("stats", chartSrc, base, kStatsToggle, kStatsHint));
  return v;
}

View labPageView(const LabList& list, const View* lab, std::string_view why, bool off) {
  View v;
  v.set("off", flag(off));
  ViewList days;
  for (const LabDay& d : list.Days) {
    View dv;
    dv.set("day", d.Day);
    ViewList fights;
    for (const LabFight& f : d.Fights) fights.push_back(fightView(f));
    dv.set("fights", fights);
    days.push_back(dv);
  }
  v.set("days", days);
  v.set("hasFights", flag(!list.Days.empty()));
  // sel and lab are set just when they exist, so a template has to ask hasSel and hasLab first.
  if (list.Sel) v.set("sel", fightView(*list.Sel));
  v.set("hasSel", flag(list.Sel.has_value()));
  if (lab != nullptr) v.set("lab", *lab);
  v.set("hasLab", flag(lab != nullptr));
  v.set("why", std::string(why));
  v.set("hasWhy", flag(!why.empty()));
  return v;
}

}  // namespace vantorel::web
