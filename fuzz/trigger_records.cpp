// Fuzzes the older trigger file as the first start moves it into guides:
// a list of trigger records read from JSON. Whatever the records hold,
// every guide the conversion makes must load, as the move promises.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"
#include "timeline/guide.h"
#include "triggers/convert.h"
#include "triggers/records.h"

namespace {

namespace tr = vantorel::triggers;
namespace core = vantorel::core;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.300s\n", what, std::string(detail).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = core::ParseJSON(input);
  if (!doc || !doc->Root().IsList()) return 0;
  std::vector<tr::Trigger> list;
  if (!core::DecodeJSON(doc->Root(), list)) return 0;
  for (const tr::ConvertedFile& f : tr::ConvertTriggersWith(list, "triggers.json, Mar 5 2026")) {
    if (auto read = vantorel::timeline::ReadFile(f.Path, f.Text); !read) {
      fail("a converted guide doesn't load", f.Path + ": " + read.error().String() + "\n" + f.Text);
    }
  }
  return 0;
}
