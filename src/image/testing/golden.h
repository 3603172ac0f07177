#ifndef VANTOREL_IMAGE_TESTING_GOLDEN_H_
#define VANTOREL_IMAGE_TESTING_GOLDEN_H_

// Compares a drawn picture with a PNG kept in testdata.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "image/image.h"

namespace vantorel::image {

// MatchesGolden compares img with the PNG at `golden` (a path), allowing
// each channel of each pixel to differ by `tolerance`, since another
// FreeType may round a glyph's edge a little differently. On a mismatch
// the picture is written as `actual_name` in the current folder (the
// test's build folder) to be looked at. With VANTOREL_UPDATE_GOLDENS set,
// the golden is written instead; new goldens are looked at before they are
// kept.
inline testing::AssertionResult MatchesGolden(const Image& img, const std::string& golden,
                                              const std::string& actual_name, int tolerance = 2) {
  if (std::getenv("VANTOREL_UPDATE_GOLDENS") != nullptr) {
    auto st = WritePNG(img, golden);
    if (!st) return testing::AssertionFailure() << "writing " << golden << ": " << st.error().message();
    return testing::AssertionSuccess();
  }
  auto want = ReadPNG(golden);
  std::string why;
  if (!want) {
    why = want.error().message();
  } else {
    int x = 0, y = 0;
    const int d = MaxChannelDiff(img, *want, &x, &y);
    if (d < 0) {
      why = "size " + std::to_string(img.Width()) + "x" + std::to_string(img.Height()) + ", golden " +
            std::to_string(want->Width()) + "x" + std::to_string(want->Height());
    } else if (d > tolerance) {
      why = "a channel differs by " + std::to_string(d) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
            ")";
    } else {
      return testing::AssertionSuccess();
    }
  }
  (void)WritePNG(img, actual_name);
  return testing::AssertionFailure() << golden << ": " << why << "; the picture drawn is in " << actual_name;
}

}  // namespace vantorel::image

#endif  // VANTOREL_IMAGE_TESTING_GOLDEN_H_
