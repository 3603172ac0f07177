#ifndef VANTOREL_WEB_STORY_CARD_FAMILY_H_
#define VANTOREL_WEB_STORY_CARD_FAMILY_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fight_reader.h"
#include "web/request.h"
#include "web/story_card.h"

// The live story card family: the card's state, fed by the tracker's
// fight-start and fight-lines listeners and the fight-end handler, and its
// route.
namespace vantorel::web {

class Hub;
class Pages;
class RouteTable;

// StoryCardFamily keeps the Live page's story card (web/story_card.cpp):
// it tells the running fight as its lines come, then the ended fight's
// whole story on a task of its own, and sends each change to the pages
// ("story") through the hub. It reads allies and proven players through
// the tracker's reading face (may be absent) and renders lines through the
// server's pages.
//
// Thread-safe: the card's own mutex guards its state; the hub and the
// templates are called under it (neither calls back).
class StoryCardFamily {
 public:
  StoryCardFamily(Hub& hub, const engine::FightReader* tracker, const Pages& pages)
      : hub_(hub), tracker_(tracker), pages_(pages) {}
  StoryCardFamily(const StoryCardFamily&) = delete;
  StoryCardFamily& operator=(const StoryCardFamily&) = delete;

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // Started, Lines and Ended feed the card (an unsaved fight has an empty
  // url).
  void Started(const engine::FightPtr& fight);
  void Lines(const engine::FightLines& batch);
  void Ended(const engine::FightPtr& fight, std::string url);
  // Runner replaces how the telling task runs (tests).
  void Runner(std::function<void(std::function<void()>)> run);

 private:
  void tellEnded();
  // storyView turns what the card shows into its JSON record.
  StoryCardView storyView(const StoryTold& told) const;
  std::vector<std::string> storyLineHTML(const std::vector<story::Entry>& entries, std::string_view base) const;
  std::string storyHTML(std::string_view name, const View& data) const;
  void handleLiveStory(const Request& r, Response& w) const;

  Hub& hub_;
  const engine::FightReader* tracker_;
  const Pages& pages_;
  mutable StoryCard card_;  // last: its task is joined first
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_STORY_CARD_FAMILY_H_
