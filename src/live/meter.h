#ifndef VANTOREL_LIVE_METER_H_
#define VANTOREL_LIVE_METER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "models/encounter.h"

// The vocabulary of the live meters and their ranked lists. Every view (the
// meter overlay, the controller window, the dashboard's Live page) names,
// orders, ranks and formats meters through this unit, so they all agree.
//
// A meter is what one meter window or panel shows; a part is one ranked list
// of allies by one measure. A meter shows one part, except "dps+hps" (two)
// and "curses" (whose rows come from the curse tracker, not from here).
namespace vantorel::live {

// Meter is one entry of the meter table.
struct Meter {
  std::string_view ID;      // stored in settings and panel definitions
  std::string_view Label;   // shown to the user
  std::string_view Icon;    // one symbol shown before the label
  std::string_view Accent;  // the theme colour the pages draw it in
};

// Meters is the fixed meter table, in the order of the meter cycle and of
// every list of meters shown. The first entry stands in for any identifier
// that is not in the table. Identifiers compare exactly, case included.
inline constexpr std::array<Meter, 6> Meters = {{
    {"dps", "DPS", "\u2694", "accent-gold"},
    {"hps", "HPS", "\u271A", "accent-green"},
    {"taken", "Damage taken", "\u2694", "accent-red"},
    {"cures", "Cures", "\u271A", "accent-cyan"},
    {"dps+hps", "DPS + HPS", "\u2694", "accent-gold"},
    {"curses", "Cure Curse", "\u271A", "accent-purple"},
}};

// ListParts are the parts every live update carries, in this order.
inline constexpr std::array<std::string_view, 4> ListParts = {"dps", "hps", "taken", "cures"};

// WriteJSON writes one meter as {"id","label","icon","accent"}.
void WriteJSON(core::JSONWriter& w, const Meter& m);

// NormalizeMeter gives the identifier itself when the table has it, else
// "dps".
std::string_view NormalizeMeter(std::string_view id);

// MeterLabel gives the meter's label; "DPS" for an unknown identifier.
std::string_view MeterLabel(std::string_view id);

// NextMeter gives the next meter of the cycle, wrapping from the last to the
// first; an unknown identifier counts as the first, so its next is "hps".
std::string_view NextMeter(std::string_view id);

// Parts gives the list parts a meter shows: "dps" and "hps" for "dps+hps",
// otherwise the normalised identifier alone ("curses" stays "curses").
std::vector<std::string_view> Parts(std::string_view id);

// Title is the meter's heading: two spaces and the icon, then " LIVE " and
// the upper-cased label while live (never for "curses"), else one space and
// the upper-cased label.
std::string Title(std::string_view id, bool live);

// PartName is the heading of a part inside the "dps+hps" view: "HPS" for
// "hps", "DPS" for every other part.
std::string_view PartName(std::string_view part);

// PartEmpty is the text shown when a part's list has no rows.
std::string_view PartEmpty(std::string_view part);

// PartValue is a combatant's value for a part: Heal for "hps", DamageTaken
// for "taken", the count of Cures for "cures", and Damage for any other
// name, "dps" included.
double PartValue(const models::CombatantStats& c, std::string_view part);

// Row is one line of a ranked list.
struct Row {
  std::string Name;
  int Rank = 0;      // from 1
  double Value = 0;  // a sum over the fight, not divided by time
  double Bar = 0;    // Value over the first row's Value
  double Share = 0;  // percent of the list's Total; 0 when it is not positive
};

// List is one part's ranked list of allies.
struct List {
  std::string Part;       // as requested
  bool Rate = true;       // shown per second: every part but "cures"
  std::vector<Row> Rows;  // best first
  double Total = 0;       // of all rows

  // Top cuts the list to n rows; n of 0 or less, or at least the number of
  // rows, gives it whole. With a keep test, the first row past the cut whose
  // name it accepts takes the last place (keeping its own Rank), so that,
  // say, the user stays in view. Total stays the total of all rows.
  List Top(int n, const std::function<bool(std::string_view)>& keep = {}) const;

  // ValueText writes a value as the meter shows it: for a rate list the
  // value over the seconds (0 or less counts as 1) in the game's number form
  // with "/s"; otherwise the value rounded to a whole number (halves to
  // even), without separators.
  std::string ValueText(double value, double seconds) const;
};

// Build ranks the fight's allies with a value above 0 for the part: by value
// descending, equal values by name in byte order. A null fight gives the
// part's empty list. A part name that is not one of ListParts ranks by
// damage and keeps its name.
List Build(const models::Encounter* fight, std::string_view part);

}  // namespace vantorel::live

#endif  // VANTOREL_LIVE_METER_H_
