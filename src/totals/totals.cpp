#include "totals/totals.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/strings.h"

namespace vantorel::totals {

using models::SwingType;

namespace {

constexpr std::string_view kDispel = "dispel";

// The row swing name of an event: a cure that was a dispel has rows of its
// own.
std::string_view rowSwing(const models::EventView& e) {
  if (e.Swing == SwingType::Cure && e.IsDispel) return kDispel;
  return SwingName(e.Swing);
}

// rowKey addresses one accumulator; its order is the order of the rows.
struct rowKey {
  std::string_view name;
  bool out;
  std::string_view swing;
  std::string_view ability;

  bool operator<(const rowKey& o) const {
    // Out rows come before in rows of the same name.
    return std::tuple(name, !out, swing, ability) < std::tuple(o.name, !o.out, o.swing, o.ability);
  }
};

// Keys are told apart by the address of their texts while rows are booked
// (see models::ViewTextHash); the swing names are fixed texts.
struct sameTexts {
  bool operator()(const rowKey& a, const rowKey& b) const {
    const models::ViewTextEqual same;
    return a.out == b.out && same(a.name, b.name) && same(a.swing, b.swing) && same(a.ability, b.ability);
  }
};

struct hashTexts {
  size_t operator()(const rowKey& k) const {
    const models::ViewTextHash hash;
    size_t h = hash(k.name);
    h = (h ^ hash(k.swing)) * 0x9E3779B97F4A7C15ULL;
    h = (h ^ hash(k.ability)) * 0x9E3779B97F4A7C15ULL;
    return h ^ static_cast<size_t>(k.out) ^ (h >> 29);
  }
};

struct accumulator {
  drilldown::Stat stat;
  int64_t multi = 0;
  int64_t marks = 0;
  double min = 0;
  double max = 0;

  void book(const models::EventView& e) {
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

void writeCombatant(core::JSONWriter& w, const Combatant& c) {
  using core::Omit;
  w.BeginObject()
      .Field("name", c.Name)
      .Field("ally", c.Ally, Omit::kEmpty)
      .Field("kills", c.Kills, Omit::kEmpty)
      .Field("deaths", c.Deaths, Omit::kEmpty)
      .Field("wards", c.Wards, Omit::kEmpty)
      .Field("acted", c.Acted, Omit::kEmpty)
      .Field("first", c.First, Omit::kEmpty)
      .Field("last", c.Last, Omit::kEmpty)
      .EndObject();
}

void writeRow(core::JSONWriter& w, const Row& r) {
  using core::Omit;
  w.BeginObject()
      .Field("name", r.Name)
      .Field("swing", r.Swing)
      .Field("out", r.Out)
      .Field("ability", r.Ability)
      .Field("total", r.Total)
      .Field("hits", r.Hits)
      .Field("swings", r.Swings)
      .Field("misses", r.Misses, Omit::kEmpty)
      .Field("avoids", r.Avoids, Omit::kEmpty)
      .Field("crits", r.Crits, Omit::kEmpty)
      .Field("legendary", r.L, Omit::kEmpty)
      .Field("fabled", r.F, Omit::kEmpty)
      .Field("mythical", r.M, Omit::kEmpty)
      .Field("multi", r.Multi, Omit::kEmpty)
      .Field("marks", r.Marks, Omit::kEmpty)
      .Field("min", r.Min, Omit::kEmpty)
      .Field("max", r.Max, Omit::kEmpty)
      .EndObject();
}

// Reading. A member that is missing or null keeps its zero value; any other
// value of the wrong type fails the whole read.

struct badValue {
  std::string message;
};

using Json = nlohmann::json;

const Json* member(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

void readText(const Json& o, const char* key, std::string& out) {
  const Json* v = member(o, key);
  if (v == nullptr) return;
  if (!v->is_string()) throw badValue{fmt::format("{} is not a text", core::Quote(key))};
  out = v->get<std::string>();
}

void readBool(const Json& o, const char* key, bool& out) {
  const Json* v = member(o, key);
  if (v == nullptr) return;
  if (!v->is_boolean()) throw badValue{fmt::format("{} is not a bool", core::Quote(key))};
  out = v->get<bool>();
}

void readInt(const Json& o, const char* key, int64_t& out) {
  const Json* v = member(o, key);
  if (v == nullptr) return;
  const bool fits =
      v->is_number_integer() &&
      (!v->is_number_unsigned() || v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
  if (!fits) throw badValue{fmt::format("{} is not an integer", core::Quote(key))};
  out = v->get<int64_t>();
}

void readFloat(const Json& o, const char* key, double& out) {
  const Json* v = member(o, key);
  if (v == nullptr) return;
  if (!v->is_number()) throw badValue{fmt::format("{} is not a number", core::Quote(key))};
  out = v->get<double>();
}

// readList reads a list member of records, each with read.
template <typename T, typename F>
void readList(const Json& o, const char* key, std::vector<T>& out, F read) {
  const Json* v = member(o, key);
  if (v == nullptr) return;
  if (!v->is_array()) throw badValue{fmt::format("{} is not a list", core::Quote(key))};
  for (const Json& e : *v) {
    T& item = out.emplace_back();
    if (e.is_null()) continue;
    if (!e.is_object()) throw badValue{fmt::format("an item of {} is not an object", core::Quote(key))};
    read(e, item);
  }
}

void readCombatant(const Json& o, Combatant& c) {
  readText(o, "name", c.Name);
  readBool(o, "ally", c.Ally);
  readInt(o, "kills", c.Kills);
  readInt(o, "deaths", c.Deaths);
  readFloat(o, "wards", c.Wards);
  readBool(o, "acted", c.Acted);
  readFloat(o, "first", c.First);
  readFloat(o, "last", c.Last);
}

void readRow(const Json& o, Row& r) {
  readText(o, "name", r.Name);
  readText(o, "swing", r.Swing);
  readBool(o, "out", r.Out);
  readText(o, "ability", r.Ability);
  readFloat(o, "total", r.Total);
  readInt(o, "hits", r.Hits);
  readInt(o, "swings", r.Swings);
  readInt(o, "misses", r.Misses);
  readInt(o, "avoids", r.Avoids);
  readInt(o, "crits", r.Crits);
  readInt(o, "legendary", r.L);
  readInt(o, "fabled", r.F);
  readInt(o, "mythical", r.M);
  readInt(o, "multi", r.Multi);
  readInt(o, "marks", r.Marks);
  readFloat(o, "min", r.Min);
  readFloat(o, "max", r.Max);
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
  std::unordered_map<rowKey, accumulator, hashTexts, sameTexts> booked;
  for (const models::EventView e : events) {
    const std::string_view swing = rowSwing(e);
    if (swing.empty()) continue;
    if (!e.Source.empty()) booked[rowKey{e.Source, true, swing, e.Ability}].book(e);
    if (!e.Target.empty()) booked[rowKey{e.Target, false, swing, e.Ability}].book(e);
  }
  std::vector<std::pair<rowKey, const accumulator*>> rows;
  rows.reserve(booked.size());
  for (const auto& [key, acc] : booked) rows.emplace_back(key, &acc);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.Rows.reserve(rows.size());
  for (const auto& [key, acc_ptr] : rows) {
    const accumulator& acc = *acc_ptr;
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

void Fight::Write(core::JSONWriter& w) const {
  w.BeginObject();
  w.Key("combatants");
  if (Combatants.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const Combatant& c : Combatants) writeCombatant(w, c);
    w.EndArray();
  }
  w.Key("rows").BeginArray();
  for (const Row& r : Rows) writeRow(w, r);
  w.EndArray();
  w.EndObject();
}

std::string Fight::ToJSON() const {
  core::JSONWriter w;
  Write(w);
  return w.Take();
}

core::Result<Fight> ParseFight(std::string_view json) {
  Json j = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return core::Fail("invalid totals: not JSON");
  Fight f;
  if (j.is_null()) return f;
  if (!j.is_object()) return core::Fail("invalid totals: not an object");
  try {
    readList(j, "combatants", f.Combatants, readCombatant);
    readList(j, "rows", f.Rows, readRow);
  } catch (const badValue& e) {
    return core::Fail("invalid totals: " + e.message);
  }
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
