/*
 * Fills the template keys for the charts that the browser script draws, from an EncounterPage to a
 * View. The graphs view's measures are split into two button lists by their Taken flag, in their
 * given order. The parse view's panel gets its fold label and hint from a fixed table keyed by the
 * chart kind. The keys are set even when no panel is shown.
 */
#include "web/chart_panel.h"

#include <string>
#include <string_view>
#include <vector>

#include "web/funcs.h"

namespace vantorel::web {

namespace {

struct PanelWords {
  std::string_view kind;
  std::string_view toggle;
  std::string_view hint;
};

// The parse view's charts: the words on the fold button and the hint.
constexpr PanelWords kPanels[] = {
    {"player", "Over time", "Damage done, healing done, damage taken and healing received, against the raid's average."},
    {"rotation", "Abilities", "A tick for every second an ability was used; hotter colours are bigger hits."},
    {"hits", "Every hit", "A dot for every hit, coloured by crit; misses are diamonds on the zero line."},
};

ViewList measureButtons(const std::vector<ChartMeasure>& measures, bool taken) {
  ViewList list;
  for (const ChartMeasure& m : measures) {
    if (m.Taken != taken) continue;
    View b;
    b.set("measureKey", m.Key);
    b.set("measureTitle", m.Title);
    b.set("measureTip", m.Tip);
    list.push_back(b);
  }
  return list;
}

}  // namespace

void setChartPanelView(View& v, const EncounterPage& p) {
  v.set("chart", p.Chart);
  v.set("chartSrc", safeURL(p.ChartSrc));
  v.set("chartBase", safeURL(p.BaseURL));
  v.set("chartMeasuresDone", measureButtons(p.ChartMeasures, false));
  v.set("chartMeasuresTaken", measureButtons(p.ChartMeasures, true));
  const PanelWords* panel = nullptr;
  for (const PanelWords& w : kPanels) {
    if (w.kind == p.Chart) panel = &w;
  }
  // A panel needs a known kind and neither graphs nor a story. This test also guards the two reads
  // of panel below, which is null for an unknown kind.
  const bool shown = panel != nullptr && !p.Graphs && !p.Story.has_value();
  v.set("hasChartPanel", View(shown));
  v.set("chartToggle", std::string(shown ? panel->toggle : ""));
  v.set("chartHint", std::string(shown ? panel->hint : ""));
  v.set("rotationChart", View(p.Chart == "rotation"));
}

}  // namespace vantorel::web
