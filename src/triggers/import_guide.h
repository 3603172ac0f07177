#ifndef VANTOREL_TRIGGERS_IMPORT_GUIDE_H_
#define VANTOREL_TRIGGERS_IMPORT_GUIDE_H_

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "timeline/guide.h"
#include "triggers/convert.h"
#include "triggers/records.h"

// The import guides: "imported.md" for triggers read from ACT XML and
// "shared.md" for single triggers taken from chat shares, both ordinary
// guides at the top of the guides folder. An imported trigger is a "###"
// item under a section for its place, with the fingerprint of its
// converted lines and its source in the item's vl line and the ACT XML it
// came from kept in an "xml" fence: the fingerprint later tells whether
// the player edited the item, the XML lets it be exported and converted
// again.
namespace vantorel::triggers {

// The import guides' names.
inline constexpr std::string_view kImportedGuide = "imported.md";
inline constexpr std::string_view kSharedGuide = "shared.md";

// ImportAdd is what adding a list of triggers to an import guide did.
struct ImportAdd {
  int Added = 0;
  int Had = 0;                     // already in the guide, or in any loaded guide by XML
  std::vector<std::string> Notes;  // one per trigger not added, in list order
  std::optional<core::Error> Err;  // a failed read, change or save
};

// ImportedNote is an imported item's first note: "Imported from <source>,
// Mar 5 2026."
std::string ImportedNote(std::string_view source, core::Time at);
// SharedNote is a shared item's first note: "Shared by <sender> in
// <channel> chat, Mar 5 2026.", the channel part left out when empty.
std::string SharedNote(std::string_view sender, std::string_view channel, core::Time at);
// Edited reports whether the player changed a part's timeline lines since
// they were written: their fingerprint differs from the part's "fp" key,
// or, in older files, from its "block " comment. A part with neither is
// not edited.
bool Edited(const timeline::Part& part);
// KeptXML is the text of the part's "xml" fences, trimmed.
std::string KeptXML(const timeline::Part& part);
// GuideACTXML is the ACT XML of a guide trigger: the kept XML of an
// unedited item, else the export of the trigger rebuilt from its lines
// when it is simple enough, else empty.
std::string GuideACTXML(const timeline::Trigger& item);

namespace internal {

// fingerprint is the first 8 bytes of the SHA-256 of the text's non-blank
// lines (trailing blanks, tabs and CRs cut) joined by line feeds, as 16
// lower-case hex digits. Indentation counts; blank lines and line ends
// don't.
std::string fingerprint(std::string_view text);
// normXML collapses every run of white space to one blank and trims.
std::string normXML(std::string_view xml);
// blockKey is a section's identity: its heading line and its block, white
// space collapsed, joined by a NUL.
std::string blockKey(std::string_view heading, std::string_view block);

// ImportPlace is where an imported trigger goes.
struct ImportPlace {
  std::string name;       // the section's name
  std::string tag;        // its zone version tag, or empty
  std::string block;      // the section's block lines, each ending in LF; may be empty
  std::string checkHead;  // what the trigger's lines are checked after
};
ImportPlace importPlace(const Trigger& t);

// ImportItem is a trigger written as an import guide's item; all empty
// when the conversion gives no lines.
struct ImportItem {
  std::string heading;  // the section's heading line
  std::string block;
  std::string text;  // the item's lines joined by LF
  std::string fp;
};
ImportItem importItem(const Trigger& t, std::string_view from, std::string_view note, TimerMap& timers);

// AddedToGuide is what addToGuide made.
struct AddedToGuide {
  std::string text;
  int added = 0;
  int already = 0;
  int twice = 0;
  std::vector<std::string> notes;
};
// addToGuide adds the triggers to a guide's text (a title line starts an
// empty one), each under the section of its place, leaving out those the
// guide holds already, those whose XML is in known, and repeats within
// the list. Errors: the guide's parse error, "the guide wouldn't load: %w".
core::Result<AddedToGuide> addToGuide(std::string_view text, std::string_view title, std::string_view from,
                                      std::string_view note, const std::set<std::string>& known,
                                      const std::vector<Trigger>& triggers);

// The dates the move and the notes write, in local time: "Mar 5 2026",
// "Mar 5 2026 14:07" and "2026-03-05".
std::string dayText(core::Time t);
std::string minuteText(core::Time t);
std::string isoDay(core::Time t);

}  // namespace internal

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_IMPORT_GUIDE_H_
