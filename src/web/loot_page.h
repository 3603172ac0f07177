#ifndef VANTOREL_WEB_LOOT_PAGE_H_
#define VANTOREL_WEB_LOOT_PAGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "loot/entry.h"

// The Loot page's rows, as the page and the CSV export write them.
namespace vantorel::web {

// tierClass is the CSS class of a tier text ("tier-fabled"), or empty for a
// tier the page shows in the text colour.
std::string tierClass(std::string_view tier);

// tierName is a tier for people to read: "MASTERCRAFTED LEGENDARY" gives
// "Mastercrafted Legendary"; no words or "unknown" give empty.
std::string tierName(std::string_view tier);

// lootGroup is the key of the zone run a row belongs to: the zone and the
// Unix seconds of its entry, or without one the zone and the row's local
// day, so that such rows group by zone and day.
std::string lootGroup(const loot::LootEntry& e);

// lootHow is how the row was got as people read it: "WonLotto" as "Lotto".
std::string lootHow(const loot::LootEntry& e);

// lootRow is one row as the page gets it, a JSON object.
std::string lootRow(const loot::LootEntry& e);

// csvText puts an apostrophe before a text that a spreadsheet would read
// as a formula.
std::string csvText(std::string_view s);

// writeLootTable writes the column names and one line per row, fields
// separated by sep and quoted where needed.
std::string writeLootTable(const std::vector<loot::LootEntry>& rows, char sep);

// validItemSite gives the origin of the item-database site when site is a
// plain http(s) origin (no path, query or credentials), else empty.
std::string validItemSite(std::string_view site);

// builtItemSite is the item-database site this build was given (the
// VANTOREL_ITEM_SITE build setting), empty when none.
std::string_view builtItemSite();

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_LOOT_PAGE_H_
