#ifndef VANTOREL_TIMELINE_DUMP_H_
#define VANTOREL_TIMELINE_DUMP_H_

#include <string>
#include <vector>

#include "core/error.h"
#include "timeline/model.h"

// Block dumps: a canonical text of each parsed timeline holding everything
// that decides how it behaves and nothing that only records where it was
// written (line numbers, the order of its alerts). Two versions of a
// guide behave the same when their sorted dumps are equal; the checker's
// fixes are held to that, and trigger references key on the one-matcher
// dump.
namespace vantorel::timeline {

// SameBlocks compares two lists of timelines as sorted dumps: nothing when
// they behave the same, else an error saying how they differ ("%d blocks
// before, %d after", or "a block differs:\n<before>\nnow:\n<after>" for the
// first pair that differs). Callers act only on whether it failed.
core::Status SameBlocks(const Timelines& before, const Timelines& after);

namespace internal {

// matcherSig is "-" for no matcher, else "kind|"name"|by|on|pattern": the
// pattern being a regex's source with every "(?i)" removed, or a text
// match's text. A pattern with or without "(?i)" dumps the same.
std::string matcherSig(const Matcher* m);
inline std::string matcherSig(const std::optional<Matcher>& m) { return matcherSig(m ? &*m : nullptr); }

// blockSig is the dump of one timeline: its own line, stops, entries,
// cycles, resets, lists, one-value shows and maps, each on a line ending
// in LF, then its alert lines sorted as bytes and joined by LF.
std::string blockSig(const Timeline& t);

// blockSigs dumps every timeline and sorts the dumps as bytes.
std::vector<std::string> blockSigs(const Timelines& ts);

// liveIfs is an alert's conditions less each unquoted "if $you is me"
// when its match has a regex group named exactly YOU, which already makes
// it fire only for the player.
std::vector<Cond> liveIfs(const Alert& a);

// The dump's text forms of values: distinct values give distinct texts.
// A list of conditions: [{{"a" false} {"b" true} is} ...].
std::string condsText(const std::vector<Cond>& conds);
// One action: kind "target" "field" {"value" quoted} n.
std::string actionText(const Action& a);
// A list of texts, each quoted: ["a" "b"].
std::string textsText(const std::vector<std::string>& texts);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_DUMP_H_
