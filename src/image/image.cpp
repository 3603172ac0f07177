/*
 * Allocates the pixel buffer and finds the largest byte difference between two buffers, both
 * counting four bytes to a pixel.
 */
#include "image/image.h"

#include <cstdlib>

namespace vantorel::image {

Image::Image(int width, int height) {
  // Leaving before any member is set keeps both sizes 0, so Contains is false everywhere.
  if (width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  pix_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
}

int MaxChannelDiff(const Image& a, const Image& b, int* x, int* y) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  int worst = 0;
  size_t at = 0;
  const auto pa = a.Pix();
  const auto pb = b.Pix();
  for (size_t i = 0; i < pa.size(); ++i) {
    const int d = std::abs(int(pa[i]) - int(pb[i]));
    if (d > worst) {
      worst = d;
      // In a 4 wide image, byte 27 is pixel 6, so x is 2 and y is 1.
      at = i / 4;
    }
  }
  if (x && a.Width() > 0) *x = static_cast<int>(at % static_cast<size_t>(a.Width()));
  if (y && a.Width() > 0) *y = static_cast<int>(at / static_cast<size_t>(a.Width()));
  return worst;
}

}  // namespace vantorel::image
