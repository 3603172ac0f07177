// The FreeType side of the pictures: the only file that sees its headers.
#include "infobar/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/utf8.h"
#include "infobar/embedded.h"

namespace vantorel::infobar {
namespace {

// The library and its font bytes live for the whole process. FreeType lets
// faces of one library be used on several threads, one face per thread,
// as long as faces are opened and closed one at a time: libMu guards that.
struct Library {
  FT_Library lib = nullptr;
  std::string_view regular, bold;
};

std::mutex libMu;

const Library& library() {
  static const Library l = [] {
    Library out;
    // Only a lack of memory fails here; faces then draw nothing.
    if (FT_Init_FreeType(&out.lib) != 0) out.lib = nullptr;
    for (const auto& f : internal::EmbeddedFont()) {
      if (f.Name == "DejaVuSans.ttf") out.regular = f.Data;
      if (f.Name == "DejaVuSans-Bold.ttf") out.bold = f.Data;
    }
    return out;
  }();
  return l;
}

// roundHalfAway rounds to the nearest whole number, halves away from zero.
uint8_t roundByte(double v) { return static_cast<uint8_t>(std::clamp<long>(std::lround(v), 0, 255)); }

class FreeTypeFace final : public FontFace {
 public:
  FreeTypeFace(double size, bool bold) : size_(size) {
    const Library& l = library();
    const std::string_view font = bold ? l.bold : l.regular;
    std::lock_guard lock(libMu);
    // The built-in font always parses (every test that measures text says
    // so); should it ever not, the face measures and draws nothing rather
    // than take the program down.
    if (l.lib == nullptr || FT_New_Memory_Face(l.lib, reinterpret_cast<const FT_Byte*>(font.data()),
                                               static_cast<FT_Long>(font.size()), 0, &face_) != 0) {
      face_ = nullptr;
      return;
    }
    const FT_F26Dot6 scale = std::max<FT_F26Dot6>(1, static_cast<FT_F26Dot6>(std::lround(size * 64)));
    FT_Set_Char_Size(face_, 0, scale, 72, 72);
    kerning_ = FT_HAS_KERNING(face_);
  }

  ~FreeTypeFace() override {
    if (face_ == nullptr) return;
    std::lock_guard lock(libMu);
    FT_Done_Face(face_);
  }

  double Size() const override { return size_; }

  // glyphIndex is the face's glyph for a character, or, for the few
  // symbols the windows use that the built-in face lacks, a look-alike it
  // has: the stopwatch and the hourglass become a clock face and the
  // green circle of the live status a round dot, instead of empty boxes.
  FT_UInt glyphIndex(uint32_t rune) const {
    const FT_UInt g = FT_Get_Char_Index(face_, rune);
    if (g != 0) return g;
    if (rune == 0x23F1 || rune == 0x23F3) return FT_Get_Char_Index(face_, 0x25F7);
    if (rune == 0x1F7E2) return FT_Get_Char_Index(face_, 0x25CF);
    return 0;
  }
  int64_t Ascent() const override { return face_ ? face_->size->metrics.ascender : 0; }
  int64_t Descent() const override { return face_ ? -face_->size->metrics.descender : 0; }

  int64_t Advance(std::string_view text) const override {
    if (face_ == nullptr) return 0;
    int64_t pen = 0;
    FT_UInt prev = 0;
    while (!text.empty()) {
      const auto d = core::utf8::DecodeRune(text);
      text.remove_prefix(d.size);
      const FT_UInt g = glyphIndex(d.rune);
      pen += kern(prev, g) + glyph(g).advance;
      prev = g;
    }
    return pen;
  }

  void DrawClipped(image::Image& img, std::string_view text, Color color, int64_t pen_x, int64_t baseline,
                   int x0, int y0, int x1, int y1) const override {
    if (face_ == nullptr) return;
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, img.Width()), y1 = std::min(y1, img.Height());
    if (x0 >= x1 || y0 >= y1) return;
    FT_UInt prev = 0;
    // Glyphs sit on a whole pixel row and at a quarter pixel across, as a
    // hinted rasteriser places them: a baseline between two rows would
    // blur every horizontal stroke, and four positions across keep the
    // spacing even.
    const int by = static_cast<int>((baseline + 32) >> 6);
    const double alpha = color.A / 255.0;
    while (!text.empty()) {
      const auto d = core::utf8::DecodeRune(text);
      text.remove_prefix(d.size);
      const FT_UInt g = glyphIndex(d.rune);
      pen_x += kern(prev, g);
      prev = g;
      const int64_t qx = (pen_x + 8) & ~int64_t{15};
      const Mask& m = mask(g, static_cast<int>(qx & 63));
      const int left = static_cast<int>(qx >> 6) + m.left;
      const int top = by - m.top;
      for (int j = 0; j < m.rows; ++j) {
        const int y = top + j;
        if (y < y0 || y >= y1) continue;
        for (int i = 0; i < m.width; ++i) {
          const int x = left + i;
          if (x < x0 || x >= x1) continue;
          // An 8-bit coverage c stands for the 16-bit mask value c × 257.
          const unsigned c = m.coverage[static_cast<size_t>(j) * m.width + i];
          if (c == 0) continue;
          internal::over(img, x, y, color.R, color.G, color.B, (c * 257) / 65535.0 * alpha);
        }
      }
      pen_x += glyph(g).advance;
    }
  }

 private:
  struct Glyph {
    int64_t advance = 0;
  };
  struct Mask {
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> coverage;
  };

  int64_t kern(FT_UInt prev, FT_UInt g) const {
    if (!kerning_ || prev == 0 || g == 0) return 0;
    FT_Vector v{};
    if (FT_Get_Kerning(face_, prev, g, FT_KERNING_DEFAULT, &v) != 0) return 0;
    return v.x;
  }

  const Glyph& glyph(FT_UInt g) const {
    auto it = glyphs_.find(g);
    if (it != glyphs_.end()) return it->second;
    Glyph out;
    if (FT_Load_Glyph(face_, g, FT_LOAD_DEFAULT) == 0) out.advance = face_->glyph->advance.x;
    return glyphs_.emplace(g, out).first->second;
  }

  // mask renders the hinted glyph with its origin fx / 64 px right of a
  // whole pixel.
  const Mask& mask(FT_UInt g, int fx) const {
    const uint64_t key = (uint64_t{g} << 6) | uint64_t(fx);
    auto it = masks_.find(key);
    if (it != masks_.end()) return it->second;
    Mask out;
    if (FT_Load_Glyph(face_, g, FT_LOAD_DEFAULT) == 0 && face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_GlyphSlot slot = face_->glyph;
      FT_Outline_Translate(&slot->outline, fx, 0);
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& b = slot->bitmap;
        out.left = slot->bitmap_left;
        out.top = slot->bitmap_top;
        out.width = static_cast<int>(b.width);
        out.rows = static_cast<int>(b.rows);
        out.coverage.resize(static_cast<size_t>(out.width) * out.rows);
        for (int j = 0; j < out.rows; ++j) {
          const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(j) * b.pitch;
          std::copy(row, row + out.width, out.coverage.begin() + static_cast<ptrdiff_t>(j) * out.width);
        }
      }
    }
    return masks_.emplace(key, std::move(out)).first->second;
  }

  double size_;
  FT_Face face_ = nullptr;
  bool kerning_ = false;
  // What this face has loaded, kept for its own life: a picture draws the
  // same digits many times.
  mutable std::unordered_map<FT_UInt, Glyph> glyphs_;
  mutable std::unordered_map<uint64_t, Mask> masks_;
};

}  // namespace

int FontFace::Width(std::string_view text) const {
  const int64_t a = Advance(text);
  return static_cast<int>((a + 63) >> 6);
}

void FontFace::Draw(image::Image& img, std::string_view text, Color color, int64_t pen_x,
                    int64_t baseline) const {
  DrawClipped(img, text, color, pen_x, baseline, 0, 0, img.Width(), img.Height());
}

std::unique_ptr<FontFace> Face(double size, bool bold) { return std::make_unique<FreeTypeFace>(size, bold); }

std::string FitText(const FontFace& face, std::string_view text, int width) {
  if (face.Width(text) <= width) return std::string(text);
  static constexpr std::string_view kEllipsis = "…";
  // Cut points at character boundaries, longest first.
  std::vector<size_t> cuts;
  for (size_t i = 0; i < text.size();) {
    cuts.push_back(i);
    i += std::max<size_t>(1, core::utf8::DecodeRune(text.substr(i)).size);
  }
  std::string out;
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
    out.assign(text.substr(0, *it));
    out += kEllipsis;
    if (face.Width(out) <= width) return out;
  }
  return {};
}

void DrawText(image::Image& img, const FontFace& face, std::string_view text, Color color, int x0, int y0, int x1,
              int y1, bool centred) {
  if (centred) {
    internal::drawCentered(img, face, text, color, x0, y0, x1, y1);
  } else {
    internal::drawCentered(img, face, text, color, x0, y0, x0 + face.Width(text), y1);
  }
}

void Blend(image::Image& img, int x, int y, Color color, double coverage) {
  if (!img.Contains(x, y)) return;
  internal::over(img, x, y, color.R, color.G, color.B, color.A * coverage / 255.0);
}

void Fill(image::Image& img, int x0, int y0, int x1, int y1, Color color) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, img.Width()), y1 = std::min(y1, img.Height());
  const double a = color.A / 255.0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) internal::over(img, x, y, color.R, color.G, color.B, a);
  }
}

void Outline(image::Image& img, int x0, int y0, int x1, int y1, Color color) {
  Fill(img, x0, y0, x1, y0 + 1, color);
  Fill(img, x0, y1 - 1, x1, y1, color);
  Fill(img, x0, y0, x0 + 1, y1, color);
  Fill(img, x1 - 1, y0, x1, y1, color);
}

namespace internal {

void over(image::Image& img, int x, int y, uint8_t r, uint8_t g, uint8_t b, double a) {
  uint8_t* p = img.At(x, y);
  const double d = p[3] / 255.0;
  const double o = (1 - a) * d + a;
  if (o <= 0) return;
  const double keep = d * (1 - a);
  p[0] = roundByte((r * a + p[0] * keep) / o);
  p[1] = roundByte((g * a + p[1] * keep) / o);
  p[2] = roundByte((b * a + p[2] * keep) / o);
  p[3] = roundByte(o * 255);
}

void drawCentered(image::Image& img, const FontFace& face, std::string_view text, Color color, int x0, int y0,
                  int x1, int y1) {
  const int64_t ascent = face.Ascent();
  const int64_t descent = face.Descent();
  const int64_t baseline = int64_t{y0} * 64 + ascent + ((int64_t{y1 - y0} * 64) - ascent - descent) / 2;
  const int64_t pen = int64_t{x0} * 64 + ((int64_t{x1 - x0} * 64) - face.Advance(text)) / 2;
  face.Draw(img, text, color, pen, baseline);
}

}  // namespace internal

}  // namespace vantorel::infobar
