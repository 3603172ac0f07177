/*
 * Passes reads and changes on to config's free functions once a path is set.
 */
#include "config/settings.h"

namespace vantorel::config {

core::Result<Config> Settings::Load() const {
  if (!Kept()) return core::Fail("no settings file");
  return LoadConfig(path_);
}

core::Status Settings::Update(const std::function<void(Config&)>& change) const {
  if (!Kept()) return {};
  // Unqualified, Update would find this member, not the free function.
  return config::Update(path_, change);
}

}  // namespace vantorel::config
