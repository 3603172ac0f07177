// Fuzzes the guide share code, which reads other players' chat. Any
// received text reads as a part or as none without failing, a sound part
// has possible numbers, and no code unpacks past the limit or to anything
// but text. Any text that can be shared comes back intact through its own
// lines: each line within a chat line's length and read as the sound part
// it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "triggers/share_code.h"

namespace {

namespace tr = vantorel::triggers;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.300s\n", what, std::string(detail).c_str());
  std::abort();
}

void received(std::string_view text) {
  const tr::GuidePart part = tr::ParseGuidePart(text);
  if (part.IsPart != (text.find("~VL1~") != std::string_view::npos)) fail("a part is told by its tag", text);
  if (part.IsPart && part.Problem.empty()) {
    if (part.K < 1 || part.K > part.N || part.N > tr::internal::kMaxShareParts) fail("a sound part can't be", text);
    if (part.ID.size() != 8 || part.Chunk.empty()) fail("a sound part lacks its id or piece", text);
  }
  if (auto unpacked = tr::internal::unpackGuide(text)) {
    if (unpacked->size() > tr::internal::kMaxGuideBytes) fail("a code unpacks past the limit", text);
    if (!vantorel::core::utf8::Valid(*unpacked)) fail("a code unpacks to what isn't text", text);
  }
}

void sent(std::string_view text) {
  auto lines = tr::ShareLines("raidsay", text.substr(0, 80), text);
  if (!lines) {
    if (!lines.error().message().starts_with("the guide is too big to share in chat")) {
      fail("sharing fails", lines.error().message());
    }
    return;
  }
  if (lines->empty() || lines->size() > static_cast<size_t>(tr::internal::kMaxShareParts)) {
    fail("a share has no lines or too many", text);
  }
  std::string id;
  std::vector<std::string> chunks;
  for (size_t k = 0; k < lines->size(); ++k) {
    const std::string& line = (*lines)[k];
    if (!line.starts_with("raidsay ") || line.size() > 1015) fail("a share line is no chat command", line);
    const tr::GuidePart part = tr::ParseGuidePart(std::string_view(line).substr(8));
    if (!part.IsPart || !part.Problem.empty()) fail("a share line doesn't read back", line + ": " + part.Problem);
    if (part.K != static_cast<int>(k + 1) || part.N != static_cast<int>(lines->size())) {
      fail("a share line has the wrong number", line);
    }
    if (k > 0 && part.ID != id) fail("a share's lines carry two ids", line);
    id = part.ID;
    chunks.push_back(part.Chunk);
  }
  auto back = tr::internal::joinGuide(id, chunks);
  if (!back) fail("a share doesn't join", back.error().message());
  if (*back != text) fail("a packed text doesn't come back intact", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  received(text);
  if (vantorel::core::utf8::Valid(text) && size <= tr::internal::kMaxGuideBytes) sent(text);
  return 0;
}
