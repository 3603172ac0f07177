#include "engine/dispatcher.h"

#include <utility>

#include <fmt/core.h>

#include "core/keywords.h"
#include "engine/report.h"
#include "regex/numbers.h"
#include "sides/sides.h"

namespace vantorel::engine {

namespace {

// withDefaults fills what the options leave to the dispatcher.
TrackerOptions withDefaults(const ParserOptions& options) {
  TrackerOptions t = options.Tracker;
  t.PowerWardsAsReplenish = options.Parsing.PowerWardsAsReplenish;
  return t;
}

}  // namespace

Parser::Parser(ParserOptions options, ParserParts parts, const core::Clock& wall)
    : verbose_(options.Verbose),
      log_(options.Log),
      tracker_(std::make_shared<EncounterTracker>(wall, withDefaults(options))),
      lines_(regex::NewLineParser("")),
      triggers_(std::move(parts.TriggerEngine)),
      loot_(std::move(parts.Loot)),
      onEvent_(std::move(parts.EventCallback)),
      curses_(parts.Curses ? std::move(parts.Curses) : std::shared_ptr<CurseTracker>(NewCurseTracker())),
      clock_(wall),
      classes_(options.Tracker.Classes) {
  lines_.Opts = options.Parsing;
  // The tracker never reads an event's raw line: it is copied below only
  // into the events that go on to the trigger engine or the callback.
  lines_.KeepRawLine = false;
  EncounterTracker* tracker = tracker_.get();
  lines_.InCombat = [tracker](core::Time t) { return tracker->InCombatAt(t); };
  if (options.Tracker.SimulationSpeed > 0) clock_.SetSpeed(options.Tracker.SimulationSpeed);

  // The masker's handles may outlive the dispatcher: they ask the tracker
  // only while it exists.
  std::weak_ptr<const EncounterTracker> weak = tracker_;
  names_ = classes::NewStageNames(
      [learner = classes_](std::string_view name) mutable -> std::string {
        if (!learner) return "";
        const classes::Guess g = learner.Guess(name);
        return g.Class.empty() ? "" : g.Name;
      },
      [weak](std::string_view name) -> std::string {
        const std::shared_ptr<const EncounterTracker> t = weak.lock();
        return t ? t->PetOwner(name) : std::string();
      },
      [weak]() -> std::string {
        const std::shared_ptr<const EncounterTracker> t = weak.lock();
        return t ? t->GetPlayerName() : std::string();
      });
}

std::unique_ptr<Parser> New(ParserOptions options, ParserParts parts, const core::Clock& wall) {
  return std::make_unique<Parser>(std::move(options), std::move(parts), wall);
}

std::unique_ptr<Parser> New(const core::Clock& wall) { return New({}, {}, wall); }

void Parser::SetPlayerName(std::string_view name) {
  playerName_ = name;
  lines_.CharName = name;
  tracker_->SetPlayerName(name);
  if (triggers_ && name != triggersPlayer_) {
    triggersPlayer_ = name;
    triggers_->SetPlayer(name);
  }
}

void Parser::SetServer(std::string_view server) { tracker_->SetServer(server); }

void Parser::SetCurrentZone(std::string_view zone) {
  currentZone_ = zone;
  tracker_->SetCurrentZone(zone);
}

void Parser::SetCurrentZoneEntered(std::string_view zone, core::Time entered) {
  currentZone_ = zone;
  tracker_->SetCurrentZoneEntered(zone, entered);
}

void Parser::ForgetPeople() {
  tracker_->ForgetPeople();
  curses_->Clear();
  if (classes_) classes_.Reset();
  if (names_) names_.Reset();
}

std::string_view Parser::ownName() const {
  if (lines_.CharName.empty()) return "YOU";
  return lines_.CharName;
}

namespace {

// ClueWords are the texts each clue's reader looks for first: one pass over
// the line finds which of them it holds, and only those readers run.
struct ClueWords {
  core::Keywords kw;
  uint64_t insight = kw.Add(InsightReader::kInsightStart);
  uint64_t cure = kw.Add(kCureCurseWords);
  uint64_t stat = kw.Add(kStatMonMarker);
  uint64_t linked = kw.Add(kPlayerLinkMarker);
  uint64_t item = kw.Add(kItemLinkMarker);
};

const ClueWords& clueWords() {
  static const ClueWords words;
  return words;
}

}  // namespace

LineClues ReadClues(const regex::Header& line) {
  const ClueWords& w = clueWords();
  const uint64_t found = w.kw.Find(line.Line);
  LineClues c;
  c.MayOpenInsight = (found & w.insight) != 0;
  c.CureCurseReset = (found & w.cure) != 0 && IsOwnCureCurseReset(line.Line);
  if ((found & w.stat) != 0) c.Stat = ReadStatMon(line);
  if ((found & w.linked) != 0) c.Linked = sides::LinkedPlayers(line.Line);
  c.ItemLink = (found & w.item) != 0;
  return c;
}

void Parser::ProcessLine(std::string_view raw) {
  // The head is read here once; every part gets the line by it.
  const regex::Header line = regex::ParseHeader(raw);
  LineClues clues = ReadClues(line);
  processLine(line, nullptr, clues);
}

void Parser::ProcessLine(const regex::Header& line, const regex::Matched& match) {
  LineClues clues = ReadClues(line);
  processLine(line, &match, clues);
}

void Parser::ProcessLine(const regex::Header& line, const regex::Matched& match, LineClues& clues) {
  processLine(line, &match, clues);
}

void Parser::processLine(const regex::Header& line, const regex::Matched* match, LineClues& clues) {
  if (const std::optional<core::Time> at = line.At()) clock_.Saw(*at);

  // The trigger engine hears the line last, with the zone it arrived in,
  // even when the line itself changes the zone.
  // Kept from line to line: a long zone name costs no allocation a line.
  if (triggers_) arrivedIn_.assign(currentZone_);
  if (loot_ && loot_->Wants(line, clues.ItemLink)) loot_->ProcessLine(line, currentZone_, tracker_->GetZoneEntered(), playerName_);

  // Insight and stat-monitor lines carry numbers, not combat: they join the
  // open fight directly and yield no events. Most lines are outside any
  // insight block and cannot open one: they skip the reader.
  const bool insight = (clues.MayOpenInsight || insights_.Open()) && insightLine(line, clues);
  if (!insight && clues.Stat) {
    tracker_->ReadingLine(line, std::move(*clues.Stat), clues.Linked);
  } else if (!insight) {
    if (clues.CureCurseReset) curses_->Reset(ownName());
    if (match) {
      dispatch(line, lines_.ParseInto(line, *match), clues.Linked);
    } else {
      dispatch(line, lines_.ParseInto(line, regex::Match(line)), clues.Linked);
    }
  }

  if (triggers_) triggers_->ProcessLine(line, arrivedIn_);
}

bool Parser::insightLine(const regex::Header& line, LineClues& clues) {
  InsightClaim claim = insights_.Line(line, clues.MayOpenInsight);
  if (!claim.Claimed) return false;
  LineReading reading;
  if (claim.Reading && claim.Reading->Value > 0) reading = std::move(*claim.Reading);
  tracker_->ReadingLine(line, reading, clues.Linked);
  return true;
}

void Parser::noteEvent(const models::CombatEvent& e) {
  if (e.Type == models::EventType::Zone) currentZone_ = e.Zone;
  if (e.Type == models::EventType::Dispel && e.Ability == "Cure Curse") {
    curses_->Cured(e.Source, e.Target, e.Affliction, e.Timestamp);
  }
}

void Parser::dispatch(const regex::Header& line, std::span<models::CombatEvent> events,
                      const std::vector<std::string>& linked) {
  const bool toTriggers = !events.empty() && triggers_ && triggers_->TakesEvents();
  if ((!toTriggers || triggers_->NotesEventsOnly()) && !onEvent_ && !verbose_) {
    // Nothing here looks at an event between its booking and the next
    // one's: the tracker books the whole line under one hold of its lock.
    // A trigger engine that only keeps the events for the line's end gets
    // them booked, as the tracker completed them.
    for (const models::CombatEvent& e : events) noteEvent(e);
    tracker_->BookLine(line, linked, events);
    if (toTriggers) {
      for (const models::CombatEvent& e : events) triggers_->ProcessEvent(e, currentZone_);
    }
    return;
  }
  const LineMark before = tracker_->BeginLine(line, linked);
  // Only the trigger engine and the callback read an event's raw line.
  const bool withLine = toTriggers || onEvent_;
  for (models::CombatEvent& e : events) {
    if (withLine) e.RawLine.assign(line.Line);
    noteEvent(e);
    tracker_->ProcessEvent(e);
    // The trigger engine and the callback read the event where it lies:
    // a copy for each of the many events of a night would cost the reading
    // thread more than what either does with them.
    if (toTriggers) triggers_->ProcessEvent(e, currentZone_);
    if (onEvent_) onEvent_(e);
    if (verbose_) {
      if (std::string text = FormatEvent(e); !text.empty()) {
        text.pop_back();  // the line end
        log_.Info(text);
      }
    }
  }
  tracker_->EndLine(before, line);
}

void Parser::Finish() { tracker_->EndEncounter(); }

std::vector<FightPtr> Parser::GetEncounters() const { return tracker_->GetEncounters(); }

void Parser::PrintFights() {
  EncounterTracker* tracker = tracker_.get();
  tracker->OnFightEnd([tracker, log = log_](const FightPtr& fight) {
    // The count is raised before the end listeners run, so it is the
    // fight's own number.
    log.Info(FightLine(*fight, tracker->EncounterCount()));
  });
}

std::string FormatEvent(const models::CombatEvent& e) {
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
