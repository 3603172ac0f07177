#ifndef VANTOREL_LOOT_ENGINE_H_
#define VANTOREL_LOOT_ENGINE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "census/client.h"
#include "census/item.h"
#include "core/error.h"
#include "core/log.h"
#include "core/sync.h"
#include "loot/entry.h"
#include "loot/ledger.h"

namespace vantorel::loot {

// ErrNoSuchLootRow is SetTag's answer for a key the engine does not hold;
// IsNoSuchLootRow tells it apart from other errors.
const core::Error& ErrNoSuchLootRow();
bool IsNoSuchLootRow(const core::Error& err);

// Engine is the one loot store of the process. Readers hand it rows; it
// drops rows it already has, fills in item data, applies the user's tags,
// saves rows through the ledger and tells the dashboard about new and
// completed rows. Nothing is ever removed from it.
//
// Rows are in time order after UseLedger, then in the order added.
//
// Lock order: the engine's lock, then the item data client's (lookups while
// enriching), then the ledger's (saving). Callbacks run after the engine's
// lock is released, with copies, so they may call Entries or SetTag.
class Engine {
 public:
  using Hook = std::function<void(const LootEntry&)>;

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // UseLedger attaches the ledger and takes in everything saved in it: the
  // first line of each key, with adornments and location filled from later
  // lines, and the tags. Whatever could be read is taken in; the error of
  // the rows, or else of the tags, is returned for the caller to show.
  core::Status UseLedger(std::shared_ptr<Ledger> ledger);

  // add takes one row from a reader of this package. A row it already has
  // only gains the adornments or location it lacked (and is saved again);
  // a new one is enriched, tagged, saved and, with notify, announced
  // through OnLootEvent. Quiet readers (log imports) pass notify false.
  void add(LootEntry entry, bool notify);

  // Entries is a copy of every row, in the engine's order.
  std::vector<LootEntry> Entries() const;

  // SetTag sets the user's points and note of the row with the key, or
  // clears them when both are empty, and gives back what was kept (the
  // note trimmed and cut to 500 bytes). It answers "points must be a
  // number", ErrNoSuchLootRow or the tags file's write error, and then
  // changes nothing.
  core::Result<Tag> SetTag(std::string_view key, std::optional<double> points, std::string_view note);

  // handleCensusLoaded takes item data that has just arrived (the client's
  // OnItemLoaded): every row of that item or with such an adornment is
  // completed, and OnLootEnriched hears of the first one.
  void handleCensusLoaded(const census::CensusItem& item);

  // The dashboard's hooks: a new row, a row item data has just completed.
  void SetOnLootEvent(Hook fn);
  void SetOnLootEnriched(Hook fn);

 private:
  friend std::unique_ptr<Engine> NewEngine(census::Client* client, core::Log log);
  Engine(census::Client* client, core::Log log);

  using Lookup = std::function<std::shared_ptr<const census::CensusItem>(uint32_t)>;
  std::shared_ptr<const census::CensusItem> lookup(uint32_t id) const;
  void enrich(LootEntry& e, const Lookup& find) const;
  void applyTag(LootEntry& e) const;
  void save(const LootEntry& e) const;
  void keep(LootEntry& row, std::string key, const Lookup& find);
  bool fillFrom(LootEntry& have, LootEntry& later, const Lookup& find) const;

  census::Client* const client_;
  const core::Log log_;

  mutable core::SharedMutex mu_;
  std::shared_ptr<Ledger> ledger_;
  // The rows live in blocks that never grow past their first size, so a
  // row never moves: the rows loaded at start are one block, taken over
  // whole; added rows fill blocks of their own. A loaded line of a key
  // already held stays in its block unlisted.
  std::vector<std::vector<LootEntry>> blocks_;
  std::vector<LootEntry*> entries_;                        // the engine's order
  std::unordered_map<std::string_view, LootEntry*> keys_;  // views of each row's ID
  Tags tags_;
  Hook onLootEvent_;
  Hook onLootEnriched_;
};

// NewEngine makes an empty engine over the item data client, which must
// outlive it; without one (nullptr) only the built-in item table serves.
// Save failures are told to log.
std::unique_ptr<Engine> NewEngine(census::Client* client, core::Log log = {});

}  // namespace vantorel::loot

#endif  // VANTOREL_LOOT_ENGINE_H_
