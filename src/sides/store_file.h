#ifndef VANTOREL_SIDES_STORE_FILE_H_
#define VANTOREL_SIDES_STORE_FILE_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/json_record.h"

// The JSON files of the people and mob stores: reading them, and the one
// save routine they share.
namespace vantorel::sides::internal {

// ReadStoreFile reads and parses a store's file. Nothing (and no trace) when
// the path is empty or the file does not exist. A file that exists but
// cannot be read or is not JSON is moved aside (MoveAside) and also gives
// nothing, so that the store starts empty without losing what it held.
// Invalid UTF-8 inside the file reads as U+FFFD.
std::optional<core::JSONDoc> ReadStoreFile(const std::string& path);

// MoveAside renames a damaged store file to path + ".bad", replacing an
// older one; a failure to rename is ignored (the next save then replaces
// the file).
void MoveAside(const std::string& path);

// WriteStoreFile writes a store's bytes through the atomic file write.
core::Status WriteStoreFile(const std::string& path, std::string_view bytes);

// StoreFile is what a store keeps beside its data: its file, the lock over
// the data, and whether the data changed since the last save.
template <typename Data>
struct StoreFile {
  std::string path;
  // Serialises Save calls, so that an older snapshot can never be written
  // after a newer one. Taken before mu, never inside it.
  std::mutex save_mu;
  mutable std::mutex mu;  // guards the fields below
  Data data;
  bool dirty = false;
  uint64_t changes = 0;  // counts every change, so Save knows if one came meanwhile

  // Load fills data from the file at path (see ReadStoreFile); a file whose
  // form does not decode is moved aside and leaves data empty.
  void Load(std::string_view file) {
    path = std::string(file);
    auto doc = ReadStoreFile(path);
    if (!doc) return;
    Data read;
    if (core::DecodeJSON(doc->Root(), read)) {
      data = std::move(read);
    } else {
      MoveAside(path);
    }
  }

  // Changed marks a change; mu is held.
  void Changed() {
    dirty = true;
    ++changes;
  }

  // Save writes the file (one blank per level, no final line end) when the
  // data changed since the last successful save; an error leaves it
  // changed, so a later Save tries again. Nothing happens without a path.
  // It encodes a copy and writes outside mu.
  core::Status Save() {
    if (path.empty()) return {};
    std::lock_guard saving(save_mu);
    Data snapshot;
    uint64_t at_change = 0;
    {
      std::lock_guard lock(mu);
      if (!dirty) return {};
      snapshot = data;
      at_change = changes;
    }
    if (auto written = WriteStoreFile(path, core::ToJSON(snapshot, core::JSONStyle::Indent(" "))); !written) {
      return written;
    }
    std::lock_guard lock(mu);
    if (changes == at_change) dirty = false;
    return {};
  }
};

}  // namespace vantorel::sides::internal

#endif  // VANTOREL_SIDES_STORE_FILE_H_
