#ifndef VANTOREL_ENGINE_REPORT_H_
#define VANTOREL_ENGINE_REPORT_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "models/encounter.h"

// Fights as plain text, for the console and the batch report. Numbers are
// in the game's short form; times of day are the fight's local start time.
namespace vantorel::engine {

// Fights is a list of finished fights; no entry is null.
using Fights = std::span<const std::shared_ptr<const models::Encounter>>;

// FormatDuration writes whole seconds (cut toward zero) as "2m 05s", or as
// "42s" under a minute.
std::string FormatDuration(double seconds);

// FightLine is the console line of a finished fight, without a line end:
// its start, number, title, zone, length and the allies' DPS.
std::string FightLine(const models::Encounter& fight, int64_t number);

// FormatEncounterIndex is a table of the fights, numbered from 1.
std::string FormatEncounterIndex(Fights fights);

// FormatEncounterSummary is the detailed block of one fight: its allies'
// totals and top abilities; "" for none.
std::string FormatEncounterSummary(const models::Encounter* fight);

// FormatAllEncounters is the batch report: the index, then every fight's
// summary.
std::string FormatAllEncounters(Fights fights);

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_REPORT_H_
