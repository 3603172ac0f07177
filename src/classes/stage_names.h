#ifndef VANTOREL_CLASSES_STAGE_NAMES_H_
#define VANTOREL_CLASSES_STAGE_NAMES_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantorel::classes {

// StageNames masks other players' names for a player who streams the
// meter: each other player gets a stable label from its class ("Templar 1",
// "Templar 2"; "Player 3" while its class is not yet guessed), and each pet
// of another player its owner's label followed by "'s pet". The user's own
// name and pets are shown as they are.
//
// StageNames is a handle: copies share one object, and a default-made one
// is absent (masking off, no labels). Every method takes the object's
// mutex, and Alias calls the lookups while holding it: the lock order is
// this object first, then whatever the lookups lock (the tracker's lock,
// the class learner's). Nothing may call Alias while holding the tracker's
// write lock.
class StageNames {
 public:
  // A name's class display name ("" while no class is guessed), a name's
  // owner when it is an ally's pet (else ""), and the user's name.
  using NameLookup = std::function<std::string(std::string_view)>;
  using OwnName = std::function<std::string()>;

  StageNames() = default;

  explicit operator bool() const { return state_ != nullptr; }

  void SetHide(bool hide);
  bool Hide() const;
  // Alias gives the label to show instead of the name, or "" when the name
  // is shown as it is (masking off, an empty name, the user and its pets).
  std::string Alias(std::string_view name);
  // Reset forgets every label and number; the switch stays.
  void Reset();

 private:
  friend StageNames NewStageNames(NameLookup class_of, NameLookup owner_of, OwnName you);
  struct State;
  std::shared_ptr<State> state_;
};

// NewStageNames makes a masker with masking off; an absent lookup answers
// "".
StageNames NewStageNames(StageNames::NameLookup class_of, StageNames::NameLookup owner_of,
                         StageNames::OwnName you);

}  // namespace vantorel::classes

#endif  // VANTOREL_CLASSES_STAGE_NAMES_H_
