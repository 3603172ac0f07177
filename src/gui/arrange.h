#ifndef VANTOREL_GUI_ARRANGE_H_
#define VANTOREL_GUI_ARRANGE_H_

#include <memory>

#include "image/image.h"
#include "plat/ui.h"

// The box shown while the overlays are being arranged.
namespace vantorel::gui {

class GUIManager;

// ArrangeBar is the box "Arranging overlays" shown while the overlays are
// being arranged: 460 x 104, topmost, without a taskbar button, centred a
// third of the way down the primary screen; it drags from anywhere but
// its two buttons, and closing it ends arranging.
class ArrangeBar final : public plat::Handler {
 public:
  static constexpr int kWidth = 460, kHeight = 104;

  explicit ArrangeBar(GUIManager& m);
  ~ArrangeBar() override;

  // NewArrangeBar makes the window (hidden) with its buttons; none when
  // the window cannot be made.
  static std::unique_ptr<ArrangeBar> New(GUIManager& m);

  plat::WindowId Id() const { return id_; }
  // Show shows it on top and brings it forward, or hides it; nothing when
  // it already is so.
  void Show(bool shown);
  bool Shown() const { return shown_; }

  void OnPaint(plat::WindowId, image::Image& surface) override;
  bool OnClose(plat::WindowId) override;
  plat::Hit OnHitTest(plat::WindowId, plat::Point) override { return plat::Hit::kCaption; }
  void OnCommand(plat::WindowId, uint32_t id, plat::CommandSource source, plat::Notification what) override;

 private:
  struct Fonts;
  void paint(image::Image& surface);

  GUIManager& m_;
  plat::WindowId id_ = 0;
  bool shown_ = false;
  std::unique_ptr<Fonts> fonts_;
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_ARRANGE_H_
