#ifndef VANTOREL_TIMELINE_SCENE_H_
#define VANTOREL_TIMELINE_SCENE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classes/learner.h"
#include "core/time.h"
#include "models/events.h"
#include "timeline/line_text.h"
#include "timeline/model.h"
#include "timeline/view.h"
#include "timeline/world.h"

// Where the player is and who they are, as a runner sees it: the zone and
// its version, the Untold stage, the class the views were made for, and
// the world learnt from the log (fights, spells, group and raid). What
// runs of a tagged block here and now follows from it. Like the runner
// that owns it, it is used by one thread at a time.
namespace vantorel::timeline {

struct Input;

namespace internal {

struct Run;

class Scene {
 public:
  // me is the player's name (may be empty while not known).
  explicit Scene(std::string me);

  const std::string& me() const { return me_; }
  // zone is the zone as last seen, case kept; "" while none is known.
  // zoneSets counts its changes.
  const std::string& zone() const { return zone_; }
  uint64_t zoneSets() const { return zoneSets_; }
  // version is the lower-cased words of the zone's bracketed version;
  // stage the Untold stage (0: none set).
  const std::vector<std::string>& version() const { return version_; }
  int64_t stage() const { return stage_; }

  // The changes a line brings. Each says whether what runs here may have
  // changed. takeZone: the caller's zone for a scene with none, then the
  // zone events of the line; takeStage: the stage notice in the message;
  // takeClass: a class the world learnt since the last call (an empty
  // guess never clears the class the views were made for).
  bool takeZone(const Input& in);
  bool takeStage(std::string_view msg);
  bool takeClass();
  // setClass sets the player's class guess and where it came from;
  // adoptClass makes the guess's name the class the views are made for,
  // and says whether it changed.
  void setClass(const classes::Guess& guess, std::string_view from);
  bool adoptClass(std::string_view name);
  // assume takes a zone for a scene with none; an empty name does
  // nothing. It says whether the zone was taken.
  bool assume(std::string_view zone);

  // world is what was learnt from the log; observe learns from a line.
  World& world() { return world_; }
  const World& world() const { return world_; }
  void observe(core::Time at, Text& txt, std::span<const models::CombatEvent* const> events);

  // tagsFit: the zone tags (one of them) fit the zone version and Untold
  // stage, and the class tags (one of them) the player's known class.
  bool tagsFit(const Tags& tags) const;
  // view gives what of the run's block runs here and now: none when the
  // block's own tags don't fit, the whole view when nothing of it is
  // tagged, else a view of what fits.
  std::shared_ptr<const View> view(const Run& run) const;
  bool inFight(core::Time at) const { return world_.inFight(at); }
  bool classOK(const Timeline& block) const { return world_.classAllows(block.Class); }
  bool inGroup(std::string_view name) const { return world_.inGroup(me_, name); }
  bool inRaid(std::string_view name) const { return world_.inRaid(me_, name); }
  // fixYou reads "you" and "yourself" (any case) as the player's name.
  std::string_view fixYou(std::string_view name) const;

 private:
  std::string me_;
  std::string zone_;
  uint64_t zoneSets_ = 0;
  std::vector<std::string> version_;
  int64_t stage_ = 0;
  std::string class_;
  uint64_t classSeen_ = 0;  // the world's classSets when class_ was last compared
  World world_;
};

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_SCENE_H_
