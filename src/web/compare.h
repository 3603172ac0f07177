#ifndef VANTOREL_WEB_COMPARE_H_
#define VANTOREL_WEB_COMPARE_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "classes/learner.h"
#include "core/error.h"
#include "core/json_record.h"
#include "core/time.h"
#include "web/view.h"

namespace vantorel::sides {
class Roles;
}  // namespace vantorel::sides
namespace vantorel::totals {
class Set;
}  // namespace vantorel::totals

// Player comparison: two or more players of one saved fight, zone run or
// picked set side by side, from the compact totals: a summary of their
// headline numbers, then every ability they used, section by section, with
// the best of each row marked. Served as the fight page's comparison view,
// as JSON for the browser table and as a CSV download.
namespace vantorel::web {

// The refusals of the comparison routes.
inline constexpr std::string_view kNoLiveComparison = "the fight in progress has no comparison";
inline constexpr std::string_view kPickTwoPeople = "pick at least two people to compare";

// CompareSource is what is compared: one fight (its totals alone in the
// set, its length as the set's seconds) or a zone run or picked set.
struct CompareSource {
  std::string Title;
  std::string Zone;
  core::Time Start;  // the fight's start, or a set's first saved fight's
  std::shared_ptr<const totals::Set> Set;
  std::shared_ptr<const sides::Roles> Roles;
  classes::StatedClasses Stated;  // the classes the log stated
  bool Several = false;           // a zone run or picked set
};

// ComparePerson is one person who can be picked.
struct ComparePerson {
  std::string Name;
  std::string Class;  // the class guess's display name, may be empty
  std::string Arch;   // "fighter", "priest", "scout", "mage" or empty
  bool Picked = false;
};

// CompareGroup is one click that picks several people.
struct CompareGroup {
  std::string Label;  // "All Furies"
  std::string Arch;
  std::string URL;
  int64_t Count = 0;
};

// CompareCell is one person's cell of one row.
struct CompareCell {
  double Num = 0;  // what the row is judged and sorted by; -1 for nothing
  std::string Value;
  std::string Rate;  // per second, ability rows only
  double PerSec = 0;
  std::string Detail;
  bool Best = false;
  bool None = false;  // the person has nothing in this row
  std::string Title;
};

template <typename V, core::RecordOf<CompareCell> R>
void JSONFields(V& v, R& r) {
  using core::Omit;
  v("n", r.Num);
  v("v", r.Value);
  v("r", r.Rate, Omit::kEmpty);
  v("ps", r.PerSec, Omit::kEmpty);
  v("d", r.Detail, Omit::kEmpty);
  v("best", r.Best, Omit::kEmpty);
  v("none", r.None, Omit::kEmpty);
  v("title", r.Title, Omit::kEmpty);
}

// CompareRow has one cell per picked person, in picked order.
struct CompareRow {
  std::string Label;
  std::vector<CompareCell> Cells;
};

struct CompareSection {
  std::string Label;
  std::vector<CompareRow> Rows;
};

// ComparePage is what the template "compare" shows.
struct ComparePage {
  std::string Title;
  std::string Meta;  // "zone · Mar 7 21:04 · 3:05"
  std::string BackURL;
  std::string FormURL;
  std::string DataURL;  // set only with at least two picked
  std::string CSVURL;
  std::vector<ComparePerson> People;
  std::vector<CompareGroup> Groups;
  std::vector<ComparePerson> Picked;
  std::vector<CompareRow> Summary;
  std::vector<CompareSection> Sections;
  std::string Note;
  int64_t Fights = 0;  // a set's fights; 0 for one fight
};

// The data answer: the picked people, the section names in display order
// and every row.
struct ComparePersonJSON {
  std::string Name;
  std::string Class;
  std::string Arch;
};

template <typename V, core::RecordOf<ComparePersonJSON> R>
void JSONFields(V& v, R& r) {
  using core::Omit;
  v("name", r.Name);
  v("class", r.Class, Omit::kEmpty);
  v("arch", r.Arch, Omit::kEmpty);
}

struct CompareRowJSON {
  std::string Section;
  int64_t Order = 0;  // within its section, from 0
  std::string Label;
  std::vector<CompareCell> Cells;
};

template <typename V, core::RecordOf<CompareRowJSON> R>
void JSONFields(V& v, R& r) {
  v("section", r.Section);
  v("order", r.Order);
  v("label", r.Label);
  v("cells", r.Cells);
}

struct CompareJSON {
  std::vector<ComparePersonJSON> People;
  std::vector<std::string> Sections;
  std::vector<CompareRowJSON> Rows;
};

template <typename V, core::RecordOf<CompareJSON> R>
void JSONFields(V& v, R& r) {
  v("people", r.People);
  v("sections", r.Sections);
  v("rows", r.Rows);
}

// buildCompare builds the comparison of the picked names (query order) in
// a source; address is the fight's page. Only players with at least one
// named outgoing ability can be picked. An absent learner is replaced by a
// fresh one; a present one learns the compared people's spells.
ComparePage buildCompare(const CompareSource& source, classes::Learner learner, const std::vector<std::string>& names,
                         std::string_view address);

// compareData gives the data answer of a page: empty lists with fewer than
// two picked; otherwise "Summary" (when it has rows) and each section with
// rows, each row numbered within its section.
CompareJSON compareData(const ComparePage& page);

// writeCompareCSV writes the rows as CSV after a UTF-8 byte-order mark:
// "Section", "Ability", then per person the name, "<name> per second" and
// "<name> details"; a cell is its number, its rate when it has one, and its
// detail, or three empty fields when the person has nothing there. Numbers
// are rounded to two decimals. Error: the stream failed.
core::Status writeCompareCSV(std::ostream& w, const std::vector<ComparePersonJSON>& people,
                             const std::vector<std::string>& sections, const std::vector<CompareRowJSON>& rows);

// bestOf gives the index of the best value, or -1: rule +1 takes the
// highest value that is not 0, rule -1 the lowest (0 included), rule 0
// none; the first of equal values wins.
int bestOf(const std::vector<double>& values, int rule);

// countNonZero counts the values that are not 0.
int countNonZero(const std::vector<double>& values);

// classPlural gives the plural of a class, pair or archetype name:
// "Fury" → "Furies", "Mystic" → "Mystics".
std::string classPlural(std::string_view name);

// compareView is what the template "compare" reads.
View compareView(const ComparePage& page);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_COMPARE_H_
