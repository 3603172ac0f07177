#ifndef VANTOREL_PLAT_MEMORY_DESKTOP_H_
#define VANTOREL_PLAT_MEMORY_DESKTOP_H_

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "plat/memory_controls.h"
#include "plat/memory_windows.h"
#include "plat/ui.h"

namespace vantorel::plat {

// MemoryDesktop is the desktop around the windows in memory: its
// monitors, a tray that records what it is told, and dialogs that no one
// answers.
//
// Threads: as Ui; the monitors are fixed when it is made.
class MemoryDesktop : public virtual UiDesktop, public virtual UiTray, public virtual UiDialogs {
 public:
  // The desktop has the given monitors; the default is one 1920 x 1080
  // screen with a 40-pixel panel at its foot.
  MemoryDesktop(std::vector<Monitor> monitors, MemoryWindows& windows, MemoryNote note);

  std::vector<Monitor> Monitors() override;
  Point CursorPos() override;
  std::vector<TopWindow> TopWindows() override;
  bool ActivateTop(uint64_t id) override;
  bool TrayAdd(WindowId owner, std::string_view tip) override;
  void TrayTip(WindowId owner, std::string_view tip) override;
  void TrayBalloon(WindowId owner, std::string_view title, std::string_view text) override;
  void TrayRemove(WindowId owner) override;
  void MessageBox(std::string_view caption, std::string_view text, MessageKind kind) override;
  // No file dialog here: PickFile answers "this copy has no file dialog".
  bool HasFileDialog() const override { return false; }
  void PickFile(const FileDialogSpec& spec, std::function<void(PickAnswer)> done) override;

 private:
  MemoryWindows& windows_;
  const MemoryNote note_;
  const std::vector<Monitor> monitors_;
};

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_MEMORY_DESKTOP_H_
