#include "engine/dispatcher.h"

#include <cstdio>
#include <utility>

#include <fmt/core.h>

#include "engine/report.h"
#include "regex/numbers.h"
#include "story/lines.h"

namespace vantorel::engine {

Parser::Parser(const core::Clock& wall)
    : Tracker(NewEncounterTracker(wall)), Lines(regex::NewLineParser("")), Curses(NewCurseTracker()), Clock(wall) {
  regex::Options opts;
  opts.MultiDamageAsOne = true;
  opts.RecalcWardedHits = true;
  opts.IncludeInterceptFocus = false;
  opts.ACTChannelerPets = true;
  opts.PowerWardsAsReplenish = false;
  Lines.Opts = opts;
  EncounterTracker* tracker = Tracker.get();
  Lines.InCombat = [tracker](core::Time t) { return tracker->InCombatAt(t); };
  Tracker->KeepExtra = story::Keep;
}

std::unique_ptr<Parser> New(const core::Clock& wall) { return std::make_unique<Parser>(wall); }

void Parser::SetPlayerName(std::string_view name) {
  PlayerName = name;
  Lines.CharName = name;
  if (Tracker) Tracker->SetPlayerName(name);
  if (TriggerEngine) {
    TriggerEngine->SetPlayer(name);
    triggerPlayer_ = name;
  }
}

void Parser::SetOptions(const regex::Options& options) {
  Lines.Opts = options;
  if (Tracker) Tracker->SetPowerWardsAsReplenish(options.PowerWardsAsReplenish);
}

void Parser::SetServer(std::string_view server) {
  if (Tracker) Tracker->SetServer(server);
}

void Parser::SetCurrentZone(std::string_view zone) {
  CurrentZone = zone;
  if (Tracker) Tracker->SetCurrentZone(zone);
}

void Parser::SetCurrentZoneEntered(std::string_view zone, core::Time entered) {
  CurrentZone = zone;
  if (Tracker) Tracker->SetCurrentZoneEntered(zone, entered);
}

std::string_view Parser::ownName() const {
  if (Lines.CharName.empty()) return "YOU";
  return Lines.CharName;
}

void Parser::ProcessLine(std::string_view line) {
  if (std::optional<core::Time> at = lineTime(line)) Clock.Saw(*at);

  // The trigger engine hears the line last, with the zone it arrived in,
  // even when the line itself changes the zone.
  std::string arrivedIn;
  if (TriggerEngine) {
    arrivedIn = CurrentZone;
    if (triggerPlayer_ != PlayerName) {
      TriggerEngine->SetPlayer(PlayerName);
      triggerPlayer_ = PlayerName;
    }
  }
  if (Loot) Loot->ProcessLine(line, CurrentZone, Tracker->GetZoneEntered(), PlayerName);
  Tracker->SeeLine(line);
  Tracker->SetInputLine(lineNo_++);

  // Insight and stat-monitor lines carry numbers, not combat: they join the
  // open fight directly and yield no events.
  if (insightClaim claim = insights_.line(line); claim.Claimed) {
    Tracker->noteStatLine(line);
    if (claim.Reading && claim.Reading->Value > 0) {
      const insightReading& r = *claim.Reading;
      Tracker->addInsight(r.At, r.Target, {r.Head, std::string(line)}, r.Value);
    }
  } else if (std::optional<statMonReading> stat = statMonLine(line)) {
    Tracker->noteStatLine(line);
    Tracker->addStatMon(stat->At, stat->Name, line, stat->Value);
  } else {
    const LineMark before = Tracker->mark();
    if (IsOwnCureCurseReset(line)) Curses->Reset(ownName());
    std::vector<models::CombatEvent> events = Lines.Parse(line);
    dispatch(events);
    Tracker->noteLine(before, line);
  }

  if (TriggerEngine) TriggerEngine->ProcessLine(line, arrivedIn);
}

void Parser::dispatch(std::vector<models::CombatEvent>& events) {
  for (models::CombatEvent& e : events) {
    if (e.Type == models::EventType::Zone) CurrentZone = e.Zone;
    if (e.Type == models::EventType::Dispel && e.Ability == "Cure Curse") {
      Curses->Cured(e.Source, e.Target, e.Affliction, e.Timestamp);
    }
    Tracker->ProcessEvent(e);
    // Share the completed event only when someone besides the tracker
    // takes it; most lines go to the tracker alone.
    EventPtr shared;
    const models::CombatEvent* done = &e;
    if (TriggerEngine || EventHandler) {
      shared = std::make_shared<const models::CombatEvent>(std::move(e));
      done = shared.get();
    }
    if (TriggerEngine) TriggerEngine->ProcessEvent(shared, CurrentZone);
    if (EventHandler) EventHandler(shared);
    if (Verbose) std::fputs(formatEvent(*done).c_str(), stdout);
  }
}

void Parser::Finish() {
  if (Tracker) Tracker->EndEncounter();
}

std::vector<FightPtr> Parser::GetEncounters() const {
  if (!Tracker) return {};
  return Tracker->GetEncounters();
}

void Parser::PrintFights() {
  EncounterTracker* tracker = Tracker.get();
  tracker->OnFightEnd([tracker](const FightPtr& fight) {
    // The count is raised before the end listeners run, so it is the
    // fight's own number.
    fmt::print("{}\n", FightLine(*fight, tracker->EncounterCount()));
  });
}

std::string formatEvent(const models::CombatEvent& e) {
  using models::EventType;
  if (e.Type == EventType::Zone) return fmt::format("[Zone] Entered: {}\n", e.Zone);
  if (e.Type == EventType::Kill) return fmt::format("[Kill] {} killed {}\n", e.Source, e.Target);
  const std::string ability = e.Ability.empty() ? std::string() : fmt::format(" ({})", e.Ability);
  if (e.Fail != models::FailKind::Landed) {
    return fmt::format("[Miss] {} -> {}{} | {}\n", e.Source, e.Target, ability, e.Mitigation);
  }
  if (e.Swing == models::SwingType::None) return {};
  const std::string critical = e.CriticalTier == models::CriticalTier::None
                                   ? std::string()
                                   : fmt::format(" [{}]", models::String(e.CriticalTier));
  return fmt::format("[{}] {} -> {}{} | {} {}{}\n", models::String(e.Type), e.Source, e.Target, ability,
                     regex::FormatEQ2Number(e.Amount), e.DamageType, critical);
}

}  // namespace vantorel::engine
