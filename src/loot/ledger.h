#ifndef VANTOREL_LOOT_LEDGER_H_
#define VANTOREL_LOOT_LEDGER_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "atomicfile/journal.h"
#include "core/error.h"
#include "core/log.h"
#include "loot/entry.h"

namespace vantorel::loot {

// Tags are the user's tags by row key.
using Tags = std::map<std::string, Tag, std::less<>>;

// LoadedRows is what Load read: every readable row, and the first error
// met on the way (the rows are still good when there is one).
struct LoadedRows {
  std::vector<LootEntry> Entries;
  std::optional<core::Error> Err;
};

// Ledger keeps the loot rows on disk for good: one file of JSON lines per
// month ("2023-11.jsonl", the month of the row's time in UTC), only ever
// appended to, and the user's tags in "tags.json". A row that gains
// adornments or a location is appended again; readers keep the first line
// of a key and fill its gaps from later ones (the engine does).
//
// Item data and tags are not part of a saved row: item data is filled again
// at every load and tags live in their own file.
//
// Append and Close take the ledger's mutex; Load, LoadTags and SaveTags
// need none (the engine runs them before it shares the ledger, or under
// its own lock).
class Ledger {
 public:
  explicit Ledger(std::string dir, core::Log log = {});
  ~Ledger();
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // Append saves one row at the end of its month file, opened on its
  // month's first row and kept open until Close. A file whose last line
  // was cut short gets its line feed first, so the new row stays readable.
  core::Status Append(const LootEntry& e);

  // Load reads every row of every month file, months in order. Unreadable
  // lines are skipped and logged per file; a read error ends that file
  // with "<file>: <cause>" and the other files are still read.
  LoadedRows Load() const;

  // Close closes the open month files; the first error is returned.
  core::Status Close();

  // LoadTags reads tags.json (none when it is not there). A file that
  // does not decode is moved to tags.json.bad, and the error says so.
  core::Result<Tags> LoadTags() const;

  // SaveTags writes tags.json whole.
  core::Status SaveTags(const Tags& tags) const;

  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  core::Log log_;
  std::mutex mu_;
  std::map<std::string, atomicfile::Journal> files_;  // month → file open for appending
};

// OpenLedger makes the ledger of the folder dir (made on the first save).
std::shared_ptr<Ledger> OpenLedger(std::string dir, core::Log log = {});

}  // namespace vantorel::loot

#endif  // VANTOREL_LOOT_LEDGER_H_
