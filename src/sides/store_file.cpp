#include "sides/store_file.h"

#include <cstdio>
#include <system_error>

#include "core/file.h"
#include "core/utf8.h"

namespace vantorel::sides::internal {

void MoveAside(const std::string& path) {
  const std::string bad = path + ".bad";
  (void)std::rename(path.c_str(), bad.c_str());
}

std::optional<nlohmann::json> ReadStoreFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto text = core::ReadFile(path);
  if (!text) {
    if (!text.error().Is(std::errc::no_such_file_or_directory)) MoveAside(path);
    return std::nullopt;
  }
  nlohmann::json j = nlohmann::json::parse(core::utf8::ToValid(*text), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    MoveAside(path);
    return std::nullopt;
  }
  return j;
}

}  // namespace vantorel::sides::internal
