// Fuzzes the road of a log line: the input, split at line feeds, goes line
// by line through one dispatcher (head, line parser, tracker, curse
// tracker), which is then finished.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/dispatcher.h"
#include "story/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parser = vantorel::engine::New({.Tracker = {.KeepExtra = vantorel::story::Keep}});
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    parser->ProcessLine(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  parser->Finish();
  (void)parser->GetEncounters();
  return 0;
}
