#ifndef VANTOREL_GUI_INFO_BAR_H_
#define VANTOREL_GUI_INFO_BAR_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "config/config.h"
#include "core/error.h"
#include "core/time.h"
#include "gui/bar.h"
#include "gui/settings_file.h"
#include "gui/ui_state.h"
#include "plat/ui.h"

namespace vantorel::gui {

// InfoBar is the info bar: its settings (shown, locked), its window, and
// the messages it shows. A bar that could not be made stays absent, and
// then its operations do nothing.
//
// Each setting changes the field, saves it to the settings file at once
// and asks the GUI thread to bring the window in line (sync).
class InfoBar {
 public:
  InfoBar(plat::Ui& ui, const core::Clock& wall, const SettingsFile& settings, std::function<void()> sync);
  ~InfoBar();
  InfoBar(const InfoBar&) = delete;
  InfoBar& operator=(const InfoBar&) = delete;

  // Make makes the window from its settings (GUI thread, once, before
  // other threads use it). Error: "failed to create info bar window" with
  // the backend's cause.
  core::Status Make(const config::InfoBarConfig& settings);
  // Window is the window; null when absent.
  BarWindow* Window() { return window_.get(); }

  BarState State();
  void SetVisible(bool shown);
  void SetLocked(bool locked);
  // Show queues a message: its colours as the guides spell them (the
  // bar's own when empty or not a colour), shown for seconds. An empty
  // text shows nothing.
  void Show(const std::string& text, const std::string& color, const std::string& background, double seconds);
  // SetTest sets what the Test button does with its sample text (the
  // program's own way to the bar); without one it shows the text itself.
  void SetTest(std::function<void(const std::string& text, int seconds)> fn);
  // Test shows the bar and the sample message on it.
  void Test();

  // GUI thread: Apply locks the bar as set, unless arranging; ResetRect
  // puts it back at its default place, saved.
  void Apply(bool arranging);
  void ResetRect();

 private:
  // saveRect saves the window's place as the player left it.
  void saveRect(int x, int y, int width, int height);
  plat::Ui& ui_;
  const core::Clock& wall_;
  const SettingsFile& settings_;
  const std::function<void()> sync_;
  std::mutex mu_;  // a leaf; guards what follows
  bool shown_ = false, locked_ = false;
  std::function<void(const std::string&, int)> test_;

  std::unique_ptr<BarWindow> window_;  // written once, on the GUI thread
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_INFO_BAR_H_
