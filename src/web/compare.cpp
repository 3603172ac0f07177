/*
 * Builds the side-by-side comparison of picked players and turns it into template keys, JSON rows
 * or CSV text. buildCompare first guesses everyone's class and archetype to make the pick list and
 * the group links, then, with at least two people picked, gathers their totals into summary rows
 * and one section per drill-down category. Rows are judged by rates, so that people measured over
 * different lengths of time stay comparable. compareData flattens the finished page into rows,
 * which writeCompareCSV then writes out, while compareView reads the page directly.
 */
#include "web/compare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "classes/spells.h"
#include "core/strings.h"
#include "drilldown/drilldown.h"
#include "regex/numbers.h"
#include "sides/roles.h"
#include "totals/set.h"
#include "web/funcs.h"
#include "web/meter.h"

namespace vantorel::web {

namespace {

// The archetypes in the order people and groups are listed.
constexpr std::string_view kArchOrder[] = {"fighter", "priest", "scout", "mage"};

// An archetype outside the list, the empty one included, ranks 4, so people without a guess sort
// after the mages.
int archRank(std::string_view arch) {
  for (size_t i = 0; i < std::size(kArchOrder); ++i) {
    if (kArchOrder[i] == arch) return static_cast<int>(i);
  }
  return static_cast<int>(std::size(kArchOrder));
}

// A summary row: how a person's value is found, shown and judged.
enum class Measure { kEncDPS, kDamage, kEncHPS, kHealing, kCures, kTaken, kDeaths };

struct SummaryRow {
  std::string_view label;
  Measure measure;
  int rule;  // bestOf's rule
  bool perSecond;  // the value is already a rate
};

// Damage taken has rule 0 and so no winner, while for deaths the lowest value wins. The two rates
// are marked so that they aren't divided by the seconds a second time.
constexpr SummaryRow kSummaryRows[] = {
    {"EncDPS", Measure::kEncDPS, +1, true},         {"Damage", Measure::kDamage, +1, false},
    {"EncHPS", Measure::kEncHPS, +1, true},        {"Healing and wards", Measure::kHealing, +1, false},
    {"Cures", Measure::kCures, +1, false},         {"Damage taken", Measure::kTaken, 0, false},
    {"Deaths", Measure::kDeaths, -1, false},
};

// The sections, by drill-down category key.
struct SectionCat {
  std::string_view key;
  std::string_view label;
};

// The order here is both the display order and the index into Person::cats, so the positions below
// must change together with it.
constexpr SectionCat kSectionCats[] = {
    {"outgoing-damage", "Damage"},
    {"healed-out", "Healing and wards"},
    {"cure-dispel-out", "Cures and dispels"},
    {"power-replenish-out", "Power given"},
    {"incoming-damage", "Damage taken"},
};
constexpr size_t kDamage = 0, kHealing = 1, kCures = 2, kTaken = 4;
// These two must match the labels above exactly, because buildSection tells its special sections
// apart by label.
constexpr std::string_view kCuresLabel = "Cures and dispels";
constexpr std::string_view kTakenLabel = "Damage taken";

std::string shortDate(core::Time t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = t.Local();
  return fmt::format("{} {} {:02d}:{:02d}", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min);
}

// pickQuery is the query {c: names} in the standard encoding.
std::string pickQuery(const std::vector<std::string>& names) {
  // The names "Ann" and "Bo" give "c=Ann&c=Bo"; an empty list gives an empty string.
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += '&';
    out += "c=" + QueryEscape(n);
  }
  return out;
}

std::string archName(std::string_view key) {
  for (const classes::ArchetypeGroup& a : classes::Archetypes()) {
    if (a.Key == key) return std::string(a.Name);
  }
  return std::string(key);
}

// The row belongs to the static class table; an unknown id gives null, which the caller must
// check.
const classes::ClassRow* classRow(std::string_view id) {
  for (const classes::ClassRow& row : classes::kClasses) {
    if (row.Id == id) return &row;
  }
  return nullptr;
}

// Members is who belongs to one group list, by name.
using Members = std::set<std::string>;

// Groups of one archetype: its own list and its pairs and classes.
struct ArchLists {
  Members all;
  std::map<std::string, Members> pairs;
  std::set<std::string> classes;  // class display names filed here
};

// The link names every member, in the sorted order of the set, so following it picks the whole
// group without any lookup by group name.
CompareGroup makeGroup(std::string label, std::string_view arch, const Members& members, std::string_view address) {
  CompareGroup g;
  g.Label = std::move(label);
  g.Arch = std::string(arch);
  g.Count = static_cast<int64_t>(members.size());
  g.URL = std::string(address) + "/compare?" + pickQuery({members.begin(), members.end()});
  return g;
}

// Person is a picked person's numbers while the page is built.
struct Person {
  std::string name;
  // Kept above zero by buildCompare, since every rate divides by it.
  double seconds = 1;
  // Borrowed from the source's set, which must outlive this; null when the set has no totals for
  // the name.
  const totals::Person* totals = nullptr;
  std::vector<drilldown::AbilityStats> cats;  // by kSectionCats
};

// Expects cats to hold an entry for each of kSectionCats. Damage of 9000 over 180 seconds gives an
// EncDPS of 50.
double summaryValue(const Person& p, Measure m) {
  switch (m) {
    case Measure::kEncDPS: return p.cats[kDamage].All.Total / p.seconds;
    case Measure::kDamage: return p.cats[kDamage].All.Total;
    case Measure::kEncHPS: return p.cats[kHealing].All.Total / p.seconds;
    case Measure::kHealing: return p.cats[kHealing].All.Total;
    case Measure::kCures: return static_cast<double>(p.cats[kCures].All.Hits);
    case Measure::kTaken: return p.cats[kTaken].All.Total;
    case Measure::kDeaths: return p.totals == nullptr ? 0 : static_cast<double>(p.totals->Deaths);
  }
  return 0;
}

std::string summaryText(Measure m, double v) {
  switch (m) {
    case Measure::kEncDPS:
    case Measure::kEncHPS: return regex::FormatEQ2Number(v) + "/s";
    case Measure::kCures:
    case Measure::kDeaths: return fmt::format("{:.0f}", v);
    default: return regex::FormatEQ2Number(v);
  }
}

// The pointer leads into stats.Abilities, so it holds only while that vector stays unchanged. Null
// means the person has no entry for the ability.
const drilldown::Stat* statOf(const drilldown::AbilityStats& stats, std::string_view ability) {
  for (const drilldown::Stat& s : stats.Abilities) {
    if (s.Name == ability) return &s;
  }
  return nullptr;
}

// Works in two passes: the first collects the abilities of all picked people and fixes the row
// order, the second makes one cell per person for each ability. Every row therefore has as many
// cells as there are picked people, in the same order.
CompareSection buildSection(const SectionCat& cat, size_t index, const std::vector<Person>& picked) {
  CompareSection section;
  section.Label = std::string(cat.label);
  const bool cures = cat.label == kCuresLabel;
  // Every ability first seen in picked order, then by the largest total
  // any picked person has in it.
  std::vector<std::string> order;
  std::map<std::string, double, std::less<>> largest;
  for (const Person& p : picked) {
    for (const drilldown::Stat& s : p.cats[index].Abilities) {
      // try_emplace leaves an existing entry alone, so added tells a first sighting from a repeat
      // and each ability enters order once. With totals of 300 and 500 for two people, the ability
      // is ranked by 500.
      auto [it, added] = largest.try_emplace(s.Name, s.Total);
      if (added) {
        order.push_back(s.Name);
      } else {
        it->second = std::max(it->second, s.Total);
      }
    }
  }
  // The stable sort keeps abilities with equal totals in first-seen order, so the rows don't
  // shuffle between requests.
  std::stable_sort(order.begin(), order.end(),
                   [&largest](const std::string& a, const std::string& b) { return largest.at(a) > largest.at(b); });
  for (const std::string& ability : order) {
    CompareRow row;
    // An empty ability name stands for plain attacks and only its label is replaced; the lookup
    // below still uses the empty name.
    row.Label = ability.empty() ? "Auto-attack" : ability;
    std::vector<const drilldown::Stat*> stats;
    std::vector<double> values, judged;
    for (const Person& p : picked) {
      const drilldown::Stat* s = statOf(p.cats[index], ability);
      stats.push_back(s);
      // Cures count by number, the other sections by amount. A person without the ability gets 0
      // here, which bestOf skips.
      const double v = s == nullptr ? 0 : cures ? static_cast<double>(s->Hits) : s->Total;
      values.push_back(v);
      // Winners are found by rate: 6000 over 120 seconds is 50 a second and beats 8000 over 200
      // seconds, which is 40.
      judged.push_back(v / p.seconds);
    }
    int best = -1;
    // A best mark needs somebody to compare with, so a row where only one person has a value gets
    // none. Damage taken isn't a contest and is left unmarked.
    if (cat.label != kTakenLabel && countNonZero(values) >= 2) best = bestOf(judged, +1);
    for (size_t i = 0; i < picked.size(); ++i) {
      const drilldown::Stat* s = stats[i];
      CompareCell cell;
      // The cell is still added, since a skipped one would shift later people into the wrong
      // column. The -1 sorts it below a real zero.
      if (s == nullptr || s->Swings < 1) {
        cell.Num = -1;
        cell.Value = "—";
        cell.None = true;
        cell.Title = picked[i].name + " didn't use it";
        row.Cells.push_back(std::move(cell));
        continue;
      }
      const double seconds = picked[i].seconds;
      // Use is counted from Swings, not Hits: 30 swings over 180 seconds show as 10.0/min.
      const double perMinute = static_cast<double>(s->Swings) * 60 / seconds;
      cell.Num = values[i];
      cell.Best = best == static_cast<int>(i);
      if (cures) {
        cell.Value = fmt::format("{}", s->Hits);
        cell.Detail = fmt::format("{:.1f}/min", perMinute);
      } else {
        cell.Value = regex::FormatEQ2Number(s->Total);
        cell.PerSec = s->Total / seconds;
        cell.Rate = regex::FormatEQ2Number(cell.PerSec) + "/s";
        cell.Detail = fmt::format("{} hits · {:.1f}/min", s->Hits, perMinute);
        // An ability can have swings but no hits; the check here and the one for the average avoid
        // dividing by zero.
        if (s->Hits > 0) {
          cell.Detail += fmt::format(" · {:.0f}% crit", static_cast<double>(s->Crits) * 100 / static_cast<double>(s->Hits));
        }
        const double average = s->Hits > 0 ? s->Total / static_cast<double>(s->Hits) : 0;
        cell.Title = fmt::format("average {}, biggest {}", regex::FormatEQ2Number(average),
                                 regex::FormatEQ2Number(s->Max));
      }
      row.Cells.push_back(std::move(cell));
    }
    section.Rows.push_back(std::move(row));
  }
  return section;
}

// csvField quotes a field only where RFC 4180 needs it.
void csvField(std::string& line, std::string_view f) {
  // A field without a comma, quote or line break goes out as it is. Otherwise it is wrapped and
  // inner quotes are doubled, so a"b becomes "a""b".
  if (f.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += f;
    return;
  }
  line += '"';
  for (char c : f) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// csvNumber rounds to two decimals, halves away from zero, and writes the
// plain decimal form with as few digits as needed.
std::string csvNumber(double x) {
  // Infinity and NaN have no plain decimal form, so they become 0.
  if (!std::isfinite(x)) return "0";
  double r = std::round(x * 100) / 100;
  if (r == 0) r = 0;  // no "-0"
  // Two fixed decimals guarantee a point in the text, which stops the zero trimming before the
  // whole part: 100 goes from "100.00" to "100." and then "100", while 12.5 ends as "12.5".
  std::string s = fmt::format("{:.2f}", r);
  while (s.ends_with('0')) s.pop_back();
  if (s.ends_with('.')) s.pop_back();
  return s;
}

void csvLine(std::string& out, const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    csvField(out, fields[i]);
  }
  out += '\n';
}

View flag(bool b) { return View(b); }

}  // namespace

// The strict comparisons let the first of equals win: with rule +1, {0, 40, 50, 50} gives 2. The
// same values with rule -1 give 0, because there a zero counts. An empty list, or only zeros under
// rule +1, gives -1.
int bestOf(const std::vector<double>& values, int rule) {
  int best = -1;
  for (size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    if (rule > 0) {
      if (v == 0) continue;
      if (best < 0 || v > values[static_cast<size_t>(best)]) best = static_cast<int>(i);
    } else if (rule < 0) {
      if (best < 0 || v < values[static_cast<size_t>(best)]) best = static_cast<int>(i);
    } else {
      return -1;
    }
  }
  return best;
}

int countNonZero(const std::vector<double>& values) {
  return static_cast<int>(std::count_if(values.begin(), values.end(), [](double v) { return v != 0; }));
}

// Only the last letter decides, and the match is case-sensitive.
std::string classPlural(std::string_view name) {
  if (name.ends_with('y')) return std::string(name.substr(0, name.size() - 1)) + "ies";
  if (name.ends_with('s')) return std::string(name) + "es";
  return std::string(name) + "s";
}

// Runs in a fixed order: collect the candidates, guess their classes, list and group them, then
// resolve the picks. With fewer than two picks it returns there, with people and groups filled but
// no rows and no data or CSV address.
ComparePage buildCompare(const CompareSource& source, classes::Learner learner, const std::vector<std::string>& names,
                         std::string_view address) {
  ComparePage page;
  // source.Set must not be null; source.Roles may be, in which case nobody can be picked.
  const totals::Set& set = *source.Set;
  page.Title = source.Title.empty() ? "Unknown Encounter" : source.Title;
  page.Meta = fmt::format("{} · {} · {}", source.Zone, shortDate(source.Start), formatDuration(set.Seconds));
  page.BackURL = std::string(address);
  page.FormURL = page.BackURL + "/compare";

  // Only players who used a named ability can be told apart by class and
  // picked.
  classes::CasterSpells spells;
  for (const totals::Person* p : set.People()) {
    if (source.Roles == nullptr || !source.Roles->Player(p->Name)) continue;
    std::set<std::string> used = set.Used(p->Name);
    if (used.empty()) continue;
    spells[p->Name].insert(used.begin(), used.end());
  }
  // The learner is a parameter by value, so filling an empty one here doesn't change the caller's.
  if (!learner) learner = classes::NewLearner();
  // All candidates are handed over together before any single name is asked for, so spells must be
  // complete by now.
  const classes::ClassLookup guess = learner.InFight(spells, source.Start, source.Stated);

  const std::set<std::string, std::less<>> asked(names.begin(), names.end());
  std::map<std::string, ArchLists> lists;          // by archetype key
  std::map<std::string, Members> byClass;          // by class display name
  for (const auto& [name, used] : spells) {
    const classes::Guess g = guess(name);
    ComparePerson person{name, g.Name, g.Archetype, asked.contains(name)};
    // A guess may know the archetype without the class. Such a person joins the archetype's list
    // here but no pair or class list.
    if (!g.Archetype.empty()) lists[g.Archetype].all.insert(name);
    if (!g.Class.empty()) {
      byClass[g.Name].insert(name);
      // A class whose family has the same name as itself gets no pair list, as that would repeat
      // its own group under the same label.
      if (const classes::ClassRow* row = classRow(g.Class); row != nullptr && row->Family != row->Name) {
        lists[std::string(row->Archetype)].pairs[std::string(row->Family)].insert(name);
      }
    }
    page.People.push_back(std::move(person));
  }
  std::sort(page.People.begin(), page.People.end(), [](const ComparePerson& a, const ComparePerson& b) {
    // Names are unique, being the keys of spells, so the last comparison settles every tie and the
    // order is the same each time. Within an archetype, people with an empty class name come
    // first.
    const int ra = archRank(a.Arch), rb = archRank(b.Arch);
    if (ra != rb) return ra < rb;
    if (a.Class != b.Class) return a.Class < b.Class;
    return a.Name < b.Name;
  });
  for (const ComparePerson& p : page.People) {
    // A display name that had no class id behind it isn't in byClass and is kept out here, which
    // is why byClass.at below finds every class it is asked for.
    if (!p.Arch.empty() && byClass.contains(p.Class)) lists[p.Arch].classes.insert(p.Class);
  }
  for (std::string_view arch : kArchOrder) {
    auto it = lists.find(std::string(arch));
    if (it == lists.end()) continue;
    const ArchLists& l = it->second;
    // A group of one couldn't be compared, so each kind of group needs at least two members.
    if (l.all.size() > 1) {
      page.Groups.push_back(makeGroup("All " + core::ToLowerText(archName(arch)) + "s", arch, l.all, address));
    }
    for (const auto& [pair, members] : l.pairs) {
      if (members.size() > 1) page.Groups.push_back(makeGroup("All " + classPlural(pair), arch, members, address));
    }
    for (const std::string& cls : l.classes) {
      const Members& members = byClass.at(cls);
      if (members.size() > 1) page.Groups.push_back(makeGroup("All " + classPlural(cls), arch, members, address));
    }
  }

  // The outer loop runs over the query, so the columns follow the order in which people were asked
  // for, not the list's order. A name that isn't among the candidates is dropped without an error.
  for (const std::string& name : names) {
    for (const ComparePerson& p : page.People) {
      if (p.Name == name) page.Picked.push_back(p);
    }
  }
  // An opened page with no names yet isn't a mistake, so the note appears only when some were
  // given.
  if (page.Picked.size() < 2) {
    if (!names.empty()) page.Note = "Pick at least two people to compare.";
    return page;
  }
  std::vector<std::string> pickedNames;
  // The links are made from the resolved picks, so dropped names don't travel on into the data and
  // CSV addresses.
  for (const ComparePerson& p : page.Picked) pickedNames.push_back(p.Name);
  page.DataURL = page.BackURL + "/compare/data?" + pickQuery(pickedNames);
  page.CSVURL = page.BackURL + "/compare/csv?" + pickQuery(pickedNames);

  std::vector<Person> picked;
  for (const ComparePerson& p : page.Picked) {
    Person person;
    person.name = p.Name;
    person.totals = set.Person(p.Name);
    // A set judges each person over the fights they took part in.
    double seconds = set.Seconds;
    // Someone who fought for 600 of a set's 1000 seconds is rated over 600. A single fight uses
    // its own length for everyone.
    if (source.Several && person.totals != nullptr && person.totals->Seconds > 0) seconds = person.totals->Seconds;
    // A length of zero becomes one second, so the later divisions stay finite.
    person.seconds = seconds > 0 ? seconds : 1;
    for (const SectionCat& cat : kSectionCats) {
      // The result of CategoryByKey is dereferenced unchecked, so each key in kSectionCats must be
      // one it knows. Pushing in table order is what makes the index constants right.
      person.cats.push_back(set.Abilities(p.Name, *drilldown::CategoryByKey(cat.key)));
    }
    picked.push_back(std::move(person));
  }

  if (source.Several) {
    // A count above zero also makes compareView report a set instead of one fight.
    page.Fights = set.Fights;
    CompareRow row;
    row.Label = "Fights";
    for (const Person& p : picked) {
      const int64_t fights = p.totals == nullptr ? 0 : p.totals->Fights;
      CompareCell cell;
      cell.Num = static_cast<double>(fights);
      cell.Value = fmt::format("{} of {}", fights, set.Fights);
      cell.Detail = formatDuration(p.seconds) + " of fighting";
      cell.Title = "The fights " + p.name + " did something in; their rates below are over those fights' time";
      row.Cells.push_back(std::move(cell));
    }
    page.Summary.push_back(std::move(row));
  }
  for (const SummaryRow& s : kSummaryRows) {
    std::vector<double> values, judged;
    for (const Person& p : picked) {
      const double v = summaryValue(p, s.measure);
      values.push_back(v);
      // Totals turn into rates for judging only; the cell keeps the plain value. Rates such as
      // EncDPS are used as they are.
      judged.push_back(s.perSecond ? v : v / p.seconds);
    }
    // A row in which nobody has a value is left out, so a fight without deaths has no Deaths row.
    if (countNonZero(values) == 0) continue;
    const int best = s.rule == 0 ? -1 : bestOf(judged, s.rule);
    CompareRow row;
    row.Label = std::string(s.label);
    for (size_t i = 0; i < picked.size(); ++i) {
      CompareCell cell;
      cell.Num = values[i];
      cell.Value = summaryText(s.measure, values[i]);
      cell.Best = best == static_cast<int>(i);
      row.Cells.push_back(std::move(cell));
    }
    page.Summary.push_back(std::move(row));
  }
  // The same i picks the category and its entry in each person's cats.
  for (size_t i = 0; i < std::size(kSectionCats); ++i) {
    CompareSection section = buildSection(kSectionCats[i], i, picked);
    if (!section.Rows.empty()) page.Sections.push_back(std::move(section));
  }
  return page;
}

CompareJSON compareData(const ComparePage& page) {
  CompareJSON out;
  if (page.Picked.size() < 2) return out;
  for (const ComparePerson& p : page.Picked) out.People.push_back({p.Name, p.Class, p.Arch});
  auto addSection = [&out](const std::string& label, const std::vector<CompareRow>& rows) {
    if (rows.empty()) return;
    out.Sections.push_back(label);
    // Numbering restarts at 0 for each section, so a row is identified by its section and order
    // together.
    int64_t order = 0;
    for (const CompareRow& r : rows) out.Rows.push_back({label, order++, r.Label, r.Cells});
  };
  addSection("Summary", page.Summary);
  for (const CompareSection& s : page.Sections) addSection(s.Label, s.Rows);
  return out;
}

// Each row must have one cell per person, in the order of people, because the columns are matched
// by position alone.
core::Status writeCompareCSV(std::ostream& w, const std::vector<ComparePersonJSON>& people,
                             const std::vector<std::string>&, const std::vector<CompareRowJSON>& rows) {
  // The byte-order mark has to come first; spreadsheet programs use it to recognise UTF-8.
  w << "\xEF\xBB\xBF";
  if (!w) return core::Fail("could not write the comparison");
  std::string out;
  std::vector<std::string> fields = {"Section", "Ability"};
  for (const ComparePersonJSON& p : people) {
    fields.push_back(p.Name);
    fields.push_back(p.Name + " per second");
    fields.push_back(p.Name + " details");
  }
  csvLine(out, fields);
  for (const CompareRowJSON& r : rows) {
    fields = {r.Section, r.Label};
    for (const CompareCell& c : r.Cells) {
      if (c.None) {
        // A person takes up three columns even without a value, or the people after them would
        // shift left.
        fields.insert(fields.end(), 3, "");
        continue;
      }
      fields.push_back(csvNumber(c.Num));
      // An empty Rate means that the row has no separate rate, as in the summary and the cures;
      // writing PerSec there would show a false 0.
      fields.push_back(c.Rate.empty() ? "" : csvNumber(c.PerSec));
      fields.push_back(c.Detail);
    }
    csvLine(out, fields);
  }
  w << out;
  // Flushing before the check brings out errors that buffering would otherwise hide until later.
  w.flush();
  if (!w) return core::Fail("could not write the comparison");
  return {};
}

View compareView(const ComparePage& page) {
  // Every key the template reads is set, so that none is looked up in the
  // page around it.
  View v;
  v.set("formURL", safeURL(page.FormURL));
  ViewList groups;
  for (const CompareGroup& g : page.Groups) {
    View gv;
    gv.set("groupLabel", g.Label);
    gv.set("groupArch", g.Arch);
    gv.set("groupURL", safeURL(g.URL));
    gv.set("groupCount", std::to_string(g.Count));
    groups.push_back(gv);
  }
  v.set("hasGroups", flag(!page.Groups.empty()));
  v.set("groups", groups);
  // The picker stays open until there are enough people for a comparison.
  v.set("pickOpen", flag(page.Picked.size() < 2));
  v.set("hasPicked", flag(!page.Picked.empty()));
  v.set("pickedCount", std::to_string(page.Picked.size()));
  ViewList people;
  for (const ComparePerson& p : page.People) {
    View pv;
    pv.set("personName", p.Name);
    // The template gets "none" instead of an empty archetype, while the page and the JSON keep it
    // empty.
    pv.set("personArch", p.Arch.empty() ? std::string("none") : p.Arch);
    pv.set("personClass", p.Class);
    pv.set("hasClass", flag(!p.Class.empty()));
    pv.set("personPicked", flag(p.Picked));
    people.push_back(pv);
  }
  v.set("people", people);
  v.set("hasPeople", flag(!page.People.empty()));
  v.set("hasNote", flag(!page.Note.empty()));
  v.set("note", page.Note);
  v.set("ready", flag(page.Picked.size() >= 2));
  v.set("csvURL", safeURL(page.CSVURL));
  v.set("dataURL", safeURL(page.DataURL));
  v.set("several", flag(page.Fights > 0));
  return v;
}

}  // namespace vantorel::web
