#ifndef VANTOREL_WEB_MARKS_H_
#define VANTOREL_WEB_MARKS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/encounter.h"
#include "web/view.h"

// Whether a fight's mobs count as named or trash, and why (the mark
// pop-over of a saved fight's page), and the fight's place in its zone's
// guide.
namespace vantorel::triggers {
class Authoring;
}  // namespace vantorel::triggers

namespace vantorel::web {

// MarkMob is one mob offered for marking.
struct MarkMob {
  std::string Name;
  bool Boss = false;    // the mob list counts it as named in this zone
  std::string Why;      // the reason, in words
  bool Marked = false;  // the player's own mark, which can be undone
  double taken = 0;     // damage taken in the fight; only for ordering
};

// MarkView is the mark pop-over of a fight's page.
struct MarkView {
  std::string Kind;  // "Named" or "Trash"
  std::string URL;   // the fight's page + "/mark"
  std::vector<MarkMob> Mobs;
};

// markWhy puts the mob list's reason ("you", "list", "surge", else the
// name) and verdict in words.
std::string markWhy(std::string_view reason, bool boss);

// ZoneGuideButton is the story's "Add to zone guide" or "In guide".
struct ZoneGuideButton {
  std::string URL;      // the fight's page + "/zoneguide"
  std::string Mobs;     // the named mobs, joined by ", "
  std::string File;     // the guide that has a section for them, or ""
  std::string Section;  // that section, or ""
};

// namedMobsAs lists a fight's named mobs when taken as of the given kind:
// for a named fight its bosses, or its named-looking mobs, or its title.
std::vector<std::string> namedMobsAs(const models::Encounter& fight, std::string_view kind);

// zoneGuideFor gives the fight's zone-guide button (URL left empty), or
// nothing when the fight has no named mob or no zone.
std::optional<ZoneGuideButton> zoneGuideFor(triggers::Authoring& authoring, const models::Encounter& fight,
                                            std::string_view kind);

// markPopoverView and zoneGuideView are what the page's templates read.
View markPopoverView(const MarkView& m);
View zoneGuideView(const ZoneGuideButton& z);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_MARKS_H_
