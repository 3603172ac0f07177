#ifndef VANTOREL_TIMELINE_SAME_TRIGGERS_H_
#define VANTOREL_TIMELINE_SAME_TRIGGERS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "timeline/guide.h"
#include "timeline/model.h"

// Trigger references: one per trigger line of the loaded guides, to find
// two triggers that listen for the same line where both can go off, so
// both would speak (a General guide's trigger and a zone guide's copy of
// it, say).
//
// A trigger is an "on" alert with a match that is no when line, in a
// block that is no timer's own: a trigger line, or the start listener a
// timer's use setting adds to its block.
//
// Two references react the same when their reaction keys are equal (the
// match's dump, lower-cased except right after a backslash, and their if
// conditions exactly) and their blocks and lines can run at the same time
// (zones, classes, tags and starts overlap). They also do the same
// (exact) when what they say, show, play, set and start is equal: texts
// trimmed, the card's case and a started timer's name aside.
namespace vantorel::timeline {

// TriggerRef is one trigger line.
struct TriggerRef {
  std::string File;  // the guide file's name, as the caller gives it
  // The ### trigger the line belongs to; for a line of a ## block or a
  // .timeline file, the block's name.
  std::string Name;
  int64_t Line = 0;
  bool Off = false;      // the block or the line is off
  int64_t Section = -1;  // 0-based guide section; -1 without a guide or a section
  int64_t Item = -1;     // 0-based ### trigger of the section; -1 for the block's own line

  // Links into the parse that made it; never stored. The block shares
  // ownership of the whole parse, so alert stays valid while it is held.
  std::shared_ptr<const Timeline> block;
  const Alert* alert = nullptr;

  // SameAs reports (same, exact): whether other reacts the same where both
  // apply, and then whether it also does the same. A reference is never
  // the same as itself.
  std::pair<bool, bool> SameAs(const TriggerRef& other) const;
};

// Same is two triggers that react the same: the first reference's fields,
// the Other, and whether they also do the same.
struct Same : TriggerRef {
  TriggerRef Other;
  bool Exact = false;
};

// TriggerRefs lists the trigger lines of one file's blocks (in parse
// order), block by block and line by line. guide is null for a .timeline
// file.
std::vector<TriggerRef> TriggerRefs(std::string_view file, const Guide* guide, const Timelines& blocks);

// kSameOthers is the most other references SameTriggers lists for one
// reference: enough to show where a trigger is repeated, while a guide of
// many equal triggers never lists every pair.
inline constexpr size_t kSameOthers = 20;

// SameTriggers pairs the references (of all loaded files together) that
// react the same, leaving out those that are off and never pairing two
// lines of one block. Each pair is listed from both sides; groups of equal
// reaction keys come in the order their keys first appear; a reference
// lists its first kSameOthers others of its group, in order.
std::vector<Same> SameTriggers(const std::vector<TriggerRef>& refs);

// SameElsewhere lists, for the references of one file (mine), each
// trigger name of it with each other file (of others) that has a trigger
// reacting the same, once, in the order SameTriggers would pair them. It
// compares each kind of reference once (equal keys, places and starts), so
// a file of many equal triggers costs about what one would.
std::vector<std::pair<std::string, std::string>> SameElsewhere(const std::vector<TriggerRef>& mine,
                                                               const std::vector<TriggerRef>& others);

// Index finds, for a trigger being imported or converted, one already
// there that reacts the same.
class Index {
 public:
  // Has gives the first reference with r's reaction key that is the same
  // as r (off ones included), or a zero reference and false.
  std::pair<TriggerRef, bool> Has(const TriggerRef& r) const;

 private:
  friend Index NewIndex(const std::vector<TriggerRef>& refs);
  std::map<std::string, std::vector<TriggerRef>> byKey_;
};

// NewIndex files every reference, off or not, under its reaction key in
// the given order.
Index NewIndex(const std::vector<TriggerRef>& refs);

namespace internal {

// reactionKey is the match's dump, folded, "|" and the if conditions.
std::string reactionKey(const Alert& a);
// effectKey is what the trigger does.
std::string effectKey(const Alert& a);
// foldSig lower-cases every character not directly after a backslash.
std::string foldSig(std::string_view sig);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_SAME_TRIGGERS_H_
