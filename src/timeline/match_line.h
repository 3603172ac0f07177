#ifndef VANTOREL_TIMELINE_MATCH_LINE_H_
#define VANTOREL_TIMELINE_MATCH_LINE_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/re.h"
#include "models/events.h"
#include "timeline/line_text.h"
#include "timeline/literal_scan.h"
#include "timeline/literal_shape.h"
#include "timeline/model.h"

// Matching one log line: what a combat event or a text gives a fitting
// match, and the index that tells, in one pass over the line, which of
// many loaded matches may fit it at all.
namespace vantorel::timeline {

// Vars maps lower-case capture names to their text.
using Vars = std::map<std::string, std::string, std::less<>>;

namespace internal {

// eventVars are the captures of a combat event: "caster" and "target"
// always; "amount" when not 0, as the shortest exact decimal without
// exponent; "left" for a ward whose special text holds "[N left]";
// "ability" and "affliction" when not empty.
Vars eventVars(const models::CombatEvent& e);

// isTextMatch: the match reads the line's text (chat, emote or line).
bool isTextMatch(const Matcher& m);

// The built-in pattern of the game's cure notice: group 1 the
// affliction, 2 who was cured, 3 who cured. (The chat pattern is with the
// line's text, which reads it once per line.)
const core::Regex& cureNotice();
inline constexpr std::string_view kCureNoticeWords = " effect has been removed from ";

// withoutArticle drops one leading "a " or "an ", case ignored.
std::string_view withoutArticle(std::string_view s);

// isHitType: an event of the type is what a hit match reads.
bool isHitType(models::EventType t);

// MatchIndex holds many matches and works out, for one line, which of
// them may fit: a text match when its quick test (contained text or
// literal prefilter) passes, found by one scan of each form of the line
// for the literals of all text matches at once; an event match when the
// line has an event of its kind and, for a named match, of its name (a
// name is looked up, not compared with every match). A candidate may still
// not fit; a match that is no candidate never fits.
class MatchIndex {
 public:
  MatchIndex();
  ~MatchIndex();
  MatchIndex(const MatchIndex&) = delete;
  MatchIndex& operator=(const MatchIndex&) = delete;

  // add registers a match with a tag of the caller's (the run it belongs
  // to); ids count from 0 in the order of adding. The match must outlive
  // the index.
  uint32_t add(const Matcher& m, uint32_t tag);
  // build readies the index once every match is added. Patterns without
  // literals are run together, one pass over the line for all of them.
  void build();

  size_t size() const { return entries_.size(); }
  const Matcher& matcher(uint32_t id) const { return *entries_[id].m; }
  // textual: the match reads the line's text (chat, emote or line);
  // chat: it reads raid and group chat; emote: the plain line.
  bool textual(uint32_t id) const { return entries_[id].text; }
  bool chat(uint32_t id) const { return entries_[id].chatKind; }
  bool emote(uint32_t id) const { return entries_[id].emoteKind; }
  // fitsWithoutEngine gives whether a text match's pattern fits `subject`
  // when byte tests can tell it without the regex engine: by its
  // LiteralShape, or by the last byte when every fit ends with a known
  // character. None otherwise.
  std::optional<bool> fitsWithoutEngine(uint32_t id, std::string_view subject) const {
    const Entry& e = entries_[id];
    if (e.shape != kNoShape) return shapeFits(shapes_[e.shape], subject);
    if (e.last != kNoShape && (subject.empty() || !lasts_[e.last][static_cast<unsigned char>(subject.back())])) {
      return false;
    }
    return std::nullopt;
  }
  uint32_t tag(uint32_t id) const { return entries_[id].tag; }
  // find gives the id of a registered match.
  std::optional<uint32_t> find(const Matcher* m) const;

  // watch adds a lower-case literal apart from every match, which the
  // scan looks for too, so that a caller asking about it on every line
  // need not search the line again; before build, once.
  void watch(std::string_view lowered);
  // watched: the line last scanned may hold the watched literal as
  // logged: the scan found it (ASCII capitals read as small letters), or
  // did not read the line as logged.
  bool watched() const { return watchSeen_ || !msgRead_; }

  // scan works the line out; its result holds until the next scan. `me`
  // is the player's name ("you" in an event's names reads as it).
  void scan(Text& txt, std::span<const models::CombatEvent* const> events, std::string_view me);
  // scanned is the serial of the last line scanned (Text::serial).
  uint64_t scanned() const { return scanned_; }
  // passed: the text match's quick test passed on the last line scanned.
  bool passed(uint32_t id) const { return passStamp_[id] == epoch_; }
  // candidates of the last line scanned, in id order, less the matches
  // of tags set out of play.
  std::span<const uint32_t> candidates() const { return cand_; }
  // play sets which tags are in play, by tag (1: in play); tags past its
  // end are in play, as is every tag before the first call. A match of a
  // tag out of play is never a candidate, but its quick test (passed) is
  // still worked out.
  void play(std::span<const char> byTag);

  // once gives what `run` gives for a pattern match on `subject` of the
  // line `serial`, running it once for every match of the same pattern:
  // triggers often repeat one pattern, and the capture search is the
  // dearest part of a fit.
  template <class Run>
  const std::optional<Vars>& once(uint32_t id, uint64_t serial, std::string_view subject, Run run) {
    if (id >= same_.size()) {  // not built yet
      found_.resize(1);
      return found_[0].vars = run();
    }
    Found& f = slot(id, serial, subject);
    if (!f.full) {
      // A pattern known not to fit has no captures to find.
      if (f.known && !f.fits) {
        f.vars.reset();
      } else {
        f.vars = run();
      }
      f.full = true;
      f.known = true;
      f.fits = f.vars.has_value();
    }
    return f.vars;
  }
  // fits gives whether a pattern match fits `subject` of the line
  // `serial` (what `test` says), asked once for every match of the same
  // pattern; what `once` found answers it too.
  template <class Test>
  bool fits(uint32_t id, uint64_t serial, std::string_view subject, Test test) {
    if (id >= same_.size()) return test();  // not built yet
    Found& f = slot(id, serial, subject);
    if (!f.known) {
      f.fits = test();
      f.known = true;
    }
    return f.fits;
  }

 private:
  enum Form : uint8_t { kMsg, kLower, kPlain, kPlainLower };
  // A literal found credits a set of a match when it was found in the
  // form the match reads; a literal of a pattern that minds case must
  // also stand in the text as written (exact_[exact]), since the one scan
  // reads ASCII capitals as small letters.
  static constexpr uint32_t kAnyCase = UINT32_MAX;
  struct Posting {
    uint32_t id;
    uint32_t set;
    uint8_t form;
    uint32_t exact = kAnyCase;
  };
  static constexpr uint32_t kNoShape = UINT32_MAX;
  struct Entry {
    const Matcher* m = nullptr;
    uint32_t tag = 0;
    uint8_t kind = 0;
    bool text = false;
    bool chatKind = false;
    bool emoteKind = false;
    uint32_t shape = kNoShape;  // text: its pattern's LiteralShape in shapes_
    uint32_t last = kNoShape;   // text: the bytes its fits end with, in lasts_
    uint32_t sets = 0;     // text: literal sets the scan looks for
    uint32_t restFrom = 0;  // text: the other sets, rest_[restFrom .. restTo)
    uint32_t restTo = 0;
    uint32_t setBase = 0;  // text: first slot in setStamp_
    std::string_view name;  // event: the name it is found by, as keyed
  };

  void push(uint32_t id);
  // inPlay: the match's tag is in play (play).
  bool inPlay(uint32_t id) const;
  // layNamed lays the table of named matches out for the lookups of a
  // line, with the matches in play only.
  void layNamed();
  // credit counts a set of the match found in `text`, the form it reads.
  void credit(uint32_t id, uint32_t set, std::string_view text);
  // byName pushes the named matches of the kind for the name, whose key
  // bits may be given when already worked out.
  void byName(uint8_t kind, std::string_view name, const std::optional<uint64_t>* bits = nullptr);
  // mayBeNamed: some named match of the kind may be found by the name:
  // one has a name of its length (ASCII names fold to their own length),
  // or the name is past ASCII. Either way a name whose first byte is ASCII
  // can only fold to a keyed name (all ASCII) that begins with the same
  // letter: most names of a line are turned away by that one bit.
  bool mayBeNamed(uint8_t kind, std::string_view name) const {
    if (!name.empty()) {
      const auto first = static_cast<unsigned char>(name[0]);
      if (first < 0x80 && !(firsts_[kind][first >> 6 & 1] >> (first & 63) & 1)) return false;
    }
    return (lengths_[kind] >> std::min<size_t>(name.size(), 63) & 1) != 0 || !asciiOnly(name);
  }

  std::vector<Entry> entries_;
  std::vector<LiteralShape> shapes_;
  std::vector<std::array<bool, 256>> lasts_;
  std::unordered_map<const Matcher*, uint32_t> ids_;
  // Every literal of every text match, ASCII capitals folded, in one
  // automaton that reads them so: one pass over each distinct form of the
  // line finds the literals of every match, whether it minds case or not
  // (for ASCII text the lower-cased forms are the forms as they stand).
  LiteralScan lits_;
  std::vector<std::vector<Posting>> postings_;  // by literal id
  std::vector<std::string> exact_;
  // The sets of text matches that the scan does not look for: literals as
  // the scan reads them when folded (a line with ASCII capitals read as
  // small letters), else as written.
  struct RestSet {
    uint32_t from = 0;  // restLits_[from .. to)
    uint32_t to = 0;
    bool fold = false;
  };
  std::vector<RestSet> rest_;
  std::vector<std::string> restLits_;
  uint8_t formsUsed_ = 0;
  std::vector<uint32_t> alwaysText_;  // text matches without literals
  std::vector<uint32_t> alwaysChat_;  // those of chat, tried on chat lines only
  // Patterns without literals that run together, by the form they read:
  // the line as logged, and its plain form.
  struct PatternSets;
  std::unique_ptr<PatternSets> together_;
  bool chats_ = false;     // some chat match is held
  bool chatLine_ = false;  // the line scanned is raid or group chat
  // Event matches: by kind and folded name, and those tried whenever an
  // event of their kind is on the line.
  std::unordered_map<uint64_t, std::vector<uint32_t>> named_;
  // named_ as build leaves it for the lookups of a line: an open table of
  // the keys, by their top bits, each with its ids in namedIds_.
  struct NamedSlot {
    uint64_t key = 0;
    uint32_t from = 0;
    uint32_t to = 0;  // 0: an empty slot
  };
  std::vector<NamedSlot> namedTable_;
  std::vector<uint32_t> namedIds_;
  int namedShift_ = 64;
  std::vector<uint64_t> seen_;  // a bit per top 16 bits of the keys of named_
  std::vector<std::vector<uint32_t>> namedOf_;  // by kind: every named one
  std::vector<uint64_t> lengths_;  // by kind: a bit for each length of their names (63: longer)
  // By kind: a bit for each first byte of their names, ASCII letters in
  // both cases.
  std::vector<std::array<uint64_t, 2>> firsts_;
  std::vector<std::vector<uint32_t>> always_;   // by kind
  uint32_t alwaysKinds_ = 0;  // a bit for each kind with some in always_

  // By tag: 1 while the tag is in play (play).
  std::vector<char> inPlay_;

  uint32_t watchLit_ = UINT32_MAX;  // in lits_
  bool watchSeen_ = false;
  bool msgRead_ = false;  // the last scan read the line as logged, or lower-cased

  uint32_t epoch_ = 0;
  uint64_t scanned_ = 0;
  std::vector<uint32_t> setStamp_;
  std::vector<uint32_t> countStamp_;
  std::vector<uint32_t> count_;
  std::vector<uint32_t> passStamp_;
  std::vector<uint32_t> candStamp_;
  std::vector<uint32_t> cand_;

  // The last run of each distinct pattern, by the first id holding it:
  // whether it fits (when known), and its captures (when full).
  struct Found {
    uint64_t serial = 0;
    const char* data = nullptr;
    size_t size = 0;
    bool known = false;
    bool fits = false;
    bool full = false;
    std::optional<Vars> vars;
  };
  // slot gives the pattern's record for the subject of the line, a new
  // one (taking the place of the oldest) when there is none.
  Found& slot(uint32_t id, uint64_t serial, std::string_view subject) {
    // A pattern is read in up to three forms of a line (as logged, plain,
    // what was said): a slot for each.
    Found* slots = &found_[size_t{same_[id]} * kSlots];
    for (size_t i = 0; i < kSlots; ++i) {
      Found& f = slots[i];
      if (f.serial == serial && f.data == subject.data() && f.size == subject.size()) return f;
    }
    Found* f = &slots[0];
    for (size_t i = 1; i < kSlots; ++i) {
      if (slots[i].serial < f->serial) f = &slots[i];
    }
    f->serial = serial;
    f->data = subject.data();
    f->size = subject.size();
    f->known = false;
    f->full = false;
    return *f;
  }
  static constexpr size_t kSlots = 3;
  std::vector<uint32_t> same_;  // by id: the first id of the same pattern
  std::vector<Found> found_;    // kSlots by id
};

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_MATCH_LINE_H_
