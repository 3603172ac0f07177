/*
 * Draws fills, text and pictures in software straight into the canvas's image. For text,
 * layoutLines first makes the lines, then draw_text places each one in 1/64 pixel units and has it
 * clipped to the rectangle. Fills and blits intersect their area with the image beforehand, so
 * their pixel loops need no bounds test.
 */
#include "plat/canvas.h"

#include <algorithm>
#include <cstring>

namespace vantorel::plat {
namespace {

// splitParagraphs cuts the text at line feeds, a carriage return before
// one included.
std::vector<std::string_view> splitParagraphs(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t nl = text.find('\n');
    // Without a line feed, nl is npos and this takes all that is left, which is pushed before the
    // return. Empty text therefore gives one empty line, and "b\n" gives "b" and "".
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) return out;
    text.remove_prefix(nl + 1);
  }
}

// wrap breaks one paragraph at spaces into lines of at most `width`
// pixels; the spaces where a line breaks are dropped, a word wider than
// the line stands alone on one.
void wrap(std::string_view para, const Font& font, int width, std::vector<std::string>& out) {
  std::string line;
  size_t i = 0;
  // The paragraph's leading spaces belong to its first word.
  while (i < para.size()) {
    const size_t wordStart = para.find_first_not_of(' ', i);
    if (wordStart == std::string_view::npos) break;
    const size_t wordEnd = std::min(para.find(' ', wordStart), para.size());
    const std::string_view spaces = para.substr(i, wordStart - i);
    const std::string_view word = para.substr(wordStart, wordEnd - wordStart);
    // The joined line is measured as a whole, because Width rounds up and a sum of word widths
    // could come out too large.
    std::string candidate = line;
    candidate.append(spaces).append(word);
    // An empty line takes its first word whatever the width; without that, a too wide first word
    // would push an empty line ahead of itself.
    if (line.empty() || font.Width(candidate) <= width) {
      line = std::move(candidate);
    } else {
      out.push_back(std::move(line));
      line.assign(word);
    }
    i = wordEnd;
  }
  // Runs for an empty or all-space paragraph too, so a blank line in the text keeps its height.
  // Trailing spaces are gone by now.
  out.push_back(std::move(line));
}

}  // namespace

int Font::Width(std::string_view text) const { return face_ ? face_->Width(text) : 0; }

int Font::LineHeight() const {
  if (!face_) return 0;
  // Adding 63 before the shift rounds up: 641 units become 704 >> 6 = 11 pixels, not 10.
  return static_cast<int>((face_->Ascent() + face_->Descent() + 63) >> 6);
}

Font MakeFont(double pixels, bool bold, std::string_view family) {
  // Only DejaVu Sans is built in; it stands in for every family asked for.
  (void)family;
  Font f;
  f.face_ = infobar::Face(pixels, bold);
  f.pixels_ = pixels;
  f.bold_ = bold;
  return f;
}

void Canvas::fill_rect(Rect r, Color color) {
  const int x0 = std::max(r.X, 0), y0 = std::max(r.Y, 0);
  const int x1 = std::min(r.X + r.W, Width()), y1 = std::min(r.Y + r.H, Height());
  // Besides empty rectangles this stops inside-out ones and those wholly off the picture, before
  // At is asked for a pixel outside it.
  if (x0 >= x1 || y0 >= y1) return;
  const uint8_t px[4] = {color.R, color.G, color.B, color.A};
  for (int y = y0; y < y1; ++y) {
    uint8_t* p = img_->At(x0, y);
    for (int x = x0; x < x1; ++x, p += 4) std::memcpy(p, px, 4);
  }
}

void Canvas::draw_text(std::string_view text, Rect r, const Font& font, Color color, TextFlags flags) {
  const infobar::FontFace* face = font.Face();
  if (face == nullptr || r.W <= 0 || r.H <= 0 || text.empty()) return;
  const std::vector<std::string> lines = internal::layoutLines(text, font, r.W, flags);

  const int64_t ascent = face->Ascent(), descent = face->Descent();
  const int64_t lineHeight = int64_t{font.LineHeight()} * 64;
  // The last line counts with its exact ascent and descent, the ones before it with the rounded
  // line height.
  const int64_t blockHeight = (static_cast<int64_t>(lines.size()) - 1) * lineHeight + ascent + descent;
  int64_t baseline = int64_t{r.Y} * 64 + ascent;
  // A block taller than the rectangle makes this negative, so the text spills over evenly above
  // and below and is clipped there.
  if (flags & kTextVCenter) baseline += (int64_t{r.H} * 64 - blockHeight) / 2;
  for (const std::string& line : lines) {
    // Lines sit on whole pixels across, as the measured widths say.
    int x = r.X;
    if (flags & kTextRight) {
      x = r.X + r.W - font.Width(line);
    } else if (flags & kTextCenter) {
      x = r.X + (r.W - font.Width(line)) / 2;
    }
    face->DrawClipped(*img_, line, color, int64_t{x} * 64, baseline, r.X, r.Y, r.X + r.W, r.Y + r.H);
    baseline += lineHeight;
  }
}

void Canvas::blit_opaque(Point at, const image::Image& picture) {
  const int x0 = std::max(at.X, 0), y0 = std::max(at.Y, 0);
  const int x1 = std::min(at.X + picture.Width(), Width());
  const int y1 = std::min(at.Y + picture.Height(), Height());
  for (int y = y0; y < y1; ++y) {
    // Canvas coordinates become picture coordinates by subtracting the corner: with `at` {2, -1},
    // canvas row 0 reads picture row 1.
    const uint8_t* s = picture.At(x0 - at.X, y - at.Y);
    uint8_t* d = img_->At(x0, y);
    for (int x = x0; x < x1; ++x, s += 4, d += 4) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
    }
  }
}

namespace internal {

std::vector<std::string> layoutLines(std::string_view text, const Font& font, int width, TextFlags flags) {
  std::vector<std::string> lines;
  if (flags & kTextSingleLine) {
    lines.emplace_back(text);
  } else {
    for (std::string_view para : splitParagraphs(text)) {
      if (flags & kTextWordBreak) {
        wrap(para, font, width, lines);
      } else {
        lines.emplace_back(para);
      }
    }
  }
  // Comes after wrapping, so in word-break mode only a word too wide for a line of its own is cut.
  if ((flags & kTextEndEllipsis) && font.Face() != nullptr) {
    for (std::string& line : lines) line = infobar::FitText(*font.Face(), line, width);
  }
  return lines;
}

}  // namespace internal

}  // namespace vantorel::plat
