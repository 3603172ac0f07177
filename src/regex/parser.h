#ifndef VANTOREL_REGEX_PARSER_H_
#define VANTOREL_REGEX_PARSER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/time.h"
#include "models/events.h"
#include "regex/buffers.h"
#include "regex/header.h"

namespace vantorel::regex {

// PetRule is how focus damage done to a channeler's pet is taken: counted
// as an ordinary hit, or recognised and dropped by ACT's rule or by our
// own.
enum class PetRule : uint8_t { kCount, kAct, kOwn };
// ParsePetRule reads a rule as settings spell it: "count", "act" or "own";
// an unknown text gives ACT's rule.
PetRule ParsePetRule(std::string_view word);

// Options of the line parser. A default Options holds the defaults that
// NewLineParser gives.
struct Options {
  // A hit with several damage kinds is one event rather than one per kind.
  bool MultiDamageAsOne = true;
  // Ward absorptions and interceptions are added back onto the hit they
  // reduced (same target, same second); absorptions of one second on one
  // target add up.
  bool RecalcWardedHits = true;
  // Focus damage done to a channeler's pet counts as an ordinary hit; off,
  // such hits are recognised and dropped.
  bool IncludeInterceptFocus = false;
  // Which rule recognises the pet's focus hits while IncludeInterceptFocus
  // is off: on, ACT's rule; off, our own.
  bool ACTChannelerPets = true;
  // Not read by the parser: it travels with the options to the tracker,
  // which then counts a ward's absorbs of power damage as power replenished.
  bool PowerWardsAsReplenish = false;

  // ChannelerPets gives the two channeler-pet options as one choice;
  // SetChannelerPets sets them from it.
  PetRule ChannelerPets() const;
  void SetChannelerPets(PetRule rule);

  bool operator==(const Options&) const = default;
};

namespace internal {

// Absorbed is one remembered ward absorption or interception, waiting for
// the hit it reduced.
struct Absorbed {
  int64_t sec = 0;     // epoch second of the line that recorded it
  std::string victim;  // whose hit it reduced
  std::string by;      // the interceptor; always empty for wards
  double amount = 0;   // still pending; 0 means nothing is

  bool PendingFor(std::string_view name, int64_t second) const {
    return amount > 0 && sec == second && victim == name;
  }
  double Take() {
    double a = amount;
    amount = 0;
    return a;
  }
};

// LineHandlers turns a shape's match into events (shape_table.cpp).
struct LineHandlers;

}  // namespace internal

// Matched is which shape a line's message has, and the shape's groups cut
// from the message: what Match reads of a line without any parser's state.
// The groups view the line that was matched.
struct Matched {
  bool Chat = false;  // what a player or mob says: never combat
  int Shape = -1;     // the first shape that matched, in the order tried; -1: none
  internal::GroupTexts Groups{};
  // A hit's damage text, read too where that needs no parser.
  internal::DamageRead Damage;
};

// Match finds the shape of a line by its parsed head. It reads no parser's
// state, so any thread may match lines ahead of the parser that reads them.
Matched Match(const Header& head);

// LineParser turns log lines into combat events. It remembers wards and
// interceptions between lines, so one parser serves exactly one stream of
// lines, fed in log order by one thread at a time. The compiled patterns
// behind it are shared by every parser of the process.
class LineParser {
 public:
  Options Opts;
  // The character whose log this is; empty while unknown ("YOU" stands in).
  std::string CharName;
  // Whether a fight is running at a line's time; absent means always.
  // Called inside Parse, on the parser's thread.
  std::function<bool(core::Time)> InCombat;
  // Whether each event carries a copy of its raw line (RawLine). A caller
  // that has the line at hand, and copies it only into the events that go
  // where it is read, turns this off; RawLine is then empty.
  bool KeepRawLine = true;

  // Parse gives the events of one log line, given by its parsed head (the
  // line without its line end): none for a line whose head does not read,
  // for a chat line, or for a line that no shape recognises.
  std::vector<models::CombatEvent> Parse(const Header& head);
  // Parse with the line's match, made by Match of the same head.
  std::vector<models::CombatEvent> Parse(const Header& head, const Matched& match);
  // Parse reads the line's head and gives the events of the line.
  std::vector<models::CombatEvent> Parse(std::string_view line);
  // ParseInto is Parse with the line's match, giving the events in storage
  // the parser keeps and reuses: they are the caller's to change or move
  // from until the next call, which overwrites them.
  std::span<models::CombatEvent> ParseInto(const Header& head, const Matched& match);

 private:
  friend struct internal::LineHandlers;

  internal::Absorbed ward_;
  internal::Absorbed intercept_;
  // Every name that has intercepted damage in this stream; never cleared.
  std::unordered_set<std::string> interceptors_;
  // The target of a ward line when the previous line was one.
  std::string wardedBefore_;
  // The target of a ward line when the current line is one.
  std::string wardedNow_;
  // What every event of a line starts from: only its time is set, line by
  // line, so that no line builds one afresh.
  models::CombatEvent base_;
  // The parts of the damage text of the hit being read, unless its match
  // read them already (damageAhead_, while a line is read).
  internal::DamageParts damage_;
  const internal::DamageRead* damageAhead_ = nullptr;
  // The events of the line being read: the first count_ of events_, whose
  // texts keep their room from line to line.
  std::vector<models::CombatEvent> events_;
  size_t count_ = 0;
};

// NewLineParser gives a parser with the default options, no in-combat test
// and nothing remembered. The character's name may be empty.
LineParser NewLineParser(std::string_view char_name);

}  // namespace vantorel::regex

#endif  // VANTOREL_REGEX_PARSER_H_
