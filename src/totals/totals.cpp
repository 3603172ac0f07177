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
  drilldown::Stat stat = drilldown::Stat::Sums();  // a row needs no amounts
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

// Facts of one name: what drill-down's Combatants gives, less the stats a
// combatant record does not keep.
struct NameTally {
  std::string_view name;
  int64_t kills = 0;
  int64_t deaths = 0;
  core::Time first;  // first and last action as a source; zero if none
  core::Time last;
};

// FlatIndex finds the index of a key among the entries a Scratch keeps,
// by open addressing over a power-of-two table probed linearly: every
// event of a fight is looked up four times, and a node-based map spent
// most of that on division and pointer chasing. Keys are compared through
// keyOf(index), so the table holds only indexes and a part of the hash.
template <typename Key, typename Hash, typename Equal>
class FlatIndex {
 public:
  // Find gives the index of key, or adds the one that add gives (the next
  // index) when the key is new; added says which.
  template <typename KeyOf, typename Add>
  size_t Find(const Key& key, KeyOf keyOf, Add add) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow(keyOf);
    const size_t h = Hash{}(key);
    const auto tag = static_cast<uint32_t>(h >> 32);
    for (size_t i = first(h);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.index == kEmpty) {
        s = Slot{static_cast<uint32_t>(add()), tag};
        ++count_;
        return s.index;
      }
      if (s.tag == tag && Equal{}(keyOf(s.index), key)) return s.index;
    }
  }

  // Clear empties the table, keeping its room.
  void Clear() {
    if (count_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), Slot{});
    count_ = 0;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t index = kEmpty;
    uint32_t tag = 0;
  };

  // The slot a hash starts from: its high half folded in, as the low bits
  // of a multiplied hash depend only on the low bits of what it hashed.
  size_t first(size_t h) const { return (h ^ (h >> 32)) & mask_; }

  template <typename KeyOf>
  void grow(KeyOf keyOf) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.index == kEmpty) continue;
      size_t i = first(Hash{}(keyOf(s.index)));
      while (slots_[i].index != kEmpty) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// Scratch is what Of books a fight into. Each thread keeps its own for the
// next fight: the tables keep their room, so a night of fights does not
// allocate and fault in new ones for every fight. Keys view the ledger's
// texts, which live as long as the fight's events; the tables are emptied
// before and after each fight.
struct Scratch {
  FlatIndex<std::string_view, models::ViewTextHash, models::ViewTextEqual> nameAt;
  std::vector<NameTally> names;
  FlatIndex<RowKey, HashTexts, SameTexts> rowAt;
  std::vector<std::pair<RowKey, Accumulator>> rows;
  std::vector<const std::pair<RowKey, Accumulator>*> sorted;

  void Clear() {
    nameAt.Clear();
    names.clear();
    rowAt.Clear();
    rows.clear();
    sorted.clear();
  }

  NameTally& Name(std::string_view name) {
    const size_t at = nameAt.Find(
        name, [this](size_t i) { return names[i].name; },
        [&] {
          names.push_back(NameTally{.name = name});
          return names.size() - 1;
        });
    return names[at];
  }

  Accumulator& Row(const RowKey& key) {
    const size_t at = rowAt.Find(
        key, [this](size_t i) -> const RowKey& { return rows[i].first; },
        [&] {
          rows.emplace_back(key, Accumulator{});
          return rows.size() - 1;
        });
    return rows[at].second;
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
  thread_local Scratch scratch;
  scratch.Clear();
  // One pass books the names' facts and the rows.
  for (const models::EventView e : fight.Events.Views()) {
    if (e.Type == models::EventType::Kill) {
      if (!e.Source.empty()) ++scratch.Name(e.Source).kills;
      if (!e.Target.empty()) ++scratch.Name(e.Target).deaths;
    } else if (e.Swing != SwingType::None) {
      if (!e.Source.empty()) {
        NameTally& t = scratch.Name(e.Source);
        drilldown::MoveSpan(t.first, t.last, e.Timestamp);
      }
      if (!e.Target.empty()) scratch.Name(e.Target);
    }
    const std::string_view swing = rowSwing(e);
    if (swing.empty()) continue;
    if (!e.Source.empty()) scratch.Row(RowKey{e.Source, true, swing, e.Ability}).Book(e);
    if (!e.Target.empty()) scratch.Row(RowKey{e.Target, false, swing, e.Ability}).Book(e);
  }

  Fight out;
  std::sort(scratch.names.begin(), scratch.names.end(),
            [](const NameTally& a, const NameTally& b) { return a.name < b.name; });
  out.Combatants.reserve(scratch.names.size());
  for (const NameTally& t : scratch.names) {
    Combatant& c = out.Combatants.emplace_back();
    c.Name = t.name;
    if (auto it = fight.Combatants.find(t.name); it != fight.Combatants.end()) {
      c.Ally = it->second.IsAlly;
      c.Wards = it->second.WardAbsorbed;
    }
    c.Kills = t.kills;
    c.Deaths = t.deaths;
    if (!t.first.IsZero()) {
      c.Acted = true;
      c.First = core::Seconds(t.first - fight.StartTime);
      c.Last = core::Seconds(t.last - fight.StartTime);
    }
  }

  for (const auto& row : scratch.rows) scratch.sorted.push_back(&row);
  std::sort(scratch.sorted.begin(), scratch.sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  out.Rows.reserve(scratch.sorted.size());
  for (const auto* row : scratch.sorted) {
    const auto& [key, acc] = *row;
    const drilldown::Stat& st = acc.stat;
    out.Rows.push_back(Row{
        .Name = std::string(key.name),
        .Swing = std::string(key.swing),
        .Out = key.out,
        .Ability = std::string(key.ability),
        .Total = st.Total,
        .Hits = st.Hits,
        .Swings = st.Swings,
        .Misses = st.Misses,
        .Avoids = st.Avoids,
        .Crits = st.Crits,
        .L = st.L,
        .F = st.F,
        .M = st.M,
        .Multi = acc.multi,
        .Marks = acc.marks,
        .Min = acc.min,
        .Max = acc.max,
    });
  }
  scratch.Clear();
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
