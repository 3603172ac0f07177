/*
 * Tests the table builder in two stages: first the Table records that buildTable and statCols
 * produce, then the HTML the templates draw from them. Item with ItemCols covers the three ways a
 * column can be defined, and StatRow with Stats covers the shared statistic columns. Many checks
 * address columns and cells by position, so changing the order in ItemCols or statCols moves what
 * they look at. The template fixture loads the embedded templates afresh for each of its tests.
 */
#include "web/tables.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "web/render.h"

namespace vantorel::web {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

struct Item {
  std::string name;
  double value = 0;
};

// One column of each kind: "name" sorts as text, "value" as a number, and "badge" has only a cell
// function, so it can be drawn but not sorted. Their positions 0, 1 and 2 are used throughout the
// tests below.
std::vector<ColDef<Item>> ItemCols() {
  return {
      {"name", "Name", "", false, nullptr, [](const Item& i) { return i.name; }, nullptr},
      {"value", "Value", "", true, [](const Item& i) { return i.value; }, nullptr, nullptr},
      {"badge", "Badge", "", false, nullptr, nullptr, [](const Item& i) { return Cell{.Text = "*" + i.name}; }},
  };
}

// Writes both parameters out in full, so a test can read the key and the direction that buildTable
// asked for.
std::string Link(std::string_view key, bool desc) {
  return "/t?sort=" + std::string(key) + "&desc=" + (desc ? "1" : "0");
}

// Reads the display order back from the first cell of each row, which works because "name" is the
// first column.
std::vector<std::string> Names(const Table& t) {
  std::vector<std::string> out;
  for (const Row& r : t.Rows) out.push_back(r.Cells[0].Text);
  return out;
}

TEST(BuildTableTest, SortsByTheAskedColumnKeepingTies) {
  // Three rows share the value 2, and "b" and "B" are equal once case is ignored, so both the
  // number sort and the text sort have ties to keep.
  const std::vector<Item> rows = {{"b", 2}, {"Banana", 5}, {"apple", 2}, {"B", 9}, {"cherry", 2}};
  struct Case {
    std::string key;
    bool desc;
    std::vector<std::string> order;
  };
  // An empty key, an unknown key and the unsortable "badge" all leave the caller's order.
  // Descending by value gives 9, 5 and then the three 2s still as b, apple, cherry; sorting
  // upwards and reversing the list would have turned the ties round.
  const Case cases[] = {
      {"", true, {"b", "Banana", "apple", "B", "cherry"}},
      {"nope", true, {"b", "Banana", "apple", "B", "cherry"}},
      {"badge", true, {"b", "Banana", "apple", "B", "cherry"}},  // a drawn-only column never sorts
      {"value", true, {"B", "Banana", "b", "apple", "cherry"}},
      {"value", false, {"b", "apple", "cherry", "Banana", "B"}},
      // Text ignores case: "b" and "B" tie and keep their order both ways.
      {"name", false, {"apple", "b", "B", "Banana", "cherry"}},
      {"name", true, {"cherry", "Banana", "b", "B", "apple"}},
  };
  for (const Case& c : cases) {
    const Table t = buildTable(rows, ItemCols(), Link, c.key, c.desc);
    EXPECT_THAT(Names(t), ElementsAreArray(c.order)) << c.key << " " << c.desc;
  }
  // buildTable sorts a list of indexes, not the rows.
  EXPECT_EQ(rows[0].name, "b");  // the caller's list stays as it was
}

TEST(BuildTableTest, HeaderLinks) {
  const std::vector<Item> rows = {{"a", 1}};
  // Unsorted: numbers ask for descending first, text for ascending.
  Table t = buildTable(rows, ItemCols(), Link, "", true);
  // A count mismatch ends the test here, before the columns are read by index.
  ASSERT_EQ(t.Columns.size(), 3u);
  EXPECT_EQ(t.Columns[0].SortURL, "/t?sort=name&desc=0");
  EXPECT_EQ(t.Columns[1].SortURL, "/t?sort=value&desc=1");
  // A column that cannot sort gets no address even though a link function was given.
  EXPECT_EQ(t.Columns[2].SortURL, "");
  for (const Column& c : t.Columns) EXPECT_FALSE(c.Sorted || c.Desc) << c.Key;
  // The sorted column links to the other direction.
  t = buildTable(rows, ItemCols(), Link, "value", true);
  // Sorted and Desc are both set, so the next click must ask for the opposite, desc=0.
  EXPECT_TRUE(t.Columns[1].Sorted && t.Columns[1].Desc);
  EXPECT_EQ(t.Columns[1].SortURL, "/t?sort=value&desc=0");
  t = buildTable(rows, ItemCols(), Link, "name", false);
  EXPECT_TRUE(t.Columns[0].Sorted);
  // Ascending is the sorted state with Desc false, so Desc alone does not tell whether a column is
  // sorted.
  EXPECT_FALSE(t.Columns[0].Desc);
  EXPECT_EQ(t.Columns[0].SortURL, "/t?sort=name&desc=1");
  // Without a link function nothing links, and cells take their column's
  // alignment; row functions run in order.
  t = buildTable(rows, ItemCols(), nullptr, "value", true,
                 {[](const Item&, Row& r) { r.Class = "one"; }, nullptr,
                  [](const Item& i, Row& r) { r.Class += " " + i.name; }});
  EXPECT_EQ(t.Columns[1].SortURL, "");
  // The rows are still sorted by value, but the header is marked only when there is a link
  // function. The null entry in the row functions is skipped, and the third function sees the
  // class the first one set.
  EXPECT_FALSE(t.Columns[1].Sorted);
  EXPECT_EQ(t.Rows[0].Class, "one a");
  EXPECT_FALSE(t.Rows[0].Cells[0].Num);
  EXPECT_TRUE(t.Rows[0].Cells[1].Num);
  // The value column has no cell function, so its text comes from plainNumber and 1 is drawn
  // without decimals.
  EXPECT_EQ(t.Rows[0].Cells[1].Text, "1");
  EXPECT_EQ(t.Rows[0].Cells[2].Text, "*a");
}

TEST(BuildTableTest, SortParams) {
  struct Case {
    std::string query, key;
    bool desc;
  };
  // The default direction is ascending, so a true can only come from the request. Once a sort key
  // is there, everything but an exact "0" means descending, even "no" or no desc at all.
  const Case cases[] = {
      {"", "def", false},          {"?desc=1", "def", false},         {"?sort=total", "total", true},
      {"?sort=total&desc=0", "total", false}, {"?sort=total&desc=1", "total", true},
      {"?sort=total&desc=no", "total", true},
  };
  for (const Case& c : cases) {
    Request r;
    // Query reads its values from the request's target, so the query string is simply appended to
    // a path.
    r.target = "/x" + c.query;
    const auto [key, desc] = sortParams(r, "def", false);
    EXPECT_EQ(key, c.key) << c.query;
    EXPECT_EQ(desc, c.desc) << c.query;
  }
}

TEST(CellTest, NumbersAndCritTypes) {
  struct Case {
    double value;
    std::string text, title;
  };
  // Short text and full tooltip come from the same value: 1500.5 shortens to 1.5K, while the
  // tooltip rounds the half up to 1501.
  for (const Case& c : {Case{1234567, "1.23M", "1234567"}, Case{999, "999", "999"}, Case{1500.5, "1.5K", "1501"}}) {
    const Cell cell = numCell(true, c.value, 12.5);
    EXPECT_EQ(cell.Text, c.text);
    EXPECT_EQ(cell.Title, c.title);
    EXPECT_TRUE(cell.Heal);
    EXPECT_EQ(cell.Bar, 12.5);
  }
  EXPECT_EQ(plainNumber(0.5), "0.5");
  EXPECT_EQ(plainNumber(1234567), "1234567");
  drilldown::Stat s;
  // A fresh Stat has no crits, so a dash stands in for a division by zero.
  EXPECT_EQ(critTypes(s), "–");
  // The shares are parts of the crits, not of the hits: 1, 2 and 1 of 4 give 25, 50 and 25
  // percent.
  s.Crits = 4;
  s.L = 1;
  s.F = 2;
  s.M = 1;
  EXPECT_EQ(critTypes(s), "25%L · 50%F · 25%M");
}

// The smallest row statCols can work on: a statistic and whether it counts as healing.
struct StatRow {
  drilldown::Stat stat;
  bool heal = false;
};

std::vector<ColDef<StatRow>> Stats(bool share, bool set, double barMax, double shareTotal, double seconds) {
  // The return type has to be spelled out: a lambda would otherwise return a copy of the Stat, and
  // the reference handed on by the std::function would refer to a temporary that is gone.
  return statCols<StatRow>([](const StatRow& r) -> const drilldown::Stat& { return r.stat; },
                           [](const StatRow& r) { return r.heal; }, share, set, barMax, shareTotal, seconds);
}

// Gives the column keys in display order, so one comparison covers both which columns exist and
// where they stand.
std::vector<std::string> Keys(const Table& t) {
  std::vector<std::string> out;
  for (const Column& c : t.Columns) out.push_back(c.Key);
  return out;
}

TEST(StatColsTest, ColumnSetsAndZeroes) {
  // All figures are zero, and so are the scales passed in below, which sends every ratio through
  // its guard.
  StatRow none;
  none.heal = true;
  Table t = buildTable(std::vector<StatRow>{none}, Stats(false, false, 0, 0, 0), nullptr, "", true);
  EXPECT_THAT(Keys(t), ElementsAre("total", "ps", "avg", "min", "max", "hits", "swings", "crit", "types"));
  // For a set, the share columns appear but "median" does not, even though withShare is true.
  t = buildTable(std::vector<StatRow>{none}, Stats(true, true, 0, 0, 0), nullptr, "", true);
  EXPECT_THAT(Keys(t),
              ElementsAre("total", "pct", "ps", "avg", "min", "max", "hits", "swings", "tohit", "crit", "types"));
  // Position 2 is "ps" here, because "pct" comes before it when shares are shown. Its tooltip
  // differs for a set.
  EXPECT_EQ(t.Columns[2].Title, "Total per second of the fights they were in");
  t = buildTable(std::vector<StatRow>{none}, Stats(true, false, 0, 0, 0), nullptr, "", true);
  EXPECT_THAT(Keys(t), ElementsAre("total", "pct", "ps", "avg", "median", "min", "max", "hits", "swings", "tohit",
                                   "crit", "types"));
  std::vector<std::string> texts;
  for (const Cell& c : t.Rows[0].Cells) texts.push_back(c.Text);
  // Counts and amounts read "0", ratios "0.0%" and crit types a dash, so no empty statistic shows
  // up as nan or inf.
  EXPECT_THAT(texts, ElementsAre("0", "0.0%", "0", "0", "0", "0", "0", "0", "0", "0.0%", "0.0%", "–"));

  StatRow r;
  r.heal = true;
  r.stat.Total = 300;
  r.stat.Hits = 3;
  r.stat.Swings = 4;
  r.stat.Crits = 1;
  r.stat.M = 1;
  // Total 300 against a largest value of 600 fills half the bar, and against a sum of 1200 it is a
  // share of 25.0%.
  t = buildTable(std::vector<StatRow>{r}, Stats(true, false, 600, 1200, 0), nullptr, "", true);
  const std::vector<Cell>& cells = t.Rows[0].Cells;
  EXPECT_EQ(cells[0].Bar, 50);
  EXPECT_TRUE(cells[0].Heal);
  EXPECT_EQ(cells[1].Text, "25.0%");
  EXPECT_EQ(cells[2].Text, "300");  // seconds of 0 count as 1
  EXPECT_TRUE(cells[2].Heal);
  // 300 over 3 hits is 100.
  EXPECT_EQ(cells[3].Text, "100");
  EXPECT_FALSE(cells[3].Heal);  // only Total and Per sec heal
  // Positions follow the twelve columns listed above: 9 is "tohit" with 3 of 4 swings, 10 is
  // "crit" with 1 of 3 hits, and 11 is "types", where the single crit is an M.
  EXPECT_EQ(cells[9].Text, "75.0%");
  EXPECT_EQ(cells[10].Text, "33.3%");
  EXPECT_EQ(cells[11].Text, "0%L · 0%F · 100%M");
}

// Draws tables through the real templates, so these tests cover the view keys and the markup
// together.
class TableTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = Templates::Load(EmbeddedTemplates());
    // Stops before the result is moved from when the templates fail to load.
    ASSERT_TRUE(t) << t.error().message();
    templates_ = std::make_unique<Templates>(std::move(*t));
  }
  // A failed render is reported and gives an empty string instead of ending the test at once.
  std::string Draw(const Table& t) {
    auto out = templates_->RenderPartial("table", tableView(t));
    EXPECT_TRUE(out) << out.error().message();
    return out.value_or("");
  }
  std::unique_ptr<Templates> templates_;
};

// Has a tag, double and single quotes and an ampersand, so it would break out of element text as
// well as out of a quoted attribute if it were drawn raw.
constexpr const char* kHostile = R"(<img src=x onerror=window.__x=1> "q" & 'a')";

TEST_F(TableTemplateTest, DrawsEveryPart) {
  std::vector<Item> rows = {{kHostile, 2}};
  Table t = buildTable(rows, ItemCols(), Link, "value", true,
                       {[](const Item&, Row& r) {
                         // The row function runs after the cells are built, so it can put every
                         // optional part on one row: line, links, remark, action and bar.
                         r.Line = kHostile;
                         r.Class = "blow-row";
                         r.Cells[0].Link = "/encounters/s/1?c=x";
                         r.Cells[0].Blow = "Killed it";
                         // Not an address that safeURL lets through, so the remark has to be drawn
                         // without a link.
                         r.Cells[0].BlowLink = "javascript:alert(1)";
                         r.Cells[1].Action = "/a";
                         r.Cells[1].ActionLabel = "Time it";
                         r.Cells[1].Bar = 33.333;
                         r.Cells[1].Heal = true;
                         r.Cells[1].Title = "2";
                       }});
  t.Label = "Players";
  t.Target = "#encPane";
  // The footer does not pass through buildTable, so its number cell has to set Num itself to be
  // aligned.
  t.Footer = Row{.Cells = {Cell{.Text = "All"}, Cell{.Text = "2", .Num = true}, Cell{}}, .Class = "total-row"};
  t.Note = "Only allies.";
  const std::string html = Draw(t);
  EXPECT_THAT(html, HasSubstr(R"(<table class="data-table" aria-label="Players">)"));
  // The ampersand between the parameters is escaped in both attributes, and the link loads into
  // the table's own target, not the default.
  EXPECT_THAT(html, HasSubstr(R"(<th scope="col"><a href="/t?sort=name&amp;desc=0" hx-get="/t?sort=name&amp;desc=0" )"
                              R"(hx-target="#encPane" hx-push-url="true">Name</a></th>)"));
  EXPECT_THAT(html, HasSubstr(R"(<th scope="col" class="num sorted" aria-sort="descending">)"));
  EXPECT_THAT(html, HasSubstr(R"(Value<span class="sort-arrow" aria-hidden="true"> ▾</span></a>)"));
  EXPECT_THAT(html, HasSubstr(R"(<th scope="col">Badge</th>)"));
  // "has-line" follows the class the row function set, and the raw line sits escaped inside the
  // attribute.
  EXPECT_THAT(html, HasSubstr(R"(<tr class="blow-row has-line" data-line="&lt;img src=x onerror=window.__x=1&gt; )"
                              R"(&quot;q&quot; &amp; &apos;a&apos;">)"));
  // The cell has no target of its own and so falls back to "#page"; the table's "#encPane" applies
  // to the header links only.
  EXPECT_THAT(html, HasSubstr(R"(<a class="drill-link" href="/encounters/s/1?c=x" hx-get="/encounters/s/1?c=x" )"
                              R"(hx-target="#page" hx-push-url="true">&lt;img)"));
  // A link that is not ours is dropped: the skull stays a picture.
  EXPECT_THAT(html, HasSubstr(R"( <span class="cell-blow" role="img" title="Killed it" aria-label="Killed it"><svg)"));
  EXPECT_THAT(html, Not(HasSubstr("javascript")));
  // One cell carries text, button and bar in that order. The bar width of 33.333 is cut to one
  // decimal, 33.3.
  EXPECT_THAT(html, HasSubstr(R"(<td class="num" title="2">2<button type="button" class="cell-action" hx-get="/a" )"
                              R"(hx-target="#modalContainer" title="Time it" aria-label="Time it"><svg class="icon" )"
                              R"(viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" )"
                              R"(stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><circle cx="12" )"
                              R"(cy="13.5" r="7.5"/><path d="M12 9.5v4l2.5 2M10 2.5h4M12 2.5v3.5M18.5 6.5l1.5-1.5"/>)"
                              R"(</svg></button>)"
                              R"(<span class="cell-bar heal"><svg viewBox="0 0 100 1" preserveAspectRatio="none" aria-hidden="true">)"
                              R"(<rect width="33.3" height="1"/></svg></span></td>)"));
  EXPECT_THAT(html, HasSubstr(R"(<tfoot><tr class="total-row"><td>All</td><td class="num">2</td><td></td></tr></tfoot>)"));
  EXPECT_THAT(html, HasSubstr(R"(<p class="table-note">Only allies.</p>)"));
  // The hostile text is in the name, the badge and the log line, so this one check covers all
  // three places.
  EXPECT_THAT(html, Not(HasSubstr("<img")));
  EXPECT_THAT(html, Not(HasSubstr("empty-cell")));
}

TEST_F(TableTemplateTest, EmptyTableAndColumnsMenu) {
  // With no rows, the one drawn row holds the Empty text across all three columns. Footer and note
  // are unset and must leave no markup behind.
  Table t = buildTable(std::vector<Item>{}, ItemCols(), nullptr, "", true);
  t.Empty = "No one & nothing";
  const std::string html = Draw(t);
  EXPECT_THAT(html, HasSubstr(R"(<tr><td class="empty-cell" colspan="3">No one &amp; nothing</td></tr>)"));
  EXPECT_THAT(html, Not(HasSubstr("<tfoot>")));
  EXPECT_THAT(html, Not(HasSubstr("table-note")));

  // Both menus share one template. The id becomes the element's id and also picks the label, which
  // is "List columns" for the encounter list alone.
  for (const auto& [id, label] : {std::pair{"encColumnsMenu", "List columns"}, {"playerColumnsMenu", "Columns"}}) {
    auto menu = templates_->RenderPartial("columns_menu", columnsMenuView(id));
    ASSERT_TRUE(menu);
    EXPECT_THAT(*menu, HasSubstr(std::string(R"(class="popover popover-right columns-menu" id=")") + id + "\""));
    EXPECT_THAT(*menu, HasSubstr(std::string(">") + label + "</summary>"));
    EXPECT_THAT(*menu, HasSubstr(R"(<ul class="columns-menu-list" data-column-list></ul>)"));
    EXPECT_THAT(*menu, HasSubstr(R"(aria-label="Close">×</button>)"));
    EXPECT_THAT(*menu, HasSubstr(">Reset to default</button>"));
  }
}

}  // namespace
}  // namespace vantorel::web
