#ifndef VANTOREL_TIMELINE_GUIDE_EDIT_H_
#define VANTOREL_TIMELINE_GUIDE_EDIT_H_

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "timeline/guide.h"
#include "timeline/vl_line.h"

// Edits of one section or one trigger of a guide, as the guide pages and
// the trigger exchange make them. Each takes the guide's whole text and
// gives the whole new text with the guide read from it, so nothing is
// saved that doesn't read. Lines outside the edited span stay as they
// were, and a text that held a CR LF pair comes back with CR LF after
// every line. On error no text is given.
//
// Sections and triggers are addressed by 0-based indexes into the guide's
// Sections and a section's Triggers, as ParseGuide reads the same text. A
// section's span runs from its "##" line to the next section's, a
// trigger's from its "###" line to the next trigger's or its section's
// end; either loses its trailing blank lines.
namespace vantorel::timeline {

// EditProblem places an edit's failure in the text the caller gave.
struct EditProblem {
  int64_t Line = 0;  // 1-based line of the caller's text; 0 when it lies elsewhere
  std::string Msg;

  // Msg alone for line 0, else "line %d: %s".
  std::string String() const;
  bool operator==(const EditProblem&) const = default;
};

// EditError is an edit's failure: an EditProblem, or a plain error (an
// index out of range, a guide that doesn't read as it is).
class EditError {
 public:
  EditError(EditProblem p) : v_(std::move(p)) {}  // NOLINT: either kind converts
  EditError(core::Error e) : v_(std::move(e)) {}  // NOLINT

  // The problem, or null for a plain error.
  const EditProblem* problem() const { return std::get_if<EditProblem>(&v_); }
  std::string String() const;

 private:
  std::variant<EditProblem, core::Error> v_;
};

template <typename T>
using EditResult = std::expected<T, EditError>;

// Edited is an edit's outcome: the new text and the guide read from it.
struct Edited {
  std::string Text;
  timeline::Guide Guide;
};

// SectionText and TriggerText give a span's lines joined with LF.
core::Result<std::string> SectionText(std::string_view text, int64_t section);
core::Result<std::string> TriggerText(std::string_view text, int64_t section, int64_t trigger);

// ReplaceSection puts the new text, which starts with its "##" heading, in
// place of the section; an empty text removes it. A problem inside the
// new text is reported at its line there; one that the new text causes
// elsewhere at line 0, as "line %d of the file: %s".
EditResult<Edited> ReplaceSection(std::string_view text, int64_t section, std::string_view sectionText);

// ReplaceTrigger does the same for one trigger; the new text holds one
// "###" item and no "##" heading.
EditResult<Edited> ReplaceTrigger(std::string_view text, int64_t section, int64_t trigger,
                                  std::string_view triggerText);

// AddedTrigger is AddTrigger's outcome: Index is the new trigger's place
// in its section.
struct AddedTrigger : Edited {
  int64_t Index = 0;
};

// AddTrigger puts a trigger after the section's last one, one blank line
// after the section's last non-blank line. Problems count the lines of
// the trigger text without its leading line feeds.
EditResult<AddedTrigger> AddTrigger(std::string_view text, int64_t section, std::string_view triggerText);

// SetTriggerOff takes every "#off" out of the trigger's hashtag lines
// (outside its fences) and, to turn it off, puts one "#off" line right
// under its heading.
EditResult<Edited> SetTriggerOff(std::string_view text, int64_t section, int64_t trigger, bool off);

// TriggerItem is a trigger item in parts, as the trigger exchange and the
// trigger form hold it.
struct TriggerItem {
  std::string Name;
  std::string Tags;  // the tag text after the name, brackets included ("[Raid]")
  std::vector<std::string> Flags;  // hashtag words without the "#"
  std::vector<std::string> Notes;  // notes lines
  VLValues VL;
  std::vector<Fence> Fences;

  // Lines writes the item: heading, flags, notes (a line that would read
  // as something else gets a backslash in front), vl line, then each
  // fence after an empty line. The caller joins them with LF.
  std::vector<std::string> Lines() const;
};

// HeadingName makes a name fit for a heading: white space collapsed,
// ends trimmed, and brackets made parentheses so it never reads as a tag.
std::string HeadingName(std::string_view name);

namespace internal {

// sectionEnd is the end of a section's span in the text's lines (CR LF
// made LF): the index after its last non-blank line. The index must be
// one of the guide's sections.
size_t sectionEnd(const std::vector<std::string>& lines, const Guide& guide, size_t section);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_GUIDE_EDIT_H_
