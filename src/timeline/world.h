#ifndef VANTOREL_TIMELINE_WORLD_H_
#define VANTOREL_TIMELINE_WORLD_H_

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "classes/learner.h"
#include "core/time.h"
#include "models/events.h"
#include "sides/sides.h"
#include "timeline/line_text.h"

// What the runner knows of the game around the player, learnt from the log
// alone (the same way live and in a replay): whether a fight is going on,
// the player's spells and class, and who is in the group and the raid.
namespace vantorel::timeline::internal {

// A fight is over once this long has passed without combat.
inline constexpr core::Duration kFightGap = std::chrono::seconds(6);

struct World {
  // Log time of the last combat event between two different names; zero
  // while there has been none.
  core::Time lastCombat;
  core::Time fightStart;
  // Abilities the player used in the current fight, with the latest use.
  // Looked up at every use of one: hashed, in no order.
  std::unordered_map<std::string, core::Time, sides::NameHash, std::equal_to<>> spells;
  // The player's class so far as known; an empty name when none is.
  classes::Guess class_;
  // "who", "spells" or the source given with a class setting.
  std::string classFrom;
  // Counts the settings of the class and its source, so that a reader
  // asking every line can tell that nothing changed without comparing.
  uint64_t classSets = 0;
  // Lower-cased names of the last /whogroup listing; of the last /whoraid
  // listing and of players heard in raid chat since.
  std::unordered_set<std::string> group;
  std::unordered_set<std::string> raid;
  // The set a roster listing in progress fills.
  enum class Capture { None, Group, Raid } capture = Capture::None;

  // observe learns from one line: its log time, text and events. `me` is
  // the player's name (may be empty).
  void observe(std::string_view me, core::Time at, Text& txt, std::span<const models::CombatEvent* const> events);

  // inFight is true while at is at most 6 s after the last combat.
  bool inFight(core::Time at) const;
  // classAllows is true when the class words allow the player's class: no
  // words allow any; with words, a class must be known and fit one.
  bool classAllows(std::span<const std::string> words) const;
  // inGroup: the player (case ignored) or a name of the group listing.
  bool inGroup(std::string_view me, std::string_view name) const;
  bool inRaid(std::string_view me, std::string_view name) const;

 private:
  // join adds the name, lower-cased, to the set.
  void join(std::unordered_set<std::string>& set, std::string_view name);
  // lowered gives the name lower-cased, in a buffer kept between lines
  // (the runner is used from one thread at a time).
  const std::string& lowered(std::string_view name) const;
  mutable std::string lowerBuf_;
  // The guess the spells gave when last worked out; none when the spells
  // of a known class changed since.
  std::optional<classes::Guess> spellGuess_;
};

}  // namespace vantorel::timeline::internal

#endif  // VANTOREL_TIMELINE_WORLD_H_
