/*
 * Holds the zone, its version, the stage and the class that a runner's views depend on. The take
 * methods compare new input with the held state and return true only on a change. A class guess
 * goes through two steps: setClass records it in the world and raises a count, and takeClass later
 * notices the count and adopts the name.
 */
#include "timeline/scene.h"

#include "timeline/runner.h"
#include "timeline/tags.h"

namespace vantorel::timeline::internal {

Scene::Scene(std::string me) : me_(std::move(me)) {}

bool Scene::takeZone(const Input& in) {
  bool changed = false;
  if (zone_.empty() && !in.Zone.empty()) {
    zone_ = in.Zone;
    ++zoneSets_;
    version_ = zoneVersion(zone_);
    changed = true;
  }
  for (const models::CombatEvent* e : in.Events) {
    if (e->Type == models::EventType::Zone && !e->Zone.empty() && e->Zone != zone_) {
      zone_ = e->Zone;
      ++zoneSets_;
      version_ = zoneVersion(zone_);
      // A stage set in the zone just left must not carry over.
      stage_ = 0;
      changed = true;
    }
  }
  return changed;
}

bool Scene::takeStage(std::string_view msg) {
  const std::optional<int64_t> stage = StageSet(msg);
  if (!stage || *stage == stage_) return false;
  stage_ = *stage;
  return true;
}

bool Scene::takeClass() {
  if (world_.classSets == classSeen_) return false;
  // Marked as seen even when the name is empty, so class_ then stays as it was.
  classSeen_ = world_.classSets;
  return !world_.class_.Name.empty() && adoptClass(world_.class_.Name);
}

void Scene::setClass(const classes::Guess& guess, std::string_view from) {
  world_.class_ = guess;
  world_.classFrom = from;
  ++world_.classSets;
}

bool Scene::adoptClass(std::string_view name) {
  if (name == class_) return false;
  class_ = name;
  return true;
}

bool Scene::assume(std::string_view zone) {
  if (!zone_.empty() || zone.empty()) return false;
  zone_ = zone;
  ++zoneSets_;
  version_ = zoneVersion(zone_);
  return true;
}

void Scene::observe(core::Time at, Text& txt, std::span<const models::CombatEvent* const> events) {
  world_.observe(me_, at, txt, events);
}

std::string_view Scene::fixYou(std::string_view name) const {
  // The result views either me_ or the caller's text, so it must not outlive them.
  if (equalFold(name, "you") || equalFold(name, "yourself")) return me_;
  return name;
}

}  // namespace vantorel::timeline::internal
