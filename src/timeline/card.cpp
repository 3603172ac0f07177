/*
 * Collapses white space in a text and cuts it at a limit counted in code points.
 */
#include "timeline/card.h"

#include "core/strings.h"
#include "core/utf8.h"

namespace vantorel::timeline {

std::string CleanText(std::string_view text, size_t max_chars) {
  std::string out = core::Join(core::Fields(text), " ");
  size_t cut = 0;
  // cut moves by whole runes, so no character is split.
  for (size_t chars = 0; cut < out.size() && chars < max_chars; ++chars) {
    cut += core::utf8::DecodeRune(std::string_view(out).substr(cut)).size;
  }
  if (cut == out.size()) return out;
  // Cutting "ab cd" at 3 leaves "ab ", hence the second trim.
  return std::string(core::TrimSpace(std::string_view(out).substr(0, cut)));
}

std::string CleanCard(std::string_view name) { return CleanText(name, 40); }

}  // namespace vantorel::timeline
