/*
 * Turns a store's file into a JSON document, or into nothing, renaming a file that is present but
 * unusable; saving goes through the atomic write.
 */
#include "sides/store_file.h"

#include <cstdio>
#include <system_error>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "core/utf8.h"

namespace vantorel::sides::internal {

void MoveAside(const std::string& path) {
  const std::string bad = path + ".bad";
  (void)std::rename(path.c_str(), bad.c_str());
}

std::optional<core::JSONDoc> ReadStoreFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto text = core::ReadFile(path);
  if (!text) {
    // A missing file is no damage: there is nothing to keep, so other read errors alone cause the
    // rename.
    if (!text.error().Is(std::errc::no_such_file_or_directory)) MoveAside(path);
    return std::nullopt;
  }
  auto doc = core::ParseJSON(core::utf8::ToValid(*text));
  if (!doc) {
    MoveAside(path);
    return std::nullopt;
  }
  return std::move(*doc);
}

core::Status WriteStoreFile(const std::string& path, std::string_view bytes) {
  return atomicfile::WriteFile(path, bytes, 0644);
}

}  // namespace vantorel::sides::internal
