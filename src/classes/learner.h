#ifndef VANTOREL_CLASSES_LEARNER_H_
#define VANTOREL_CLASSES_LEARNER_H_

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/json_record.h"
#include "core/time.h"

// Guessing a character's class from the spells it casts.
namespace vantorel::classes {

// Guess is the most specific answer the spells support: a class, a family
// or an archetype.
struct Guess {
  std::string Name;       // "Templar", "Cleric" or "Priest"; "" for no answer
  std::string Class;      // the class id, only when the answer is one class
  std::string Archetype;  // "fighter", "priest", "scout" or "mage"
  int Spells = 0;         // the spells the answer rests on

  bool Known() const { return !Name.empty(); }
  bool operator==(const Guess&) const = default;
};

// The JSON form of a Guess (core/json_record.h): {"name", "class",
// "archetype", "spells"}, each left out when empty.
template <typename V, core::RecordOf<Guess> R>
void JSONFields(V& v, R& g) {
  v("name", g.Name, core::Omit::kEmpty);
  v("class", g.Class, core::Omit::kEmpty);
  v("archetype", g.Archetype, core::Omit::kEmpty);
  v("spells", g.Spells, core::Omit::kEmpty);
}

// Spells maps a caster to the names of the spells it cast.
using CasterSpells = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

// ClassLookup gives a name's Guess.
using ClassLookup = std::function<Guess(std::string_view)>;

// StatedClasses maps a name to the id of the class the log stated for it
// (a /whoraid, /whogroup or /who row), as "brigand".
using StatedClasses = std::map<std::string, std::string, std::less<>>;

// StatedClass reads a class as a roster row writes it ("Brigand", in any
// case) and gives its id, or "" for a text that names no class.
std::string StatedClass(std::string_view text);

// StatedGuess is the answer for a stated class id: the class itself, resting
// on no spell; empty for an id that names no class.
Guess StatedGuess(std::string_view id);

// Learner collects every spell cast seen in the log and answers, per
// caster, what its spells support. A gap of more than 6 s between a
// caster's casts starts a new run; when a run alone names another class on
// at least 4 spells, the name now belongs to another character and its
// older spells are forgotten. A class the log states for a name (a roster
// row) wins over any guess from spells.
//
// Learner is a handle: copies share one learner, and a default-made Learner
// is the absent learner (it learns nothing and answers every Guess with an
// empty one). It guards itself with its own mutex; callers that hold their
// own lock (the tracker, the name masker) take it first.
class Learner {
 public:
  Learner() = default;

  explicit operator bool() const { return state_ != nullptr; }

  // Observe notes that the caster cast the spell at that time. False says
  // the spell belongs to no class, so that observing it again, by anyone,
  // teaches nothing either.
  bool Observe(std::string_view caster, std::string_view spell, core::Time at);
  // Learn observes every caster's spells, all at the same time.
  void Learn(const CasterSpells& spells, core::Time at);
  // StateClass notes the class a roster row gives a name, as the row writes it;
  // a text that names no class is ignored. The latest statement stands.
  void StateClass(std::string_view name, std::string_view cls);
  // Stated gives a copy of every class stated so far.
  StatedClasses Stated() const;
  // Reset forgets every caster and every stated class (the spell memo
  // stays).
  void Reset();
  classes::Guess Guess(std::string_view caster);
  // InFight learns a fight's spells at its start and gives the fight's
  // lookup: the class stated for a name in the fight's record, else what
  // the fight's own spells support (at any level). The lookup never asks
  // the learner's memory, which grows and shifts with whatever was read or
  // opened before, so that a fight's classes are the same however often,
  // in whatever order and in whichever mode they are asked.
  ClassLookup InFight(const CasterSpells& spells, core::Time start, const StatedClasses& stated = {});

 private:
  friend Learner NewLearner();
  struct State;
  std::shared_ptr<State> state_;
};

Learner NewLearner();

// Detect decides each caster's class from that caster's spells alone
// (uses no learner); casters without an answer are left out.
std::map<std::string, Guess, std::less<>> Detect(const CasterSpells& spells);

}  // namespace vantorel::classes

#endif  // VANTOREL_CLASSES_LEARNER_H_
