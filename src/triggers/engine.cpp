#include "triggers/engine.h"

#include <utility>

namespace vantorel::triggers {

namespace {

// mayBeQuick: the line may be a quick-timer tell or the ready-up line that
// ends them, so that the quick timers have something to read. Both follow
// the line's first "]" directly or end it, and the head read already knows
// where that "]" is: most lines are turned away without the settings'
// lock or another search for it.
bool mayBeQuick(const regex::Header& line) {
  if (!line.Body) return true;
  return line.Body->starts_with(" You tell ") || line.Line.ends_with("] Readied Up!");
}

}  // namespace

std::shared_ptr<Engine> NewEngine(std::string_view file_path, Engine::FireListener on_fire, const core::Clock& wall,
                                  const core::Clock& boot, ShareDesk::Runner run) {
  return std::shared_ptr<Engine>(new Engine(file_path.empty() ? std::string_view("triggers.json") : file_path,
                                            std::move(on_fire), wall, boot, std::move(run)));
}

Engine::Engine(std::string_view file_path, FireListener on_fire, const core::Clock& wall, const core::Clock& boot,
               ShareDesk::Runner run)
    : mark_(wall),
      timelines_(wall, boot),
      guides_(timelines_, mark_, wall),
      imports_(guides_, mark_, wall),
      inbox_(file_path, wall),
      merger_(guides_),
      shares_(guides_, imports_, inbox_, parts_, merger_, wall, std::move(run)) {
  if (on_fire) timelines_.SetOnFire(std::move(on_fire));
}

void Engine::SetPlayer(std::string_view name) { timelines_.SetPlayer(name); }

void Engine::SetCombatCheck(CombatCheck fn) {
  guides_.SetCombatCheck(fn);
  shares_.SetCombatCheck(std::move(fn));
}

void Engine::ShowBar(const BarMessage& message) { timelines_.ShowBar(message); }

void Engine::ProcessEvent(const models::CombatEvent& event, std::string_view) { timelines_.NoteEvent(event); }

void Engine::ProcessLine(const regex::Header& line, std::string_view zone) {
  // An empty line feeds nothing; its events, if any, go.
  timelines_.Feed(line, zone);
  if (line.Line.empty()) return;
  if (mayBeQuick(line)) (void)timelines_.ReadQuick(line.Line);
  shares_.ReadLine(line);
}

}  // namespace vantorel::triggers
