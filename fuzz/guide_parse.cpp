// Fuzzes the guide reader and the edits that re-read a guide, which meet
// guides shared by other players. Every input must read or fail at a line
// of the text, and what it keeps must stay in proportion to the text. A
// guide that reads must survive its own edits: each section put back as
// its own text, and the hidden keys and off flags of each heading set,
// either fail with their message or give a text that reads. The checker
// must read every input as the loader does, as a guide and as plain
// timeline text: a load finding, with the loader's line and message,
// exactly when the loader refuses it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "timeline/guide.h"
#include "timeline/guide_edit.h"
#include "timeline/guide_keys.h"
#include "timeline/lint.h"

namespace {

namespace tl = vantorel::timeline;

// Edits re-read the whole text, so only this many headings are tried.
constexpr size_t kMaxHeadings = 32;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.300s\n", what, std::string(detail).c_str());
  std::abort();
}

size_t kept(const tl::Part& p) {
  size_t n = p.Info.size();
  for (const auto& s : p.Flags) n += s.size() + 1;
  for (const auto& s : p.Bullets) n += s.size();
  for (const auto& s : p.Hidden) n += s.size();
  for (const auto& f : p.Fences) n += f.Text.size() + f.Lang.size();
  if (p.VL) {
    for (const auto& [k, v] : *p.VL) n += k.size() + v.size();
  }
  return n;
}

size_t kept(const tl::Guide& g) {
  size_t n = kept(static_cast<const tl::Part&>(g)) + g.Title.size() + g.Zone.size();
  for (const auto& s : g.Sections) {
    n += kept(static_cast<const tl::Part&>(s)) + s.Name.size();
    for (const auto& t : s.Triggers) n += kept(static_cast<const tl::Part&>(t)) + t.Name.size();
  }
  return n;
}

void mustRead(std::string_view what, const std::string& text) {
  if (auto g = tl::ParseGuide(text); !g) fail(std::string(what).c_str(), g.error().String() + "\n" + text);
}

void headingEdits(const std::string& text, int64_t line, bool section) {
  if (auto r = tl::SetVL(text, line, {{"fz", "a b"}}); !r) {
    fail("SetVL fails on a heading", r.error().message());
  } else {
    mustRead("SetVL gives a text that doesn't read", *r);
  }
  for (bool off : {true, false}) {
    auto r = tl::SetOff(text, line, off);
    if (r) {
      mustRead("SetOff gives a text that doesn't read", *r);
    } else if (section || r.error().message() != "line " + std::to_string(line) + " isn't a ## heading") {
      fail("SetOff fails", r.error().message());
    }
  }
}

void checkerAgrees(const char* path, const std::string& text) {
  const auto loaded = tl::ReadFile(path, text);
  std::string load;
  for (const tl::Finding& f : tl::Lint(path, text)) {
    if (f.Check != "load") continue;
    if (!load.empty()) fail("the checker gives two load findings", text);
    load = tl::Error{f.Line, f.Msg}.String();
  }
  if (loaded && !load.empty()) fail("the checker refuses what loads", std::string(path) + ": " + load);
  if (!loaded && load != loaded.error().String()) {
    fail("the checker doesn't refuse what the loader refuses", std::string(path) + ": " + loaded.error().String());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int64_t lines = 1;
  for (char c : text) lines += c == '\n';

  checkerAgrees("guide.md", text);
  checkerAgrees("guide.timeline", text);

  auto g = tl::ParseGuide(text);
  if (!g) {
    if (g.error().Line < 1 || g.error().Line > lines) fail("error names no line of the text", g.error().String());
    return 0;
  }
  if (kept(*g) > 8 * size + 64) fail("the guide keeps more than its text holds", std::to_string(kept(*g)));

  size_t headings = 0;
  for (size_t i = 0; i < g->Sections.size() && headings < kMaxHeadings; ++i, ++headings) {
    const auto& s = g->Sections[i];
    auto own = tl::SectionText(text, static_cast<int64_t>(i));
    if (!own) fail("SectionText fails", own.error().message());
    auto back = tl::ReplaceSection(text, static_cast<int64_t>(i), *own);
    if (!back) fail("a section put back as its own text doesn't read", back.error().String());
    if (back->Guide.Sections.size() != g->Sections.size()) fail("a section put back changes the sections", *own);
    headingEdits(text, s.Line, true);
    for (size_t t = 0; t < s.Triggers.size() && headings < kMaxHeadings; ++t, ++headings) {
      headingEdits(text, s.Triggers[t].Line, false);
    }
  }
  if (auto r = tl::SetVL(text, 0, {{"id", "1a2b3c4d"}}); r) {
    mustRead("SetVL on the top gives a text that doesn't read", *r);
  } else {
    fail("SetVL fails on the top", r.error().message());
  }
  headingEdits(text, 0, true);
  return 0;
}
