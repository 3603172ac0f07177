#ifndef VANTOREL_TESTSUPPORT_TEXT_READER_H_
#define VANTOREL_TESTSUPPORT_TEXT_READER_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/file.h"

namespace vantorel::testsupport {

// TextReader serves a text in pieces of at most `piece` bytes, then fails
// with `fail` when one is given.
class TextReader : public core::Reader {
 public:
  static constexpr size_t kWhole = size_t{1} << 30;

  explicit TextReader(std::string text, size_t piece = kWhole, std::string fail = "")
      : text_(std::move(text)), piece_(piece), fail_(std::move(fail)) {}
  core::Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ == text_.size() && !fail_.empty()) return core::Fail(fail_);
    size_t k = std::min({n, piece_, text_.size() - pos_});
    std::copy_n(text_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
  size_t piece_;
  std::string fail_;
};

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_TEXT_READER_H_
