// Fuzzes merging a guide received from another player into the player's
// own: the input is the player's guide and the received one, split at the
// first NUL byte. A received guide that reads is cleaned and stamped into
// a text that reads, and a merge that succeeds gives a guide that loads,
// whatever either guide holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "timeline/guide.h"
#include "triggers/guide_plan.h"

namespace {

namespace tr = vantorel::triggers;
namespace tl = vantorel::timeline;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.300s\n", what, std::string(detail).c_str());
  std::abort();
}

void mustLoad(const char* what, const std::string& text) {
  if (auto g = tl::ReadFile("guide.md", text); !g) fail(what, g.error().String() + "\n" + text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  if (cut == std::string_view::npos) return 0;
  const std::string mine(input.substr(0, cut));
  const std::string theirs(input.substr(cut + 1));
  auto received = tl::ParseGuide(theirs);
  if (!received || !tl::ParseGuide(mine)) return 0;
  // Merging re-reads the guide per section: only guides a share may bring.
  if (!tr::internal::shareSize(theirs, *received)) return 0;

  auto clean = tr::internal::cleanGuide(theirs, true, false);
  if (!clean) return 0;  // it must read before and after; a refusal is told
  mustLoad("a cleaned guide doesn't load", *clean);
  auto stamped = tr::internal::stampShared(*clean);
  if (!stamped) fail("a cleaned guide can't be stamped", stamped.error().message());
  mustLoad("a stamped guide doesn't load", *stamped);

  tr::GuidePlan plan;
  if (auto merged = tr::internal::mergeGuide(mine, *stamped, "Alice", plan)) {
    mustLoad("a merged guide doesn't load", *merged);
    tr::GuidePlan again;
    auto twice = tr::internal::mergeGuide(*merged, *stamped, "Alice", again);
    if (!twice) fail("a merged guide doesn't take the same guide again", twice.error().message());
    mustLoad("a guide merged twice doesn't load", *twice);
  }
  return 0;
}
