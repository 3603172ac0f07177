/*
 * Runs the small box shown while the user arranges overlays: a hint and two buttons. New creates
 * the window and its buttons, Show hides or reveals it, and the window's events come back through
 * the On methods. The bar moves no overlays itself; button presses and closing are passed on to
 * the manager.
 */
#include "gui/arrange.h"
#include "gui/arranger.h"
#include "gui/commands.h"
#include "gui/manager.h"
#include "gui/placement.h"
#include "palette/palette.h"
#include "plat/canvas.h"

namespace vantorel::gui {

namespace {
// The buttons' top: below the hint's two lines, with room between.
constexpr int kButtonTop = 66;

// Takes 0xRRGGBB and makes it opaque; each cast keeps the low eight bits, so 0x121620 gives 0x12,
// 0x16 and 0x20.
constexpr plat::Color rgb(uint32_t v) {
  return plat::Color{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 0xff};
}
}  // namespace

// The body is a pixel smaller than the box was drawn for: the built-in
// face is wider, and at 12 its second line would run under the buttons.
struct ArrangeBar::Fonts {
  plat::Font title = plat::MakeFont(15, true);
  plat::Font body = plat::MakeFont(11, false);
};

ArrangeBar::ArrangeBar(GUIManager& m) : m_(m) {}

// Defined here, where Fonts is complete, because destroying the owned Fonts needs its full
// definition.
ArrangeBar::~ArrangeBar() = default;

// Returns null if the window can't be created, so callers must check. The window is handed a raw
// pointer to the bar, which stays valid when the unique_ptr is returned because the object itself
// doesn't move.
std::unique_ptr<ArrangeBar> ArrangeBar::New(GUIManager& m) {
  auto bar = std::make_unique<ArrangeBar>(m);
  plat::Ui& ui = m.Ui();
  // Centred across the primary screen, with its top 52 pixels above a third of the height: 1080 /
  // 3 - 52 = 308 on a screen starting at 0.
  const plat::Rect screen = Primary(ui.Monitors());
  auto id = ui.Create(plat::WindowSpec{.Class = "VantorelArrangeBar",
                                       .Title = "Arranging overlays",
                                       .Bounds = {screen.X + (screen.W - kWidth) / 2, screen.Y + screen.H / 3 - 52,
                                                  kWidth, kHeight},
                                       .Tool = true,
                                       .Topmost = true},
                      bar.get());
  if (!id) return nullptr;
  bar->id_ = *id;
  bar->fonts_ = std::make_unique<Fonts>();
  // The control ids are command ids, which OnCommand passes to the manager unchanged. This button
  // ends at 164 + 160 = 324, ten pixels before the next.
  ui.AddControl(bar->id_, plat::ControlSpec{plat::ControlKind::kButton, kResetPositions, {164, kButtonTop, 160, 30},
                                            "Put Them All Back"});
  ui.AddControl(bar->id_,
                plat::ControlSpec{plat::ControlKind::kButton, kArrangeDone, {334, kButtonTop, 110, 30}, "Done"});
  return bar;
}

void ArrangeBar::Show(bool shown) {
  // Does nothing without a window or when the state is unchanged, so repeated calls don't raise
  // the box again.
  if (id_ == 0 || shown_ == shown) return;
  shown_ = shown;
  plat::Ui& ui = m_.Ui();
  if (!shown) {
    ui.Show(id_, plat::ShowMode::kHide);
    return;
  }
  ui.Show(id_, plat::ShowMode::kShow);
  // Asked for again at every showing, then raised, so its place doesn't depend on how the windows
  // were stacked while it was hidden.
  ui.SetTopmost(id_, true);
  ui.Raise(id_);
}

void ArrangeBar::paint(image::Image& surface) {
  // Covers a paint that arrives before New has made the fonts.
  if (!fonts_) fonts_ = std::make_unique<Fonts>();
  const int w = surface.Width(), h = surface.Height();
  plat::Canvas c(surface);
  const palette::RGBBytes border = palette::RGB("#8fc0ff");
  c.fill_rect(plat::Rect{0, 0, w, h}, plat::Color{border.R, border.G, border.B, 0xff});
  // Leaves two pixels of the first fill visible on each side as the border.
  c.fill_rect(plat::Rect{2, 2, w - 4, h - 4}, rgb(0x121620));
  c.draw_text("Arranging your overlays", plat::Edges(16, 10, w - 16, 32), fonts_->title, rgb(0xE6F0FF),
              plat::kTextSingleLine | plat::kTextVCenter);
  // Wraps within 34 to 64, the 30 pixels between the title and the buttons; longer text needs
  // kButtonTop moved too.
  c.draw_text(
      "Drag each one where you want it, and its edges to resize it. Drag this box out of the way if it's in one.",
      plat::Edges(16, 34, w - 16, kButtonTop - 2), fonts_->body, rgb(0xB4C3D7), plat::kTextWordBreak);
}

void ArrangeBar::OnPaint(plat::WindowId, image::Image& surface) { paint(surface); }

bool ArrangeBar::OnClose(plat::WindowId) {
  // Closing the box (from the keyboard, say) only ends arranging.
  m_.Arrange().Set(false);
  return true;
}

void ArrangeBar::OnCommand(plat::WindowId, uint32_t id, plat::CommandSource source, plat::Notification what) {
  // Controls can report more than clicks, and those reports must not run the command. Commands
  // from other sources pass whatever the notification.
  if (source == plat::CommandSource::kControl && what != plat::Notification::kClicked) return;
  m_.RunCommand(id);
}

}  // namespace vantorel::gui
