#ifndef VANTOREL_IMAGE_IMAGE_H_
#define VANTOREL_IMAGE_IMAGE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

// Pictures in memory: the overlays draw into them, tests and the headless
// window backend keep them as PNG files.
namespace vantorel::image {

// Image is a picture of 8-bit red, green, blue and alpha per pixel with
// straight alpha (the colour channels are not multiplied by the alpha),
// row after row from the top, four bytes a pixel, with no padding. A new
// image is fully transparent black. An image of no pixels is empty.
class Image {
 public:
  Image() = default;
  // A width or height of 0 or less gives an empty image.
  Image(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return pix_.empty(); }

  // Contains tells whether (x, y) is a pixel of the image.
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // At gives the four bytes of the pixel at (x, y), which must be inside.
  uint8_t* At(int x, int y) { return pix_.data() + (static_cast<size_t>(y) * width_ + x) * 4; }
  const uint8_t* At(int x, int y) const { return pix_.data() + (static_cast<size_t>(y) * width_ + x) * 4; }

  std::span<uint8_t> Pix() { return pix_; }
  std::span<const uint8_t> Pix() const { return pix_; }

  bool operator==(const Image&) const = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pix_;
};

// EncodePNG gives the image as an 8-bit RGBA PNG. An empty image has no PNG
// form and fails.
core::Result<std::string> EncodePNG(const Image& img);

// WritePNG replaces the file at path with the image's PNG (mode 0644).
core::Status WritePNG(const Image& img, std::string_view path);

// DecodePNG reads any PNG into a straight-alpha image; ReadPNG reads the
// file first.
core::Result<Image> DecodePNG(std::string_view data);
core::Result<Image> ReadPNG(std::string_view path);

// MaxChannelDiff gives the largest difference of one channel of one pixel
// between two images of the same size, or -1 when their sizes differ.
// Where it lies is put in *x and *y when they are given.
int MaxChannelDiff(const Image& a, const Image& b, int* x = nullptr, int* y = nullptr);

}  // namespace vantorel::image

#endif  // VANTOREL_IMAGE_IMAGE_H_
