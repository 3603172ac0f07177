/*
 * Draws the bar from back to front: the arrange look when unlocked, then, given a message, an
 * opaque background, the waiting count at the right and the fitted text in the middle. Fonts and
 * margins scale with the height.
 */
#include <fmt/format.h>

#include "infobar/infobar.h"

namespace vantorel::infobar {
namespace {

constexpr std::string_view kHint =
    "Info bar — drag to move, drag the edges to resize; lock it in Vantorel's window";

Color paletteAt(std::string_view name, uint8_t alpha) {
  Color c = palette::NRGBA(palette::Get(name));
  c.A = alpha;
  return c;
}

}  // namespace

image::Image Render(int width, int height, const std::optional<Message>& message, int waiting, bool unlocked) {
  image::Image img(width, height);
  if (img.Empty()) return img;
  if (unlocked) {
    Fill(img, 0, 0, width, height, paletteAt("arrange-fill", 140));
    Outline(img, 0, 0, width, height, paletteAt("arrange-outline", 200));
    if (!message) {
      const auto face = Face(height * 0.42);
      internal::drawCentered(img, *face, kHint, paletteAt("arrange-text", 230), 0, 0, width, height);
    }
  }
  if (!message) return img;

  const auto face = Face(height * 0.55);
  const Color bg{message->Background.R, message->Background.G, message->Background.B, 255};
  // At alpha 255 this covers the arrange fill and outline drawn above, which is why the outline is
  // drawn again at the end.
  Fill(img, 0, 0, width, height, bg);
  // The cast cuts off the fraction: a height of 44 gives 19.8, so 19.
  const int pad = static_cast<int>(0.45 * height);
  int badge = 0;
  if (waiting > 0) {
    const auto small = Face(0.75 * face->Size());
    const std::string count = fmt::format("+{}", waiting);
    const int right = width - pad / 2;
    badge = pad + small->Width(count);
    const Color c{message->Color.R, message->Color.G, message->Color.B, 180};
    internal::drawCentered(img, *small, count, c, right - badge, 0, right, height);
  }
  // The badge's room is kept free on both sides, so the text stays centred on the whole bar and
  // can't run into the count.
  const int side = pad + badge;
  // On a narrow bar this width can fall below zero; FitText then gives an empty text and only the
  // background shows.
  const std::string text = FitText(*face, message->Text, width - 2 * side);
  const Color c{message->Color.R, message->Color.G, message->Color.B, 255};
  internal::drawCentered(img, *face, text, c, side, 0, width - side, height);
  if (unlocked) Outline(img, 0, 0, width, height, paletteAt("arrange-outline", 255));
  return img;
}

}  // namespace vantorel::infobar
