// Fuzzes the reader of ACT trigger XML, which takes files, links and chat
// pastes from anyone. A reading either fails with one of its two messages
// or gives triggers that hold together: each has a pattern the engine
// takes or is a timer started by its ability, the counts agree, the ids
// differ. A pattern trigger's pattern comes back intact through the
// export. What it gives lands in guides that load, both as the import
// guide adds it and as the first-start move converts it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/re.h"
#include "core/strings.h"
#include "timeline/guide.h"
#include "triggers/act_xml.h"
#include "triggers/convert.h"
#include "triggers/import_guide.h"

namespace {

namespace tr = vantorel::triggers;

// Adding to a guide re-reads it whole, so only this many are added.
constexpr size_t kMaxAdded = 16;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.300s\n", what, std::string(detail).c_str());
  std::abort();
}

void mustLoad(const char* what, std::string_view path, const std::string& text) {
  if (auto g = vantorel::timeline::ReadFile(path, text); !g) fail(what, g.error().String() + "\n" + text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const vantorel::core::ManualClock clock(vantorel::core::Time::FromUnix(1800000000));
  auto r = tr::ParseACT(text, clock);
  if (!r) {
    const std::string want = vantorel::core::TrimSpace(text).empty() ? "nothing to import" : "no ACT triggers or timers found";
    if (r.error().message() != want) fail("an unexpected error", r.error().message());
    return 0;
  }
  if (r->Triggers.empty() && r->Skipped.empty()) fail("a reading of nothing", text);
  if (r->Triggers.size() + r->Skipped.size() > tr::kACTReadLimit) fail("a reading past its bound", text);
  if (r->Linked + r->AbilityTimers > static_cast<int>(r->Triggers.size()) ||
      r->AbilityTimers != static_cast<int>(r->Timers.size()) || r->Enabled() > static_cast<int>(r->Triggers.size())) {
    fail("counts that don't add up", text);
  }
  int counted = 0;
  for (const tr::CategoryCount& c : r->Categories()) counted += c.Count;
  if (counted != static_cast<int>(r->Triggers.size())) fail("categories that don't add up", text);

  std::set<std::string> ids;
  for (const tr::Trigger& t : r->Triggers) {
    if (!ids.insert(t.ID).second) fail("an id twice", t.ID);
    if (t.Pattern.empty()) {
      if (t.StartOn != "ability" || t.Ability.empty() || !(t.TimerDuration > 0)) fail("a trigger that never starts", t.XML);
      continue;
    }
    const std::string pattern = t.Pattern.starts_with("(?i)") ? t.Pattern : "(?i)" + t.Pattern;
    if (!vantorel::core::Regex::CompileUser(pattern)) fail("a pattern the engine refuses was taken", t.Pattern);
    auto back = tr::ParseACT(tr::ExportACTXML(t), clock);
    if (!back || back->Triggers.empty() || back->Triggers[0].Pattern != t.Pattern) {
      fail("the pattern doesn't come back through the export", t.Pattern);
    }
  }

  for (const tr::ConvertedFile& f : tr::ConvertTriggersWith(r->Triggers, "fuzz.xml, Jan 15 2027")) {
    mustLoad("a converted guide doesn't load", f.Path, f.Text);
  }
  std::vector<tr::Trigger> some(r->Triggers.begin(), r->Triggers.begin() + std::min(r->Triggers.size(), kMaxAdded));
  auto added = tr::internal::addToGuide("# Imported\n", "Imported", "fuzz.xml", "Imported from fuzz.xml.", {}, some);
  if (!added) fail("the import guide refuses what was read", added.error().message());
  mustLoad("the import guide doesn't load", tr::kImportedGuide, added->text);
  return 0;
}
