#include "sides/known.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "sides/store_file.h"

namespace vantorel::sides {

namespace {

// server -> player -> "YYYY-MM-DD"
using Seen = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

std::string dayOf(core::Time at) {
  const std::tm tm = at.Local();
  return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace

// The file is the map itself: an object of objects of texts, null reading
// as an empty one; any other shape does not decode.
struct Known::State : internal::StoreFile<Seen> {};

Known LoadKnown(std::string_view path) {
  Known k;
  k.state_ = std::make_shared<Known::State>();
  k.state_->Load(path);
  return k;
}

void Known::Add(std::string_view server, std::string_view player, core::Time at) {
  if (!state_ || player.empty() || player == "YOU") return;
  std::string day = dayOf(at);
  std::lock_guard lock(state_->mu);
  auto sit = state_->data.find(server);
  if (sit == state_->data.end()) sit = state_->data.emplace(std::string(server), Seen::mapped_type{}).first;
  auto& players = sit->second;
  auto pit = players.find(player);
  if (pit != players.end() && !(pit->second < day)) return;
  if (pit == players.end()) {
    players.emplace(std::string(player), std::move(day));
  } else {
    pit->second = std::move(day);
  }
  state_->Changed();
}

std::vector<std::string> Known::Names(std::string_view server) const {
  std::vector<std::string> names;
  if (!state_) return names;
  std::lock_guard lock(state_->mu);
  auto sit = state_->data.find(server);
  if (sit == state_->data.end()) return names;
  names.reserve(sit->second.size());
  for (const auto& [player, day] : sit->second) names.push_back(player);
  return names;  // the map keeps them in byte order
}

core::Status Known::Save() {
  if (!state_) return {};
  return state_->Save();
}

}  // namespace vantorel::sides
