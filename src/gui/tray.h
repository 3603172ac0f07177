#ifndef VANTOREL_GUI_TRAY_H_
#define VANTOREL_GUI_TRAY_H_

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "plat/ui.h"

// The tray icon.
namespace vantorel::gui {

// CopyUTF16 is a text as a field of `units` UTF-16 units holding a
// terminating 0 takes it: cut to at most units - 1 units (a character is
// never split, so a pair that does not fit whole is left out). None when
// the text holds a NUL or is not UTF-8: the field keeps its old text.
std::optional<std::string> CopyUTF16(std::string_view text, size_t units);

// TrayIcon is the tray icon of the main window. Its tip and balloons are
// kept as plain text, cut as the desktop's fields take them (tip 128
// UTF-16 units with the ending 0, balloon title 64, text 256); a text that
// cannot be taken (a NUL, broken UTF-8) leaves the old tip. Until it is
// added, and once it is removed, it shows nothing. Any thread.
class TrayIcon {
 public:
  explicit TrayIcon(plat::Ui& ui) : ui_(ui) {}

  // Add puts the icon in the tray for the owner window (GUI thread).
  bool Add(plat::WindowId owner, const std::string& tip);
  void SetTip(const std::string& tip);
  void Balloon(const std::string& title, const std::string& text);
  // Notify shows a balloon whose click opens the dashboard path (none: the
  // main window).
  void Notify(const std::string& title, const std::string& text, const std::string& path);
  // ClickedPath is the path of the balloon last shown by Notify.
  std::string ClickedPath();
  void Remove();

 private:
  plat::Ui& ui_;
  std::mutex mu_;  // a leaf; guards what follows
  plat::WindowId owner_ = 0;
  std::string tip_;
  bool added_ = false;
  std::string balloonPath_;
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_TRAY_H_
