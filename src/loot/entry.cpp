/*
 * Works out a loot row's identity, chat link and displayed action from its fields, and copies item
 * data into it. How compares tiers through TierRank, so its answer can change once setCensus has
 * replaced the row's tier.
 */
#include "loot/entry.h"

#include <utility>

#include <fmt/format.h>

#include "core/strings.h"

namespace vantorel::loot {

std::string LootEntry::Key() const {
  return fmt::format("{}|{}|{}|{}|{}", Timestamp.Unix(), Player, RawID1, Source, Quantity);
}

std::string LootEntry::Link() const { return fmt::format("\\aITEM {} {}:{}\\/a", RawID1, RawID2, ItemName); }

LootAction LootEntry::How() const {
  if (Action != kLooted || LeaderOnly.empty()) return Action;
  if (LeaderOnly == "all") return LootAction(kAssigned);
  const int rank = TierRank(Tier);
  // Testing rank 0 first keeps common and unknown tiers as looted. A treasured threshold (2) lets
  // a legendary item (3) through to kAssigned.
  if (rank == 0 || TierRank(LeaderOnly) > rank) return LootAction(kLooted);
  return LootAction(kAssigned);
}

int TierRank(std::string_view tier) {
  // The first word found wins, so two-word tiers rank by their stronger
  // word ("MASTERCRAFTED MYTHICAL" as mythical).
  static constexpr std::pair<std::string_view, int> kRanks[] = {
      {"ETHEREAL", 7},  {"CELESTIAL", 6}, {"MYTHICAL", 5},  {"FABLED", 4},
      {"LEGENDARY", 3}, {"MASTERCRAFTED", 3}, {"TREASURED", 2}, {"HANDCRAFTED", 1},
  };
  const std::string upper = core::ToUpperText(tier);
  for (const auto& [word, rank] : kRanks) {
    if (core::Contains(upper, word)) return rank;
  }
  return 0;
}

namespace internal {

void setCensus(LootEntry& e, std::shared_ptr<const census::CensusItem> item) {
  e.Tier = item->Tier;
  e.ItemType = item->Type;
  e.Slot = item->Slot;
  e.ItemLevel = item->ItemLevel;
  e.IsHeirloom = item->IsHeirloom;
  // Moved last, since the lines above still read through item.
  e.Enriched = std::move(item);
}

bool setAdornCensus(LootEntry& e, const census::CensusItem& item) {
  bool any = false;
  for (Adornment& a : e.Adorns) {
    // The loop runs on after a match, so two adornments with the same id both get named.
    if (a.CensusID != item.ID) continue;
    a.Name = item.DisplayName;
    a.Tier = item.Tier;
    any = true;
  }
  return any;
}

LootEntry snapshot(const LootEntry& e) { return e; }

}  // namespace internal

}  // namespace vantorel::loot
