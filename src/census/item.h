#ifndef VANTOREL_CENSUS_ITEM_H_
#define VANTOREL_CENSUS_ITEM_H_

#include <cstdint>
#include <istream>
#include <string>
#include <unordered_map>

#include "core/error.h"
#include "core/json_record.h"

namespace vantorel::census {

// CensusItem is what the game maker's data service says of one item.
struct CensusItem {
  uint32_t ID = 0;
  std::string DisplayName;
  std::string Tier;  // capitals: "TREASURED", "MASTERCRAFTED FABLED", ...
  std::string Type;  // "Armor", "Weapon", "Spell Scroll", ...
  std::string Slot;  // first equipment slot; empty for items not worn
  int64_t ItemLevel = 0;
  bool IsHeirloom = false;
  int64_t CachedAt = 0;  // Unix seconds of the service's answer; 0 for the built-in table
  bool Missing = false;  // asked for and not returned

  friend bool operator==(const CensusItem&, const CensusItem&) = default;
};

// JSON form, shared by the cache file and a loot row's item data.
template <typename V, core::RecordOf<CensusItem> R>
void JSONFields(V& v, R& r) {
  v("id", r.ID);
  v("displayName", r.DisplayName);
  v("tier", r.Tier);
  v("type", r.Type);
  v("slot", r.Slot, core::Omit::kEmpty);
  v("itemLevel", r.ItemLevel, core::Omit::kEmpty);
  v("isHeirloom", r.IsHeirloom, core::Omit::kEmpty);
  v("cachedAt", r.CachedAt);
  v("missing", r.Missing, core::Omit::kEmpty);
}

using ItemTable = std::unordered_map<uint32_t, CensusItem>;

// ReadItems reads a whole items.tsv text.
core::Result<ItemTable> ReadItems(std::istream& in);

// Shipped is the table built into the program, read on first use and
// shared read-only from then on. Reading it cannot fail in a good build;
// ShippedError says why it did otherwise, as the whole message that stops
// the start ("census: items.tsv: line 9: ..."); empty when it read.
const ItemTable& Shipped();
const std::string& ShippedError();

}  // namespace vantorel::census

#endif  // VANTOREL_CENSUS_ITEM_H_
