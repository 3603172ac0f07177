/*
 * Lints a guide or timeline text and applies the fixes its findings carry. Lint parses first, and
 * a text that fails to parse yields a single load finding; for a ".md" path a Linter then labels
 * the lines, runs its checks over sections, lines and timeline blocks, and hands back findings in
 * line order. ApplyFix edits text without judging the result. FixAll alternates linting and
 * fixing, keeping a fix only when the new text still reads and SameBlocks holds against the
 * original.
 */
#include "timeline/lint.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/strings.h"
#include "timeline/dump.h"
#include "timeline/parser.h"
#include "timeline/tokens.h"

namespace vantorel::timeline {

namespace {

// FixAll gives up after this many passes, each applying one fix.
constexpr int kMaxFixPasses = 1000;

}  // namespace

namespace internal {

Finding loadError(const Error& e) {
  Finding f;
  f.Line = e.Line;
  f.Level = kLevelError;
  f.Check = "load";
  f.Msg = e.Msg;
  return f;
}

// Gives the first token that is not a tag, lower-cased, if it is a word. Empty or indented lines,
// lines that do not tokenize and lines led by another kind of token all give "".
std::string statement(std::string_view line) {
  if (line.empty() || line.front() == ' ' || line.front() == '\t') return "";
  auto tokens = tokenize(line, 0);
  if (!tokens) return "";
  for (const Token& t : *tokens) {
    if (t.kind == Token::kTag) continue;
    return t.kind == Token::kWord ? core::ToLowerText(t.text) : "";
  }
  return "";
}

bool Linter::blank(int64_t n) const { return core::TrimSpace(line(n)).empty(); }

void Linter::scan() {
  info.assign(lines.size(), LineInfo{});
  // Stays 0 when the opening "---" is never closed, so those lines are then read as ordinary text.
  int64_t frontEnd = 0;  // the last front-matter line
  if (!lines.empty() && core::TrimSpace(lines[0]) == "---") {
    for (int64_t n = 2; n <= lineCount(); ++n) {
      if (core::TrimSpace(line(n)) == "---") {
        frontEnd = n;
        break;
      }
    }
  }
  // Counts section headings from 0, with -1 before the first. bodyEnd compares it with indexes
  // into guide.Sections, so both must count the same headings.
  int64_t sec = -1;
  bool inFence = false;
  std::string lang;
  int64_t opened = 0;
  for (int64_t n = 1; n <= lineCount(); ++n) {
    LineInfo& li = info[static_cast<size_t>(n - 1)];
    const std::string& text = line(n);
    li.sec = sec;
    if (n <= frontEnd) {
      li.front = true;
      continue;
    }
    // Inside a fence only another fence line matters: headings and hashtags there are left
    // unmarked.
    if (inFence) {
      li.open = opened;
      if (isFenceLine(text)) {
        li.edge = true;
        inFence = false;
      } else {
        li.fence = lang;
      }
      continue;
    }
    if (isFenceLine(text)) {
      li.edge = true;
      li.open = n;
      inFence = true;
      opened = n;
      lang = core::ToLowerText(core::TrimSpace(core::TrimSpace(text).substr(3)));
      // A fence without a language still needs a name, since an empty fence field marks a line
      // outside any fence's content.
      if (lang.empty()) lang = "text";
    } else if (sectionHeading().Match(text)) {
      li.sec = ++sec;
      li.head = 2;
    } else if (sec >= 0 && triggerHeading().Match(text)) {
      li.head = 3;
    } else if (isHashtagLine(text)) {
      li.flags = true;
    }
  }
}

// The end is exclusive: the section's first trigger heading, the next section's heading, or one
// past the last line.
int64_t Linter::bodyEnd(int64_t s) const {
  const int64_t heading = guide.Sections[static_cast<size_t>(s)].Line;
  for (int64_t n = heading + 1; n <= lineCount(); ++n) {
    if (at(n).sec != s || at(n).head == 3) return n;
  }
  return lineCount() + 1;
}

std::string Linter::statement(int64_t n) const { return internal::statement(line(n)); }

Edit Linter::dropLines(int64_t from, int64_t to) const {
  Edit e{from, to, {}};
  if (to <= lineCount() && blank(to) && (from == 1 || blank(from - 1))) e.To = to + 1;
  return e;
}

void Linter::run() {
  // Must come first: bodyEnd reads the labels scan makes.
  scan();
  for (int64_t s = 0; s < static_cast<int64_t>(guide.Sections.size()); ++s) {
    checkOneBlock(s);
    checkOffLine(s);
    checkStartAlways(s);
    checkWipeStop(s);
    for (int64_t j = 0; j < static_cast<int64_t>(guide.Sections[static_cast<size_t>(s)].Triggers.size()); ++j) {
      checkEmptyItem(s, j);
    }
  }
  for (int64_t n = 1; n <= lineCount(); ++n) {
    checkHashtag(n);
    checkVLKey(n);
  }
  checkFolder();
  for (const auto& block : guide.Timelines()) {
    checkTimer(*block);
    for (const Alert& a : block->Alerts) {
      if (!a.On) continue;
      checkDoesNothing(*block, a);
      checkCapture(*block, a);
      checkYou(*block, a);
      checkSamePattern(*block, a);
    }
  }
  for (int64_t n = 1; n <= lineCount(); ++n) checkCase(n);
  // Stable, so findings on one line keep the order of the checks.
  std::ranges::stable_sort(findings, {}, &Finding::Line);
}

Fixed fixAll(std::string_view path, std::string_view text, const LintFunc& lint) {
  Fixed out;
  out.Text = text;
  auto read = ReadFile(path, text);
  if (!read) return out;
  // Every candidate is compared with the blocks of the original text, so small changes cannot add
  // up over passes.
  const Timelines before = std::move(read->Timelines);
  std::set<std::string> tried;
  for (int pass = 0; pass < kMaxFixPasses; ++pass) {
    bool accepted = false;
    for (Finding& f : lint(path, out.Text)) {
      if (!f.Fix) continue;
      // The line number is left out of the key because accepted fixes move lines.
      std::string key = f.Check + '\0' + f.Msg;
      if (tried.contains(key)) continue;
      std::string candidate = ApplyFix(out.Text, *f.Fix);
      auto after = ReadFile(path, candidate);
      if (after && candidate != out.Text && SameBlocks(before, after->Timelines)) {
        out.Applied.push_back(std::move(f));
        out.Text = std::move(candidate);
        accepted = true;
        // The remaining findings hold line numbers of the old text, so the new text is linted
        // afresh.
        break;
      }
      tried.insert(std::move(key));
      out.Refused.push_back(std::move(f));
    }
    if (!accepted) break;
  }
  return out;
}

}  // namespace internal

std::vector<Finding> Lint(std::string_view path, std::string_view text) {
  // The text is read as loading reads it, byte for byte: what the loader
  // refuses is a load finding here, and nothing else is.
  if (!core::EqualFold(internal::extension(path), ".md")) {
    auto t = Parse(text);
    if (!t) return {internal::loadError(t.error())};
    return {};
  }
  auto g = ParseGuide(text);
  if (!g) return {internal::loadError(g.error())};
  internal::Linter l;
  l.path = path;
  l.guide = *std::move(g);
  l.lines = internal::splitLines(text);
  l.run();
  // A plain return would copy, as findings is a member of the local.
  return std::move(l.findings);
}

std::string ApplyFix(std::string_view text, const Fix& fix) {
  bool crlf = false;
  std::vector<std::string> lines = internal::splitLines(text, &crlf);
  std::vector<Edit> edits = fix.Edits;
  // Edits run from the bottom up, so that one edit does not shift the line numbers of those still
  // to come.
  std::ranges::stable_sort(edits, std::greater<>{}, &Edit::From);
  for (const Edit& e : edits) {
    // Out-of-range edits, which no check makes, are clamped: a From past
    // the end appends, and a To below From deletes nothing.
    const auto n = static_cast<int64_t>(lines.size());
    // Lines count from 1 and To is exclusive: From 5, To 7 erases indexes 4 and 5. With To equal
    // to From the edit only inserts.
    const int64_t from = std::clamp<int64_t>(e.From - 1, 0, n);
    const int64_t to = std::clamp<int64_t>(e.To - 1, from, n);
    lines.erase(lines.begin() + from, lines.begin() + to);
    lines.insert(lines.begin() + from, e.Lines.begin(), e.Lines.end());
  }
  return internal::joinLines(lines, crlf);
}

Fixed FixAll(std::string_view path, std::string_view text) { return internal::fixAll(path, text, Lint); }

}  // namespace vantorel::timeline
