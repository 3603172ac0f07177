#ifndef VANTOREL_GUI_FILE_PICKER_H_
#define VANTOREL_GUI_FILE_PICKER_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "plat/ui.h"

namespace vantorel::gui {

// PickOptions is what the file pick dialog asks for.
struct PickOptions {
  std::string Title;     // empty: the desktop's own
  std::string StartDir;  // empty or missing: the desktop's choice
  bool Folder = false;   // a folder instead of a file; Types are ignored
  std::vector<plat::FileType> Types;
};

// FilePicker shows the desktop's file dialog for other threads, one at a
// time.
class FilePicker {
 public:
  explicit FilePicker(plat::Ui& ui);
  ~FilePicker();
  FilePicker(const FilePicker&) = delete;
  FilePicker& operator=(const FilePicker&) = delete;

  // Pick shows the file dialog and waits until it closes (any thread but
  // the GUI thread): the path picked, or an empty path when the user
  // cancelled. Only one dialog is open at a time: a second call answers
  // at once "a file dialog is already open: look for it on the taskbar".
  // The dialog runs on the GUI thread, over the browser that asked when
  // the window in front is a dashboard page.
  core::Result<std::string> Pick(const PickOptions& options);
  // End says that the GUI loop has ended: a pick still waiting, and every
  // later one, fails.
  void End();

 private:
  struct Wait;
  plat::Ui& ui_;
  std::mutex dialogMu_;  // held while a dialog is open; before mu_
  std::mutex mu_;        // guards what follows
  bool ended_ = false;
  std::shared_ptr<Wait> waiting_;  // the pick waiting for its answer
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_FILE_PICKER_H_
