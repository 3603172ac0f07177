// Whether a loaded block already reacts to a line, so that a trigger is not
// made twice for it.

#include "timeline/caught_by.h"

#include "core/strings.h"
#include "timeline/line_matcher.h"
#include "timeline/scene.h"

namespace vantorel::timeline {

const Timeline* CaughtBy(const Timelines& blocks, std::string_view sample) {
  // A matcher with no player's name and no match registered: catches
  // reads the sample alone.
  const internal::Scene scene("");
  internal::LineMatcher r(scene);
  const std::string lowered = core::ToLowerText(sample);
  for (const auto& block : blocks) {
    for (const Alert& a : block->Alerts) {
      if (a.Kind == AlertKind::kOn && !a.Off && a.On && r.catches(*a.On, sample, lowered)) return block.get();
    }
    for (const Entry* e : block->all) {
      if (e->Sync && r.catches(*e->Sync, sample, lowered)) return block.get();
    }
  }
  return nullptr;
}

}  // namespace vantorel::timeline
