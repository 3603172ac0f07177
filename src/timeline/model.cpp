/*
 * Gives the words for the timeline records' kinds and reads them back, and checks a finished parse
 * result against what the parser promises. modelFault runs blockFault on each record in result
 * order, then looks at what spans records: timer names, where a block's timers stand, and the
 * links from alerts to timers. Both stop at the first fault and give its text, or an empty string
 * for none. Links are compared as addresses and followed only once they are known to point into
 * the result.
 */
#include "timeline/model.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "core/strings.h"

namespace vantorel::timeline {

std::string_view MatchKindName(MatchKind kind) {
  switch (kind) {
    case MatchKind::kHit: return "hit";
    case MatchKind::kUse: return "use";
    case MatchKind::kCure: return "cure";
    case MatchKind::kAbsorb: return "absorb";
    case MatchKind::kEngage: return "engage";
    case MatchKind::kDeath: return "death";
    case MatchKind::kChat: return "chat";
    case MatchKind::kEmote: return "emote";
    case MatchKind::kLine: return "line";
    case MatchKind::kNone: break;
  }
  return "";
}

// Walks the kinds by number and compares each one's word, so there is no second table to keep in
// step. It needs kNone to stay the last enumerator: a kind placed after it would never be found.
MatchKind MatchKindOf(std::string_view word) {
  for (auto k = MatchKind::kHit; k != MatchKind::kNone; k = static_cast<MatchKind>(static_cast<uint8_t>(k) + 1)) {
    if (MatchKindName(k) == word) return k;
  }
  return MatchKind::kNone;
}

std::string_view ActionKindName(ActionKind kind) {
  switch (kind) {
    case ActionKind::kAdd: return "add";
    case ActionKind::kSet: return "set";
    case ActionKind::kClear: return "clear";
    case ActionKind::kNone: break;
  }
  return "";
}

std::string_view AlertKindName(AlertKind kind) {
  switch (kind) {
    case AlertKind::kBefore: return "before";
    case AlertKind::kAt: return "at";
    case AlertKind::kAfter: return "after";
    case AlertKind::kSeen: return "seen";
    case AlertKind::kBegin: return "begin";
    case AlertKind::kChange: return "change";
    case AlertKind::kEnd: return "end";
    case AlertKind::kTimeout: return "timeout";
    case AlertKind::kOn: return "on";
    case AlertKind::kNone: break;
  }
  return "";
}

// Here kNone is 0, so the walk starts at kBefore and stops short of kOn, the last kind. An entry
// or list kind added after kOn would be missed.
AlertKind AlertKindOf(std::string_view word) {
  for (auto k = AlertKind::kBefore; k != AlertKind::kOn; k = static_cast<AlertKind>(static_cast<uint8_t>(k) + 1)) {
    if (AlertKindName(k) == word) return k;
  }
  return AlertKind::kNone;
}

std::string Error::String() const { return fmt::format("line {}: {}", Line, Msg); }

namespace internal {

namespace {

using namespace std::chrono_literals;

// Unique collects lower-cased names and reports the first repeat.
class Unique {
 public:
  bool add(std::string_view name) { return seen_.insert(core::ToLowerText(name)).second; }
  bool has(std::string_view name) const { return seen_.contains(core::ToLowerText(name)); }

 private:
  std::set<std::string> seen_;
};

// addresses gives the addresses of the items, to find links among them.
template <typename Items>
std::unordered_set<const void*> addresses(const Items& items) {
  std::unordered_set<const void*> out;
  // The reference matters: the address of a copy would match no link.
  for (const auto& item : items) out.insert(&item);
  return out;
}

std::string blockFault(const Timeline& t) {
  const std::string at = fmt::format("timeline {} (line {}): ", core::Quote(t.Name), t.Line);
  // A timer's clock follows other rules than a block and returns from this branch, so the checks
  // for starts, names and links below never see one.
  if (t.Timer) {
    if (t.Entries.size() != 1 || t.all.size() != 1 || t.all[0] != &t.Entries[0]) return at + "a timer has one entry";
    if (t.Start || t.Always || t.Fight) return at + "a timer starts only by name";
    for (const Alert& a : t.Alerts) {
      if (a.entry != &t.Entries[0]) return at + "a timer's warning is not linked to its entry";
    }
    return "";
  }
  if (!t.Start && !t.Always && !t.Fight) return at + "no start";
  // One set for the whole block: a cycle's entry may not repeat a name from outside the cycles or
  // from another cycle.
  Unique entries;
  std::vector<const Entry*> all;
  for (const Entry& e : t.Entries) {
    if (!entries.add(e.Name)) return at + "two entries named " + core::Quote(e.Name);
    if (e.Loop != nullptr) return at + "an entry outside cycles has a cycle";
    all.push_back(&e);
  }
  for (size_t i = 0; i < t.Loops.size(); ++i) {
    const Loop& l = t.Loops[i];
    if (l.Entries.empty() || l.Every <= core::Duration::zero()) return at + "a cycle without entries or period";
    if (l.index != static_cast<int64_t>(i)) return at + "a cycle's index is not its place";
    for (const Entry& e : l.Entries) {
      if (!entries.add(e.Name)) return at + "two entries named " + core::Quote(e.Name);
      if (e.Loop != &l) return at + "a cycle's entry is not linked to it";
      all.push_back(&e);
    }
  }
  // Compares addresses and order, so the right entries in the wrong order fail too.
  if (t.all != all) return at + "all is not the entries, then each cycle's";
  // Lists and one-value shows share one set of names, so a list "Curse" and a one-value show
  // "curse" clash.
  Unique shows;
  for (const Track& l : t.Tracks) {
    if (!shows.add(l.Name)) return at + "two shows named " + core::Quote(l.Name);
    if (l.Begin.empty()) return at + "a list without begin";
    if (l.Countdown && l.Timeout <= core::Duration::zero()) return at + "a list counts down without a timeout";
  }
  for (const Static& s : t.Statics) {
    if (!shows.add(s.Name)) return at + "two shows named " + core::Quote(s.Name);
  }
  Unique maps;
  for (const Map& m : t.Maps) {
    if (shows.has(m.Name) || !maps.add(m.Name)) return at + "a map's name is taken: " + core::Quote(m.Name);
    if (m.Entries.empty()) return at + "an empty map";
  }
  const std::unordered_set<const void*> allSet(all.begin(), all.end());
  const auto lists = addresses(t.Tracks);
  const auto statics = addresses(t.Statics);
  // Membership is tested first, so e->Name is read only through a pointer into this block; null is
  // not in the set and gives false.
  const auto entryNamed = [&](const Entry* e, std::string_view name) {
    return allSet.contains(e) && core::EqualFold(e->Name, name);
  };
  for (const Reset& r : t.Resets) {
    if (!entryNamed(r.entry, r.To)) return at + "a reset is not linked to its entry";
  }
  for (const Alert& a : t.Alerts) {
    if (aboutEntry(a.Kind) && !entryNamed(a.entry, a.Target)) return at + "an alert is not linked to its entry";
    if (aboutList(a.Kind) &&
        !(lists.contains(a.track) && core::EqualFold(a.track->Name, a.Target))) {
      return at + "an alert is not linked to its list";
    }
    if (a.Kind == AlertKind::kOn && !a.On) return at + "an on alert has no match";
    for (const Action& act : a.Actions) {
      // An action passes with either link, but a list counts only for clear: an add whose track
      // points to a list of the right name is still a fault.
      const bool toShow = statics.contains(act.staticShow) && core::EqualFold(act.staticShow->Name, act.Target);
      const bool toList = act.Kind == ActionKind::kClear && lists.contains(act.track) &&
                          core::EqualFold(act.track->Name, act.Target);
      if (!toShow && !toList) return at + "an action is not linked to its show";
    }
  }
  return "";
}

}  // namespace

std::string modelFault(const Timelines& result) {
  Unique timers;
  std::set<const Timeline*> inResult;
  for (const auto& t : result) inResult.insert(t.get());
  for (size_t i = 0; i < result.size(); ++i) {
    const Timeline& t = *result[i];
    if (std::string fault = blockFault(t); !fault.empty()) return fault;
    if (t.Timer) {
      if (!timers.add(t.Name)) return "two timers named " + core::Quote(t.Name);
      continue;
    }
    // A block's timers stand right behind it, in order.
    for (size_t k = 0; k < t.timers.size(); ++k) {
      // A block at i with two timers needs them at i + 1 and i + 2. The bound is checked first,
      // and Timer is read only after the pointer proved equal to a record of the result.
      if (i + 1 + k >= result.size() || result[i + 1 + k].get() != t.timers[k] || !t.timers[k]->Timer) {
        return "timeline " + core::Quote(t.Name) + ": its timers do not follow it";
      }
    }
  }
  for (const auto& t : result) {
    for (const Alert& a : t->Alerts) {
      if (a.Timer.empty()) continue;
      // A timer that belongs to another block counts as well, as long as it is in this result and
      // its name fits, case ignored.
      if (a.timer == nullptr || !inResult.contains(a.timer) || !a.timer->Timer ||
          !core::EqualFold(a.timer->Name, a.Timer)) {
        return "timeline " + core::Quote(t->Name) + ": an alert is not linked to timer " + core::Quote(a.Timer);
      }
    }
  }
  return "";
}

}  // namespace internal

}  // namespace vantorel::timeline
