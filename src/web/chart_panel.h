#ifndef VANTOREL_WEB_CHART_PANEL_H_
#define VANTOREL_WEB_CHART_PANEL_H_

#include "web/encounter.h"
#include "web/view.h"

namespace vantorel::web {

// setChartPanelView sets the keys of the chart panels that the browser
// chart script draws: the graphs view's measures and the parse view's
// panel (its kind, source, fold label and hint), with the fight's address
// as the base of a posted picture.
void setChartPanelView(View& v, const EncounterPage& p);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_CHART_PANEL_H_
