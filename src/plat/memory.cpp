/*
 * Joins the parts of the window backend in memory and draws a window the way a desktop would show
 * it. The controls, menus and desktop get this object as their windows and report through its
 * Note, so a derived class sees their lines in one place. Composite copies the window, its
 * controls and its menu bar out of the parts first, then paints from the copies: the bar, the
 * frame below it, and the controls on top.
 */
#include "plat/memory.h"

#include <algorithm>
#include <utility>

#include "plat/canvas.h"

namespace vantorel::plat {

namespace {

// withoutAccess drops the "&" that marks a menu's access key ("&&" keeps
// one).
std::string withoutAccess(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The character after the mark is taken as it is: "&File" gives "File" and "A && B" gives "A &
    // B". A lone "&" at the end stays.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace

MemoryUi::MemoryUi(std::vector<Monitor> monitors)
    : MemoryControls(*this, [this](const std::string& line) { Note(line); }),
      MemoryMenus(*this, [this](const std::string& line) { Note(line); }),
      MemoryDesktop(std::move(monitors), *this, [this](const std::string& line) { Note(line); }) {}

core::Status MemoryUi::Open() {
  Note("open");
  return {};
}

image::Image MemoryUi::Composite(WindowId id) const {
  const std::optional<MemoryWindow> window = Window(id);
  if (!window) return {};
  const MemoryWindow& w = *window;
  const std::vector<MemoryControl> controls = Controls(id);
  const MenuId barMenu = MenuBarOf(id);
  const bool hasBar = barMenu != 0;
  const std::vector<MenuEntry> bar = hasBar ? Menu(barMenu) : std::vector<MenuEntry>{};
  if (w.Frame.Empty()) return {};
  const int barHeight = hasBar ? 20 : 0;
  // The bar adds height and covers none of the frame: a 400 x 300 frame with a bar gives 400 x
  // 320, and a control at Y 10 is drawn at Y 30.
  image::Image out(w.Frame.Width(), w.Frame.Height() + barHeight);
  Canvas c(out);
  const Font font = MakeFont(12, false);
  const Color ink{0x10, 0x10, 0x10, 0xff}, grey{0xa0, 0xa0, 0xa0, 0xff}, face{0xe1, 0xe1, 0xe1, 0xff},
      edge{0xad, 0xad, 0xad, 0xff}, white{0xff, 0xff, 0xff, 0xff};
  if (hasBar) {
    c.fill_rect(Rect{0, 0, out.Width(), barHeight}, Color{0xf0, 0xf0, 0xf0, 0xff});
    int x = 6;
    for (const auto& item : bar) {
      const std::string text = withoutAccess(item.Text);
      const int wide = font.Width(text) + 14;
      c.draw_text(text, Rect{x, 0, wide, barHeight}, font, item.Grayed ? grey : ink, kTextOneLine | kTextCenter);
      x += wide;
    }
  }
  for (int y = 0; y < w.Frame.Height(); ++y) {
    // Copied row by row, four bytes a pixel, because the rows land barHeight lower.
    std::copy_n(w.Frame.At(0, y), static_cast<size_t>(w.Frame.Width()) * 4, out.At(0, y + barHeight));
  }
  auto box = [&](Rect r, Color fill) {
    c.fill_rect(r, edge);
    c.fill_rect(Rect{r.X + 1, r.Y + 1, r.W - 2, r.H - 2}, fill);
  };
  for (const auto& ctl : controls) {
    Rect r = ctl.Spec.Bounds;
    r.Y += barHeight;
    const Color text = ctl.Enabled ? ink : grey;
    switch (ctl.Spec.Kind) {
      case ControlKind::kButton:
        box(r, face);
        c.draw_text(ctl.Text, r, font, text, kTextOneLine | kTextCenter);
        break;
      case ControlKind::kCheckBox: {
        // The box is at most 13 pixels wide and shrinks with a smaller control. In a control 21
        // high it starts 4 pixels down, and its mark is 7 x 7.
        const int side = std::min({13, r.W, r.H});
        const Rect b{r.X, r.Y + (r.H - side) / 2, side, side};
        box(b, ctl.Enabled ? white : face);
        if (ctl.Checked) c.fill_rect(Rect{b.X + 3, b.Y + 3, b.W - 6, b.H - 6}, text);
        break;
      }
      case ControlKind::kDropDown: {
        const Rect b{r.X, r.Y, r.W, std::min(r.H, 26)};
        box(b, ctl.Enabled ? white : face);
        const std::string shown =
            ctl.Selected >= 0 && ctl.Selected < static_cast<int>(ctl.Items.size()) ? ctl.Items[ctl.Selected] : "";
        // The text stops where the arrow's field begins: in a box 120 wide it has 6 to 100 and the
        // arrow 100 to 116.
        c.draw_text(shown, Rect{b.X + 6, b.Y, b.W - 26, b.H}, font, text, kTextOneLine);
        c.draw_text("\u25be", Rect{b.X + b.W - 20, b.Y, 16, b.H}, font, text, kTextOneLine | kTextCenter);
        break;
      }
    }
  }
  return out;
}

}  // namespace vantorel::plat
