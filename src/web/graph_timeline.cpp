// The fight graph document: the measures, the crediting of names, the
// sums over buckets and abilities, and the fight's and set's forms.

#include "web/graph_timeline.h"

#include <algorithm>
#include <cmath>

#include "groups/groups.h"
#include "sides/roles.h"
#include "totals/set.h"
#include "totals/totals.h"
#include "web/fights.h"
#include "web/graph_family.h"
#include "web/players.h"
#include "web/routes.h"
#include "web/set_cache.h"
#include "web/sets.h"
#include "web/write_json.h"

namespace vantorel::web {

namespace {

// No chart has more buckets than this, whatever the fight's length.
constexpr double kMaxBuckets = 240;
// The abilities of a measure that keep a line of their own.
constexpr size_t kLinedAbilities = 8;
// The biggest parts listed per ability.
constexpr size_t kTopShares = 5;
// The links kept per measure.
constexpr size_t kMaxFlows = 600;

// The names match whole and case for case, and they fold into one row just on a measure whose
// potions label is set: healing and cures. On damage the same name keeps its own row.
constexpr std::string_view kCurePotions[] = {"Arcane Reprieve", "Elemental Reprieve", "Noxious Reprieve",
                                             "Trauma Reprieve"};

bool curePotion(std::string_view ability) {
  return std::find(std::begin(kCurePotions), std::end(kCurePotions), ability) != std::end(kCurePotions);
}

// Takes the line by value, so a caller can hand in a copy and keep its raw sums, or move one in.
// The result is whole numbers: a bucket sum of 6 over a slice of 2 gives 3, and 1 over a slice of
// 5 gives 0. Added up again, a line therefore need not match the unrounded total beside it.
std::vector<double> rates(std::vector<double> line, double slice) {
  for (double& v : line) v = std::round(v / slice);
  return line;
}

}  // namespace

// The position in this table is the measure index that PerMeasure, GraphSum and the flow maps
// share, so a change of order shifts them all together. Index 0 has to stay damage, because finish
// orders the players by it.
std::span<const ChartMeasure> chartMeasures() {
  // Allocated once and not freed, so the span and the potion labels taken from it as map keys stay
  // valid for the life of the process.
  static const auto* table = new std::array<ChartMeasure, kMeasureCount>{{
      {"damage", "Damage", "damage", "Damage done", "outgoing-damage", false, false, {"melee", "ability"},
       FlowRule::kToTarget, ""},
      {"healing", "Healing", "healing", "Healing done: heals, wards and interceptions", "healed-out", false, false,
       {"healing"}, FlowRule::kToAlly, "Cure potions (wards)"},
      {"power", "Power", "power given", "Power given to others (power feed)", "power-replenish-out", false, false,
       {"power-healing"}, FlowRule::kToAlly, ""},
      {"taken", "Damage taken", "damage taken", "Damage taken", "incoming-damage", false, true, {"melee", "ability"},
       FlowRule::kFromSource, ""},
      {"cures", "Cures", "cures", "Effects cured, one a line (a group cure counts once for each player)",
       "cure-dispel-out", true, false, {"cure"}, FlowRule::kToAlly, "Cure potions"},
      {"dispels", "Dispels", "dispels", "Effects dispelled, one a line (mostly from mobs)", "cure-dispel-out", true,
       false, {"dispel"}, FlowRule::kToMob, ""},
  }};
  return *table;
}

// Cures and dispels share one swing type and differ by the IsDispel flag. The two measures name
// different swings, so an event lands on one of them and not on both.
std::string_view swingNameOf(const models::EventView& e) {
  if (e.Swing == models::SwingType::Cure && e.IsDispel) return "dispel";
  return totals::SwingName(e.Swing);
}

// The direction has to suit the measure: a taken measure wants a name the event was done to, the
// others a name that did it. That test matters for saved totals, which hold rows of both
// directions under one name.
std::string_view ChartMeasure::credit(std::string_view swing, std::string_view name, bool did,
                                      const OwnerOf& owner) const {
  if (name.empty() || did == Taken) return {};
  if (std::find(swings.begin(), swings.end(), swing) == swings.end()) return {};
  const std::string_view who = owner(name);
  // A pet's lookup gives its owner, which differs from the pet's name, so damage on a pet is
  // dropped here instead of moving to the owner. A name with no owner gives an empty answer and is
  // dropped too.
  if (Taken) return who == name ? who : std::string_view();
  return who;
}

// Picks the side of the event that suits the measure and passes the matching direction, so the
// direction test in credit passes for events.
std::string_view ChartMeasure::creditEvent(const models::EventView& e, const OwnerOf& owner) const {
  const std::string_view swing = swingNameOf(e);
  if (swing.empty()) return {};
  return credit(swing, Taken ? e.Target : e.Source, !Taken, owner);
}

// The view returned is either the table's label, a literal, or the ability itself. GraphSum keeps
// it as a key, so the ability's text must live as long as the sums.
std::string_view ChartMeasure::abilityRow(std::string_view ability) const {
  if (!potions.empty() && curePotion(ability)) return potions;
  if (ability.empty()) return "(no name)";
  return ability;
}

// The answers are stored as strings in the map's nodes, which a rehash does not move, so a view
// given out earlier survives later lookups. Empty answers are kept as well. The const call writes
// to the mutable map, so a book must not be shared between threads without a lock.
std::string_view OwnerBook::operator()(std::string_view name) const {
  auto it = owners_.find(name);
  if (it == owners_.end()) it = owners_.emplace(name, roles_.Owner(name)).first;
  return it->second;
}

// The inner clamp works on the double, so a far-off time can't overflow the cast. The outer one
// puts the end of the axis into the last bucket: at 240 s with slice 1, b is 240 and the answer is
// 239. A time of -3 goes to bucket 0. It needs n to be at least 1.
int64_t ChartBuckets::at(double t) const {
  const double b = std::trunc(t / static_cast<double>(slice));
  return std::clamp(static_cast<int64_t>(std::clamp(b, 0.0, static_cast<double>(n))), int64_t{0}, n - 1);
}

// Both divisions round up. For 240.5 s, 240.5 / 240 gives a slice of 2 and 240.5 / 2 gives 121
// buckets; for 1000 s the slice is 5 with 200 buckets. A length of 0.4 s is raised to 1, so there
// is at least one bucket.
ChartBuckets bucketsOf(double seconds) {
  ChartBuckets b;
  b.total = std::max(1.0, seconds);
  b.slice = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(b.total / kMaxBuckets)));
  b.n = static_cast<int64_t>(std::ceil(b.total / static_cast<double>(b.slice)));
  return b;
}

GraphSum newGraphSum(int64_t n) {
  GraphSum g;
  g.n_ = std::max<int64_t>(0, n);
  return g;
}

// Books the ability row first and the player second, with the zero test between them. An ability
// thus keeps its hits without an amount, while a name that brought nothing but zeros gets no
// player record and no share.
void GraphSum::add(std::string_view name, std::string_view ability, int64_t hits, int64_t crits, int64_t bucket,
                   double amount, size_t measure) {
  const ChartMeasure& m = chartMeasures()[measure];
  auto [row, fresh] = abilities_[measure].try_emplace(m.abilityRow(ability));
  AbilitySum& a = row->second;
  // Lines are sized when the row is made, so the bucket writes below need no further size check.
  if (fresh && n_ > 0) a.line.assign(n_, 0);
  a.hits += hits;
  // Crits mean nothing for a count, so those rows stay at 0 crits.
  if (!m.Count) a.crits += crits;
  if (amount == 0) return;
  auto [found, added] = players_.try_emplace(name);
  PlayerSum& p = found->second;
  if (added && n_ > 0) {
    // All the measures' lines are sized at once, so a player's untouched measures still come out
    // as lines of n zeros.
    for (std::vector<double>& line : p.lines) line.assign(n_, 0);
  }
  p.totals[measure] += amount;
  a.total += amount;
  a.by[name] += amount;
  // The totals above are already booked, so a bucket out of range loses the amount from the lines
  // but not from the totals.
  if (n_ > 0 && bucket >= 0 && bucket < n_) {
    p.lines[measure][bucket] += amount;
    a.line[bucket] += amount;
  }
}

// Leaves the sums as they are and copies names into the document, so the document does not depend
// on the views. The hash maps have no set order; the sorts with their tie on the name make the
// output the same for the same input.
void GraphSum::finish(TimelineData& out, const std::map<std::string, int64_t, std::less<>>* groups,
                      const classes::ClassLookup& classOf, double slice) const {
  const std::span<const ChartMeasure> measures = chartMeasures();
  for (size_t m = 0; m < kMeasureCount; ++m) {
    const bool count = measures[m].Count;
    std::vector<std::pair<std::string_view, const AbilitySum*>> listed;
    for (const auto& [label, a] : abilities_[m]) {
      // Drops rows that got hits but no amount, such as an ability whose heals were all 0.
      if (a.total > 0) listed.emplace_back(label, &a);
    }
    std::sort(listed.begin(), listed.end(), [](const auto& x, const auto& y) {
      if (x.second->total != y.second->total) return x.second->total > y.second->total;
      return x.first < y.first;
    });
    AbilitySplit& split = out.Abilities.of[m];
    split.Rest.assign(n_, 0);
    for (size_t j = 0; j < listed.size(); ++j) {
      const AbilitySum& a = *listed[j].second;
      TimelineAbility row;
      row.Name = listed[j].first;
      row.Total = a.total;
      row.Hits = a.hits;
      row.Crits = a.crits;
      // Counted from the full map, before the parts are cut to the biggest few.
      row.Players = static_cast<int64_t>(a.by.size());
      std::vector<std::pair<std::string_view, double>> parts(a.by.begin(), a.by.end());
      std::sort(parts.begin(), parts.end(), [](const auto& x, const auto& y) {
        if (x.second != y.second) return x.second > y.second;
        return x.first < y.first;
      });
      if (parts.size() > kTopShares) parts.resize(kTopShares);
      for (const auto& [name, v] : parts) row.Top.push_back({std::string(name), v});
      if (n_ > 0) {
        // The rank in the sorted list decides who keeps a line. Beyond it the optional stays empty
        // and the raw line is added to Rest.
        if (j < kLinedAbilities) {
          row.Line = count ? a.line : rates(a.line, slice);
        } else {
          for (int64_t b = 0; b < n_; ++b) split.Rest[b] += a.line[b];
        }
      }
      split.Abilities.push_back(std::move(row));
    }
    // Rest is summed raw and rounded once. Two amounts of 1 in a slice of 2 give 2 / 2 = 1, where
    // rounding each first would give 1 + 1 = 2.
    if (!count) split.Rest = rates(std::move(split.Rest), slice);
  }

  for (const auto& [name, p] : players_) {
    TimelinePlayer row;
    row.Name = name;
    // A name without a group keeps 0, which the JSON leaves out.
    if (groups != nullptr) {
      if (auto g = groups->find(name); g != groups->end()) row.Group = g->second;
    }
    row.Totals.of = p.totals;
    if (n_ > 0) {
      auto& lines = row.Lines.emplace();
      for (size_t m = 0; m < kMeasureCount; ++m) {
        lines.of[m] = measures[m].Count ? p.lines[m] : rates(p.lines[m], slice);
      }
    }
    if (classOf) {
      const classes::Guess g = classOf(name);
      // A guess without a name leaves both the class and the archetype empty, and so out of the
      // JSON.
      if (!g.Name.empty()) {
        row.Class = g.Name;
        row.Archetype = g.Archetype;
      }
    }
    out.Players.push_back(std::move(row));
  }
  std::sort(out.Players.begin(), out.Players.end(), [](const TimelinePlayer& a, const TimelinePlayer& b) {
    if (a.Totals.of[0] != b.Totals.of[0]) return a.Totals.of[0] > b.Totals.of[0];
    return a.Name < b.Name;
  });
}

namespace {

// The measure document's frame: the length, the buckets, the measures and
// an empty list for every list.
TimelineData frame(double duration, int64_t slice) {
  TimelineData d;
  d.Duration = duration;
  d.Slice = slice;
  const std::span<const ChartMeasure> measures = chartMeasures();
  d.Measures.assign(measures.begin(), measures.end());
  return d;
}

// A link's two ends, both non-empty when it is booked.
struct FlowLink {
  std::string_view from;
  std::string_view to;
};

// The credited name stands at the raid's end of the link, so a pet's blow runs from its owner. An
// empty end means that no link is booked, though the amount still counts in the totals: damage on
// an ally has no mob at its other end.
FlowLink flowOf(const ChartMeasure& m, const models::EventView& e, std::string_view credited,
                const OwnerOf& owner, const models::Encounter& fight) {
  const auto mobEnd = [&fight](std::string_view name) {
    return !name.empty() && !fight.IsAlly(name) ? name : std::string_view();
  };
  const auto toAlly = [&]() -> FlowLink {
    if (e.Target.empty()) return {};
    // A heal on a pet links to the pet's owner, which can make a link from a player to the same
    // player. A target the lookup gives no owner for keeps its own name.
    const std::string_view o = owner(e.Target);
    return {credited, o.empty() ? e.Target : o};
  };
  switch (m.flow) {
    case FlowRule::kToTarget:
      return {credited, mobEnd(e.Target)};
    case FlowRule::kFromSource:
      return {mobEnd(e.Source), credited};
    case FlowRule::kToAlly:
      return toAlly();
    case FlowRule::kToMob:
      // The mob test comes first, since toAlly would accept a mob's name as well.
      if (!mobEnd(e.Target).empty()) return {credited, e.Target};
      return toAlly();
  }
  return {};
}

// Weighting one end tells the two directions apart. A plain XOR would give A to B the hash of B to
// A, and every self link the hash 0.
struct LinkHash {
  size_t operator()(const FlowLink& l) const noexcept {
    const std::hash<std::string_view> h;
    return h(l.from) * 31 ^ h(l.to);
  }
};
struct LinkEqual {
  bool operator()(const FlowLink& a, const FlowLink& b) const noexcept { return a.from == b.from && a.to == b.to; }
};

}  // namespace

// Names stay views into the events and the owner book until finish and the flow lists copy them,
// so both have to live until the end of the build.
TimelineData buildTimeline(const models::Encounter& fight, const classes::ClassLookup& classOf) {
  // The axis reaches the fight's last stored event, so that a death or a
  // heal after the last blow falls inside it.
  const ChartBuckets buckets =
      bucketsOf(std::max(fight.Duration(), core::Seconds(fight.SpanEnd() - fight.StartTime)));
  TimelineData out = frame(buckets.total, buckets.slice);
  const std::span<const ChartMeasure> measures = chartMeasures();

  const sides::Roles roles = sides::Of(fight);
  const OwnerBook book(roles);
  const OwnerOf owner = book.lookup();
  GraphSum sum = newGraphSum(buckets.n);
  std::array<std::unordered_map<FlowLink, double, LinkHash, LinkEqual>, kMeasureCount> flows;
  // Damage dealt by name, which orders the raid groups.
  std::unordered_map<std::string_view, double> damage;

  const models::ViewSeq events = fight.Events.Views();
  for (const models::EventView& e : events) {
    const double t = core::Seconds(e.Timestamp - fight.StartTime);
    // A kill adds a death mark at most and skips the measures. The owner test keeps players and
    // drops allied pets; the time is held at 0 or later, as events may come before the start.
    if (e.Type == models::EventType::Kill) {
      if (!e.Target.empty() && fight.IsAlly(e.Target) && owner(e.Target) == e.Target) {
        out.Deaths.push_back({std::max(0.0, t), std::string(e.Target)});
      }
      continue;
    }
    if (models::IsDamage(e.Swing) && e.Fail == models::FailKind::Landed && !e.Source.empty()) {
      // Keyed by the event's own source, not by the credited name, so a pet's damage stays under
      // the pet here.
      damage[e.Source] += e.Amount;
    }
    const int64_t bucket = buckets.at(t);
    for (size_t m = 0; m < kMeasureCount; ++m) {
      const ChartMeasure& measure = measures[m];
      // Amount measures take landed events that are no threat position change. Count measures skip
      // this test, so a failed cure still counts as 1.
      if (!measure.Count && (e.Fail != models::FailKind::Landed || e.ThreatPosition)) continue;
      const std::string_view name = measure.creditEvent(e, owner);
      if (name.empty()) continue;
      const double amount = measure.Count ? 1 : e.Amount;
      sum.add(name, e.Ability, 1, e.CriticalTier != models::CriticalTier::None ? 1 : 0, bucket, amount, m);
      if (amount > 0) {
        const FlowLink l = flowOf(measure, e, name, owner, fight);
        if (!l.from.empty() && !l.to.empty()) flows[m][l] += amount;
      }
    }
  }

  for (size_t m = 0; m < kMeasureCount; ++m) {
    std::vector<TimelineFlow>& list = out.Flows.of[m];
    for (const auto& [l, v] : flows[m]) list.push_back({std::string(l.from), std::string(l.to), v, l.from == l.to});
    std::sort(list.begin(), list.end(), [](const TimelineFlow& a, const TimelineFlow& b) {
      if (a.V != b.V) return a.V > b.V;
      if (a.S != b.S) return a.S < b.S;
      return a.T < b.T;
    });
    // Cut after sorting, so the smallest links go. The players' and abilities' totals are not
    // touched by it.
    if (list.size() > kMaxFlows) list.resize(kMaxFlows);
  }

  std::vector<drilldown::Combatant> dealers;
  for (const auto& [name, amount] : damage) {
    drilldown::Combatant& c = dealers.emplace_back();
    c.Name = name;
    c.Damage.Total = amount;
  }
  const auto groupOf =
      numberGroups(groups::Infer(events, [&roles](std::string_view name) { return roles.Player(name); }), dealers);
  sum.finish(out, &groupOf, classOf, static_cast<double>(buckets.slice));
  // Stable, so deaths at the same time keep the order of their events, also those moved to 0
  // together.
  std::stable_sort(out.Deaths.begin(), out.Deaths.end(),
                   [](const TimelineMark& a, const TimelineMark& b) { return a.T < b.T; });
  return out;
}

// Built from saved totals, not events, so the sum has no buckets and the deaths and flows stay
// empty.
TimelineData SetView::timeline(classes::Learner learner) const {
  TimelineData out = frame(std::max(1.0, set->Seconds), 1);
  out.Several = true;
  const std::span<const ChartMeasure> measures = chartMeasures();
  const OwnerBook book(*roles);
  const OwnerOf owner = book.lookup();
  // A pet whose owner no fight told is credited under its own name on what
  // the raid did, as the run's title card and chat parse count it, so that
  // the graph's totals are the card's.
  const OwnerOf orStray = [&owner, this](std::string_view name) {
    const std::string_view who = owner(name);
    if (!who.empty()) return who;
    // An answer that is present but empty marks a pet without a known owner. No answer at all
    // means the name is no pet, and it stays without credit.
    const std::optional<std::string> pet = roles->Pet(name);
    return pet && pet->empty() ? name : who;
  };
  GraphSum sum = newGraphSum(0);
  for (const totals::Person* p : set->People()) {
    for (const totals::Row* row : set->Rows(p->Name)) {
      for (size_t m = 0; m < kMeasureCount; ++m) {
        // The row's Out flag serves as the direction. Taken measures use the strict lookup, so a
        // stray pet's damage taken is still left out.
        const std::string_view name =
            measures[m].credit(row->Swing, p->Name, row->Out, measures[m].Taken ? owner : orStray);
        if (name.empty()) continue;
        // The row's Total is the amount on count measures too, so a set's cures add up from saved
        // amounts, not from the hits. Bucket 0 is ignored without buckets.
        sum.add(name, row->Ability, row->Hits, row->Crits, 0, row->Total, m);
      }
    }
  }
  sum.finish(out, nullptr, classOf(std::move(learner)), 1);
  return out;
}

// The rows hold this object's address, so the family must outlive the table's use of them.
void GraphFamily::Register(RouteTable& table) const {
  table.Add("GET", "/encounters/{session}/{id}/timeline", "handleTimeline", this, &GraphFamily::handleTimeline);
  table.Add("GET", "/encounters/{session}/{id}/rotation", "handleRotation", this, &GraphFamily::handleRotation);
  table.Add("GET", "/encounters/{session}/{id}/playerchart", "handlePlayerChart",
            this, &GraphFamily::handlePlayerChart);
  table.Add("GET", "/encounters/{session}/{id}/hits", "handleHits", this, &GraphFamily::handleHits);
}

void GraphFamily::handleTimeline(const Request& r, Response& w) const {
  // A copy of the handle, so that one request works with one learner even if the server puts
  // another in its place.
  classes::Learner learner = classes_;
  // One route serves both forms: the id tells a run or set from a single fight before anything is
  // loaded. A failed load of either answers 404 with its message as text.
  if (isZoneRef(r.PathValue("id"))) {
    auto set = sets_.loadSet(r.PathValue("session"), r.PathValue("id"));
    if (!set) return Error(w, 404, set.error().message());
    return writeJSON(w, (*set)->timeline(learner));
  }
  auto loaded = loadForData(fights_, r);
  if (!loaded) return Error(w, 404, loaded.error().message());
  // The fight's own classes, as its players table gives them.
  classes::ClassLookup classOf;
  // Without a learner the lookup stays empty, and finish then skips the classes.
  if (learner) classOf = fightClassOf(*loaded->Fight, learner);
  writeJSON(w, buildTimeline(*loaded->Fight, classOf));
}

}  // namespace vantorel::web
