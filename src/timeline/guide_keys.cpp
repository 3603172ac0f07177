/*
 * Changes a guide's hidden vl line or its "#off" mark in the text itself, and makes random ids.
 * SetVL and SetOff split the text, let partSpan find the lines that belong to a heading or to the
 * guide's top, edit those and join again with the line ends found. Unlike the edits in
 * guide_edit.cpp they don't parse the result.
 */
#include "timeline/guide_keys.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/guide.h"

namespace vantorel::timeline {

namespace internal {

// Null means there was no "#off" and the caller keeps the line untouched; an empty string means
// nothing else was on it. Otherwise the other words come back joined by single spaces.
std::optional<std::string> withoutOff(std::string_view hashtagLine) {
  std::vector<std::string_view> kept;
  bool dropped = false;
  for (std::string_view word : core::Fields(hashtagLine)) {
    if (core::EqualFold(word, "#off")) {
      dropped = true;
    } else {
      kept.push_back(word);
    }
  }
  if (!dropped) return std::nullopt;
  return core::Join(kept, " ");
}

}  // namespace internal

namespace {

bool isHeading(std::string_view line) {
  return internal::sectionHeading().Match(line) || internal::triggerHeading().Match(line);
}

// PartSpan is a heading's part: lines [from, to) by 0-based index, its own
// lines (outside fences, fence lines excluded) and its insertion point.
struct PartSpan {
  size_t from = 0;
  size_t to = 0;
  std::vector<size_t> own;
  size_t insert = 0;
};

core::Result<PartSpan> partSpan(const std::vector<std::string>& lines, int64_t line) {
  PartSpan p;
  if (line == 0) {
    if (core::TrimSpace(lines[0]) == "---") {
      size_t close = 1;
      while (close < lines.size() && core::TrimSpace(lines[close]) != "---") ++close;
      if (close == lines.size()) return core::Fail("line 1: the --- at the top isn't closed");
      p.from = close + 1;
    }
  } else {
    if (line < 0 || line > static_cast<int64_t>(lines.size()) || !isHeading(lines[line - 1])) {
      return core::Fail(fmt::format("line {} isn't a ## or ### heading", line));
    }
    // A heading's 1-based number is also the 0-based index of the line after it.
    p.from = static_cast<size_t>(line);
  }
  p.insert = p.from;
  bool fence = false;
  bool titled = false;
  p.to = p.from;
  for (; p.to < lines.size(); ++p.to) {
    const std::string& l = lines[p.to];
    if (internal::isFenceLine(l)) {
      fence = !fence;
      continue;
    }
    if (fence) continue;
    if (isHeading(l)) break;
    p.own.push_back(p.to);
    if (line == 0 && !titled && internal::titleLine().Match(l)) {
      titled = true;
      // The guide's insertion point moves to just below its title, if it has one.
      p.insert = p.to + 1;
    }
  }
  return p;
}

}  // namespace

core::Result<std::string> SetVL(std::string_view text, int64_t line, const VLValues& changes) {
  bool crlf = false;
  std::vector<std::string> lines = internal::splitLines(text, &crlf);
  auto part = partSpan(lines, line);
  if (!part) return core::Fail(part.error());
  std::optional<size_t> existing;
  VLValues values;
  // The first readable vl line in the part wins; its values are the base for the changes.
  for (size_t i : part->own) {
    auto inner = internal::hiddenText(lines[i]);
    if (!inner) continue;
    if (auto vl = internal::readVL(*inner)) {
      existing = i;
      values = *std::move(vl);
      break;
    }
  }
  for (const auto& [k, v] : changes) {
    // An empty value removes its key. Keys are lowered, so "ID" and "id" are the same entry.
    if (v.empty()) {
      values.erase(core::ToLowerText(k));
    } else {
      values[core::ToLowerText(k)] = v;
    }
  }
  // With no value left the vl line is removed rather than written out empty.
  const bool keep = std::ranges::any_of(values, [](const auto& kv) { return !kv.second.empty(); });
  if (existing && keep) {
    lines[*existing] = VLLine(values);
  } else if (existing) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*existing));
  } else if (keep) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(part->insert), VLLine(values));
  }
  return internal::joinLines(lines, crlf);
}

core::Result<std::string> SetOff(std::string_view text, int64_t line, bool off) {
  bool crlf = false;
  std::vector<std::string> lines = internal::splitLines(text, &crlf);
  auto part = partSpan(lines, line);
  if (!part) return core::Fail(part.error());
  // partSpan takes "###" headings too, so they are refused here. It has also checked the range
  // that lines[line - 1] relies on.
  if (line != 0 && !internal::sectionHeading().Match(lines[line - 1])) {
    return core::Fail(fmt::format("line {} isn't a ## heading", line));
  }
  size_t insert = part->insert;
  // Walk backwards so that removing a line leaves the indexes still to
  // visit in place.
  for (auto it = part->own.rbegin(); it != part->own.rend(); ++it) {
    const size_t i = *it;
    if (!internal::isHashtagLine(lines[i])) continue;
    auto rest = internal::withoutOff(lines[i]);
    if (!rest) continue;
    if (!rest->empty()) {
      lines[i] = *std::move(rest);
      continue;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    // Happens only at the guide's top, when an "#off" line stood above the title.
    if (i < insert) --insert;
  }
  if (off) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), "#off");
  return internal::joinLines(lines, crlf);
}

core::Result<std::string> NewGuideID() {
  unsigned char b[4];
  size_t got = 0;
  // getrandom may be interrupted by a signal or give fewer bytes than asked, so the loop goes on
  // from what it has.
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(core::OSError("getrandom", "", errno));
    }
    got += static_cast<size_t>(n);
  }
  // Four bytes, two digits each with leading zeros, so an id is always eight characters long.
  return fmt::format("{:02x}{:02x}{:02x}{:02x}", b[0], b[1], b[2], b[3]);
}

}  // namespace vantorel::timeline
