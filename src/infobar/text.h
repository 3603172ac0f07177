#ifndef VANTOREL_INFOBAR_TEXT_H_
#define VANTOREL_INFOBAR_TEXT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "image/image.h"
#include "palette/palette.h"

// Text and blending on straight-alpha pictures, shared by the info bar, the
// timer pictures and the window canvas. The built-in DejaVu Sans serves the
// whole process, regular and bold, each parsed on first use and kept.
namespace vantorel::infobar {

using Color = palette::NRGBAColor;

// FontFace is the font at one size. A face belongs to the thread that
// opened it; each picture opens its own and closes them when it is done.
class FontFace {
 public:
  virtual ~FontFace() = default;

  // Size is the size asked for, in pixels per em.
  virtual double Size() const = 0;
  // Ascent and Descent are the hinted distances above and below the
  // baseline, in 1/64 px, both 0 or more.
  virtual int64_t Ascent() const = 0;
  virtual int64_t Descent() const = 0;
  // Advance gives the pen's travel over the text in 1/64 px: each
  // character's hinted advance and the kerning between neighbours.
  virtual int64_t Advance(std::string_view text) const = 0;
  // Width is Advance rounded up to whole pixels: every box and fit is
  // computed from it.
  int Width(std::string_view text) const;
  // Draw puts the text on the picture with its first pen position at
  // (pen_x, baseline) in 1/64 px, blending each glyph's coverage with
  // the colour's alpha.
  void Draw(image::Image& img, std::string_view text, Color color, int64_t pen_x, int64_t baseline) const;
  // DrawClipped is Draw that leaves every pixel outside (x0, y0)–(x1, y1),
  // end corner excluded, untouched.
  virtual void DrawClipped(image::Image& img, std::string_view text, Color color, int64_t pen_x,
                           int64_t baseline, int x0, int y0, int x1, int y1) const = 0;
};

// Face opens the font at a size in pixels per em (72 dots per inch, so
// points are pixels), fully hinted, scaled by the size in 1/64 px rounded
// to the nearest. A size below 1/64 px is taken as 1/64 px. `bold` takes
// DejaVu Sans Bold instead of the regular face.
std::unique_ptr<FontFace> Face(double size, bool bold = false);

// FitText gives the text when it is at most `width` pixels wide; else the
// text cut one character at a time from its end with "…" appended until
// it fits; the empty text when not even "…" fits.
std::string FitText(const FontFace& face, std::string_view text, int width);

// DrawText draws the text in the box (x0, y0)–(x1, y1): centred both ways,
// or from x0 and centred between y0 and y1. Nothing is cut: what leaves the
// picture is clipped.
void DrawText(image::Image& img, const FontFace& face, std::string_view text, Color color, int x0, int y0,
              int x1, int y1, bool centred);

// Blend mixes the colour into one pixel with straight alpha at `coverage`
// (0 to 1) times the colour's own alpha; a pixel outside the picture is
// left alone.
void Blend(image::Image& img, int x, int y, Color color, double coverage);

// Fill blends the colour over every pixel of the rectangle (x0, y0)–(x1, y1),
// end corner excluded, cut to the picture; Outline blends a 1 px frame
// along the inside of the rectangle.
void Fill(image::Image& img, int x0, int y0, int x1, int y1, Color color);
void Outline(image::Image& img, int x0, int y0, int x1, int y1, Color color);

namespace internal {

// over mixes red, green and blue at coverage a (0 to 1) into the pixel at
// (x, y), which must be inside the picture.
void over(image::Image& img, int x, int y, uint8_t r, uint8_t g, uint8_t b, double a);

// drawCentered draws the text centred in the box, placed in 1/64 px.
void drawCentered(image::Image& img, const FontFace& face, std::string_view text, Color color, int x0, int y0,
                  int x1, int y1);

}  // namespace internal

}  // namespace vantorel::infobar

#endif  // VANTOREL_INFOBAR_TEXT_H_
