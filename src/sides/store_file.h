#ifndef VANTOREL_SIDES_STORE_FILE_H_
#define VANTOREL_SIDES_STORE_FILE_H_

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Reading the JSON files of the people and mob stores.
namespace vantorel::sides::internal {

// ReadStoreFile reads and parses a store's file. Nothing (and no trace) when
// the path is empty or the file does not exist. A file that exists but
// cannot be read or is not JSON is moved aside (MoveAside) and also gives
// nothing, so that the store starts empty without losing what it held.
// Invalid UTF-8 inside the file reads as U+FFFD.
std::optional<nlohmann::json> ReadStoreFile(const std::string& path);

// MoveAside renames a damaged store file to path + ".bad", replacing an
// older one; a failure to rename is ignored (the next save then replaces
// the file).
void MoveAside(const std::string& path);

}  // namespace vantorel::sides::internal

#endif  // VANTOREL_SIDES_STORE_FILE_H_
