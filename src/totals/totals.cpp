#include "totals/totals.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json_record.h"
#include "core/strings.h"

namespace vantorel::totals {

using models::SwingType;

// The stored form of the totals (core/json_record.h): members that are 0 or
// false are left out, except a row's leading ones.

template <typename V, core::RecordOf<Combatant> R>
void JSONFields(V& v, R& c) {
  using core::Omit;
  v("name", c.Name);
  v("ally", c.Ally, Omit::kEmpty);
  v("kills", c.Kills, Omit::kEmpty);
  v("deaths", c.Deaths, Omit::kEmpty);
  v("wards", c.Wards, Omit::kEmpty);
  v("acted", c.Acted, Omit::kEmpty);
  v("first", c.First, Omit::kEmpty);
  v("last", c.Last, Omit::kEmpty);
}

template <typename V, core::RecordOf<Row> R>
void JSONFields(V& v, R& r) {
  using core::Omit;
  v("name", r.Name);
  v("swing", r.Swing);
  v("out", r.Out);
  v("ability", r.Ability);
  v("total", r.Total);
  v("hits", r.Hits);
  v("swings", r.Swings);
  v("misses", r.Misses, Omit::kEmpty);
  v("avoids", r.Avoids, Omit::kEmpty);
  v("crits", r.Crits, Omit::kEmpty);
  v("legendary", r.L, Omit::kEmpty);
  v("fabled", r.F, Omit::kEmpty);
  v("mythical", r.M, Omit::kEmpty);
  v("multi", r.Multi, Omit::kEmpty);
  v("marks", r.Marks, Omit::kEmpty);
  v("min", r.Min, Omit::kEmpty);
  v("max", r.Max, Omit::kEmpty);
}

template <typename V, core::RecordOf<Fight> R>
void JSONFields(V& v, R& f) {
  v("combatants", f.Combatants, core::Omit::kNullWhenEmpty);
  v("rows", f.Rows);
}

namespace {

constexpr std::string_view kDispel = "dispel";

// The row swing name of an event: a cure that was a dispel has rows of its
// own.
std::string_view rowSwing(const models::EventView& e) {
  if (e.Swing == SwingType::Cure && e.IsDispel) return kDispel;
  return SwingName(e.Swing);
}

// RowKey addresses one Accumulator; its order is the order of the rows.
struct RowKey {
  std::string_view name;
  bool out;
  std::string_view swing;
  std::string_view ability;

  bool operator<(const RowKey& o) const {
    // Out rows come before in rows of the same name.
    return std::tuple(name, !out, swing, ability) < std::tuple(o.name, !o.out, o.swing, o.ability);
  }
};

// Keys are told apart by the address of their texts while rows are booked
// (see models::ViewTextHash); the swing names are fixed texts.
struct SameTexts {
  bool operator()(const RowKey& a, const RowKey& b) const {
    const models::ViewTextEqual same;
    return a.out == b.out && same(a.name, b.name) && same(a.swing, b.swing) && same(a.ability, b.ability);
  }
};

struct HashTexts {
  size_t operator()(const RowKey& k) const {
    const models::ViewTextHash hash;
    size_t h = hash(k.name);
    h = (h ^ hash(k.swing)) * 0x9E3779B97F4A7C15ULL;
    h = (h ^ hash(k.ability)) * 0x9E3779B97F4A7C15ULL;
    return h ^ static_cast<size_t>(k.out) ^ (h >> 29);
  }
};

struct Accumulator {
  drilldown::Stat stat;
  int64_t multi = 0;
  int64_t marks = 0;
  double min = 0;
  double max = 0;

  void Book(const models::EventView& e) {
    stat.Add(e);
    if (e.Fail != models::FailKind::Landed) return;
    if (e.Swing == SwingType::Threat && e.ThreatPosition) {
      ++marks;
      return;
    }
    if (stat.Hits - marks == 1 || e.Amount < min) min = e.Amount;
    max = std::max(max, e.Amount);
    if (e.IsMultiAttack && e.Amount > 0) ++multi;
  }
};

// Reading's wording of a value that does not fit its field.
std::string problemText(const core::JSONProblem& p) {
  const std::string key = core::Quote(p.key);
  switch (p.want) {
    case core::JSONWant::kBool: return key + " is not a bool";
    case core::JSONWant::kInt: return key + " is not an integer";
    case core::JSONWant::kNumber: return key + " is not a number";
    case core::JSONWant::kList: return key + " is not a list";
    case core::JSONWant::kObject:
      return p.element ? fmt::format("an item of {} is not an object", key) : key + " is not an object";
    case core::JSONWant::kText:
    case core::JSONWant::kTime: break;
  }
  return key + " is not a text";
}

}  // namespace

std::string_view SwingName(SwingType swing) {
  switch (swing) {
    case SwingType::AutoAttack:
      return "melee";
    case SwingType::Ability:
      return "ability";
    case SwingType::Heal:
      return "healing";
    case SwingType::PowerDrain:
      return "power-drain";
    case SwingType::PowerReplenish:
      return "power-healing";
    case SwingType::Threat:
      return "threat";
    case SwingType::Cure:
      return "cure";
    default:
      return {};
  }
}

Fight Of(const models::Encounter& fight) {
  const models::ViewSeq events = fight.Events.Views();
  Fight out;

  const models::NameTest is_ally = [&fight](std::string_view name) { return fight.IsAlly(name); };
  for (const drilldown::Combatant& d : drilldown::Combatants(events, is_ally)) {
    Combatant& c = out.Combatants.emplace_back();
    c.Name = d.Name;
    c.Ally = d.Ally;
    c.Kills = d.Kills;
    c.Deaths = d.Deaths;
    if (auto it = fight.Combatants.find(d.Name); it != fight.Combatants.end()) c.Wards = it->second.WardAbsorbed;
    if (!d.First.IsZero()) {
      c.Acted = true;
      c.First = core::Seconds(d.First - fight.StartTime);
      c.Last = core::Seconds(d.Last - fight.StartTime);
    }
  }
  std::sort(out.Combatants.begin(), out.Combatants.end(),
            [](const Combatant& a, const Combatant& b) { return a.Name < b.Name; });

  // Keys view the ledger's texts, which live as long as events does.
  std::unordered_map<RowKey, Accumulator, HashTexts, SameTexts> booked;
  for (const models::EventView e : events) {
    const std::string_view swing = rowSwing(e);
    if (swing.empty()) continue;
    if (!e.Source.empty()) booked[RowKey{e.Source, true, swing, e.Ability}].Book(e);
    if (!e.Target.empty()) booked[RowKey{e.Target, false, swing, e.Ability}].Book(e);
  }
  std::vector<std::pair<RowKey, const Accumulator*>> rows;
  rows.reserve(booked.size());
  for (const auto& [key, acc] : booked) rows.emplace_back(key, &acc);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.Rows.reserve(rows.size());
  for (const auto& [key, acc_ptr] : rows) {
    const Accumulator& acc = *acc_ptr;
    const drilldown::Stat& s = acc.stat;
    out.Rows.push_back(Row{
        .Name = std::string(key.name),
        .Swing = std::string(key.swing),
        .Out = key.out,
        .Ability = std::string(key.ability),
        .Total = s.Total,
        .Hits = s.Hits,
        .Swings = s.Swings,
        .Misses = s.Misses,
        .Avoids = s.Avoids,
        .Crits = s.Crits,
        .L = s.L,
        .F = s.F,
        .M = s.M,
        .Multi = acc.multi,
        .Marks = acc.marks,
        .Min = acc.min,
        .Max = acc.max,
    });
  }
  return out;
}

void Fight::Write(core::JSONWriter& w) const { core::EncodeJSON(w, *this); }

std::string Fight::ToJSON() const { return core::ToJSON(*this); }

core::Result<Fight> ParseFight(std::string_view json) {
  auto doc = core::ParseJSON(json);
  if (!doc) return core::Fail("invalid totals: not JSON");
  Fight f;
  const core::JSONNode root = doc->Root();
  if (root.IsNull()) return f;
  if (!root.IsObject()) return core::Fail("invalid totals: not an object");
  if (auto read = core::DecodeJSON(root, f); !read) return core::Fail("invalid totals: " + problemText(read.error()));
  return f;
}

drilldown::AbilityStats Fight::Abilities(std::string_view name, const drilldown::Category& category) const {
  std::vector<const Row*> mine;
  for (const Row& r : Rows) {
    if (r.Name == name) mine.push_back(&r);
  }
  return internal::AbilitiesOf(mine, category);
}

namespace internal {

void MergeRow(drilldown::Stat& s, const Row& r, bool& had_amounts) {
  s.Total += r.Total;
  s.Hits += r.Hits;
  s.Swings += r.Swings;
  s.Misses += r.Misses;
  s.Avoids += r.Avoids;
  s.Crits += r.Crits;
  s.L += r.L;
  s.F += r.F;
  s.M += r.M;
  if (r.Marks < r.Hits) {
    if (!had_amounts || r.Min < s.Min) s.Min = r.Min;
    s.Max = std::max(s.Max, r.Max);
    had_amounts = true;
  }
}

bool InCategory(const drilldown::Category& category, std::string_view swing, bool out) {
  if (out != category.Outgoing) return false;
  for (SwingType t : category.SwingTypes) {
    if (SwingName(t) == swing) return true;
    if (t == SwingType::Cure && swing == kDispel) return true;
  }
  return false;
}

drilldown::AbilityStats AbilitiesOf(const std::vector<const Row*>& rows, const drilldown::Category& category) {
  drilldown::AbilityStats out;
  out.All.Name = "All";
  bool all_had = false;
  std::vector<bool> had;  // per entry of out.Abilities: MergeRow's flag
  std::unordered_map<std::string_view, size_t> index;
  for (const Row* r : rows) {
    if (!InCategory(category, r->Swing, r->Out)) continue;
    auto [it, added] = index.try_emplace(r->Ability, out.Abilities.size());
    if (added) {
      out.Abilities.emplace_back().Name = r->Ability;
      had.push_back(false);
    }
    bool h = had[it->second];
    MergeRow(out.Abilities[it->second], *r, h);
    had[it->second] = h;
    MergeRow(out.All, *r, all_had);
  }
  std::stable_sort(out.Abilities.begin(), out.Abilities.end(), [](const drilldown::Stat& a, const drilldown::Stat& b) {
    if (a.Total != b.Total) return a.Total > b.Total;
    return a.Swings > b.Swings;
  });
  return out;
}

}  // namespace internal

}  // namespace vantorel::totals
