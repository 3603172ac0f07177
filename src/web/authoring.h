#ifndef VANTOREL_WEB_AUTHORING_H_
#define VANTOREL_WEB_AUTHORING_H_

#include <string>
#include <string_view>
#include <vector>

// What the dashboard's own pages use of the authoring pages: the trigger
// offers beside a fight's story lines. The guides are not read for these
// yet: no timeline is gathered.
namespace vantorel::web {

// GatheredTimeline is one timeline of the loaded guides that is not marked
// off, with the name of the section that holds it.
struct GatheredTimeline {
  std::string Section;
};

// StoryOffers is what a story view needs for its "Make trigger" buttons.
struct StoryOffers {
  bool AllowMake = false;
  std::vector<GatheredTimeline> Timelines;
};

// newStoryOffers gathers the timelines of the loaded guides (none yet)
// and keeps whether making triggers is allowed for the fight.
StoryOffers newStoryOffers(bool allowMake);

// OfferRow is what an offer reads of a story row.
struct OfferRow {
  std::string Kind;      // "says", "control", "warning", ...
  std::string Template;  // the line with its names made general; empty when none
  std::string Sample;    // one line of the row as the log wrote it
  bool RaidAnswer = false;  // a raid member answering, not the fight's script
};

// TriggerOffer is a row's offer: Caught names the section whose timeline
// already reacts to the row; URL is where making a trigger for it starts;
// both empty for none.
struct TriggerOffer {
  std::string Caught;
  std::string URL;
  bool operator==(const TriggerOffer&) const = default;
};

// StoryView is the story of a fight as its page shows it; here, what its
// trigger offers need.
class StoryView {
 public:
  StoryView(std::string base, StoryOffers offers) : base_(std::move(base)), offers_(std::move(offers)) {}

  // Offer gives the offer for a row of kind "says", "control" or
  // "warning" that has a template and is no raid member's answer: Caught
  // when a gathered timeline reacts to its sample, else, when making is
  // allowed, the URL base + "/maketrigger?t=" + the template; else none.
  TriggerOffer Offer(const OfferRow& row) const;

 private:
  std::string base_;
  StoryOffers offers_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_AUTHORING_H_
