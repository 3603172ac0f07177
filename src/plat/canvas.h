#ifndef VANTOREL_PLAT_CANVAS_H_
#define VANTOREL_PLAT_CANVAS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "image/image.h"
#include "infobar/text.h"
#include "palette/palette.h"
#include "plat/ui.h"

// The canvas: what a window's paint draws with, in software, onto the
// straight-alpha picture the backend shows. Text goes through the info
// bar's text engine, so every backend and every test draws the same pixels.
// Text is drawn exactly as given: no character is taken as a mnemonic
// prefix ("Tom & Jerry" keeps its "&").
namespace vantorel::plat {

using Color = palette::NRGBAColor;

// Edges gives the rectangle (left, top)–(right, bottom), end corner
// excluded, as a Rect.
constexpr Rect Edges(int left, int top, int right, int bottom) {
  return Rect{left, top, right - left, bottom - top};
}

// Font is one typeface at one size, made once and drawn with on any
// canvas of the thread that made it (the GUI thread). A Font made with
// Font() measures and draws nothing. Copies share the face.
class Font {
 public:
  Font() = default;

  // Pixels is the em size asked for; Bold tells the weight.
  double Pixels() const { return pixels_; }
  bool Bold() const { return bold_; }
  // Width is the text's width in whole pixels, rounded up.
  int Width(std::string_view text) const;
  // LineHeight is the distance from one line of text to the next: the
  // hinted ascent and descent, rounded up to whole pixels.
  int LineHeight() const;
  // Face is the text engine's face, or null for Font().
  const infobar::FontFace* Face() const { return face_.get(); }

 private:
  friend Font MakeFont(double pixels, bool bold, std::string_view family);

  std::shared_ptr<const infobar::FontFace> face_;
  double pixels_ = 0;
  bool bold_ = false;
};

// MakeFont makes a font of `pixels` per em, regular or bold. Every family
// ("Segoe UI" included) is drawn with the built-in DejaVu Sans.
Font MakeFont(double pixels, bool bold, std::string_view family = "Segoe UI");

// TextFlags say how draw_text lays text out in its rectangle: one of the
// horizontal alignments, with any of the others added.
using TextFlags = uint32_t;
inline constexpr TextFlags kTextLeft = 0;
inline constexpr TextFlags kTextCenter = 1u << 0;
inline constexpr TextFlags kTextRight = 1u << 1;
// kTextVCenter centres the lines vertically; without it they start at the top.
inline constexpr TextFlags kTextVCenter = 1u << 2;
// kTextSingleLine draws the whole text as one line; without it a line
// feed starts a new line.
inline constexpr TextFlags kTextSingleLine = 1u << 3;
// kTextEndEllipsis cuts a line too wide for the rectangle at its end,
// with "…".
inline constexpr TextFlags kTextEndEllipsis = 1u << 4;
// kTextWordBreak (not with kTextSingleLine) moves words that would pass the
// right edge to the next line; a word wider than the line stands alone.
inline constexpr TextFlags kTextWordBreak = 1u << 5;
// kTextOneLine is a single line, vertically centred, cut with an ellipsis.
inline constexpr TextFlags kTextOneLine = kTextSingleLine | kTextVCenter | kTextEndEllipsis;

// Canvas draws onto a picture it does not own; the picture must outlive
// it. Rectangles are in the picture's pixels; whatever falls outside the
// picture (or, for text, outside its rectangle) is left alone.
class Canvas {
 public:
  explicit Canvas(image::Image& target) : img_(&target) {}

  int Width() const { return img_->Width(); }
  int Height() const { return img_->Height(); }
  image::Image& Target() { return *img_; }

  // fill_rect sets every pixel of the rectangle to the colour, its alpha
  // included, with no blending. An empty rectangle fills nothing.
  void fill_rect(Rect r, Color color);

  // draw_text draws the text in the colour over what is there (the
  // colour's alpha times each glyph's coverage), laid out in the rectangle
  // by the flags, with a transparent background.
  void draw_text(std::string_view text, Rect r, const Font& font, Color color, TextFlags flags);

  // blit_opaque copies the picture with its top-left corner at `at`, each
  // pixel's colour kept and its alpha set to 255.
  void blit_opaque(Point at, const image::Image& picture);

 private:
  image::Image* img_;
};

namespace internal {

// layoutLines splits the text into the lines draw_text draws, each cut
// with "…" where the flags ask for it and the line is wider than `width`.
std::vector<std::string> layoutLines(std::string_view text, const Font& font, int width, TextFlags flags);

}  // namespace internal

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_CANVAS_H_
