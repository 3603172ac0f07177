#include "web/authoring.h"

#include "timeline/card.h"
#include "timeline/guide.h"
#include "web/funcs.h"
#include "web/panels_family.h"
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

std::string Server::addCards(std::string_view text, int64_t section, int64_t item) const {
  auto guide = timeline::ParseGuide(text);
  if (!guide || section < 0 || static_cast<size_t>(section) >= guide->Sections.size()) return "";
  const auto& items = guide->Sections[static_cast<size_t>(section)].Triggers;
  if (item < 0 || static_cast<size_t>(item) >= items.size()) return "";
  std::string note;
  for (const auto& alert : items[static_cast<size_t>(item)].Alerts) {
    if (alert->Card.empty()) continue;
    auto added = panels_->addCard(alert->Card);
    if (!added) {
      note += " The card wasn't added: " + added.error().message() + ".";
    } else if (*added) {
      note += " The Live page has a new card, “" + timeline::CleanCard(alert->Card) + "”, in its Fight panels.";
    }
  }
  return note;
}

}  // namespace vantorel::web
