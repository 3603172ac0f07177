#ifndef VANTOREL_CONFIG_SETTINGS_H_
#define VANTOREL_CONFIG_SETTINGS_H_

#include <functional>
#include <string>
#include <utility>

#include "config/config.h"
#include "core/error.h"

namespace vantorel::config {

// Settings is the one face through which a part of the program reads and
// changes the settings file: each change is Update's read-modify-write, so
// that it keeps every key it doesn't touch. Made with no path, it is a run
// without a settings file: Kept is false, Load fails and Update writes
// nothing. Safe for concurrent use (Update takes the package's settings
// lock).
class Settings {
 public:
  Settings() = default;
  explicit Settings(std::string path) : path_(std::move(path)) {}

  // Kept tells whether the run has a settings file.
  bool Kept() const { return !path_.empty(); }

  // Load reads the file (LoadConfig's errors; "no settings file" without
  // one).
  core::Result<Config> Load() const;
  // Update writes one change (Update's errors); without a file it does
  // nothing and succeeds.
  core::Status Update(const std::function<void(Config&)>& change) const;

 private:
  std::string path_;
};

}  // namespace vantorel::config

#endif  // VANTOREL_CONFIG_SETTINGS_H_
