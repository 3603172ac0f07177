#ifndef VANTOREL_WEB_STORY_CARD_H_
#define VANTOREL_WEB_STORY_CARD_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json_record.h"
#include "core/time.h"
#include "engine/fight_reader.h"
#include "story/entry.h"
#include "story/live.h"
#include "story/mobs.h"

// The Live page's story card: the running fight told as it goes, then the
// ended fight's whole story until the next fight shows.
namespace vantorel::web {

// StoryCardView is the JSON of the message "story" and of
// GET /api/live/story.
struct StoryCardView {
  int64_t Fight = 0;
  bool Active = false;
  bool Add = false;  // only lines to append to the card of the same fight
  std::string URL;
  std::string Outcome;  // HTML
  std::vector<std::string> Lines;  // HTML, oldest first; never null
};

template <typename V, core::RecordOf<StoryCardView> R>
void JSONFields(V& v, R& r) {
  v("fight", r.Fight);
  v("active", r.Active);
  v("add", r.Add, core::Omit::kEmpty);
  v("url", r.URL, core::Omit::kEmpty);
  v("outcome", r.Outcome, core::Omit::kEmpty);
  v("lines", r.Lines);
}

// storyTold is what the card shows.
struct StoryTold {
  int64_t fight = 0;
  bool active = false;
  std::string base;  // the fight's page; empty for a fight that wasn't saved
  story::Outcome outcome;
  std::vector<story::Entry> entries;  // at most the newest kStoryCardMax
};

// storyFight is an ended fight waiting to be told.
struct StoryFight {
  int64_t fight = 0;
  engine::FightPtr enc;
  std::string url;
};

inline constexpr size_t kStoryCardMax = 1000;

// StoryCard is the card's state, guarded by its own mutex. The telling of
// an ended fight runs outside the mutex, one at a time.
struct StoryCard {
  std::mutex mu;
  int64_t fight = 0;
  std::unique_ptr<story::Live> teller;
  core::Time start;
  bool shown = false;
  std::vector<story::Entry> waiting;
  StoryTold told;
  std::optional<StoryFight> ended;
  bool telling = false;
  // Runs the telling task: by default on a thread of its own (joined before
  // the next one starts and when the card goes); tests run it by hand.
  std::function<void(std::function<void()>)> run;
  std::jthread task;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_STORY_CARD_H_
