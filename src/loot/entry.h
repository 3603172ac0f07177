#ifndef VANTOREL_LOOT_ENTRY_H_
#define VANTOREL_LOOT_ENTRY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "census/item.h"
#include "core/json_record.h"
#include "core/time.h"

namespace vantorel::loot {

// LootAction is how an item was got. Rows store kLooted, kWonLotto or
// kReceived; LootEntry::How also gives kAssigned.
using LootAction = std::string;
inline constexpr std::string_view kLooted = "Looted";
inline constexpr std::string_view kWonLotto = "WonLotto";
inline constexpr std::string_view kReceived = "Received";
inline constexpr std::string_view kAssigned = "Assigned";

// Adornment is one adornment an item came with; Name and Tier come from
// item data once it is known.
struct Adornment {
  int64_t RawID = 0;
  uint32_t CensusID = 0;  // the low 32 bits of RawID
  std::string Name;
  std::string Tier;

  friend bool operator==(const Adornment&, const Adornment&) = default;
};

template <typename V, core::RecordOf<Adornment> R>
void JSONFields(V& v, R& r) {
  v("rawId", r.RawID);
  v("censusId", r.CensusID);
  v("name", r.Name, core::Omit::kEmpty);
  v("tier", r.Tier, core::Omit::kEmpty);
}

// Tag is the user's tag of a row. One with neither points nor a note is
// empty and not kept.
struct Tag {
  std::optional<double> Points;
  std::string Note;

  friend bool operator==(const Tag&, const Tag&) = default;
};

template <typename V, core::RecordOf<Tag> R>
void JSONFields(V& v, R& r) {
  v("pts", r.Points, core::Omit::kEmpty);
  v("note", r.Note, core::Omit::kEmpty);
}

// LootEntry is one item that somebody got. Its JSON form is what the
// dashboard sends to pages for a new or completed row.
struct LootEntry {
  std::string ID;  // Key() of the row as first kept
  core::Time Timestamp;
  std::string FormattedTime;  // "15:04:05" of Timestamp, local time
  std::string Zone;
  core::Time ZoneEntered;  // the start of the zone run; zero when unknown
  std::string Player;
  std::string SeenBy;  // the character whose log showed the line
  std::string ItemName;
  int64_t RawID1 = 0;
  int64_t RawID2 = 0;
  uint32_t CensusID = 0;  // the low 32 bits of RawID1
  int64_t Quantity = 0;
  std::string Source;
  std::vector<double> Loc;  // x, y and z of the source; empty when unknown
  LootAction Action;
  std::string LeaderOnly;  // "", "all" or a tier word in lower case
  // From item data; Tier is "UNKNOWN" until it is known.
  std::string Tier;
  std::string ItemType;
  std::string Slot;
  int64_t ItemLevel = 0;
  bool IsHeirloom = false;
  // The item data used; shared by copies, never changed in place.
  std::shared_ptr<const census::CensusItem> Enriched;
  std::vector<Adornment> Adorns;
  std::optional<double> Points;
  std::string Note;

  // Key is the row's identity: the same for the same loot seen in two
  // characters' logs or read twice. Zone, SeenBy, adornments and location
  // are not part of it.
  std::string Key() const;
  // Link is the item as a link to paste in game chat.
  std::string Link() const;
  // How is how the user is told the item was got: under leader-only
  // looting, items the leader handed out show as kAssigned.
  LootAction How() const;
};

// LootEntry is only ever written as JSON (saved rows have a form of their
// own), so the item data is visited only when there is some.
template <typename V, core::RecordOf<LootEntry> R>
void JSONFields(V& v, R& r) {
  v("id", r.ID);
  v("timestamp", r.Timestamp);
  v("formattedTime", r.FormattedTime);
  v("zone", r.Zone);
  v("zoneEntered", r.ZoneEntered);
  v("player", r.Player);
  v("seenBy", r.SeenBy, core::Omit::kEmpty);
  v("itemName", r.ItemName);
  v("rawId1", r.RawID1);
  v("rawId2", r.RawID2);
  v("censusId", r.CensusID);
  v("quantity", r.Quantity);
  v("source", r.Source);
  v("loc", r.Loc, core::Omit::kEmpty);
  v("action", r.Action);
  v("leaderOnly", r.LeaderOnly, core::Omit::kEmpty);
  v("tier", r.Tier);
  v("itemType", r.ItemType, core::Omit::kEmpty);
  v("slot", r.Slot, core::Omit::kEmpty);
  v("itemLevel", r.ItemLevel, core::Omit::kEmpty);
  v("isHeirloom", r.IsHeirloom, core::Omit::kEmpty);
  if (r.Enriched) v("enriched", *r.Enriched);
  v("adorns", r.Adorns, core::Omit::kEmpty);
  v("points", r.Points, core::Omit::kEmpty);
  v("note", r.Note, core::Omit::kEmpty);
}

// TierRank ranks a tier text from 0 (common, unknown) to 7 (ethereal),
// ignoring case; "MASTERCRAFTED FABLED" ranks as fabled.
int TierRank(std::string_view tier);

namespace internal {

// censusID is the data service's id within a raw item-link number.
constexpr uint32_t censusID(int64_t raw) { return static_cast<uint32_t>(static_cast<uint64_t>(raw)); }

// setCensus fills the row's item fields from item and keeps it as Enriched.
void setCensus(LootEntry& e, std::shared_ptr<const census::CensusItem> item);

// setAdornCensus names the row's adornments that item describes and tells
// whether there was any.
bool setAdornCensus(LootEntry& e, const census::CensusItem& item);

// snapshot is the copy the engine hands out: its own adornments, the item
// data shared.
LootEntry snapshot(const LootEntry& e);

}  // namespace internal

}  // namespace vantorel::loot

#endif  // VANTOREL_LOOT_ENTRY_H_
