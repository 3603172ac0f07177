#ifndef VANTOREL_TRIGGERS_PATTERN_H_
#define VANTOREL_TRIGGERS_PATTERN_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/re.h"

// The pattern tester: one pasted log line against a trigger pattern, as the
// live trigger would see it (case ignored, the YOU group), with what each
// group caught, the speech and bar texts filled, and a hint in plain words
// when the pattern doesn't compile or doesn't match.
namespace vantorel::triggers {

// GroupValue is what one capturing group caught.
struct GroupValue {
  std::string Ref;    // "$N", or "${name}" for a named group
  std::string Value;  // empty when the group took no part
  bool Found = false;
  bool operator==(const GroupValue&) const = default;
};

// PatternTry is the tester's answer.
struct PatternTry {
  std::string Error;  // "Type a pattern." or the compile error; nothing else is set then
  bool Matched = false;
  bool NotYou = false;  // matched, but the YOU group doesn't hold the player
  std::string Match;
  int64_t Start = 0;  // byte offsets of the match in the line
  int64_t End = 0;
  std::vector<GroupValue> Groups;  // in group order
  std::string Say;   // the speech text with its references filled
  std::string Bar;   // the bar text with its references filled
  std::string Hint;  // for a compile error or a miss; empty when there is none
  // The line as an emote trigger reads it (links as the names they show),
  // when only that form matched; the offsets and groups are in it then.
  std::string Plain;
};

// PatternExample is one worked example of the pattern help: a log line, a
// pattern, the texts it says and shows, the player it is tried for (empty:
// the current character), a note and what the tester should answer.
struct PatternExample {
  std::string_view Title;
  std::string_view Line;
  std::string_view Pattern;
  std::string_view Say;
  std::string_view Bar;
  std::string_view Player;
  std::string_view Note;
  std::string_view Want;
};

// PatternExamples are the worked examples, in the order the help shows
// them; the tester opens on the fourth.
std::span<const PatternExample> PatternExamples();

// TryPattern tries the pattern, case ignored, on the line for the player
// (may be empty), and fills say and bar from the match. A line with links
// that the pattern misses is tried as an emote trigger reads it.
PatternTry TryPattern(std::string_view pattern, std::string_view line, std::string_view player, std::string_view say,
                      std::string_view bar);

// compileHint is advice for a compile error; "" when there is none.
std::string compileHint(std::string_view error);

// noMatchHint is advice for a pattern that missed the line.
std::string noMatchHint(std::string_view pattern, std::string_view line);

// expandVariables fills "${name}", "$name" and "$N" in text with what the
// groups of the match m of re in line caught, from the highest group down
// (so that "$12" is not read as "$1"), and trims the result. References to
// groups that took no part stay; without a match the text stays as it is.
std::string expandVariables(std::string_view text, std::string_view line, const core::RegexMatch* m,
                            const core::Regex& re);

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_PATTERN_H_
