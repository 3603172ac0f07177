#ifndef VANTOREL_WEB_AUTHORING_H_
#define VANTOREL_WEB_AUTHORING_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "timeline/model.h"

// What the dashboard's own pages use of the authoring pages: the trigger
// offers beside a fight's story lines, and the texts a trigger made from a
// story line or an ability starts with.
namespace vantorel::models {
class Ledger;
}  // namespace vantorel::models
namespace vantorel::story {
struct Row;
}  // namespace vantorel::story
namespace vantorel::triggers {
class GuideFiles;
}  // namespace vantorel::triggers

namespace vantorel::web {

// StoryOffers is what a story view needs for its offers: the timeline
// blocks of every guide that may react to a line, the name of the section
// that holds each, and whether this fight may have a trigger made.
struct StoryOffers {
  timeline::Timelines blocks;
  std::map<const timeline::Timeline*, std::string> section;
  bool make = false;
};

// newStoryOffers gathers, from the guides the engine loaded (none when the
// engine is absent), every block of a section that is not off in a guide
// that is not off; make says whether triggers may be made for the fight.
StoryOffers newStoryOffers(triggers::GuideFiles* engine, bool make);

// StoryOffer is what one story row offers: Caught names the section whose
// block already reacts to the row, URL is where making a trigger for it
// starts; at most one is set.
struct StoryOffer {
  std::string URL;
  std::string Caught;
  bool operator==(const StoryOffer&) const = default;
};

// StoryView is the story of a fight as its page shows it; here, what its
// trigger offers need. Base is the fight's address.
class StoryView {
 public:
  StoryView() = default;
  StoryView(std::string base, StoryOffers offers) : Base(std::move(base)), offers_(std::move(offers)), has_(true) {}

  // Offer gives what a row of kind "says", "control" or "warning" offers
  // when its template is no raid answer: Caught when a gathered block
  // catches its sample, else, when making is allowed, the URL Base +
  // "/maketrigger?t=" + the template; else none. A view without offers
  // offers nothing.
  StoryOffer Offer(const story::Row& row) const;

  std::string Base;

 private:
  StoryOffers offers_;
  bool has_ = false;
};

// raidAnswer tells a story template that is a player's own line or the
// raid's cure of a curse: it begins with "‹someone›", or holds "from
// ‹someone› by ‹someone›", " relieves " or " dispels ".
bool raidAnswer(std::string_view tmpl);

// rowPattern turns a story template into a pattern: the first "‹someone›"
// becomes the group "(?<player>\w+)", later ones "\w+", each "#" becomes
// "[\d,.]+", and every other text matches itself.
std::string rowPattern(std::string_view tmpl);

// rowName turns a story template into a trigger's name: "‹someone›" reads
// "someone", "#" reads "N", double quotes become single ones; more than 8
// words are cut to the first 8 and "…".
std::string rowName(std::string_view tmpl);

// AbilityUses is how often an ability was used and the typical gap
// between uses in seconds (0 with fewer than 2 uses).
struct AbilityUses {
  int64_t Count = 0;
  double Gap = 0;
  bool operator==(const AbilityUses&) const = default;
};

// abilityUses counts the uses of an ability (any case) by a combatant (any
// case; empty: anyone) among a fight's events: hits less than 1.5 s after
// the last use counted are the same use; the typical gap is the median of
// the gaps, the upper one for an even number.
AbilityUses abilityUses(const models::Ledger& events, std::string_view combatant, std::string_view ability);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_AUTHORING_H_
