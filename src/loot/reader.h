#ifndef VANTOREL_LOOT_READER_H_
#define VANTOREL_LOOT_READER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/time.h"
#include "engine/hooks.h"
#include "loot/engine.h"
#include "loot/entry.h"
#include "regex/header.h"

namespace vantorel::loot {

// Reader reads loot out of one line stream: items looted from chests and
// corpses, lotto wins, items handed out under leader-only looting and items
// received. Each loot line it understands becomes a row handed to the
// engine, which drops rows it already has.
//
// One thread at a time feeds a reader (its dispatcher's); it has no lock.
// Several readers may share one engine.
class Reader final : public engine::LootReader {
 public:
  // Use NewReader.
  Reader(Engine& eng, bool quiet, const core::Clock& wall);

  // Wants tells whether the line may be a loot line: one with an item link
  // (item_link), or one setting the looting mode. Other lines need not be
  // given.
  bool Wants(const regex::Header& line, bool item_link) const override;

  // ProcessLine reads one line by its parsed head, with the dispatcher's
  // zone (maybe empty or "Unknown Zone"), the time that zone was entered
  // (zero when unknown) and the log's character (maybe empty). A line
  // without a readable head is read whole, at the wall clock's time.
  void ProcessLine(const regex::Header& line, std::string_view zone, core::Time zone_entered,
                   std::string_view player) override;

 private:
  // tookOff tells whether an item received at t is an adornment taken off
  // an item up to 30 s before; the record is used up either way.
  bool tookOff(uint32_t census_id, core::Time t);

  Engine& eng_;
  const bool quiet_;
  const core::Clock& wall_;
  // The leader-only looting mode of the zone run modeZone_/modeRun_: empty
  // for none, "all", or a tier word in lower case.
  std::string leaderOnly_;
  core::Time modeRun_;
  std::string modeZone_;
  // Adornment census id → when it was taken off an item.
  std::unordered_map<uint32_t, core::Time> removed_;
  // A line's text outside its links, kept from line to line.
  std::string scratch_;
};

// NewReader makes a reader on the engine, which must outlive it. A quiet
// reader (a log import's) adds rows without telling the engine's
// OnLootEvent. The wall clock times lines without a readable head.
std::shared_ptr<Reader> NewReader(Engine& eng, bool quiet, const core::Clock& wall = core::SystemClock::Get());

// parseItemTag reads the first item link of the text into a fresh row: the
// ids, the name (colour codes inside it removed), the adornments and
// quantity 1. None when the text holds no readable link.
std::optional<LootEntry> parseItemTag(std::string_view text);

// LootedAt is a loot line's source split into the source itself, the zone
// it names and its x, y and z.
struct LootedAt {
  std::string Source;
  std::string Zone;          // empty when the source names none
  std::vector<double> Loc;   // empty when the source has no coordinates
};

// lootedAt splits a source such as "a chest in Some Zone (1.5, -2, 3)".
// Where more than one " in " could split it, the one after which the
// current zone's name follows wins, else the last. A source without
// coordinates or without " in " stays whole.
LootedAt lootedAt(std::string_view source, std::string_view zone);

}  // namespace vantorel::loot

#endif  // VANTOREL_LOOT_READER_H_
