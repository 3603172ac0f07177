/*
 * Works out a character's class from spell names. Each name is looked up as a set of class bits,
 * and decide weighs a caster's sets against single classes, then families, then archetypes, giving
 * the first level with a clear winner. A Learner gathers casts under its mutex in a shared State,
 * and Guess answers from that memory, where a stated class comes first and a recent run of casts
 * may replace an older answer. Detect takes the same decision without a State, and InFight builds
 * its lookup on it, so later casts do not change its answers.
 */
#include "classes/learner.h"

#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/spells.h"
#include "core/strings.h"

namespace vantorel::classes {

namespace {

// Casts further apart than this start a new run: the name may now belong
// to another character.
constexpr auto kRunGap = std::chrono::seconds(6);
// A run names another class only on this many spells.
constexpr int kRunEvidence = 4;
// The memo of looked-up spell names stops growing here.
constexpr size_t kMemoCap = 100'000;

// is_transparent, together with std::equal_to<>, lets find take a string_view without building a
// std::string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <typename V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

// One spell of a caster as decided on: its name as written and its classes.
using SpellClasses = std::vector<std::pair<std::string_view, ClassSet>>;

// True when no class of the spell lies outside the group: a spell of troubador and dirge is not
// inside dirge alone. An empty set would be inside any group, so callers drop spells without
// classes first.
bool inside(ClassSet spell, ClassSet group) { return (spell & ~group) == 0; }

// decideLevel gives the index of the group the spells point to, or -1: the
// first group with the most spells wholly inside it, when that count is at
// least 2 and at least twice the best count of any other group.
template <typename Groups, typename SetOf>
int decideLevel(const SpellClasses& spells, const Groups& groups, SetOf set_of) {
  int best = -1;
  int best_count = 0;
  int second = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    int count = 0;
    for (const auto& [name, set] : spells) count += inside(set, set_of(groups[g])) ? 1 : 0;
    if (count > best_count) {
      second = best_count;
      best_count = count;
      best = static_cast<int>(g);
    } else if (count > second) {
      second = count;
    }
  }
  // Counts of 2 and 1 decide for the 2; 3 and 2 do not, as 3 is less than 4. A tie also ends here,
  // because the equal count became second.
  if (best < 0 || best_count < 2 || best_count < 2 * second) return -1;
  return best;
}

Guess decide(SpellClasses spells) {
  if (spells.empty()) return {};
  for (const auto& [name, set] : spells) {
    // Only spells that share a class with the first copier spell found stay in. The break is
    // required: erase_if has invalidated the loop's iterators.
    if (ClassSet copier = CopierClasses(core::ToLowerText(name)); copier != 0) {
      std::erase_if(spells, [copier](const auto& s) { return (s.second & copier) == 0; });
      break;
    }
  }
  // Counts what is left after the copier filter, including spells that speak against the answer:
  // two templar spells and one inquisitor spell give Templar with 3.
  const int n = static_cast<int>(spells.size());
  // Classes: one group per class.
  {
    std::array<ClassSet, kClassCount> bits{};
    for (size_t i = 0; i < kClassCount; ++i) bits[i] = ClassSet{1} << i;
    if (int c = decideLevel(spells, bits, [](ClassSet s) { return s; }); c >= 0) {
      const ClassRow& row = kClasses[static_cast<size_t>(c)];
      return Guess{std::string(row.Name), std::string(row.Id), std::string(row.Archetype), n};
    }
  }
  const auto families = Families();
  if (int f = decideLevel(spells, families, [](const Family& fam) { return fam.Classes; }); f >= 0) {
    const Family& fam = families[static_cast<size_t>(f)];
    return Guess{std::string(fam.Name), "", std::string(fam.Archetype), n};
  }
  const auto archetypes = Archetypes();
  if (int a = decideLevel(spells, archetypes, [](const ArchetypeGroup& g) { return g.Classes; }); a >= 0) {
    const ArchetypeGroup& g = archetypes[static_cast<size_t>(a)];
    return Guess{std::string(g.Name), "", std::string(g.Key), n};
  }
  return {};
}

}  // namespace

struct Learner::State {
  struct Cast {
    ClassSet classes = 0;
    core::Time at;  // the latest cast
  };
  struct Caster {
    std::map<std::string, Cast, std::less<>> spells;
    core::Time last;  // the latest cast of any spell
    core::Time run;   // the start of the current run of casts
  };

  mutable std::mutex mu;  // guards the fields below
  NameMap<Caster> seen;
  NameMap<ClassSet> memo;  // spell name -> classes, 0 for none
  StatedClasses stated;    // name -> class id, from roster rows
};

Learner NewLearner() {
  Learner l;
  l.state_ = std::make_shared<Learner::State>();
  return l;
}

bool Learner::Observe(std::string_view caster, std::string_view spell, core::Time at) {
  if (spell.empty()) return false;
  // Nothing was looked up here, so the result must not claim that the spell has no class.
  if (!state_ || caster.empty()) return true;
  std::lock_guard lock(state_->mu);
  ClassSet set = 0;
  if (auto it = state_->memo.find(spell); it != state_->memo.end()) {
    set = it->second;
  } else {
    set = LookupSpell(spell);
    // A set of 0 is remembered too, which spares a repeated lookup of names that belong to no
    // class. At the cap, new names are still looked up but no longer stored.
    if (state_->memo.size() < kMemoCap) state_->memo.emplace(std::string(spell), set);
  }
  if (set == 0) return false;

  auto cit = state_->seen.find(caster);
  if (cit == state_->seen.end()) cit = state_->seen.emplace(std::string(caster), State::Caster{}).first;
  State::Caster& c = cit->second;
  // A repeated spell moves its time forward only, so a late-read older line cannot push it out of
  // the current run.
  if (auto sit = c.spells.find(spell); sit == c.spells.end()) {
    c.spells.emplace(std::string(spell), State::Cast{set, at});
  } else if (at > sit->second.at) {
    sit->second = State::Cast{set, at};
  }
  if (!c.last.IsZero() && at < c.last) return true;  // an out-of-order line does not move the run
  // The comparison is strict: casts at 4 s and 10 s share a run, casts at 4 s and 11 s do not.
  if (c.last.IsZero() || at - c.last > kRunGap) c.run = at;
  c.last = at;
  return true;
}

void Learner::Learn(const CasterSpells& spells, core::Time at) {
  for (const auto& [caster, names] : spells) {
    // Observe locks the mutex for each spell, so Learn must not hold it: std::mutex is not
    // recursive.
    for (const std::string& spell : names) Observe(caster, spell, at);
  }
}

void Learner::StateClass(std::string_view name, std::string_view cls) {
  if (!state_ || name.empty()) return;
  std::string id = StatedClass(cls);
  // An unknown text returns before the map is touched, so an earlier statement for the name
  // stands.
  if (id.empty()) return;
  std::lock_guard lock(state_->mu);
  state_->stated.insert_or_assign(std::string(name), std::move(id));
}

StatedClasses Learner::Stated() const {
  if (!state_) return {};
  std::lock_guard lock(state_->mu);
  return state_->stated;
}

void Learner::Reset() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  state_->seen.clear();
  state_->stated.clear();
}

Guess Learner::Guess(std::string_view caster) {
  if (!state_) return {};
  std::lock_guard lock(state_->mu);
  if (auto it = state_->stated.find(caster); it != state_->stated.end()) return StatedGuess(it->second);
  auto cit = state_->seen.find(caster);
  if (cit == state_->seen.end()) return {};
  State::Caster& c = cit->second;

  // The names in these lists are views of the keys in c.spells, so both decisions must be made
  // before anything is erased from it.
  SpellClasses all;
  SpellClasses run;
  for (const auto& [name, cast] : c.spells) {
    all.emplace_back(name, cast.classes);
    if (cast.at >= c.run) run.emplace_back(name, cast.classes);
  }
  classes::Guess whole = decide(all);
  if (run.size() == all.size()) return whole;
  classes::Guess recent = decide(std::move(run));
  // The run must name a single class, not just a family. After six templar and four wizard spells
  // the whole gives no answer (6 is less than 8), while the run gives Wizard on 4.
  if (!recent.Class.empty() && recent.Class != whole.Class && recent.Spells >= kRunEvidence) {
    const core::Time start = c.run;
    // With the older spells gone, asking again finds the run equal to the whole and gives the same
    // class. This is why Guess is not const.
    std::erase_if(c.spells, [start](const auto& s) { return s.second.at < start; });
    return recent;
  }
  return whole;
}

ClassLookup Learner::InFight(const CasterSpells& spells, core::Time start, const StatedClasses& stated) {
  Learn(spells, start);
  // The lambda owns copies of the stated classes and the fight's answers, so it needs no lock and
  // may outlive the learner.
  return [stated, fight = Detect(spells)](std::string_view name) -> classes::Guess {
    if (auto it = stated.find(name); it != stated.end()) {
      // A stated id that names no class falls through to the fight's spells.
      if (classes::Guess g = StatedGuess(it->second); g.Known()) return g;
    }
    if (auto it = fight.find(name); it != fight.end()) return it->second;
    return {};
  };
}

std::string StatedClass(std::string_view text) {
  text = core::TrimSpace(text);
  for (const ClassRow& row : kClasses) {
    if (core::EqualFold(text, row.Name)) return std::string(row.Id);
  }
  return "";
}

Guess StatedGuess(std::string_view id) {
  for (const ClassRow& row : kClasses) {
    if (row.Id == id) return classes::Guess{std::string(row.Name), std::string(row.Id), std::string(row.Archetype), 0};
  }
  return {};
}

std::map<std::string, Guess, std::less<>> Detect(const CasterSpells& spells) {
  std::map<std::string, Guess, std::less<>> out;
  for (const auto& [caster, names] : spells) {
    SpellClasses known;
    for (const std::string& spell : names) {
      // A spell with an empty set would add one to every group's count and blur the decision.
      if (ClassSet set = LookupSpell(spell); set != 0) known.emplace_back(spell, set);
    }
    if (Guess g = decide(std::move(known)); g.Known()) out.emplace(caster, std::move(g));
  }
  return out;
}

}  // namespace vantorel::classes
