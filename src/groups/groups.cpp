#include "groups/groups.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantorel::groups {

namespace {

constexpr size_t kGroupSize = 6;

// Spell is one caster's use of one ability. Texts view the ledger's
// storage, which lives as long as the events handed to Infer.
struct Spell {
  bool ward = false;  // its first event was a ward absorption
  std::set<std::string_view> targets;
  // Targets reached in each whole second; heals only.
  std::map<int64_t, std::set<std::string_view>> bySec;

  // groupSpell: it reached 2 to 6 players and, unless a ward, several of
  // them at once in at least two different seconds (a single-target heal
  // repeated on different people is not a group heal).
  bool groupSpell() const {
    if (targets.size() < 2 || targets.size() > kGroupSize) return false;
    if (ward) return true;
    int shared = 0;
    for (const auto& [sec, reached] : bySec) {
      if (reached.size() > 1) ++shared;
    }
    return shared >= 2;
  }
};

struct NamePair {
  std::string_view a;  // a < b in byte order
  std::string_view b;
  bool operator<(const NamePair& o) const { return a != o.a ? a < o.a : b < o.b; }
};

// DisjointSets joins names into sets of at most kGroupSize.
class DisjointSets {
 public:
  std::string_view Find(std::string_view name) {
    auto [it, added] = parent_.try_emplace(name, name);
    if (added) size_[name] = 1;
    std::string_view root = name;
    while (parent_[root] != root) root = parent_[root];
    while (name != root) {  // point the walked path at the root
      std::string_view next = parent_[name];
      parent_[name] = root;
      name = next;
    }
    return root;
  }

  // Join puts b's set under a's unless together they would be too many.
  void Join(std::string_view a, std::string_view b) {
    std::string_view ra = Find(a);
    std::string_view rb = Find(b);
    if (ra == rb || size_[ra] + size_[rb] > kGroupSize) return;
    parent_[rb] = ra;
    size_[ra] += size_[rb];
  }

  // Names lists every name seen.
  std::vector<std::string_view> Names() const {
    std::vector<std::string_view> out;
    out.reserve(parent_.size());
    for (const auto& [name, parent] : parent_) out.push_back(name);
    return out;
  }

 private:
  std::unordered_map<std::string_view, std::string_view> parent_;
  std::unordered_map<std::string_view, size_t> size_;
};

}  // namespace

std::vector<std::vector<std::string>> Infer(const models::ViewSeq& events, const models::NameTest& is_player) {
  std::map<std::pair<std::string_view, std::string_view>, Spell> spells;  // by caster and ability
  for (const models::EventView e : events) {
    const bool ward = e.Type == models::EventType::WardAbsorb;
    if (!ward && e.Type != models::EventType::Heal) continue;
    if (e.Source.empty() || e.Target.empty() || e.Ability.empty()) continue;
    if (!is_player || !is_player(e.Source) || !is_player(e.Target)) continue;
    auto [it, added] = spells.try_emplace({e.Source, e.Ability});
    Spell& s = it->second;
    if (added) s.ward = ward;
    s.targets.insert(e.Target);
    if (!s.ward) s.bySec[e.Timestamp.Unix()].insert(e.Target);
  }

  std::map<NamePair, int64_t> counts;
  for (const auto& [key, s] : spells) {
    if (!s.groupSpell()) continue;
    std::set<std::string_view> members = s.targets;
    members.insert(key.first);
    if (members.size() > kGroupSize) continue;
    for (auto i = members.begin(); i != members.end(); ++i) {
      for (auto j = std::next(i); j != members.end(); ++j) ++counts[NamePair{*i, *j}];
    }
  }

  std::vector<std::pair<NamePair, int64_t>> ordered(counts.begin(), counts.end());
  // counts is already in (a, b) order, so a stable sort by count finishes
  // the order: most often together first.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& x, const auto& y) { return x.second > y.second; });

  DisjointSets sets;
  for (const auto& [p, n] : ordered) sets.Join(p.a, p.b);

  std::map<std::string_view, std::vector<std::string>> byRoot;
  for (std::string_view name : sets.Names()) byRoot[sets.Find(name)].emplace_back(name);
  std::vector<std::vector<std::string>> out;
  for (auto& [root, names] : byRoot) {
    if (names.size() < 2) continue;
    std::sort(names.begin(), names.end());
    out.push_back(std::move(names));
  }
  std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    if (x.size() != y.size()) return x.size() > y.size();
    return x.front() < y.front();
  });
  return out;
}

}  // namespace vantorel::groups
