#include "sides/known.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "atomicfile/atomicfile.h"
#include "core/json_writer.h"
#include "sides/store_file.h"

namespace vantorel::sides {

namespace {

// server -> player -> "YYYY-MM-DD"
using Seen = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

std::string dayOf(core::Time at) {
  const std::tm tm = at.Local();
  return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// decode takes the file's object of objects of texts; any other shape does
// not decode. A null reads as an empty object or text.
bool decode(const nlohmann::json& j, Seen& out) {
  if (j.is_null()) return true;
  if (!j.is_object()) return false;
  for (const auto& [server, players] : j.items()) {
    auto& dst = out[server];
    if (players.is_null()) continue;
    if (!players.is_object()) return false;
    for (const auto& [player, day] : players.items()) {
      if (day.is_null()) {
        dst[player] = "";
      } else if (day.is_string()) {
        dst[player] = day.get<std::string>();
      } else {
        return false;
      }
    }
  }
  return true;
}

std::string encode(const Seen& seen) {
  core::JSONWriter w(core::JSONStyle::Indent(" "));
  w.Write(seen);
  return w.Take();
}

}  // namespace

struct Known::State {
  std::string path;
  // Serialises Save calls, so that an older snapshot can never be written
  // after a newer one. Taken before mu, never inside it.
  std::mutex save_mu;
  mutable std::mutex mu;  // guards the fields below
  Seen seen;
  bool dirty = false;
  uint64_t changes = 0;  // counts every change, so Save knows if one came meanwhile
};

Known LoadKnown(std::string_view path) {
  Known k;
  k.state_ = std::make_shared<Known::State>();
  k.state_->path = std::string(path);
  if (auto j = internal::ReadStoreFile(k.state_->path)) {
    Seen seen;
    if (decode(*j, seen)) {
      k.state_->seen = std::move(seen);
    } else {
      internal::MoveAside(k.state_->path);
    }
  }
  return k;
}

void Known::Add(std::string_view server, std::string_view player, core::Time at) {
  if (!state_ || player.empty() || player == "YOU") return;
  std::string day = dayOf(at);
  std::lock_guard lock(state_->mu);
  auto sit = state_->seen.find(server);
  if (sit == state_->seen.end()) sit = state_->seen.emplace(std::string(server), Seen::mapped_type{}).first;
  auto& players = sit->second;
  auto pit = players.find(player);
  if (pit != players.end() && !(pit->second < day)) return;
  if (pit == players.end()) {
    players.emplace(std::string(player), std::move(day));
  } else {
    pit->second = std::move(day);
  }
  state_->dirty = true;
  ++state_->changes;
}

std::vector<std::string> Known::Names(std::string_view server) const {
  std::vector<std::string> names;
  if (!state_) return names;
  std::lock_guard lock(state_->mu);
  auto sit = state_->seen.find(server);
  if (sit == state_->seen.end()) return names;
  names.reserve(sit->second.size());
  for (const auto& [player, day] : sit->second) names.push_back(player);
  return names;  // the map keeps them in byte order
}

core::Status Known::Save() {
  if (!state_ || state_->path.empty()) return {};
  std::lock_guard saving(state_->save_mu);
  Seen snapshot;
  uint64_t at_change = 0;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->dirty) return {};
    snapshot = state_->seen;
    at_change = state_->changes;
  }
  if (auto written = atomicfile::WriteFile(state_->path, encode(snapshot), 0644); !written) return written;
  std::lock_guard lock(state_->mu);
  if (state_->changes == at_change) state_->dirty = false;
  return {};
}

}  // namespace vantorel::sides
