/*
 * Finds the guide section that covers a fight's mobs, builds the text of a new section, and
 * splices such text into a guide. The lookup returns a kind and an index, with 2 for a section
 * whose zone tags fit, 1 for one that only answers by name, and 0 with index -1 for none. The
 * splice takes an index too, with a negative one meaning the end of the text. It parses the guide
 * both before and after the change, so an edit comes back only together with the guide it reads
 * as.
 */
#include "timeline/boss.h"

#include <algorithm>
#include <utility>

#include "core/strings.h"
#include "core/utf8.h"

namespace vantorel::timeline {

namespace {

// answersTo reports whether a section answers to a mob's name: to the boss
// its block engages, to its name less a trailing "(off)", or to a ", "
// piece of that name, case ignored.
bool answersTo(const Section& s, std::string_view mob) {
  const std::string name = HeadingName(mob);
  // Only the section's first block is asked, and an empty Boss is passed over so that an empty
  // name can't equal it.
  if (!s.Timelines.empty() && !s.Timelines.front()->Boss.empty() &&
      core::EqualFold(name, s.Timelines.front()->Boss)) {
    return true;
  }
  std::string_view own = s.Name;
  // The suffix is matched in lower case only; trimming comes after the cut, as "Sleeper (off)"
  // first leaves "Sleeper " with its blank.
  if (own.ends_with("(off)")) own.remove_suffix(5);
  own = core::TrimSpace(own);
  // The whole name goes first, so a mob name that itself holds ", " can still match a heading.
  if (core::EqualFold(name, own)) return true;
  for (std::string_view piece : core::Split(own, ", ")) {
    if (core::EqualFold(name, piece)) return true;
  }
  return false;
}

// quoted writes a name between double quotes, escaping only its double
// quotes: the timeline language reads back exactly that escape.
std::string quoted(std::string_view s) { return "\"" + core::ReplaceAll(s, "\"", "\\\"") + "\""; }

// writable reports whether a name reads back as written in quotes: no
// backslash and no control character.
bool writable(std::string_view s) {
  // Whole runes are tested, not bytes: "É" is C3 89 in UTF-8, and its second byte alone would look
  // like a control character.
  for (size_t i = 0; i < s.size();) {
    const auto r = core::utf8::DecodeRune(s.substr(i));
    if (r.rune == U'\\' || r.rune < 0x20 || (r.rune >= 0x7f && r.rune < 0xa0)) return false;
    i += r.size;
  }
  return true;
}

}  // namespace

FoundBoss Guide::FindBoss(const std::vector<std::string>& names, std::string_view version) const {
  FoundBoss found;
  for (size_t i = 0; i < Sections.size(); ++i) {
    const Section& s = Sections[i];
    if (!s.Tags.Classes.empty()) continue;
    if (!std::ranges::any_of(names, [&](const std::string& n) { return answersTo(s, n); })) continue;
    // The first fitting section ends the search, while one that doesn't fit is only remembered and
    // overwritten by later ones, so the last of those is returned.
    if (s.Tags.FitsZone(version)) return {2, static_cast<int64_t>(i)};
    found = {1, static_cast<int64_t>(i)};
  }
  return found;
}

core::Result<std::string> BossSectionText(const std::vector<std::string>& names, std::string_view version,
                                          std::string_view zone) {
  if (names.empty()) return core::Fail("a boss section needs a mob's name");
  for (std::string_view n : names) {
    if (!writable(n)) {
      return core::Fail("a name with a backslash or a control character can't go in a guide: " + core::Quote(n));
    }
  }
  if (!writable(zone)) {
    return core::Fail("a name with a backslash or a control character can't go in a guide: " + core::Quote(zone));
  }
  std::vector<std::string> heading;
  for (std::string_view n : names) heading.push_back(HeadingName(n));
  std::string out = "## " + core::Join(heading, ", ");
  // The temporary Tags serves only to ask whether the version reads as a tag; if not, the heading
  // goes without one.
  if (!version.empty() && Tags().add(version)) {
    out += " [";
    out += version;
    out += ']';
  }
  out += "\n\n```timeline\n";
  if (!zone.empty()) out += "zone " + quoted(zone) + "\n";
  // The name goes in as given, not in its heading form, so brackets survive here.
  out += "start engage " + quoted(names.front()) + "\n```\n";
  return out;
}

core::Result<Edited> AddSection(std::string_view text, int64_t after, std::string_view sectionText) {
  auto old = ParseGuide(text);
  if (!old) return core::Fail("the guide doesn't load as it is: " + old.error().String());
  bool crlf = false;
  const std::vector<std::string> lines = internal::splitLines(text, &crlf);
  const auto& sections = old->Sections;
  size_t place = lines.size();
  if (after >= 0 && after + 1 < static_cast<int64_t>(sections.size())) {
    place = internal::sectionEnd(lines, *old, static_cast<size_t>(after));
  }
  auto blankLine = [](const std::string& l) { return core::TrimSpace(l).empty(); };
  // Blank lines on both sides of the insertion point are dropped, so the single ones added below
  // don't pile up on them.
  size_t before = place;
  while (before > 0 && blankLine(lines[before - 1])) --before;
  size_t rest = place;
  while (rest < lines.size() && blankLine(lines[rest])) ++rest;

  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
  if (!out.empty()) out.emplace_back();
  // A CR LF left in here would become CR CR LF in the last replacement below.
  std::string section = core::ReplaceAll(sectionText, "\r\n", "\n");
  while (section.ends_with('\n')) section.pop_back();
  for (std::string_view l : core::Split(section, "\n")) out.emplace_back(l);
  // Before a following section this is the empty line between them; at the end of the text, Join
  // turns it into the closing line feed.
  out.emplace_back();
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(rest), lines.end());

  std::string joined = core::Join(out, "\n");
  auto g = ParseGuide(joined);
  if (!g) return core::Fail(g.error().String());
  if (crlf) joined = core::ReplaceAll(joined, "\n", "\r\n");
  return Edited{std::move(joined), *std::move(g)};
}

}  // namespace vantorel::timeline
