#ifndef VANTOREL_TIMELINE_BOSS_H_
#define VANTOREL_TIMELINE_BOSS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "timeline/guide.h"
#include "timeline/guide_edit.h"

// Boss sections: a zone guide has one "##" section per boss. When none
// covers a fight's mobs (Guide::FindBoss), one is written with the mobs'
// names and the zone version as a tag, and a block that starts when the
// first mob is engaged.
namespace vantorel::timeline {

// BossSectionText writes a new section: "## " and the names (made fit for
// a heading, joined by ", "), with " [version]" when the version reads as
// a tag; then a timeline fence with the zone (when given) and an engage
// start of the first name. Names and zone are written in double quotes
// with only their double quotes escaped, which is all the timeline
// language reads back; a name or zone holding a backslash or a control
// character is refused, as is an empty list of names.
core::Result<std::string> BossSectionText(const std::vector<std::string>& names, std::string_view version,
                                          std::string_view zone);

// AddSection puts a section's text after the section at that index (at
// the end of the text for a negative index or the last section), with
// exactly one empty line before it (when anything stands before) and one
// after it. The new text must read; its error is the reader's, counted in
// the new text. A text that held a CR LF pair comes back with CR LF.
core::Result<Edited> AddSection(std::string_view text, int64_t after, std::string_view sectionText);

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_BOSS_H_
