// Fuzzes the timeline parser, which meets text from other players first:
// the whole input through Parse, and every line through tokenize and
// through a block opened as a guide opens one. Each error must name a line
// of the text, and each result must keep the model's promises.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "timeline/parser.h"
#include "timeline/tokens.h"

namespace {

using vantorel::timeline::Error;

void checkLine(const Error& e, int64_t lines) {
  if (e.Line < 1 || e.Line > lines) {
    std::fprintf(stderr, "error names line %lld of %lld: %.200s\n", static_cast<long long>(e.Line),
                 static_cast<long long>(lines), e.Msg.c_str());
    std::abort();
  }
}

void checkModel(const vantorel::timeline::Timelines& result) {
  if (std::string fault = vantorel::timeline::internal::modelFault(result); !fault.empty()) {
    std::fprintf(stderr, "a parse result breaks the model: %.300s\n", fault.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tl = vantorel::timeline;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int64_t lines = 1;
  for (char c : text) lines += c == '\n';

  if (auto r = tl::Parse(text); !r) {
    checkLine(r.error(), lines);
  } else {
    checkModel(*r);
  }

  std::string_view rest = text;
  for (int64_t n = 1; n <= lines; ++n) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto t = tl::internal::tokenize(line, n); !t) checkLine(t.error(), lines);

    tl::internal::Parser p;
    tl::Timeline block;
    block.Name = "Fuzz";
    block.Line = n;
    block.Always = true;
    if (auto b = p.begin(std::move(block)); !b) checkLine(b.error(), lines);
    if (auto r = p.line(line, n); !r) {
      checkLine(r.error(), lines);
    } else if (auto d = p.done(); !d) {
      checkLine(d.error(), lines);
    } else {
      checkModel(*d);
    }
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
  }
  return 0;
}
