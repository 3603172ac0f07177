/*
 * Tells a fight while it runs and again, whole, once it ends. Started opens a teller, Lines feeds
 * it batches, and Ended leaves the fight for tellEnded, which tells it afresh from its raw lines.
 * What pages see is card_.told, changed under card_.mu. A new fight stays hidden until a batch
 * brings damage, so the earlier card remains up meanwhile.
 */
#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "web/hub.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/story.h"
#include "web/story_card_family.h"
#include "web/view.h"
#include "web/write_json.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kLiveBase = "/encounters/live/0";

// Drops from the front, so entries must be oldest first: of 1005, the first 5 go.
void keepNewest(std::vector<story::Entry>& entries) {
  if (entries.size() > kStoryCardMax) entries.erase(entries.begin(), entries.end() - kStoryCardMax);
}

}  // namespace

void StoryCardFamily::Register(RouteTable& table) const {
  table.Add("GET", "/api/live/story", "handleLiveStory", this, &StoryCardFamily::handleLiveStory);
}

void StoryCardFamily::Runner(std::function<void(std::function<void()>)> run) {
  std::lock_guard lock(card_.mu);
  card_.run = std::move(run);
}

void StoryCardFamily::Started(const engine::FightPtr& fight) {
  if (fight == nullptr) return;
  models::NameTest ally;
  models::NameTest proven;
  if (tracker_ != nullptr) {
    ally = [t = tracker_](std::string_view n) { return t->IsAlly(n); };
    proven = [t = tracker_](std::string_view n) { return t->IsProven(n); };
  } else {
    ally = [](std::string_view) { return false; };
  }
  StoryCard& c = card_;
  std::lock_guard lock(c.mu);
  ++c.fight;
  c.teller = story::NewLive(fight->StartTime, ally, proven);
  c.start = fight->StartTime;
  c.shown = false;
  c.waiting.clear();
}

void StoryCardFamily::Lines(const engine::FightLines& batch) {
  StoryCard& c = card_;
  std::lock_guard lock(c.mu);
  // The start time ties a batch to its fight; a null teller means no fight is running.
  if (c.teller == nullptr || batch.Start != c.start) return;
  std::vector<story::Entry> entries;
  for (const models::Event& e : batch.Events) {
    for (story::Entry& got : c.teller->Event(models::EventView(e))) entries.push_back(std::move(got));
  }
  for (const std::string& line : batch.Lines) {
    if (auto got = c.teller->Line(line)) entries.push_back(std::move(*got));
  }
  // Event entries were added before line entries, so this merges the two by time; being stable, it
  // keeps events first at equal times.
  std::stable_sort(entries.begin(), entries.end(), [](const story::Entry& a, const story::Entry& b) { return a.T < b.T; });
  if (c.shown) {
    c.told.entries.insert(c.told.entries.end(), entries.begin(), entries.end());
    keepNewest(c.told.entries);
    // The card has already grown, so with no page connected the rendering can be skipped: a later
    // request reads told.
    if (entries.empty() || hub_.ClientCount() == 0) return;
    StoryCardView add;
    add.Fight = c.told.fight;
    add.Active = true;
    add.Add = true;
    add.Lines = storyLineHTML(entries, c.told.base);
    hub_.Broadcast("story", add);
    return;
  }
  c.waiting.insert(c.waiting.end(), entries.begin(), entries.end());
  if (!(batch.Damage > 0)) return;
  c.told = StoryTold{c.fight, true, std::string(kLiveBase), {}, std::move(c.waiting)};
  keepNewest(c.told.entries);
  c.waiting.clear();
  c.shown = true;
  hub_.Broadcast("story", storyView(c.told));
}

void StoryCardFamily::Ended(const engine::FightPtr& fight, std::string url) {
  if (fight == nullptr) return;
  StoryCard& c = card_;
  std::lock_guard lock(c.mu);
  // A fight that isn't the running one gets a number of its own: with no Started at all, 0 becomes
  // 1.
  if (c.teller == nullptr || c.start != fight->StartTime) ++c.fight;
  c.teller.reset();
  c.shown = false;
  c.waiting.clear();
  // Holds one fight: a newer end replaces one that no task has taken up yet.
  c.ended = StoryFight{c.fight, fight, std::move(url)};
  if (c.telling) return;
  c.telling = true;
  if (c.run) {
    // Called with the mutex held, so a runner must not run the job inline: tellEnded locks the
    // same mutex.
    c.run([this] { tellEnded(); });
    return;
  }
  // The previous task has cleared telling, so it is done or about to be.
  if (c.task.joinable()) c.task.join();
  c.task = std::jthread([this] { tellEnded(); });
}

// Loops until no ended fight is left. Finding none and clearing telling happen under one lock, so
// an Ended call either has its fight picked up here or starts a new task.
void StoryCardFamily::tellEnded() {
  StoryCard& c = card_;
  for (;;) {
    StoryFight f;
    {
      std::lock_guard lock(c.mu);
      if (!c.ended) {
        c.telling = false;
        return;
      }
      f = std::move(*c.ended);
      c.ended.reset();
    }
    const std::unique_ptr<story::Story> told = story::Tell(*f.enc, f.enc->RawLines);
    std::lock_guard lock(c.mu);
    // Equal numbers pass, so a fight's whole story replaces its own running card; 1 against a
    // shown 2 is dropped.
    if (f.fight < c.told.fight) continue;  // a newer fight has shown meanwhile
    std::vector<story::Entry> entries = told->Entries;
    keepNewest(entries);
    c.told = StoryTold{f.fight, false, f.url, told->Outcome, std::move(entries)};
    hub_.Broadcast("story", storyView(c.told));
  }
}

StoryCardView StoryCardFamily::storyView(const StoryTold& told) const {
  StoryCardView v;
  v.Fight = told.fight;
  v.Active = told.active;
  v.Lines = storyLineHTML(told.entries, told.base);
  if (!told.base.empty()) v.URL = storyURL(told.base, "");
  if (!told.outcome.Kind.empty()) v.Outcome = storyHTML("story_outcome", storyOutcomeData(told.outcome));
  return v;
}

std::vector<std::string> StoryCardFamily::storyLineHTML(const std::vector<story::Entry>& entries, std::string_view base) const {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const story::Entry& e : entries) {
    StoryEntryView ev;
    ev.Entry = e;
    if (base.empty()) {
      ev.Line = storyText(e.Text, {}, base);
    } else {
      ev.Line = storyText(e.Text, e.Names, base);
    }
    // A card line's links open their page, not the Story view's pane.
    ev.Line.Target = "#page";
    out.push_back(storyHTML("story_entry", storyEntryData(ev)));
  }
  return out;
}

// A template that fails costs only its own piece: the error is logged and the piece is empty.
std::string StoryCardFamily::storyHTML(std::string_view name, const View& data) const {
  auto out = pages_.renderPartial(name, data);
  if (!out) {
    core::Log().Error(fmt::format("[Web] {}: {}", name, out.error().message()));
    return "";
  }
  return std::move(*out);
}

void StoryCardFamily::handleLiveStory(const Request&, Response& w) const {
  StoryTold told;
  {
    // Copies under the lock and renders after it, so a request doesn't hold up the fight's
    // batches.
    std::lock_guard lock(card_.mu);
    told = card_.told;
  }
  writeJSON(w, storyView(told));
}

}  // namespace vantorel::web
