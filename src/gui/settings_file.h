#ifndef VANTOREL_GUI_SETTINGS_FILE_H_
#define VANTOREL_GUI_SETTINGS_FILE_H_

#include <functional>
#include <string>
#include <utility>

#include "config/config.h"

namespace vantorel::gui {

// SettingsFile is where the shell saves what the player changes on its
// windows: each change is written to the settings file at once. With an
// empty path nothing is written.
class SettingsFile {
 public:
  explicit SettingsFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  // Save applies the change to the file; a failed write keeps the change
  // on screen.
  void Save(const std::function<void(config::Config&)>& change) const {
    if (path_.empty()) return;
    (void)config::Update(path_, change);
  }

 private:
  const std::string path_;
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_SETTINGS_FILE_H_
