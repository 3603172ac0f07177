// PNG in and out through libpng's simplified API, which handles every
// colour type and bit depth on reading and needs no setjmp of ours.
#include <png.h>

#include <cstring>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "image/image.h"

namespace vantorel::image {

core::Result<std::string> EncodePNG(const Image& img) {
  if (img.Empty()) return std::unexpected(core::Error("no pixels to write as PNG"));
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  // libpng's simplified calls refuse a structure whose version is not set, and they expect its
  // opaque pointer to be null, which the zeroing above sees to.
  pi.version = PNG_IMAGE_VERSION;
  pi.width = static_cast<png_uint_32>(img.Width());
  pi.height = static_cast<png_uint_32>(img.Height());
  pi.format = PNG_FORMAT_RGBA;
  // The first call only measures.
  png_alloc_size_t size = 0;
  const png_int_32 stride = img.Width() * 4;
  if (!png_image_write_to_memory(&pi, nullptr, &size, 0, img.Pix().data(), stride, nullptr)) {
    return std::unexpected(core::Errorf("PNG encoding failed: {}", pi.message));
  }
  // The measuring call has put the needed byte count in size, so the second call writes into a
  // buffer that is large enough.
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&pi, out.data(), &size, 0, img.Pix().data(), stride, nullptr)) {
    return std::unexpected(core::Errorf("PNG encoding failed: {}", pi.message));
  }
  out.resize(size);
  return out;
}

core::Status WritePNG(const Image& img, std::string_view path) {
  auto data = EncodePNG(img);
  // An image that can't be encoded returns here, before the file at path is touched.
  if (!data) return std::unexpected(data.error());
  return atomicfile::WriteFile(path, *data, 0644);
}

core::Result<Image> DecodePNG(std::string_view data) {
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&pi, data.data(), data.size())) {
    return std::unexpected(core::Errorf("not a PNG: {}", pi.message));
  }
  // This must come after the begin call, which fills in the file's own format; the finish call
  // then converts whatever the file holds to RGBA.
  pi.format = PNG_FORMAT_RGBA;
  // The header's sizes are checked before any pixels are allocated. A side may be at most 32768,
  // which also keeps the casts to int and the row stride of width × 4 in range.
  if (pi.width == 0 || pi.height == 0 || pi.width > 1 << 15 || pi.height > 1 << 15) {
    // The begin call has allocated read state, which must be released when the finish call is not
    // reached.
    png_image_free(&pi);
    return std::unexpected(core::Errorf("PNG of {}x{} pixels is not read", pi.width, pi.height));
  }
  Image img(static_cast<int>(pi.width), static_cast<int>(pi.height));
  if (!png_image_finish_read(&pi, nullptr, img.Pix().data(), img.Width() * 4, nullptr)) {
    png_image_free(&pi);
    return std::unexpected(core::Errorf("not a PNG: {}", pi.message));
  }
  return img;
}

core::Result<Image> ReadPNG(std::string_view path) {
  auto data = core::ReadFile(path);
  if (!data) return std::unexpected(data.error());
  return DecodePNG(*data);
}

}  // namespace vantorel::image
