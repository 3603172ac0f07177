#ifndef VANTOREL_LOOT_TESTING_ROWS_H_
#define VANTOREL_LOOT_TESTING_ROWS_H_

// Builders of loot rows for the loot package's tests (header-only).

#include <cstdint>
#include <string>
#include <string_view>

#include "core/time.h"
#include "loot/entry.h"

namespace vantorel::testsupport {

// LootRow is a looted row as a reader makes it, before the engine keeps it.
inline loot::LootEntry LootRow(int64_t unix_seconds, std::string_view player, int64_t id1, std::string_view item,
                               std::string_view source = "a chest", int64_t qty = 1) {
  loot::LootEntry e;
  e.Timestamp = core::Time::FromUnix(unix_seconds);
  e.FormattedTime = e.Timestamp.Format("%H:%M:%S");
  e.Zone = "Halls of Fate [Heroic]";
  e.Player = std::string(player);
  e.SeenBy = std::string(player);
  e.ItemName = std::string(item);
  e.RawID1 = id1;
  e.RawID2 = -12345;
  e.CensusID = loot::internal::censusID(id1);
  e.Quantity = qty;
  e.Source = std::string(source);
  e.Action = loot::LootAction(loot::kLooted);
  return e;
}

// BobsPants is Bob's Mordant Pants of the Warpwolf from the Warpwolf's
// chest, looted under leader-only looting for treasured items.
inline loot::LootEntry BobsPants() {
  loot::LootEntry e = LootRow(1700000000, "Bob", 3338447, "Mordant Pants of the Warpwolf", "chest of the Warpwolf");
  e.ZoneEntered = core::Time::FromUnix(1699999000);
  e.LeaderOnly = "treasured";
  return e;
}

// Adorned gives the row one adornment of the raw id.
inline loot::LootEntry Adorned(loot::LootEntry e, int64_t raw) {
  e.Adorns.push_back(loot::Adornment{raw, loot::internal::censusID(raw), {}, {}});
  return e;
}

}  // namespace vantorel::testsupport

#endif  // VANTOREL_LOOT_TESTING_ROWS_H_
