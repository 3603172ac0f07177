#ifndef VANTOREL_GUI_CONTROLLER_H_
#define VANTOREL_GUI_CONTROLLER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "gui/menus.h"
#include "gui/ui_state.h"
#include "image/image.h"
#include "plat/ui.h"

// The main window.
namespace vantorel::gui {

class GUIManager;

// The rows of the list of what the meter shows: (mode, meter id), the
// timers and both rows without a meter.
struct MeterRow {
  OverlayMode Mode;
  std::string_view Meter;
};
const std::vector<MeterRow>& MeterRows();

// Label is a text of the main window that runs its command when clicked
// while enabled; its rectangle is in client pixels, right and bottom
// outside.
struct Label {
  plat::Rect Box;
  std::string Text;
  uint32_t Id = 0;
  bool Enabled = true;
  bool Small = false;  // the "Locked" labels
};

// ControllerWindow is the main window "Vantorel": a 440 x 508 client area
// with a menu bar, on the taskbar. Its close button, commands, private
// messages and tray events go to the manager. It stays above other
// windows while it is active.
class ControllerWindow final : public plat::Handler {
 public:
  static constexpr int kWidth = 440, kHeight = 508;

  explicit ControllerWindow(GUIManager& m);
  ~ControllerWindow() override;

  // Create places the window (the saved place when both are set and on a
  // monitor, moved onto it when only a sliver would show, else 80 px from
  // the primary screen's top right), makes it
  // with its menu bar and controls, shows it and paints it. Error: "failed
  // to create controller window" with the backend's cause.
  core::Status Create(int saved_x, int saved_y);

  plat::WindowId Id() const { return id_; }
  const MenuBar& Menus() const { return menu_; }
  void Show();  // restore, show and bring to the front
  void Hide();
  bool Visible();
  // Any thread: each non-empty text replaces the stored one, then the
  // window repaints.
  void UpdateInfo(const std::string& player, const std::string& zone, const std::string& file,
                  const std::string& fight);
  void SetStatus(const std::string& text);
  std::string Status();
  // The version and the update note shown at its top (any thread).
  void SetVersion(std::string version);
  std::string Version();
  void SetUpdateNote(std::string note);
  void Redraw();
  // RefreshButtons brings the controls and labels in line with a
  // snapshot (GUI thread).
  void RefreshButtons(const UiState& s);
  // Labels as they are now (GUI thread).
  const std::vector<Label>& Labels() const { return labels_; }

  void OnPaint(plat::WindowId, image::Image& surface) override;
  bool OnClose(plat::WindowId) override;
  void OnActivate(plat::WindowId, bool active) override;
  void OnCommand(plat::WindowId, uint32_t id, plat::CommandSource source, plat::Notification what) override;
  void OnMenuOpening(plat::WindowId, plat::MenuId menu) override;
  void OnButton(plat::WindowId, plat::Button button, bool down, plat::Point at) override;
  void OnUser(plat::WindowId, uint32_t message, int64_t param) override;
  void OnTray(plat::WindowId, plat::TrayEvent event) override;
  void OnSizeMoveEnd(plat::WindowId) override;

 private:
  struct Fonts;
  void layout();
  // listChanged acts on the user's choice in one of the two lists.
  void listChanged(uint32_t id);
  // paint draws the client area.
  void paint(image::Image& surface);

  GUIManager& m_;
  plat::WindowId id_ = 0;
  MenuBar menu_;
  std::map<uint32_t, std::string> buttons_;  // id to the text it shows
  std::string hudShowsMeter_;
  std::vector<Label> labels_;
  std::unique_ptr<Fonts> fonts_;
  std::mutex mu_;  // a leaf; guards the texts that follow
  std::string status_ = "Starting...", player_ = "Detecting...", zone_ = "Unknown Zone", file_ = "Searching...",
              fight_ = "Out of Combat";
  std::string version_, updateNote_;
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_CONTROLLER_H_
