#ifndef VANTOREL_WEB_GRAPH_TIMELINE_H_
#define VANTOREL_WEB_GRAPH_TIMELINE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/learner.h"
#include "core/json_record.h"
#include "models/encounter.h"
#include "models/ledger.h"
#include "sides/roles.h"

// The fight graph: the raid's damage, healing, power given, damage taken,
// cures and dispels over time, as totals and as who-to-whom links, split by
// player or by ability. One JSON document holds every view of it, so the
// browser redraws without asking again. The measures and the sums are
// shared with the totals-only graph of a run or set, fed from saved totals.
namespace vantorel::web {

// The number of chart measures.
inline constexpr size_t kMeasureCount = 6;

// FlowRule is how a measure links a credited name to the other end of an
// event.
enum class FlowRule { kToTarget, kFromSource, kToAlly, kToMob };

// OwnerOf is the owner lookup of a fight or set: the name itself for a
// player, the owner for an owned pet, empty otherwise. The views it gives
// stay valid as long as the lookup lives.
using OwnerOf = std::function<std::string_view(std::string_view)>;

// ChartMeasure is one measure of the graphs.
struct ChartMeasure {
  std::string Key;
  std::string Title;
  std::string Label;  // the word the browser puts before a rate
  std::string Tip;    // the measure button's tooltip
  std::string Cat;    // the drill category a click on a player opens
  bool Count = false;  // counts events instead of adding amounts
  bool Taken = false;  // done to the raid, not by it
  std::vector<std::string_view> swings;  // the swing names that count
  FlowRule flow = FlowRule::kToTarget;
  std::string_view potions;  // the row the cure potions add up under; empty for none

  // credit gives the name to credit for a swing name, a name and its
  // direction (true: the name did it), or empty for none. A taken measure
  // credits players only; the others credit the owner lookup's answer, so a
  // pet's amounts go to its owner.
  std::string_view credit(std::string_view swing, std::string_view name, bool did, const OwnerOf& owner) const;
  // creditEvent credits an event's source (or, for a taken measure, its
  // target) by the event's swing name.
  std::string_view creditEvent(const models::EventView& e, const OwnerOf& owner) const;
  // abilityRow gives the row label of an ability: the potion row for a
  // cure potion where the measure has one, "(no name)" for none.
  std::string_view abilityRow(std::string_view ability) const;
};

template <typename V, core::RecordOf<ChartMeasure> R>
void JSONFields(V& v, R& r) {
  v("key", r.Key);
  v("title", r.Title);
  v("label", r.Label);
  v("tip", r.Tip);
  v("cat", r.Cat);
  v("count", r.Count);
  v("taken", r.Taken);
}

// chartMeasures is the fixed table of the six measures: damage, healing,
// power, taken, cures, dispels. The encounter page lists them as the
// graphs view's buttons.
std::span<const ChartMeasure> chartMeasures();

// swingNameOf is an event's swing name as the measures read it: "dispel"
// for a dispel, else the totals' name of its swing (empty for none).
std::string_view swingNameOf(const models::EventView& e);

// PerMeasure holds one value per measure and is written as an object keyed
// by the measure keys in table order; omit says whether an empty value's
// key is left out.
template <typename T, core::Omit O = core::Omit::kNever>
struct PerMeasure {
  static constexpr core::Omit omit = O;
  std::array<T, kMeasureCount> of{};
};

template <typename T>
struct IsPerMeasure : std::false_type {};
template <typename T, core::Omit O>
struct IsPerMeasure<PerMeasure<T, O>> : std::true_type {};

template <typename V, typename R>
  requires IsPerMeasure<std::remove_const_t<R>>::value
void JSONFields(V& v, R& r) {
  const std::span<const ChartMeasure> measures = chartMeasures();
  for (size_t i = 0; i < kMeasureCount; ++i) v(measures[i].Key, r.of[i], std::remove_const_t<R>::omit);
}

// TimelinePlayer is one credited name: its totals per measure and, when
// the graph has buckets, its per-second line per measure.
struct TimelinePlayer {
  std::string Name;
  std::string Class;
  std::string Archetype;
  int64_t Group = 0;
  PerMeasure<double, core::Omit::kEmpty> Totals;
  std::optional<PerMeasure<std::vector<double>>> Lines;
};

template <typename V, core::RecordOf<TimelinePlayer> R>
void JSONFields(V& v, R& r) {
  using core::Omit;
  v("name", r.Name);
  v("class", r.Class, Omit::kEmpty);
  v("archetype", r.Archetype, Omit::kEmpty);
  v("group", r.Group, Omit::kEmpty);
  v("totals", r.Totals);
  v("lines", r.Lines, Omit::kEmpty);
}

// TimelineShare is one name's part of an ability.
struct TimelineShare {
  std::string Name;
  double V = 0;
};

template <typename V, core::RecordOf<TimelineShare> R>
void JSONFields(V& v, R& r) {
  v("name", r.Name);
  v("v", r.V);
}

// TimelineAbility is one row of a measure's ability split.
struct TimelineAbility {
  std::string Name;
  double Total = 0;
  int64_t Hits = 0;
  int64_t Crits = 0;
  int64_t Players = 0;
  std::vector<TimelineShare> Top;
  std::optional<std::vector<double>> Line;  // the eight biggest only
};

template <typename V, core::RecordOf<TimelineAbility> R>
void JSONFields(V& v, R& r) {
  v("name", r.Name);
  v("total", r.Total);
  v("hits", r.Hits);
  v("crits", r.Crits);
  v("players", r.Players);
  v("top", r.Top);
  v("line", r.Line, core::Omit::kEmpty);
}

// AbilitySplit is a measure's abilities and the summed line of those
// without a line of their own.
struct AbilitySplit {
  std::vector<TimelineAbility> Abilities;
  std::vector<double> Rest;
};

template <typename V, core::RecordOf<AbilitySplit> R>
void JSONFields(V& v, R& r) {
  v("abilities", r.Abilities);
  v("rest", r.Rest);
}

// TimelineMark is a player's death.
struct TimelineMark {
  double T = 0;
  std::string Name;
};

template <typename V, core::RecordOf<TimelineMark> R>
void JSONFields(V& v, R& r) {
  v("t", r.T);
  v("name", r.Name);
}

// TimelineFlow is one who-to-whom link.
struct TimelineFlow {
  std::string S;
  std::string T;
  double V = 0;
  bool Self = false;
};

template <typename V, core::RecordOf<TimelineFlow> R>
void JSONFields(V& v, R& r) {
  v("s", r.S);
  v("t", r.T);
  v("v", r.V);
  v("self", r.Self, core::Omit::kEmpty);
}

// TimelineData is the graph document.
struct TimelineData {
  double Duration = 1;
  int64_t Slice = 1;
  std::vector<ChartMeasure> Measures;
  std::vector<TimelinePlayer> Players;
  std::vector<TimelineMark> Deaths;
  PerMeasure<std::vector<TimelineFlow>> Flows;
  PerMeasure<AbilitySplit> Abilities;
  bool Several = false;
};

template <typename V, core::RecordOf<TimelineData> R>
void JSONFields(V& v, R& r) {
  v("duration", r.Duration);
  v("slice", r.Slice);
  v("measures", r.Measures);
  v("players", r.Players);
  v("deaths", r.Deaths);
  v("flows", r.Flows);
  v("abilities", r.Abilities);
  v("several", r.Several, core::Omit::kEmpty);
}

// ChartBuckets is the bucket rule of every chart over time: a width of
// whole seconds, at least 1 and at least a 240th of the length, and the
// number of buckets that cover the length.
struct ChartBuckets {
  double total = 1;  // the length in seconds, at least 1
  int64_t slice = 1;
  int64_t n = 1;

  // at gives the bucket of a time in seconds from the start, clamped to
  // the first and last.
  int64_t at(double t) const;
};
ChartBuckets bucketsOf(double seconds);

// GraphSum is the running sums of one graph: per name and per measure's
// ability row. The names and abilities it is given must outlive it.
class GraphSum {
 public:
  // add books one credited amount into bucket (ignored when the sum has no
  // buckets). A zero amount still counts the hits of its ability row.
  void add(std::string_view name, std::string_view ability, int64_t hits, int64_t crits, int64_t bucket,
           double amount, size_t measure);
  // finish fills the document's players and abilities: groups (may be
  // null) numbers the raid groups, classOf (may be empty) guesses classes,
  // and the lines become rates over slice seconds.
  void finish(TimelineData& out, const std::map<std::string, int64_t, std::less<>>* groups,
              const classes::ClassLookup& classOf, double slice) const;

 private:
  friend GraphSum newGraphSum(int64_t n);
  struct PlayerSum {
    std::array<double, kMeasureCount> totals{};
    std::array<std::vector<double>, kMeasureCount> lines;
  };
  struct AbilitySum {
    double total = 0;
    int64_t hits = 0;
    int64_t crits = 0;
    std::unordered_map<std::string_view, double> by;
    std::vector<double> line;
  };
  int64_t n_ = 0;
  std::unordered_map<std::string_view, PlayerSum> players_;
  std::array<std::unordered_map<std::string_view, AbilitySum>, kMeasureCount> abilities_;
};

// newGraphSum makes the sums of a graph of n buckets (0: totals only).
GraphSum newGraphSum(int64_t n);

// buildTimeline builds a fight's graph in one pass over its events;
// classOf (may be empty) guesses the players' classes.
TimelineData buildTimeline(const models::Encounter& fight, const classes::ClassLookup& classOf);

// OwnerBook answers the owner lookup of a fight's or set's roles, each name
// once, keeping the answers for the views it hands out. The names it is
// asked about must outlive it.
class OwnerBook {
 public:
  explicit OwnerBook(const sides::Roles& roles) : roles_(roles) {}
  std::string_view operator()(std::string_view name) const;
  // lookup gives the book as an OwnerOf; the book must outlive it.
  OwnerOf lookup() const {
    return [this](std::string_view name) { return (*this)(name); };
  }

 private:
  const sides::Roles& roles_;
  mutable std::unordered_map<std::string_view, std::string> owners_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_GRAPH_TIMELINE_H_
