#ifndef VANTOREL_TRIGGERS_GUIDE_PLAN_H_
#define VANTOREL_TRIGGERS_GUIDE_PLAN_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "timeline/guide.h"
#include "timeline/vl_line.h"

// The text work behind sending guides through chat and merging received
// ones: every function takes a guide's text and gives a new text, keeping
// no state, so any thread may call them.
namespace vantorel::triggers {

// GuidePlan is what accepting a received guide does, told to the player
// before anything changes.
struct GuidePlan {
  std::string Kind;   // "same" (nothing to do), "update" (merged into File) or "new" (a new file)
  std::string File;   // the guide file concerned, a slash name in the guides folder
  // update: whom File came from (its "from"); empty for the player's own
  // guide. A trusted sender's update goes in without asking only into a
  // guide that came from that sender.
  std::string FileFrom;
  std::string Title;  // the received guide's title, else its zone, else "Shared guide"
  std::vector<std::string> TurnsOff;  // new: the player's guides that go off
  std::vector<std::string> Added;     // update: sections new to the player
  std::vector<std::string> Replaced;  // update: sections that take the sender's version
  std::vector<std::string> Kept;      // update: the player's edited sections, theirs put beside
  std::vector<std::string> Missing;   // update: the player's sections the sender lacks, sorted
  int Unchanged = 0;                  // update: sections found equal
  std::vector<std::string> Twice;     // "name (also in file)" for triggers another guide does
  std::string Text;                   // the guide text to write; never shown

  // Summary is the plan in sentences, as the inbox page shows it.
  std::string Summary() const;
};

}  // namespace vantorel::triggers

namespace vantorel::triggers::internal {

// PartVL gives the key changes for one part of a guide (its section, or
// its trigger item, or neither for the guide's head); an empty value
// removes a key, no changes leave the part alone.
using PartVL = std::function<timeline::VLValues(const timeline::Section* section, const timeline::Trigger* item)>;

// setPartsVL applies key changes to every section and trigger item, and
// to the guide's head when head is set, working from the bottom up so
// that line numbers still to come stay valid.
core::Result<std::string> setPartsVL(std::string_view text, bool head, const PartVL& change);

// dropFences removes the fenced blocks whose info text is lang (any
// case), fence lines included; other blocks stay whole.
std::string dropFences(std::string_view text, std::string_view lang);

// dropOff removes "#off" marks from the hashtag lines outside fences,
// removing a line left without words.
std::string dropOff(std::string_view text);

// tidyLines cuts trailing blanks, tabs and CRs, blank lines at the top
// and end and repeated blank lines, and ends the text with one line feed.
std::string tidyLines(std::string_view text);

// guideFingerprint is the fingerprint of the text with the words of every
// line joined by single blanks and blank lines dropped: spacing never
// changes it.
std::string guideFingerprint(std::string_view text);

// headingKey is a heading line in lower case with its white space runs
// made single blanks; headingLabel the line without its leading "#"s,
// trimmed.
std::string headingKey(std::string_view heading);
std::string headingLabel(std::string_view heading);

// cleanGuide readies a guide for comparing or sending: line ends made LF,
// the sender's copies kept beside edited sections removed when
// dropTheirs, the guide's head on, the bookkeeping keys ("fp", "from",
// "theirs") and the "xml" fences gone, "#off" marks removed when dropOff,
// blank lines tidied. The text must read as a guide before and after.
core::Result<std::string> cleanGuide(std::string_view text, bool dropTheirs, bool dropOffMarks);

// Bounds on a guide received from another player, far above any real
// guide: what planning and loading it costs grows with them.
inline constexpr size_t kMaxShareSections = 200;
inline constexpr size_t kMaxShareTriggers = 1000;
inline constexpr size_t kMaxShareBytes = 262144;

// shareSize fails with "too big to take in: ..." when a received guide
// (its text and its reading) is past one of the bounds.
core::Status shareSize(std::string_view text, const timeline::Guide& guide);

// guideTitle is the guide's title, else its zone, else "Shared guide".
std::string guideTitle(const timeline::Guide& guide);

// stampShared gives every section and trigger item the fingerprint of its
// timeline lines as "fp": a later edit by the player shows as a mismatch.
core::Result<std::string> stampShared(std::string_view text);

// sameSection reports whether two section texts read the same once
// cleaned: hidden keys, xml fences, off marks and spacing never count.
bool sameSection(std::string_view a, std::string_view b);

// yours reports whether the player wrote or edited the section: it or one
// of its items has no "fp" or no longer fits it.
bool yours(const timeline::Section& section);

// SectionIndex is a guide read for merging, with its sections by heading
// key: the player's own and the sender's copies kept beside them
// ("theirs"), the first of equal keys winning.
struct SectionIndex {
  timeline::Guide guide;
  std::map<std::string, int64_t> own;
  std::map<std::string, int64_t> theirs;
};
core::Result<SectionIndex> sectionIndex(std::string_view text);

// keepOnOff gives the sender's section (a text of one section) with the
// player's choices of on and off: the section's, and each item's of the
// same name. Error "their section doesn't read on its own: <cause>".
core::Result<std::string> keepOnOff(std::string_view theirs, const timeline::Section& mine);

// mergeGuide merges the sender's guide into the player's text section by
// section, noting in the plan what it added, replaced, kept beside the
// player's edits, found unchanged and found missing.
core::Result<std::string> mergeGuide(std::string_view mine, std::string_view theirs, std::string_view sender,
                                     GuidePlan& plan);

}  // namespace vantorel::triggers::internal

#endif  // VANTOREL_TRIGGERS_GUIDE_PLAN_H_
