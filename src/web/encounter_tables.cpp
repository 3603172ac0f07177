// The four drill tables of a fight and the title card's totals.

#include <cmath>

#include <fmt/format.h>

#include "core/strings.h"
#include "regex/numbers.h"
#include "web/encounter.h"
#include "web/funcs.h"
#include "web/meter.h"

namespace vantorel::web {

namespace {

// acted: the combatant shows at level 1 when it dealt, healed, took
// damage or cured.
bool acted(const drilldown::Combatant& c) {
  return c.Damage.Swings > 0 || c.Healed.Swings > 0 || c.DamageTaken.Swings > 0 || c.Cures.Swings > 0;
}

Cell textCell(std::string text) {
  Cell c;
  c.Text = std::move(text);
  return c;
}

Cell linkCell(std::string text, std::string link) {
  Cell c = textCell(std::move(text));
  c.Link = std::move(link);
  return c;
}

// A category counts as healing when it holds heals, wards or power
// replenishment.
bool healing(const drilldown::Category& cat) {
  // One matching type is enough, so a category that mixes heals with other swings still counts as
  // healing, and an empty SwingTypes list gives false.
  for (models::SwingType s : cat.SwingTypes) {
    if (s == models::SwingType::Heal || s == models::SwingType::PowerReplenish) return true;
  }
  return false;
}

// Only the visible text changes for an unnamed ability; links and the blows lookup in abilityTable
// keep using the raw empty name.
std::string abilityLabel(std::string_view name) { return name.empty() ? std::string("(none)") : std::string(name); }

// The event's own clock time, "21:04:09".
std::string clockOf(core::Time t) {
  const std::tm tm = t.Local();
  return fmt::format("{:02d}:{:02d}:{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Text for the amounts that swingTable does not show as a plain number. A landed event gets here
// only with ThreatPosition set, so an Amount of 2 then reads "2 positions". An avoided swing shows
// its Mitigation word, such as "parries".
std::string amountText(const models::Event& e) {
  if (e.Fail == models::FailKind::Missed) return "miss";
  if (e.Fail == models::FailKind::Avoided) return e.Mitigation;
  return fmt::format("{:.0f} positions", e.Amount);
}

// Empty, "hit", "hits" and "None" all count as nothing special, and only then is Mitigation looked
// at, by its exact wording. Special "hits" with "fails to inflict any damage" gives "no damage",
// while a parry gives an empty text. Any other Special is returned as it is and hides the
// mitigation.
std::string specialText(const models::Event& e) {
  if (e.Special.empty() || e.Special == "hit" || e.Special == "hits" || e.Special == "None") {
    return e.Mitigation == "fails to inflict any damage" ? "no damage" : "";
  }
  return e.Special;
}

}  // namespace

// Joins the local start date, without a year, and the duration. With 3725 seconds the text ends in
// "· 62:05", because minutes run past 59 instead of turning into hours.
std::string whenText(core::Time start, double seconds) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = start.Local();
  return fmt::format("{} {} {:02d}:{:02d}:{:02d} · {}", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec, formatDuration(seconds));
}

// Points the table, its cells and its footer at the page's pane. Run it once the rows and footer
// are in place, since a cell added later would not get the target.
void inPane(Table& t) {
  constexpr std::string_view kPane = "#encPane";
  t.Target = kPane;
  for (Row& r : t.Rows) {
    for (Cell& c : r.Cells) c.Target = kPane;
  }
  if (t.Footer) {
    for (Cell& c : t.Footer->Cells) c.Target = kPane;
  }
}

// Sums the allies only; enemies add nothing, not even to the deaths.
std::vector<Stat> raidStats(const std::vector<drilldown::Combatant>& combatants, double seconds) {
  double damage = 0, heal = 0;
  int64_t kills = 0, deaths = 0;
  for (const drilldown::Combatant& c : combatants) {
    if (!c.Ally) continue;
    damage += c.Damage.Total;
    heal += c.Healed.Total;
    kills += c.Kills;
    deaths += c.Deaths;
  }
  // A zero or negative duration counts as one second, so the DPS then equals the total damage
  // instead of dividing by zero.
  const double secs = seconds > 0 ? seconds : 1;
  return {
      {"Total damage", regex::FormatEQ2Number(damage)},
      {"Total DPS", regex::FormatEQ2Number(damage / secs)},
      {"Healing", regex::FormatEQ2Number(heal)},
      {"Kills", std::to_string(kills)},
      {"Deaths", std::to_string(deaths)},
  };
}

// Picks the combatants to show, then measures them against each other and builds the sortable
// table. The scope "all" lets enemies in; any other value keeps to allies.
BuiltTable combatantTable(const std::vector<drilldown::Combatant>& combatants, const Request& r,
                          const SortLink& sortLink, double seconds, const DrillState& st) {
  using C = drilldown::Combatant;
  const bool all = st.scope == "all";
  const std::string filter = core::ToLowerText(st.filter);
  std::vector<C> rows;
  for (const C& c : combatants) {
    if (!acted(c) || (!c.Ally && !all)) continue;
    // Both sides are lowered, so "al" finds "Aldar" anywhere in the name and in any case. An empty
    // filter lets everyone through.
    if (!filter.empty() && core::ToLowerText(c.Name).find(filter) == std::string::npos) continue;
    rows.push_back(c);
  }
  // Shares and bar scales are taken over the rows shown.
  double allyDamage = 0, otherDamage = 0, maxDamage = 0, maxHeal = 0;
  // For damage of 300 and 100 among allies, allyDamage becomes 400 and maxDamage 300. The second
  // ally then shows a share of 25% but a bar of 33.3%, since bars are scaled to the largest row
  // and not to the side.
  for (const C& c : rows) {
    (c.Ally ? allyDamage : otherDamage) += c.Damage.Total;
    maxDamage = std::max(maxDamage, c.Damage.Total);
    maxHeal = std::max(maxHeal, c.Healed.Total);
  }
  const double secs = seconds > 0 ? seconds : 1;
  // The render functions copy the totals, maxima and secs as they stand here, so the loop above
  // has to be finished first. The functions before the renderer give the value to sort by, which
  // can differ from the text shown: durations sort by seconds.
  const std::vector<ColDef<C>> cols = {
      {"name", "Name", "", false, nullptr, [](const C& c) { return c.Name; },
       [st](const C& c) {
         // The link starts from a copy of the current state, so the scope and the other settings
         // carry over and only the combatant changes.
         DrillState to = st;
         to.combatant = c.Name;
         return linkCell(c.Name, to.url(2));
       }},
      {"dur", "Duration", "Time from the combatant's first to last action", true,
       [](const C& c) { return c.Duration(); }, nullptr, [](const C& c) { return textCell(formatDuration(c.Duration())); }},
      {"dmg", "Damage", "", true, [](const C& c) { return c.Damage.Total; }, nullptr,
       [=](const C& c) {
         return numCell(false, c.Damage.Total, maxDamage > 0 ? c.Damage.Total / maxDamage * 100 : 0);
       }},
      {"dmgpct", "Damage %", "Share of its side's damage (allies or enemies)", true,
       [](const C& c) { return c.Damage.Total; }, nullptr,
       [=](const C& c) {
         // A side without damage gets 0% instead of a division by zero.
         const double side = c.Ally ? allyDamage : otherDamage;
         return textCell(pct(side > 0 ? c.Damage.Total / side * 100 : 0));
       }},
      {"encdps", "EncDPS", "Damage per second of the whole encounter", true,
       [](const C& c) { return c.Damage.Total; }, nullptr,
       [=](const C& c) { return numCell(false, c.Damage.Total / secs, 0); }},
      {"heal", "Healed", "Heals, wards and interceptions", true, [](const C& c) { return c.Healed.Total; }, nullptr,
       [=](const C& c) { return numCell(true, c.Healed.Total, maxHeal > 0 ? c.Healed.Total / maxHeal * 100 : 0); }},
      {"enchps", "EncHPS", "Healing per second of the whole encounter", true,
       [](const C& c) { return c.Healed.Total; }, nullptr,
       [=](const C& c) { return numCell(true, c.Healed.Total / secs, 0); }},
      {"taken", "Dmg taken", "", true, [](const C& c) { return c.DamageTaken.Total; }, nullptr,
       [](const C& c) { return numCell(false, c.DamageTaken.Total, 0); }},
      {"deaths", "Deaths", "", true, [](const C& c) { return static_cast<double>(c.Deaths); }, nullptr,
       [](const C& c) { return textCell(std::to_string(c.Deaths)); }},
      {"cures", "Cures", "Cures and dispels", true, [](const C& c) { return c.Cures.Total; }, nullptr,
       [](const C& c) { return textCell(plainNumber(c.Cures.Total)); }},
      {"types", "Crit types", "Share of crits that were Legendary, Fabled, Mythical", true, nullptr, nullptr,
       [](const C& c) { return textCell(critTypes(c.Damage)); }},
  };
  const auto [key, desc] = sortParams(r, "", true);
  Table t = buildTable(rows, cols, sortLink, key, desc);
  t.Label = "Combatants";
  t.Empty = "No combatants match.";
  std::string summary = fmt::format("{} {} · per-second columns use the encounter duration ({})", rows.size(),
                                    all ? "combatants" : "allies", formatDuration(seconds));
  return {std::move(t), std::move(summary)};
}

// Builds the level 2 table. The rows keep the caller's order when no sort is asked for, and the
// closing hint relies on that order having the outgoing categories first.
BuiltTable categoryTable(const std::vector<drilldown::CategoryRow>& rows, const Request& r, const SortLink& sortLink,
                         double seconds, const DrillState& st) {
  using R = drilldown::CategoryRow;
  double barMax = 0;
  for (const R& row : rows) barMax = std::max(barMax, row.Total);
  std::vector<ColDef<R>> cols = {
      {"name", "Category", "", false, nullptr, [](const R& row) { return row.Label; },
       [st](const R& row) {
         DrillState to = st;
         to.category = row.Key;
         return linkCell(row.Label, to.url(3));
       }},
  };
  // The explicit reference return type matters: without it the lambda would return a copy of the
  // whole row. Healing is decided row by row here because one table mixes damage and healing
  // categories.
  for (ColDef<R>& c : statCols<R>([](const R& row) -> const drilldown::Stat& { return row; },
                                  [](const R& row) { return healing(row); }, false, st.set, barMax, 0, seconds)) {
    cols.push_back(std::move(c));
  }
  const auto [key, desc] = sortParams(r, "", true);
  Table t = buildTable(rows, cols, sortLink, key, desc);
  t.Label = st.combatant + " by category";
  return {std::move(t), "Outgoing categories first, then incoming · choose a category for its abilities"};
}

// Builds the level 3 table with an "All" footer. The caller supplies the footer's figures in all;
// they are not added up from the abilities.
BuiltTable abilityTable(const std::vector<drilldown::Stat>& abilities, const Request& r, const SortLink& sortLink,
                        const std::map<std::string, std::string, std::less<>>& blows, double seconds,
                        const drilldown::Stat& all, const drilldown::Category& category, const DrillState& st) {
  using S = drilldown::Stat;
  double barMax = 0;
  for (const S& s : abilities) barMax = std::max(barMax, s.Total);
  const bool heal = healing(category);
  std::vector<ColDef<S>> cols = {
      {"name", "Ability", "", false, nullptr, [](const S& s) { return s.Name; },
       [st, &blows, outgoing = category.Outgoing](const S& s) {
         Cell cell = textCell(abilityLabel(s.Name));
         // Single swings exist only on a single fight's page.
         if (st.set) return cell;
         DrillState to = st;
         to.ability = s.Name;
         // The flag marks an ability as chosen even when its name is empty, which the ability text
         // alone could not tell from no choice.
         to.hasAbility = true;
         cell.Link = to.url(4);
         if (auto it = blows.find(s.Name); it != blows.end()) cell.Blow = it->second;
         // A timer needs a name to go by and an outgoing ability, so "(none)" rows and incoming
         // categories get no button. The names are escaped because they may hold characters such
         // as "&" or spaces.
         if (outgoing && !s.Name.empty()) {
           cell.Action = "/triggers/from-ability?a=" + QueryEscape(s.Name) + "&c=" + QueryEscape(st.combatant) +
                         "&id=" + QueryEscape(st.ref) + "&session=" + QueryEscape(st.session);
           cell.ActionLabel = "Add a timer for " + s.Name;
         }
         return cell;
       }},
  };
  // all.Total is passed as the base for the shares, which is why the footer's own share comes out
  // as 100.0%. A single heal value serves each row, as the abilities belong to the same category.
  for (ColDef<S>& c : statCols<S>([](const S& s) -> const S& { return s; }, [heal](const S&) { return heal; }, true,
                                  st.set, barMax, all.Total, seconds)) {
    cols.push_back(std::move(c));
  }
  const auto [key, desc] = sortParams(r, "", true);
  Table t = buildTable(abilities, cols, sortLink, key, desc);
  t.Label = category.Label + " by ability";
  t.Empty = "Nothing recorded in this category.";
  Row footer;
  footer.Class = "total-row";
  // The footer reuses the column renderers, which keeps its cells in step with the header. It does
  // not pass through buildTable, so the numeric flag is copied by hand. The bar is cleared because
  // the scale is the largest single ability: a total of 400 against a barMax of 300 would overrun
  // it.
  for (const ColDef<S>& c : cols) {
    Cell cell = c.key == "name" ? textCell("All") : c.render(all);
    if (c.key != "name") {
      cell.Bar = 0;
      cell.Num = c.num;
    }
    footer.Cells.push_back(std::move(cell));
  }
  t.Footer = std::move(footer);
  std::string summary = st.set ? fmt::format("{} abilities · single swings are in each fight's own page", abilities.size())
                               : fmt::format("{} abilities · choose one for individual swings", abilities.size());
  return {std::move(t), std::move(summary)};
}

// Builds the level 4 table. Both line and blow may be empty functions; the rows then go without
// log links or killing-blow remarks. A limit of zero or less shows every swing.
BuiltTable swingTable(const std::vector<models::Event>& events, core::Time start, const Request& r,
                      const SortLink& sortLink, int limit, const LineFunc& line, const BlowFunc& blow) {
  using E = models::Event;
  auto offset = [start](const E& e) { return core::Seconds(e.Timestamp - start); };
  const std::vector<ColDef<E>> cols = {
      {"time", "Time", "", true, offset, nullptr,
       [offset](const E& e) {
         Cell c = textCell("+" + formatDuration(offset(e)));
         c.Title = clockOf(e.Timestamp);
         return c;
       }},
      {"attacker", "Attacker", "", false, nullptr, [](const E& e) { return e.Source; }, nullptr},
      {"victim", "Victim", "", false, nullptr, [](const E& e) { return e.Target; }, nullptr},
      {"amount", "Amount", "", true, [](const E& e) { return e.Amount; }, nullptr,
       [](const E& e) {
         // Threat changes also land, but their Amount counts positions, so they must not be
         // formatted as damage.
         if (e.Fail == models::FailKind::Landed && !e.ThreatPosition) return numCell(false, e.Amount, 0);
         return textCell(amountText(e));
       }},
      {"type", "Type", "", false, nullptr, [](const E& e) { return e.DamageType; }, nullptr},
      {"crit", "Critical", "", false, [](const E& e) { return static_cast<double>(e.CriticalTier); }, nullptr,
       [](const E& e) {
         // The cell shows the tier's name, while the column sorts by the tier's numeric value.
         return textCell(e.CriticalTier == models::CriticalTier::None ? std::string("–")
                                                                        : std::string(models::String(e.CriticalTier)));
       }},
      {"special", "Special", "", false, nullptr, specialText, nullptr},
  };
  std::vector<RowFunc<E>> rowFuncs;
  // Row functions work on a row whose cells are already filled in, as the remark goes into its
  // first cell. An empty remark means that the swing was no killing blow.
  rowFuncs.push_back([&line, &blow](const E& e, Row& row) {
    if (line) std::tie(row.Line, row.LineURL) = line(e);
    if (!blow) return;
    auto [remark, link] = blow(e);
    if (remark.empty()) return;
    // This class is more than styling: the cut at the limit below finds the killing blows by it.
    row.Class = "blow-row";
    row.Cells.front().Blow = std::move(remark);
    row.Cells.front().BlowLink = std::move(link);
  });
  const auto [key, desc] = sortParams(r, "", true);
  Table t = buildTable(events, cols, sortLink, key, desc, rowFuncs);
  t.Label = "Swings";
  // The cut comes after sorting, so it keeps the first rows in the order the reader chose. With a
  // limit of 2000 and 2500 swings, rows 0 to 1999 stay and the rest are dropped unless they are
  // killing blows.
  if (limit > 0 && t.Rows.size() > static_cast<size_t>(limit)) {
    // The kept rows are moved, not copied, which leaves the front of t.Rows hollow; it is not read
    // again before being replaced.
    std::vector<Row> kept(std::make_move_iterator(t.Rows.begin()),
                          std::make_move_iterator(t.Rows.begin() + limit));
    for (auto it = t.Rows.begin() + limit; it != t.Rows.end(); ++it) {
      if (it->Class == "blow-row") kept.push_back(std::move(*it));
    }
    t.Rows = std::move(kept);
    // The note gives the limit and not the row count, which can be higher by the killing blows
    // added after it.
    t.Note = fmt::format("Showing the first {} of {} swings.", limit, events.size());
  }
  std::string summary = fmt::format("{} swings", events.size());
  if (line && !events.empty()) summary += " · click one for its log line";
  return {std::move(t), std::move(summary)};
}

}  // namespace vantorel::web
