/*
 * Holds loot rows in memory, keyed so that repeated sightings of the same loot merge into one row.
 * Rows arrive in bulk through UseLedger or singly through add, and both paths end in keep, which
 * enriches, tags and indexes them. Item data not yet at hand is requested from the client and
 * filled in later by handleCensusLoaded. One lock guards the rows, indexes, tags and hooks; hooks
 * are copied under it and called after it is released.
 */
#include "loot/engine.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <fmt/format.h>

#include "core/strings.h"
#include "core/utf8.h"

namespace vantorel::loot {
namespace {

// Counted in bytes, not characters.
constexpr size_t kMaxNote = 500;

}  // namespace

const core::Error& ErrNoSuchLootRow() {
  static const core::Error err("no such loot row");
  return err;
}

bool IsNoSuchLootRow(const core::Error& err) {
  // Matches by text, on errors that carry no code, so the message has to stay unique to this
  // error.
  return !err.code() && err.message() == ErrNoSuchLootRow().message();
}

Engine::Engine(census::Client* client, core::Log log) : client_(client), log_(std::move(log)) {}

std::unique_ptr<Engine> NewEngine(census::Client* client, core::Log log) {
  return std::unique_ptr<Engine>(new Engine(client, std::move(log)));
}

std::shared_ptr<const census::CensusItem> Engine::lookup(uint32_t id) const {
  if (client_ == nullptr) {
    const census::ItemTable& table = census::Shipped();
    const auto it = table.find(id);
    if (it == table.end()) return nullptr;
    // The table lives as long as the process: point into it, own nothing.
    return std::shared_ptr<const census::CensusItem>(std::shared_ptr<const census::CensusItem>(), &it->second);
  }
  if (auto item = client_->GetItem(id)) return std::make_shared<const census::CensusItem>(std::move(*item));
  // A miss is queued with the client and the caller gets null, so the row stays without item data
  // until handleCensusLoaded receives it.
  client_->EnqueueLookup(id);
  return nullptr;
}

void Engine::enrich(LootEntry& e, const Lookup& find) const {
  // Set first, so that a row whose item is not found still has a tier to show.
  e.Tier = "UNKNOWN";
  if (auto item = find(e.CensusID)) internal::setCensus(e, std::move(item));
  for (const Adornment& a : e.Adorns) {
    if (auto item = find(a.CensusID)) internal::setAdornCensus(e, *item);
  }
}

void Engine::applyTag(LootEntry& e) const {
  const auto it = tags_.find(e.ID);
  if (it == tags_.end()) return;
  e.Points = it->second.Points;
  e.Note = it->second.Note;
}

void Engine::save(const LootEntry& e) const {
  if (!ledger_) return;
  // A failed save is only logged: the row stays in memory and usable.
  if (auto saved = ledger_->Append(e); !saved) {
    log_.Error(fmt::format("[Loot] could not save {}: {}", e.ItemName, saved.error().message()));
  }
}

void Engine::keep(LootEntry& row, std::string key, const Lookup& find) {
  // The ID has to be in place first: applyTag looks the tag up by it, and keys_ stores a view of
  // this very string. The row must therefore be at its final address, and its ID must not change
  // afterwards.
  row.ID = std::move(key);
  enrich(row, find);
  applyTag(row);
  keys_.emplace(row.ID, &row);
  entries_.push_back(&row);
}

// fillFrom gives a held row the adornments and location it lacks from a
// later sighting (its other differences are ignored: the first stays) and
// tells whether it gained any.
bool Engine::fillFrom(LootEntry& have, LootEntry& later, const Lookup& find) const {
  bool changed = false;
  if (have.Adorns.empty() && !later.Adorns.empty()) {
    have.Adorns = std::move(later.Adorns);
    // Runs the whole enrichment again, since the adornments just taken over have no item data of
    // their own yet.
    enrich(have, find);
    changed = true;
  }
  if (have.Loc.empty() && !later.Loc.empty()) {
    have.Loc = std::move(later.Loc);
    changed = true;
  }
  return changed;
}

core::Status Engine::UseLedger(std::shared_ptr<Ledger> ledger) {
  // Files are read before the lock is taken, so readers of the engine do not wait on the disk.
  LoadedRows rows = ledger->Load();
  core::Result<Tags> tags = ledger->LoadTags();

  std::unique_lock lock(mu_);
  ledger_ = std::move(ledger);
  tags_ = tags ? std::move(*tags) : Tags{};
  // Most saved rows share their item with others: one lookup per id.
  std::unordered_map<uint32_t, std::shared_ptr<const census::CensusItem>> seen;
  const Lookup find = [&](uint32_t id) {
    auto [it, fresh] = seen.try_emplace(id);
    // A null answer is remembered too, so an id that is not found is looked up once, however many
    // rows carry it.
    if (fresh) it->second = lookup(id);
    return it->second;
  };
  // The reference stays valid through the loop because nothing else is appended to blocks_ while
  // the lock is held.
  std::vector<LootEntry>& block = blocks_.emplace_back(std::move(rows.Entries));
  keys_.reserve(keys_.size() + block.size());
  entries_.reserve(entries_.size() + block.size());
  for (LootEntry& e : block) {
    std::string key = e.Key();
    if (const auto known = keys_.find(key); known != keys_.end()) {
      // The result is not needed: the later line came from the ledger, so there is nothing new to
      // save.
      fillFrom(*known->second, e, find);
      continue;
    }
    keep(e, std::move(key), find);
  }
  // Sorts only the pointers, so the rows and the views of their IDs stay put. Being stable, it
  // keeps rows of the same second in the order they were listed.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const LootEntry* a, const LootEntry* b) { return a->Timestamp < b->Timestamp; });
  lock.unlock();

  if (rows.Err) return core::Fail(std::move(*rows.Err));
  if (!tags) return core::Fail(std::move(tags.error()));
  return {};
}

void Engine::add(LootEntry entry, bool notify) {
  constexpr size_t kBlock = 256;
  // Taken before the entry is moved into a block.
  std::string key = entry.Key();
  const Lookup find = [this](uint32_t id) { return lookup(id); };
  std::optional<LootEntry> copy;
  Hook hook;
  {
    std::unique_lock lock(mu_);
    if (const auto known = keys_.find(key); known != keys_.end()) {
      LootEntry& have = *known->second;
      if (fillFrom(have, entry, find)) save(have);
      return;
    }
    // A full block is never appended to, as reallocation would move its rows and leave entries_
    // and keys_ dangling. Growth of blocks_ itself is harmless: moving a vector keeps its elements
    // where they are.
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      blocks_.emplace_back().reserve(kBlock);
    }
    LootEntry& row = blocks_.back().emplace_back(std::move(entry));
    keep(row, std::move(key), find);
    save(row);
    if (notify && onLootEvent_) {
      copy = internal::snapshot(row);
      hook = onLootEvent_;
    }
  }
  // The copy exists only when a hook was set, so the hook is never empty here.
  if (copy) hook(*copy);
}

std::vector<LootEntry> Engine::Entries() const {
  std::shared_lock lock(mu_);
  std::vector<LootEntry> out;
  out.reserve(entries_.size());
  for (const LootEntry* e : entries_) out.push_back(internal::snapshot(*e));
  return out;
}

core::Result<Tag> Engine::SetTag(std::string_view key, std::optional<double> points, std::string_view note) {
  // Trimmed before it is cut, so surrounding spaces do not use up the limit.
  const std::string kept(core::utf8::Truncate(core::TrimSpace(note), kMaxNote));
  if (points && !std::isfinite(*points)) return core::Fail("points must be a number");

  std::unique_lock lock(mu_);
  const auto row = keys_.find(key);
  if (row == keys_.end()) return core::Fail(ErrNoSuchLootRow());

  const std::string& id = row->second->ID;
  std::optional<Tag> before;
  if (const auto it = tags_.find(id); it != tags_.end()) before = it->second;
  Tag tag{points, kept};
  // Points of 0 still count as a tag; only absent points with an empty note clear it.
  if (points || !kept.empty()) {
    tags_[id] = tag;
  } else {
    tags_.erase(id);
  }
  if (ledger_) {
    // The ledger writes the whole map, so the change goes in first and is undone if the write
    // fails.
    if (auto saved = ledger_->SaveTags(tags_); !saved) {
      if (before) {
        tags_[id] = *before;
      } else {
        tags_.erase(id);
      }
      return core::Fail(std::move(saved.error()));
    }
  }
  // The row is touched only once the save has succeeded, so it never shows a tag that was refused.
  row->second->Points = tag.Points;
  row->second->Note = tag.Note;
  return tag;
}

void Engine::handleCensusLoaded(const census::CensusItem& item) {
  // One copy, made before the lock, is shared by every row of the item.
  const auto shared = std::make_shared<const census::CensusItem>(item);
  std::optional<LootEntry> first;
  Hook hook;
  {
    std::unique_lock lock(mu_);
    for (LootEntry* e : entries_) {
      bool changed = false;
      if (e->CensusID == item.ID) {
        internal::setCensus(*e, shared);
        changed = true;
      }
      if (internal::setAdornCensus(*e, item)) changed = true;
      // Copied after both updates, so the hook sees the row with its item and adornment data
      // filled in.
      if (changed && !first) first = internal::snapshot(*e);
    }
    hook = onLootEnriched_;
  }
  if (first && hook) hook(*first);
}

void Engine::SetOnLootEvent(Hook fn) {
  std::unique_lock lock(mu_);
  onLootEvent_ = std::move(fn);
}

void Engine::SetOnLootEnriched(Hook fn) {
  std::unique_lock lock(mu_);
  onLootEnriched_ = std::move(fn);
}

}  // namespace vantorel::loot
