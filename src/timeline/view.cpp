/*
 * Builds the views of a block, that is, the records that run now, and words why a block does or
 * doesn't run. Both rest on tagsFit: Scene::view applies it to the block and then to its records,
 * and Runs::Status uses it to find which tags stand in the way. A view holds plain pointers into
 * the block, so the block must outlive it and its record lists must not move. A block's zone and
 * class lines are checked in Status but not in view.
 */
#include "timeline/view.h"

#include <algorithm>

#include "core/strings.h"
#include "timeline/class_words.h"
#include "timeline/clock.h"
#include "timeline/runs.h"
#include "timeline/scene.h"

namespace vantorel::timeline {

namespace {

template <typename T>
bool keeps(const std::vector<const T*>& list, const T* item) {
  // Compares addresses, not contents, so two equal records stay distinct and a null item isn't
  // found among the records.
  return std::find(list.begin(), list.end(), item) != list.end();
}

// zoneTagFits: the version has at least the tag's words and begins with
// them.
bool versionBegins(const std::vector<std::string>& version, const ZoneTag& tag) {
  // The size test must come first: std::equal reads as many words of the version as the tag has.
  return version.size() >= tag.Words.size() && std::equal(tag.Words.begin(), tag.Words.end(), version.begin());
}

}  // namespace

std::shared_ptr<const View> WholeView(const Timeline& block) {
  auto v = std::make_shared<View>();
  v->block = &block;
  for (const Entry& e : block.Entries) v->Entries.push_back(&e);
  for (const Loop& l : block.Loops) {
    View::Cycle cycle{&l, {}};
    for (const Entry& e : l.Entries) cycle.Entries.push_back(&e);
    v->Loops.push_back(std::move(cycle));
  }
  v->all = block.all;
  for (const Reset& r : block.Resets) v->Resets.push_back(&r);
  for (const Track& t : block.Tracks) v->Tracks.push_back(&t);
  for (const Static& s : block.Statics) v->Statics.push_back(&s);
  for (const Alert& a : block.Alerts) v->Alerts.push_back(&a);
  return v;
}

namespace internal {

// Tags of one kind are alternatives, but both kinds must pass: [Raid], [Heroic] and [Fury]
// together fit a Fury in a Heroic zone. A kind without tags restricts nothing; a class tag fails
// while no class is known.
bool Scene::tagsFit(const Tags& tags) const {
  if (!tags.Zones.empty()) {
    const bool any = std::any_of(tags.Zones.begin(), tags.Zones.end(), [&](const ZoneTag& t) {
      // Stage 0 in a tag asks for no stage; [Untold 40] fails at stage 30 and fits from 40 on.
      return versionBegins(version_, t) && (t.Stage == 0 || stage_ >= t.Stage);
    });
    if (!any) return false;
  }
  if (!tags.Classes.empty()) {
    if (world_.class_.Name.empty()) return false;
    const bool any = std::any_of(tags.Classes.begin(), tags.Classes.end(),
                                 [&](const std::string& w) { return classFits(world_.class_, w); });
    if (!any) return false;
  }
  return true;
}

// Gives null when the block's own tags don't fit, and the shared whole view when the run has no
// tags. Otherwise entries, tracks and statics are filled before the resets and alerts, which are
// kept only if what they refer to was kept.
std::shared_ptr<const View> Scene::view(const Run& run) const {
  const Timeline& b = *run.tl;
  if (!tagsFit(b.Tags)) return nullptr;
  if (!run.hasTags) return run.whole;
  auto v = std::make_shared<View>();
  v->block = &b;
  for (const Entry& e : b.Entries) {
    if (tagsFit(e.Tags)) v->Entries.push_back(&e);
  }
  for (const Loop& l : b.Loops) {
    if (!tagsFit(l.Tags)) continue;
    View::Cycle cycle{&l, {}};
    for (const Entry& e : l.Entries) {
      if (tagsFit(e.Tags)) cycle.Entries.push_back(&e);
    }
    if (!cycle.Entries.empty()) v->Loops.push_back(std::move(cycle));
  }
  v->all = v->Entries;
  for (const View::Cycle& cycle : v->Loops) v->all.insert(v->all.end(), cycle.Entries.begin(), cycle.Entries.end());
  for (const Track& t : b.Tracks) {
    if (tagsFit(t.Tags)) v->Tracks.push_back(&t);
  }
  for (const Static& s : b.Statics) {
    if (tagsFit(s.Tags)) v->Statics.push_back(&s);
  }
  for (const Reset& r : b.Resets) {
    if (tagsFit(r.Tags) && keeps(v->all, r.entry)) v->Resets.push_back(&r);
  }
  for (const Alert& a : b.Alerts) {
    // An alert switched off is dropped here; WholeView, by contrast, takes it in.
    if (a.Off || !tagsFit(a.Tags)) continue;
    if (internal::aboutEntry(a.Kind) && !keeps(v->all, a.entry)) continue;
    if (internal::aboutList(a.Kind) && !keeps(v->Tracks, a.track)) continue;
    // An action on a show that isn't here would change what no one sees:
    // the line goes whole.
    const bool shown = std::all_of(a.Actions.begin(), a.Actions.end(), [&](const Action& act) {
      return (!act.staticShow || keeps(v->Statics, act.staticShow)) && (!act.track || keeps(v->Tracks, act.track));
    });
    if (shown) v->Alerts.push_back(&a);
  }
  return v;
}

// The checks go from off to zone, tags and class, and the first that fails gives the reason; only
// then do the clocks matter.
timeline::Status Runs::Status(const Timeline& block) const {
  const auto found = byTL_.find(&block);
  if (found == byTL_.end() || block.Off) return {std::string(kStateOff), "off"};
  const Run& run = *found->second;
  if (!run.zone.empty()) {
    if (scene_.zone().empty()) return {std::string(kStateZone), "zone not known yet"};
    std::string zone;
    lowerText(scene_.zone(), zone);
    // Only the scene's name is lowered here, so run.zone has to be lower-case already: "halls" is
    // found in "halls of fate".
    if (zone.find(run.zone) == std::string::npos) return {std::string(kStateZone), "not this zone"};
  }
  const Tags& tags = block.Tags;
  if (!scene_.tagsFit(tags)) {
    const bool known = !scene_.world().class_.Name.empty();
    // Tests the zone tags alone, so that a block failing on both kinds names its zone tags first.
    if (!tags.Zones.empty() && !scene_.tagsFit(Tags{tags.Zones, {}})) {
      std::string why = Tags{tags.Zones, {}}.String() + " only";
      // The version is right and only the stage is missing or too low.
      const bool stageShort = std::any_of(tags.Zones.begin(), tags.Zones.end(), [&](const ZoneTag& t) {
        return t.Stage > 0 && versionBegins(scene_.version(), t);
      });
      if (stageShort) why += scene_.stage() > 0 ? " (the stage is " + std::to_string(scene_.stage()) + ")" : " (no stage set yet)";
      return {std::string(kStateTags), std::move(why)};
    }
    if (!known) return {std::string(kStateTags), "your class isn't known yet"};
    return {std::string(kStateTags), Tags{{}, tags.Classes}.String() + " only"};
  }
  if (!scene_.classOK(block)) {
    if (scene_.world().class_.Name.empty()) {
      return {std::string(kStateClass),
              "your class isn't known yet (say it in the status bar, or it shows from your spells in a fight)"};
    }
    return {std::string(kStateClass), "for " + core::Join(block.Class, ", ")};
  }
  // Comes before the clocks, so a block that is always on reads "on" even while its clock runs.
  if (block.Always) return {std::string(kStateOn), "on"};
  if (!run.clocks.empty()) return {std::string(kStateRunning), "running"};
  if (block.Fight) return {std::string(kStateWaiting), "waits for a fight"};
  if (block.Timer) return {std::string(kStateWaiting), "waits for its trigger"};
  if (block.Boss.empty()) return {std::string(kStateWaiting), "waits for its start"};
  return {std::string(kStateWaiting), "waits for " + block.Boss + "'s pull"};
}

}  // namespace internal

}  // namespace vantorel::timeline
