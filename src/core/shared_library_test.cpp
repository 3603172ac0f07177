/*
 * Loads the system math library and calls a function from it, then checks that failures name the
 * missing symbol or file.
 */
#include "core/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

using ::testing::HasSubstr;

TEST(SharedLibraryTest, ResolvesFunctionsAndSaysWhatIsMissing) {
  auto m = SharedLibrary::Open("libm.so.6");
  ASSERT_TRUE(m) << m.error().message();
  double (*cosine)(double) = nullptr;
  ASSERT_TRUE(m->Find("cos", cosine));
  EXPECT_EQ(cosine(0.0), 1.0);

  void (*none)() = nullptr;
  auto missing = m->Find("vantorel_no_such_function", none);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), HasSubstr("vantorel_no_such_function"));
  // Find assigns its output only on success, so a failed lookup leaves the caller's pointer as it
  // was.
  EXPECT_EQ(none, nullptr);

  auto absent = SharedLibrary::Open("libvantorel-absent.so.9");
  ASSERT_FALSE(absent);
  EXPECT_THAT(absent.error().message(), HasSubstr("libvantorel-absent.so.9"));
}

}  // namespace
}  // namespace vantorel::core
