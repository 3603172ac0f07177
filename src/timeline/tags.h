#ifndef VANTOREL_TIMELINE_TAGS_H_
#define VANTOREL_TIMELINE_TAGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

// Bracket tags. The game names a zone's version in brackets at the end of
// the zone's name ("[Heroic]", "[Raid]", "[Heroic II]"); guides use the
// same brackets on headings, timeline lines and block lines to limit them
// to zone versions (optionally an Untold stage) and to classes.
namespace vantorel::timeline {

// ZoneTag is one zone-version tag.
struct ZoneTag {
  // The words of a known version name or of its beginning, lower-cased;
  // a trailing Roman numeral stays one of them ("heroic", "ii").
  std::vector<std::string> Words;
  // The Untold stage given after the words; 0 for none.
  int64_t Stage = 0;

  bool operator==(const ZoneTag&) const = default;
};

// Tags are the tags of one heading, block or line. An empty list puts no
// limit on its kind; when both lists hold tags both must fit, and within
// one list any one tag fitting is enough.
struct Tags {
  std::vector<ZoneTag> Zones;        // in the order written
  std::vector<std::string> Classes;  // class words trimmed, case kept, in the order written

  // add reads the text between one pair of brackets: a class word, or a
  // known zone version with an optional Untold stage number. On failure
  // the tags stay as they were and the error is one of "empty tag []",
  // "[<text>]: a stage number goes with Untold, like [Untold 40]" and
  // "unknown tag [<text>]: a zone version (<every version>) or a class".
  core::Status add(std::string_view text);

  // FitsZone reports whether a zone version text ("Heroic II", as
  // SplitZone gives it) fits: some zone tag's words begin the version's
  // words. The stage is not considered.
  bool FitsZone(std::string_view version) const;

  // FitsClass reports whether the class of that display name fits some
  // class tag (the class itself, its pair or its archetype). A name that
  // is no class fits no class tag.
  bool FitsClass(std::string_view class_name) const;

  // String writes the zone tags, then the class tags, each in brackets,
  // joined by blanks: "[Untold Heroic] [Defiler]". No tags: "".
  std::string String() const;

  bool operator==(const Tags&) const = default;
};

// KnownTag reports whether the text inside a pair of brackets is a tag
// guides accept: a zone version (an Untold one with its stage, "Untold
// 40"), or a class, pair or archetype word in any case.
bool KnownTag(std::string_view text);

// ZoneParts is a zone name split into its name and its version.
struct ZoneParts {
  std::string Name;     // "Gerion: Realm of Conquest"
  std::string Version;  // "Heroic"; empty when the name has none
};

// SplitZone cuts the bracketed version off the end of a zone name; both
// parts are trimmed, and a final "." of the name is dropped.
ZoneParts SplitZone(std::string_view zone);

// StageSet reads the Untold stage from the log message the game writes
// when a group votes one ("The Stage has been set to 40!"); nothing for
// any other message or a number too large for 64 bits.
std::optional<int64_t> StageSet(std::string_view message);
// kStageWords are the words before the stage in that message: a message
// without them sets none.
inline constexpr std::string_view kStageWords = "The Stage has been set to ";

// FileName makes a file name (without extension) from a title: ":"
// becomes " - ", every character other than an ASCII letter, digit, blank,
// "_", "'" or "-" goes, and runs of white space become one blank.
std::string FileName(std::string_view title);

namespace internal {

// versionName writes version words as the version's display form ("x2
// Raid"), or each word capitalised, Roman numerals in capitals ("Heroic
// II").
std::string versionName(const std::vector<std::string>& words);

// knownZoneTag reports whether lower-cased words begin some known version
// name, leaving out a trailing Roman numeral after at least one word.
bool knownZoneTag(const std::vector<std::string>& words);

// zoneVersion gives the lower-cased words of the bracketed version at the
// end of a zone name; none when it has no version.
std::vector<std::string> zoneVersion(std::string_view zone);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_TAGS_H_
