#include "timeline/card.h"

#include "core/strings.h"
#include "core/utf8.h"

namespace vantorel::timeline {

std::string CleanCard(std::string_view name) {
  constexpr size_t kMaxChars = 40;
  std::string out = core::Join(core::Fields(name), " ");
  size_t cut = 0;
  for (size_t chars = 0; cut < out.size() && chars < kMaxChars; ++chars) {
    cut += core::utf8::DecodeRune(std::string_view(out).substr(cut)).size;
  }
  if (cut == out.size()) return out;
  return std::string(core::TrimSpace(std::string_view(out).substr(0, cut)));
}

}  // namespace vantorel::timeline
