/*
 * Turns the plain Table, Row and Cell records into the views the templates read, and holds the
 * small number formatters that fill them. tableView walks columns, rows and footer, handing rows
 * to rowView and cells to cellView. Optional parts mostly travel as a pair, a "has" flag beside
 * the value, and addresses go through safeURL on the way. Nothing here keeps state.
 */
#include "web/tables.h"

#include <cmath>

#include <fmt/format.h>

#include "core/numbers.h"
#include "regex/numbers.h"
#include "web/funcs.h"

namespace vantorel::web {

namespace {

View flag(bool b) { return View(b); }

// The target of a table's or a cell's links.
std::string targetOr(const std::string& target) { return target.empty() ? std::string("#page") : target; }

// The "has-line" class is added after the row's own, so "blow-row" with a log line becomes
// "blow-row has-line". Either the line itself or an address for it is enough.
View rowView(const Row& r) {
  View v;
  std::string cls = r.Class;
  const bool hasLine = !r.Line.empty() || !r.LineURL.empty();
  if (hasLine) cls += cls.empty() ? "has-line" : " has-line";
  v.set("hasRowClass", flag(!cls.empty()));
  v.set("rowClass", cls);
  v.set("hasLine", flag(!r.Line.empty()));
  v.set("line", r.Line);
  v.set("hasLineURL", flag(!r.LineURL.empty()));
  v.set("lineURL", safeURL(r.LineURL));
  ViewList cells;
  for (const Cell& c : r.Cells) cells.push_back(cellView(c));
  v.set("cells", cells);
  return v;
}

}  // namespace

// A precision of -1 asks for the fewest digits that read back as the same number.
std::string plainNumber(double x) { return core::FormatFloat(x, 'f', -1); }

std::pair<std::string, bool> sortParams(const Request& r, std::string_view defaultKey, bool defaultDesc) {
  std::string key = r.Query("sort");
  // desc counts only together with a sort value: "?desc=1" alone still gives both defaults.
  if (key.empty()) return {std::string(defaultKey), defaultDesc};
  return {std::move(key), r.Query("desc") != "0"};
}

Cell numCell(bool heal, double value, double bar) {
  Cell c;
  c.Text = regex::FormatEQ2Number(value);
  // std::round moves halves away from zero, so 1500.5 becomes 1501; formatting alone would round
  // the half to the even 1500.
  c.Title = fmt::format("{:.0f}", std::round(value));
  c.Bar = bar;
  c.Heal = heal;
  return c;
}

std::string critTypes(const drilldown::Stat& s) {
  // Also guards the divisions below. With 4 crits of which 1 is L, the first share is 1 / 4 * 100
  // = 25%.
  if (s.Crits == 0) return "–";
  const double crits = static_cast<double>(s.Crits);
  return fmt::format("{:.0f}%L · {:.0f}%F · {:.0f}%M", static_cast<double>(s.L) / crits * 100,
                     static_cast<double>(s.F) / crits * 100, static_cast<double>(s.M) / crits * 100);
}

std::string pct(double x) { return fmt::format("{:.1f}%", x); }

View cellView(const Cell& c) {
  // Every key the template reads is set, so that none is looked up in an
  // enclosing record.
  View v;
  std::string cls = c.Num ? "num" : "";
  if (!c.Class.empty()) cls += cls.empty() ? c.Class : " " + c.Class;
  v.set("hasCellClass", flag(!cls.empty()));
  v.set("cellClass", cls);
  v.set("hasCellTitle", flag(!c.Title.empty()));
  v.set("cellTitle", c.Title);
  v.set("text", c.Text);
  const std::string link = safeURL(c.Link);
  // The flag is taken from the checked address, not from c.Link, so a rejected link leaves plain
  // text instead of an empty anchor. The blow and action links below work the same way.
  v.set("hasLink", flag(!link.empty()));
  v.set("linkURL", link);
  v.set("cellTarget", targetOr(c.Target));
  v.set("hasBlow", flag(!c.Blow.empty()));
  v.set("blow", c.Blow);
  const std::string blowLink = safeURL(c.BlowLink);
  v.set("hasBlowLink", flag(!blowLink.empty()));
  v.set("blowURL", blowLink);
  const std::string action = safeURL(c.Action);
  v.set("hasAction", flag(!action.empty()));
  v.set("actionURL", action);
  v.set("actionLabel", c.ActionLabel);
  v.set("hasBar", flag(c.Bar > 0));
  v.set("barClass", c.Heal ? "cell-bar heal" : "cell-bar");
  v.set("barWidth", barWidth(c.Bar));
  return v;
}

View tableView(const Table& t) {
  View v;
  v.set("tableLabel", t.Label);
  v.set("linkTarget", targetOr(t.Target));
  ViewList cols;
  for (const Column& c : t.Columns) {
    View col;
    std::string cls = c.Num ? "num" : "";
    if (c.Sorted) cls += cls.empty() ? "sorted" : " sorted";
    col.set("hasColClass", flag(!cls.empty()));
    col.set("colClass", cls);
    col.set("hasColTitle", flag(!c.Title.empty()));
    col.set("colTitle", c.Title);
    col.set("colLabel", c.Label);
    col.set("sorted", flag(c.Sorted));
    // Set for unsorted columns too, where Desc is false, so the "sorted" flag has to decide
    // whether direction and arrow are drawn.
    col.set("ariaSort", c.Desc ? "descending" : "ascending");
    col.set("arrow", c.Desc ? " ▾" : " ▴");
    const std::string url = safeURL(c.SortURL);
    col.set("hasSortURL", flag(!url.empty()));
    col.set("sortURL", url);
    cols.push_back(col);
  }
  v.set("columns", cols);
  ViewList rows;
  for (const Row& r : t.Rows) rows.push_back(rowView(r));
  v.set("rows", rows);
  v.set("hasRows", flag(!t.Rows.empty()));
  // The text of an empty table spans all columns. At least 1 is kept because a span of 0 would not
  // mean one cell.
  v.set("colspan", std::to_string(std::max<size_t>(t.Columns.size(), 1)));
  v.set("empty", t.Empty);
  v.set("hasFooter", flag(t.Footer.has_value()));
  if (t.Footer) v.set("footer", rowView(*t.Footer));
  v.set("hasNote", flag(!t.Note.empty()));
  v.set("note", t.Note);
  return v;
}

View columnsMenuView(std::string_view id) {
  View v;
  v.set("menuID", std::string(id));
  // Only this id gets the list wording; any other menu gets the general one.
  v.set("listColumns", flag(id == "encColumnsMenu"));
  return v;
}

}  // namespace vantorel::web
