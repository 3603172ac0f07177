/*
 * Looks meters up in a fixed table and turns a fight's combatants into a ranked list for one part.
 * The identifier functions share one index lookup, so an unknown name falls back the same way in
 * each. Build takes each ally's number from PartValue, sorts the rows, and only then fills in
 * ranks, bars and shares, which need the final order and total. The finished list no longer needs
 * the fight: Top copies from it and ValueText reads its Rate flag.
 */
#include "live/meter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

#include "core/strings.h"
#include "regex/numbers.h"

namespace vantorel::live {
namespace {

// meterIndex gives the table position of an identifier; unknown ones take
// the first entry's.
size_t meterIndex(std::string_view id) {
  for (size_t i = 0; i < Meters.size(); ++i) {
    if (Meters[i].ID == id) return i;
  }
  return 0;
}

// Unknown names count as rates too, in step with PartValue, which reads damage for them.
bool partRate(std::string_view part) { return part != "cures"; }

}  // namespace

void WriteJSON(core::JSONWriter& w, const Meter& m) {
  w.BeginObject()
      .Field("id", m.ID)
      .Field("label", m.Label)
      .Field("icon", m.Icon)
      .Field("accent", m.Accent)
      .EndObject();
}

std::string_view NormalizeMeter(std::string_view id) { return Meters[meterIndex(id)].ID; }

std::string_view MeterLabel(std::string_view id) { return Meters[meterIndex(id)].Label; }

std::string_view NextMeter(std::string_view id) {
  return Meters[(meterIndex(id) + 1) % Meters.size()].ID;
}

std::vector<std::string_view> Parts(std::string_view id) {
  // Must be tested before normalising: "dps+hps" is itself in the table and would come back as one
  // part.
  if (id == "dps+hps") return {"dps", "hps"};
  return {NormalizeMeter(id)};
}

std::string Title(std::string_view id, bool live) {
  const Meter& m = Meters[meterIndex(id)];
  std::string label = core::ToUpperText(m.Label);
  // Tests the resolved entry, not the argument, so an unknown identifier is headed as a live
  // "dps".
  if (live && m.ID != "curses") return fmt::format("  {} LIVE {}", m.Icon, label);
  return fmt::format("  {} {}", m.Icon, label);
}

std::string_view PartName(std::string_view part) { return part == "hps" ? "HPS" : "DPS"; }

std::string_view PartEmpty(std::string_view part) {
  if (part == "hps") return "No healing yet.";
  if (part == "cures") return "No cures yet.";
  if (part == "taken") return "No damage taken yet.";
  return "Combat active (awaiting ally damage events)...";
}

double PartValue(const models::CombatantStats& c, std::string_view part) {
  if (part == "hps") return c.Heal;
  if (part == "taken") return c.DamageTaken;
  if (part == "cures") return static_cast<double>(c.Cures);
  return c.Damage;
}

List Build(const models::Encounter* fight, std::string_view part) {
  List list;
  list.Part = std::string(part);
  list.Rate = partRate(part);
  // Part and Rate are already set, so even this empty list formats values correctly.
  if (fight == nullptr) return list;

  for (const auto& [key, c] : fight->Combatants) {
    if (!c.IsAlly) continue;
    double v = PartValue(c, part);
    // Written as a negated test so that NaN is dropped too; NaN would break the ordering std::sort
    // relies on.
    if (!(v > 0)) continue;
    list.Rows.push_back(Row{.Name = c.Name, .Value = v});
    list.Total += v;
  }
  // Equal values fall back to the name, so the order never depends on the
  // order the combatants come in.
  std::sort(list.Rows.begin(), list.Rows.end(), [](const Row& a, const Row& b) {
    if (a.Value != b.Value) return a.Value > b.Value;
    return a.Name < b.Name;
  });
  for (size_t i = 0; i < list.Rows.size(); ++i) {
    Row& r = list.Rows[i];
    r.Rank = static_cast<int>(i) + 1;
    // The first row's value is above 0 by the filter above, so this never divides by zero. With
    // values 400, 300, 300 the second row gets Bar 0.75 and Share 30.
    r.Bar = r.Value / list.Rows.front().Value;
    r.Share = list.Total > 0 ? r.Value / list.Total * 100 : 0;
  }
  return list;
}

List List::Top(int n, const std::function<bool(std::string_view)>& keep) const {
  // Past this line n is at least 1 and below Rows.size(), so the copy stays in range and there is
  // a last row to replace.
  if (n <= 0 || static_cast<size_t>(n) >= Rows.size()) return *this;
  List out;
  out.Part = Part;
  out.Rate = Rate;
  out.Total = Total;
  out.Rows.assign(Rows.begin(), Rows.begin() + n);
  if (keep) {
    for (size_t i = static_cast<size_t>(n); i < Rows.size(); ++i) {
      if (keep(Rows[i].Name)) {
        out.Rows.back() = Rows[i];
        break;
      }
    }
  }
  return out;
}

std::string List::ValueText(double value, double seconds) const {
  if (!Rate) return fmt::format("{:.0f}", value);
  if (seconds <= 0) seconds = 1;
  return regex::FormatEQ2Number(value / seconds) + "/s";
}

}  // namespace vantorel::live
