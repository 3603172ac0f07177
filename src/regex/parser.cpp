#include "regex/parser.h"

#include <cstdint>
#include <iterator>
#include <span>

#include "core/byte_scan.h"
#include "core/strings.h"
#include "regex/header.h"
#include "regex/shape_table.h"
#include "regex/shapes.h"

namespace vantorel::regex {

using models::CombatEvent;

PetRule ParsePetRule(std::string_view word) {
  if (word == "count") return PetRule::kCount;
  return word == "own" ? PetRule::kOwn : PetRule::kAct;
}

PetRule Options::ChannelerPets() const {
  if (IncludeInterceptFocus) return PetRule::kCount;
  return ACTChannelerPets ? PetRule::kAct : PetRule::kOwn;
}

void Options::SetChannelerPets(PetRule rule) {
  IncludeInterceptFocus = rule == PetRule::kCount;
  ACTChannelerPets = rule != PetRule::kOwn;
}

using internal::kHitByRow;
using internal::kHealRow;
using internal::kHitRow;
using internal::match;
using internal::parseMisc;
using internal::Parts;
using internal::shapes;
using internal::Shape;
using internal::ShapeRow;
using internal::ShapeTable;

std::vector<CombatEvent> LineParser::Parse(std::string_view line) { return Parse(ParseHeader(line)); }

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// holdsBlankByWide is holdsBlankBy thirty-two places at a time, for a
// message of 35 bytes or more.
__attribute__((target("avx2"))) bool holdsBlankByWide(std::string_view m) {
  constexpr size_t kSpan = 32 + 3;
  const char* d = m.data();
  const core::WideByteSet blank(' '), b('b'), y('y');
  for (size_t p = 0;; p += 32) {
    if (p + kSpan > m.size()) p = m.size() - kSpan;
    if ((blank.Mask32(d + p) & b.Mask32(d + p + 1) & y.Mask32(d + p + 2) & blank.Mask32(d + p + 3)) != 0) {
      return true;
    }
    if (p + kSpan == m.size()) return false;
  }
}
#endif

// holdsBlankBy tells whether m holds " by ", looked for sixteen places at a
// time (thirty-two with AVX2): the one word a hit-by line needs that a hit
// line seldom has.
bool holdsBlankBy(std::string_view m) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (internal::kAvx2 && m.size() >= 35) return holdsBlankByWide(m);
#endif
  // Each block tells the places p to p+15; the last one is read ending at
  // the message's end, overlapping what was looked at already.
  constexpr size_t kSpan = 16 + 3;
  if (m.size() >= kSpan) {
    const char* d = m.data();
    const core::ByteSet blank(' '), b('b'), y('y');
    for (size_t p = 0;; p += 16) {
      if (p + kSpan > m.size()) p = m.size() - kSpan;
      if ((blank.Mask16(d + p) & b.Mask16(d + p + 1) & y.Mask16(d + p + 2) & blank.Mask16(d + p + 3)) != 0) {
        return true;
      }
      if (p + kSpan == m.size()) return false;
    }
  }
  return m.find(" by ") != std::string_view::npos;
}

}  // namespace

Matched Match(const Header& h) {
  Matched out;
  if (!h.Ok()) return out;
  // What players (and mobs) say is never combat, whatever words they quote.
  const internal::MessageLook look = internal::lookAt(h.Message);
  if (look.chat) {
    out.Chat = true;
    return out;
  }
  const ShapeTable& t = shapes();
  auto matched = [&](size_t i) {
    const Shape& shape = t.rows[i].shape;
    out.Shape = static_cast<int>(i);
    if (i == kHitRow || i == kHitByRow) {
      // A hit's numbers need no parser either: read them here, where a
      // thread that reads lines ahead does the work.
      out.Damage.ReadInPlace(Parts{h.Message, out.Groups, &shape}.Get(internal::G::Damage));
    }
  };
  // Hits are most of a night's lines, and they come first in the order of
  // the shapes: a line that ends as a hit does is tried as one before the
  // search for every shape's words. (The prefilter is passed by: the
  // scanners decide exactly, and the hit-by shape needs " by ".) Each such
  // road settles the shapes it tries, and the search after it starts past
  // them.
  size_t settled = 0;
  if (h.Message.ends_with(" damage.")) {
    constexpr uint64_t kEvery = ~uint64_t{0};
    settled = kHitRow + 1;
    for (const size_t i : {kHitByRow, kHitRow}) {
      if (i == kHitByRow && !holdsBlankBy(h.Message)) continue;
      if (i == kHitRow && !look.newline && h.Message.size() <= internal::kMaxScanned) {
        // What match would do, less the scanner's own look for a line feed.
        // The groups are still empty here: a new record's, or left so by the
        // hit-by shape's failed try.
        if (internal::scanHitOneLine(h.Message, out.Groups) == internal::ScanResult::Matched) {
          matched(i);
          return out;
        }
        continue;
      }
      if (match(t.rows[i].shape, h.Message, kEvery, out.Groups)) {
        matched(i);
        return out;
      }
    }
  } else if ((h.Message.ends_with(" hit points.") || h.Message.ends_with(" hit point.")) &&
             !core::Contains(h.Message, " damage.")) {
    // Heals are the next commonest, and only the two hit shapes come before
    // theirs: both need " damage.", which a heal seldom holds.
    settled = kHealRow + 1;
    if (match(t.rows[kHealRow].shape, h.Message, ~uint64_t{0}, out.Groups)) {
      matched(kHealRow);
      return out;
    }
  }
  // One pass finds every shape's literals; each shape then reads its bits.
  const uint64_t found = t.kw.Find(h.Message);
  for (size_t i = settled; i < t.rows.size(); ++i) {
    const Shape& shape = t.rows[i].shape;
    // The keyword test here, inline, turns most shapes away without a call.
    if (shape.keyed && !shape.Possible(h.Message, found)) continue;
    if (match(shape, h.Message, found, out.Groups)) {
      matched(i);
      return out;
    }
  }
  out.Groups = {};
  return out;
}

std::vector<CombatEvent> LineParser::Parse(const Header& h) { return Parse(h, Match(h)); }

std::span<CombatEvent> LineParser::ParseInto(const Header& h, const Matched& matched) {
  count_ = 0;
  if (!h.Ok()) return {};
  const std::string_view line = h.Line;

  wardedBefore_.swap(wardedNow_);
  wardedNow_.clear();

  if (matched.Chat) return {};
  CombatEvent& base = base_;
  base.Timestamp = core::Time::FromUnix(h.Epoch);
  base.UnixTime = h.Epoch;
  if (matched.Shape >= 0) {
    const ShapeRow& r = shapes().rows[static_cast<size_t>(matched.Shape)];
    // The handlers only read the groups: they are read where the match
    // left them rather than copied.
    const Parts m{h.Message, matched.Groups, &r.shape};
    // The handlers copy the base into each event: the raw line is put in
    // afterwards, so that it is copied once per event and no more.
    damageAhead_ = &matched.Damage;
    r.read(*this, m, base);
    damageAhead_ = nullptr;
    if (KeepRawLine) {
      for (size_t i = 0; i < count_; ++i) events_[i].RawLine.assign(line);
    }
    return {events_.data(), count_};
  }
  // Most lines end here with no event: the raw line is copied only for one.
  if (auto e = parseMisc(h.Message, base)) {
    CombatEvent& out = internal::nextEvent(*this);
    out = std::move(*e);
    if (KeepRawLine) out.RawLine.assign(line);
    return {events_.data(), count_};
  }
  return {};
}

std::vector<CombatEvent> LineParser::Parse(const Header& h, const Matched& matched) {
  const std::span<CombatEvent> events = ParseInto(h, matched);
  return {std::make_move_iterator(events.begin()), std::make_move_iterator(events.end())};
}

LineParser NewLineParser(std::string_view char_name) {
  shapes();
  LineParser p;
  p.CharName = std::string(char_name);
  return p;
}

}  // namespace vantorel::regex
