// Stand-in bodies of the item data package: an empty built-in table, and a
// client that answers from the items of its cache file and asks no one.

#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "census/client.h"
#include "census/item.h"
#include "core/file.h"

namespace vantorel::census {

core::Result<ItemTable> ReadItems(std::istream&) { return ItemTable{}; }

const ItemTable& Shipped() {
  // A function-local static is built on the first call, once even when threads race for it, so
  // callers may keep the returned reference.
  static const ItemTable table;
  return table;
}

const std::string& ShippedError() {
  static const std::string none;
  return none;
}

struct Client::State {
  mutable std::shared_mutex mu;
  ItemTable cache;
  std::set<uint32_t> asked;
  std::function<void(const CensusItem&)> on_loaded;
};

Client::Client(std::unique_ptr<State> state) : s_(std::move(state)) {}
// Defined here, after State is complete: the unique_ptr cannot delete a type that is still only
// declared, as it is in the header.
Client::~Client() = default;

std::optional<CensusItem> Client::GetItem(uint32_t id) const {
  std::shared_lock lock(s_->mu);
  // A cached entry marked Missing does not end the search but falls through to the table, as an id
  // that is not cached does.
  if (auto it = s_->cache.find(id); it != s_->cache.end() && !it->second.Missing) return it->second;
  if (auto it = Shipped().find(id); it != Shipped().end()) return it->second;
  return std::nullopt;
}

void Client::EnqueueLookup(uint32_t id) {
  std::unique_lock lock(s_->mu);
  if (id != 0) s_->asked.insert(id);
}

void Client::SetOnItemLoaded(std::function<void(const CensusItem&)> fn) {
  std::unique_lock lock(s_->mu);
  s_->on_loaded = std::move(fn);
}

void Client::TickForTest(core::Time) {}

std::unique_ptr<Client> NewClient(std::string path, ClientOptions) {
  auto state = std::make_unique<Client::State>();
  if (path.empty()) path = "census_cache.json";
  if (auto text = core::ReadFile(path)) {
    // With exceptions off, bad JSON gives a discarded value. That is no array, so a damaged file
    // leaves the cache empty, just as an unreadable one does.
    const auto list = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (list.is_array()) {
      for (const auto& v : list) {
        if (!v.is_object()) continue;
        CensusItem it;
        it.ID = v.value("id", 0u);
        it.DisplayName = v.value("displayName", "");
        it.Tier = v.value("tier", "");
        it.Type = v.value("type", "");
        it.Slot = v.value("slot", "");
        it.ItemLevel = v.value("itemLevel", int64_t{0});
        it.IsHeirloom = v.value("isHeirloom", false);
        it.CachedAt = v.value("cachedAt", int64_t{0});
        it.Missing = v.value("missing", false);
        // Id 0, also the default for an entry without an id, is dropped. Of two entries with one
        // id the later wins.
        if (it.ID != 0) state->cache[it.ID] = std::move(it);
      }
    }
  }
  // The constructor is private and make_unique is no friend, so the client is built with a plain
  // new.
  return std::unique_ptr<Client>(new Client(std::move(state)));
}

}  // namespace vantorel::census
