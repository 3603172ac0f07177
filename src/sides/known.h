#ifndef VANTOREL_SIDES_KNOWN_H_
#define VANTOREL_SIDES_KNOWN_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"

namespace vantorel::sides {

// Known remembers, per game server, every proven player with the day it
// was last seen, kept in "players.json":
//   {"<server>": {"<player>": "2026-03-09", ...}, ...}
// with keys in byte order, one blank per level, no final line end. "YOU"
// is never stored.
//
// Known is a handle: copies share one store, and a default-made Known is
// the absent store, on which every method does nothing (Names gives an
// empty list, Save succeeds). The store guards itself with its own mutex
// and never calls out while holding it; the tracker calls Add under its
// write lock, so the lock order is: tracker, then store. Save encodes and
// writes outside that mutex, so it never keeps the tracker waiting on the
// disk.
class Known {
 public:
  Known() = default;

  explicit operator bool() const { return state_ != nullptr; }

  // Add records that the player was seen on the server at that time (the
  // day in the time's local zone). Dates only move forward. Empty names
  // and "YOU" are ignored.
  void Add(std::string_view server, std::string_view player, core::Time at);
  // Names gives the players remembered for the server, sorted by bytes.
  std::vector<std::string> Names(std::string_view server) const;
  // Save writes the file when the store changed since the last successful
  // save; an error leaves it changed, so a later Save tries again. Nothing
  // happens without a path.
  core::Status Save();

 private:
  friend Known LoadKnown(std::string_view path);
  struct State;
  std::shared_ptr<State> state_;
};

// LoadKnown reads the store from path ("" gives a store that is never
// written). It never fails: a missing file gives an empty store, and a file
// that cannot be read or decoded is moved aside to path + ".bad" first, so
// the next save does not destroy it.
Known LoadKnown(std::string_view path);

}  // namespace vantorel::sides

#endif  // VANTOREL_SIDES_KNOWN_H_
