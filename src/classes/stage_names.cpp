/*
 * Gives names a stable replacement label while masking is on. A call first checks the switch, then
 * tells the user, pets and other players apart, and makes or reuses a label only for other players
 * and their pets. Copies of a handle work on one mutex-guarded state, and the lookups run with
 * that mutex held, so they must not call back into the same object.
 */
#include "classes/stage_names.h"

#include <map>
#include <mutex>

#include <fmt/format.h>

namespace vantorel::classes {

struct StageNames::State {
  NameLookup classOf;
  NameLookup ownerOf;
  OwnName you;

  mutable std::mutex mu;  // guards the fields below
  bool hide = false;
  std::map<std::string, std::string, std::less<>> label;  // name -> class label, fixed once given
  std::map<std::string, int, std::less<>> order;          // name -> number at first unguessed sighting
  std::map<std::string, int, std::less<>> count;          // class -> labels given

  std::string player(std::string_view p);
  std::string shown(std::string_view n);
};

std::string StageNames::State::player(std::string_view p) {
  // A label once given is returned before the class is asked for, so a later guess cannot change
  // it.
  if (auto it = label.find(p); it != label.end()) return it->second;
  if (std::string c = classOf(p); !c.empty()) {
    const int k = ++count[c];
    return label.emplace(std::string(p), fmt::format("{} {}", c, k)).first->second;
  }
  auto it = order.find(p);
  // size() is read before the insertion: with two names held, the third gets 3. Names stay here
  // after they gain a class label, so their numbers are not handed out again.
  if (it == order.end()) it = order.emplace(std::string(p), static_cast<int>(order.size()) + 1).first;
  return fmt::format("Player {}", it->second);
}

std::string StageNames::State::shown(std::string_view n) {
  const std::string me = you();
  if (n == me) return std::string(n);
  const std::string owner = ownerOf(n);
  if (owner.empty()) return player(n);
  if (owner != me) return player(owner) + "'s pet";
  return std::string(n);  // the user's own pet
}

StageNames NewStageNames(StageNames::NameLookup class_of, StageNames::NameLookup owner_of,
                         StageNames::OwnName you) {
  StageNames s;
  s.state_ = std::make_shared<StageNames::State>();
  auto none = [](std::string_view) { return std::string(); };
  s.state_->classOf = class_of ? std::move(class_of) : none;
  s.state_->ownerOf = owner_of ? std::move(owner_of) : none;
  s.state_->you = you ? std::move(you) : [] { return std::string(); };
  return s;
}

void StageNames::SetHide(bool hide) {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  state_->hide = hide;
}

bool StageNames::Hide() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  return state_->hide;
}

std::string StageNames::Alias(std::string_view name) {
  if (!state_ || name.empty()) return "";
  std::lock_guard lock(state_->mu);
  if (!state_->hide) return "";
  std::string s = state_->shown(name);
  return s == name ? "" : s;
}

void StageNames::Reset() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  // All three go together: clearing count but keeping label would hand out "Templar 1" a second
  // time.
  state_->label.clear();
  state_->order.clear();
  state_->count.clear();
}

}  // namespace vantorel::classes
