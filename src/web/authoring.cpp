#include "web/authoring.h"

#include "web/funcs.h"
#include "web/server.h"

namespace vantorel::web {

StoryOffers newStoryOffers(bool allowMake) { return StoryOffers{.AllowMake = allowMake, .Timelines = {}}; }

TriggerOffer StoryView::Offer(const OfferRow& row) const {
  if (row.Kind != "says" && row.Kind != "control" && row.Kind != "warning") return {};
  if (row.Template.empty() || row.RaidAnswer) return {};
  // A gathered timeline that reacts to the sample would catch the row
  // here; none is gathered yet.
  if (!offers_.AllowMake) return {};
  return {.Caught = "", .URL = base_ + "/maketrigger?t=" + QueryEscape(row.Template)};
}

std::string Server::addCards(std::string_view, std::string_view) const { return ""; }

}  // namespace vantorel::web
