#ifndef VANTOREL_ENGINE_REPORT_H_
#define VANTOREL_ENGINE_REPORT_H_

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "models/encounter.h"

namespace vantorel::totals {
struct Fight;
}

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

// ReportBookOptions says where a ReportBook keeps its detailed blocks.
struct ReportBookOptions {
  // InMemory keeps them in memory instead of in a temporary file: for a
  // report that is read back whole at once, to which a file adds nothing.
  bool InMemory = false;
  // FileLimit is the most bytes the temporary file may take: the write
  // that would pass it is made only in part and then fails, as on a full
  // disk (a way for tests to reach that case).
  uint64_t FileLimit = std::numeric_limits<uint64_t>::max();
};

// ReportBook writes the batch report of fights as they end: it keeps of
// each fight only its lines of the report, so that a long log's fights
// need not be held until the end. The detailed blocks, which are most of
// the report, are compressed and appended to an unnamed temporary file,
// so that its memory stays the same however long the log; the file has no
// name on disk and goes with the book, or with the process. Should no file
// be made, or a write to it fail (a full disk), the blocks from then on
// are kept in memory, compressed, and the report stays whole. Its texts are
// those FormatEncounterIndex and FormatAllEncounters give for the same
// fights in the order added.
//
// It has no lock. Add is called by one thread at a time, with no other
// call running; once no Add runs, Index, All and WriteAll may run together
// on any threads (the file is read at fixed offsets, never through a
// shared position).
class ReportBook {
 public:
  explicit ReportBook(const ReportBookOptions& options = {});
  ReportBook(const ReportBook&) = delete;
  ReportBook& operator=(const ReportBook&) = delete;
  ~ReportBook();

  // Add writes the report lines of the next fight, numbered from 1 in the
  // order added. The fight is not kept. Given the fight's totals, its top
  // abilities are read from them (the same text, one pass less over the
  // events).
  void Add(const models::Encounter& fight, const totals::Fight* sums = nullptr);
  int64_t Count() const { return count_; }
  // Index is FormatEncounterIndex of the fights added; All is
  // FormatAllEncounters of them.
  std::string Index() const;
  std::string All() const;
  // WriteAll hands All() to write piece by piece, without ever holding
  // the whole text: a long night's report is larger than its fights. Should
  // the temporary file fail to read back, the text stops where it failed
  // and WriteAll says false.
  bool WriteAll(const std::function<void(std::string_view)>& write) const;
  // FileBytes is how many compressed bytes of the detailed blocks are in
  // the temporary file; the rest are in memory.
  uint64_t FileBytes() const;

 private:
  class Packed;

  int64_t count_ = 0;
  std::string rows_;                 // the index's row of each fight
  std::unique_ptr<Packed> details_;  // each fight's detailed block
};

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_REPORT_H_
