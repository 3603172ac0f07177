#ifndef VANTOREL_WEB_TABLES_H_
#define VANTOREL_WEB_TABLES_H_

#include <algorithm>
#include <cstddef>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/strings.h"
#include "drilldown/drilldown.h"
#include "web/request.h"
#include "web/view.h"

// Server-built tables: the drill levels of a fight are tables built here
// from rows of any type, sorted by the column the request names, and drawn
// by the templates "table" and "cell". Nothing is kept between requests.
namespace vantorel::web {

// Cell is one drawn cell.
struct Cell {
  std::string Text;
  std::string Title;   // tooltip
  std::string Link;    // the text drills to this address
  std::string Target;  // where links load; empty: "#page"
  double Bar = 0;      // share bar width in percent; 0: none
  bool Heal = false;   // the bar is a healing bar
  bool Num = false;    // right-aligned; set from the column
  std::string Class;
  std::string Action;  // a small "⏱" button loading this into the modal
  std::string ActionLabel;
  std::string Blow;  // a killing-blow remark, shown as a skull
  std::string BlowLink;
};

// Row is one drawn row.
struct Row {
  std::vector<Cell> Cells;  // one per column
  std::string Class;        // "blow-row", "total-row"
  std::string Line;         // the raw log line behind the row
  std::string LineURL;      // an address answering it
};

// Column is one header cell.
struct Column {
  std::string Key;  // also the sort parameter's value
  std::string Label;
  std::string Title;
  bool Num = false;
  std::string SortURL;  // empty: not sortable
  bool Sorted = false;
  bool Desc = false;  // false unless Sorted
};

// Table is one server-built table.
struct Table {
  std::string Label;  // accessible name
  std::vector<Column> Columns;
  std::vector<Row> Rows;  // display order
  std::optional<Row> Footer;
  std::string Empty;   // the one row's text when Rows is empty
  std::string Target;  // where header links load; empty: "#page"
  std::string Note;    // a paragraph under the table
};

// ColDef defines one column over rows of type T. A column sorts by val,
// else by str (ignoring letter case); one with only cell never sorts.
template <typename T>
struct ColDef {
  std::string key;
  std::string label;
  std::string title;
  bool num = false;
  std::function<double(const T&)> val;
  std::function<std::string(const T&)> str;
  std::function<Cell(const T&)> cell;

  bool sortable() const { return val || str; }
  // render gives the item's cell: cell's, else str's text, else val's in
  // the shortest plain decimal, else an empty cell.
  Cell render(const T& item) const;
};

// plainNumber writes x in the shortest plain decimal that reads back the
// same (12, 0.5, 1234567), never with an exponent.
std::string plainNumber(double x);

template <typename T>
Cell ColDef<T>::render(const T& item) const {
  if (cell) return cell(item);
  Cell c;
  if (str) {
    c.Text = str(item);
  } else if (val) {
    c.Text = plainNumber(val(item));
  }
  return c;
}

// SortLink gives the address that sorts the table by a column in a
// direction.
using SortLink = std::function<std::string(std::string_view key, bool desc)>;
// RowFunc may set a built row's class, line and cells.
template <typename T>
using RowFunc = std::function<void(const T&, Row&)>;

// buildTable builds a table of the rows under the columns, sorted by the
// column whose key is sortKey (stably: ties keep the caller's order either
// way); an unknown key or an unsortable column leaves the caller's order.
// Each sortable column links, through sortLink when given, to the other
// direction when it is the sorted one, else to descending for numbers and
// ascending for text. Only Columns and Rows are filled.
template <typename T>
Table buildTable(const std::vector<T>& rows, const std::vector<ColDef<T>>& cols, const SortLink& sortLink,
                 std::string_view sortKey, bool desc, const std::vector<RowFunc<T>>& rowFuncs = {}) {
  const ColDef<T>* by = nullptr;
  for (const ColDef<T>& c : cols) {
    if (c.sortable() && !sortKey.empty() && c.key == sortKey) by = &c;
  }
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (by != nullptr) {
    if (by->val) {
      std::vector<double> v;
      v.reserve(rows.size());
      for (const T& r : rows) v.push_back(by->val(r));
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return desc ? v[a] > v[b] : v[a] < v[b]; });
    } else {
      std::vector<std::string> s;
      s.reserve(rows.size());
      for (const T& r : rows) s.push_back(core::ToLowerText(by->str(r)));
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return desc ? s[a] > s[b] : s[a] < s[b]; });
    }
  }
  Table t;
  for (const ColDef<T>& c : cols) {
    Column col{c.key, c.label, c.title, c.num, "", false, false};
    if (c.sortable() && sortLink) {
      col.Sorted = &c == by;
      col.Desc = col.Sorted && desc;
      col.SortURL = sortLink(c.key, col.Sorted ? !desc : c.num);
    }
    t.Columns.push_back(std::move(col));
  }
  for (size_t i : order) {
    Row row;
    for (const ColDef<T>& c : cols) {
      Cell cell = c.render(rows[i]);
      cell.Num = c.num;
      row.Cells.push_back(std::move(cell));
    }
    for (const RowFunc<T>& fn : rowFuncs) {
      if (fn) fn(rows[i], row);
    }
    t.Rows.push_back(std::move(row));
  }
  return t;
}

// sortParams reads the sort request: the first sort value, and descending
// unless desc is exactly "0". Without a sort value the defaults stand.
std::pair<std::string, bool> sortParams(const Request& r, std::string_view defaultKey, bool defaultDesc);

// numCell is a number in the game's short form with the whole figure as
// its tooltip.
Cell numCell(bool heal, double value, double bar);

// critTypes gives the shares of Legendary, Fabled and Mythical crits, or
// "–" without crits.
std::string critTypes(const drilldown::Stat& s);

// pct writes a percentage with one decimal ("12.5%").
std::string pct(double x);

// statCols are the statistic columns the category and ability levels
// share. stat gives a row's statistic; heal marks its Total and Per sec
// cells as healing. withShare adds "% of total", "Median" (outside sets)
// and "To hit"; barMax scales the Total bar, shareTotal the share, and
// seconds the per-second figures (0 or less count as 1).
template <typename T>
std::vector<ColDef<T>> statCols(std::function<const drilldown::Stat&(const T&)> stat,
                                std::function<bool(const T&)> heal, bool withShare, bool set, double barMax,
                                double shareTotal, double seconds) {
  using S = const drilldown::Stat&;
  const double secs = seconds > 0 ? seconds : 1;
  auto total = [stat](const T& r) { return stat(r).Total; };
  auto isHeal = [heal](const T& r) { return heal ? heal(r) : false; };
  std::vector<ColDef<T>> cols;
  cols.push_back({"total", "Total", "", true, total, nullptr, [=](const T& r) {
                    S s = stat(r);
                    return numCell(isHeal(r), s.Total, barMax > 0 ? s.Total / barMax * 100 : 0);
                  }});
  if (withShare) {
    cols.push_back({"pct", "% of total", "", true, total, nullptr, [=](const T& r) {
                      Cell c;
                      c.Text = pct(shareTotal > 0 ? stat(r).Total / shareTotal * 100 : 0);
                      return c;
                    }});
  }
  cols.push_back({"ps", "Per sec",
                  set ? "Total per second of the fights they were in" : "Total per second of the whole encounter",
                  true, total, nullptr, [=](const T& r) { return numCell(isHeal(r), stat(r).Total / secs, 0); }});
  cols.push_back({"avg", "Average", "Total per hit", true, [=](const T& r) { return stat(r).Average(); }, nullptr,
                  [=](const T& r) { return numCell(false, stat(r).Average(), 0); }});
  if (withShare && !set) {
    cols.push_back({"median", "Median", "", true, [=](const T& r) { return stat(r).Median(); }, nullptr,
                    [=](const T& r) { return numCell(false, stat(r).Median(), 0); }});
  }
  cols.push_back({"min", "Min", "", true, [=](const T& r) { return stat(r).Min; }, nullptr,
                  [=](const T& r) { return numCell(false, stat(r).Min, 0); }});
  cols.push_back({"max", "Max", "", true, [=](const T& r) { return stat(r).Max; }, nullptr,
                  [=](const T& r) { return numCell(false, stat(r).Max, 0); }});
  cols.push_back({"hits", "Hits", "Swings that landed", true,
                  [=](const T& r) { return static_cast<double>(stat(r).Hits); }, nullptr, nullptr});
  cols.push_back({"swings", "Swings", "All attempts, including misses and avoids", true,
                  [=](const T& r) { return static_cast<double>(stat(r).Swings); }, nullptr, nullptr});
  if (withShare) {
    auto toHit = [=](const T& r) {
      S s = stat(r);
      return s.Swings > 0 ? static_cast<double>(s.Hits) / static_cast<double>(s.Swings) * 100 : 0.0;
    };
    cols.push_back({"tohit", "To hit", "", true, toHit, nullptr, [=](const T& r) {
                      Cell c;
                      c.Text = pct(toHit(r));
                      return c;
                    }});
  }
  auto crit = [=](const T& r) {
    S s = stat(r);
    return s.Hits > 0 ? static_cast<double>(s.Crits) / static_cast<double>(s.Hits) * 100 : 0.0;
  };
  cols.push_back({"crit", "Crit %", "Crits per hit. A drop here usually means something is wrong.", true, crit,
                  nullptr, [=](const T& r) {
                    Cell c;
                    c.Text = pct(crit(r));
                    return c;
                  }});
  cols.push_back({"types", "Crit types", "Share of crits that were Legendary, Fabled, Mythical", true, nullptr,
                  nullptr, [=](const T& r) {
                    Cell c;
                    c.Text = critTypes(stat(r));
                    return c;
                  }});
  return cols;
}

// tableView and cellView are what the templates "table" and "cell" read.
View tableView(const Table& t);
View cellView(const Cell& c);
// columnsMenuView is what the template "columns_menu" reads: the menu
// element's id.
View columnsMenuView(std::string_view id);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TABLES_H_
