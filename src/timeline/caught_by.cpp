// Whether a loaded block already reacts to a line, so that a trigger is not
// made twice for it.

#include "timeline/caught_by.h"

#include "core/strings.h"
#include "prefilter/prefilter.h"
#include "timeline/line_text.h"
#include "timeline/runner.h"

namespace vantorel::timeline {

bool Runner::catches(const Matcher& m, std::string_view sample, std::string_view lowered) {
  if (m.Kind != MatchKind::kEmote && m.Kind != MatchKind::kLine) return false;
  if (!m.Text.empty()) return core::Contains(lowered, m.Text);
  const std::string_view s = m.pre.Fold() ? lowered : sample;
  for (const prefilter::Set& set : m.pre.Sets()) {
    if (!prefilter::internal::containsAny(s, set)) return false;
  }
  return textVars(m, sample).has_value();
}

const Timeline* CaughtBy(const Timelines& blocks, std::string_view sample) {
  const std::unique_ptr<Runner> r = NewRunner({}, "");
  const std::string lowered = core::ToLowerText(sample);
  for (const auto& block : blocks) {
    for (const Alert& a : block->Alerts) {
      if (a.Kind == AlertKind::kOn && !a.Off && a.On && r->catches(*a.On, sample, lowered)) return block.get();
    }
    for (const Entry* e : block->all) {
      if (e->Sync && r->catches(*e->Sync, sample, lowered)) return block.get();
    }
  }
  return nullptr;
}

}  // namespace vantorel::timeline
