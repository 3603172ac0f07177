/*
 * Cuts one section or trigger out of a guide's text, or swaps it for new lines. The calls that
 * take a guide's text keep no state: they parse it, turn the indexes into a half-open line span
 * from the Line numbers the parser recorded, then copy or replace that span. Edits end in
 * replaceSpan, which parses the joined result again, so a change that breaks the guide comes back
 * as an error. SetTriggerOff is built from TriggerText and ReplaceTrigger. TriggerItem::Lines goes
 * the other way and writes an item's text from its parts.
 */
#include "timeline/guide_edit.h"

#include <utility>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/guide_keys.h"

namespace vantorel::timeline {

std::string EditProblem::String() const {
  if (Line <= 0) return Msg;
  return fmt::format("line {}: {}", Line, Msg);
}

std::string EditError::String() const {
  if (const EditProblem* p = problem()) return p->String();
  // The variant has two alternatives, so once problem() gives null this get can't throw.
  return std::get<core::Error>(v_).message();
}

namespace {

constexpr std::string_view kSectionHeadingMsg = "a section starts with its ## heading";
constexpr std::string_view kTriggerHeadingMsg = "a trigger starts with its ### heading";

bool blank(std::string_view line) { return core::TrimSpace(line).empty(); }

// Loaded is a guide's text split into lines, with the guide read from it.
struct Loaded {
  std::vector<std::string> lines;
  // Set when the text held a CR LF pair; replaceSpan then writes CR LF after every line.
  bool crlf = false;
  Guide guide;
};

// load reads the text; an edit wraps the reader's error, a read of a span
// gives it as it is.
core::Result<Loaded> load(std::string_view text, bool wrap) {
  auto g = ParseGuide(text);
  if (!g) {
    const std::string err = g.error().String();
    return core::Fail(wrap ? "the guide doesn't load as it is: " + err : err);
  }
  Loaded l;
  // The lines come without their line ends and match the parser's numbering, so Line - 1 indexes
  // straight into them.
  l.lines = internal::splitLines(text, &l.crlf);
  l.guide = *std::move(g);
  return l;
}

// Span is lines [from, to) by 0-based index.
struct Span {
  size_t from = 0;
  size_t to = 0;
};

// Stops at from + 1, so the heading line stays in the span even when nothing but blank lines
// follow it.
Span trimmed(const std::vector<std::string>& lines, size_t from, size_t to) {
  while (to > from + 1 && blank(lines[to - 1])) --to;
  return {from, to};
}

core::Result<Span> sectionSpan(const Loaded& l, int64_t section) {
  if (section < 0 || section >= static_cast<int64_t>(l.guide.Sections.size())) {
    // Messages count from 1: index 2 in a guide of two sections reads "no section 3", and index -1
    // reads "no section 0".
    return core::Fail(fmt::format("the guide has no section {}", section + 1));
  }
  const auto from = static_cast<size_t>(l.guide.Sections[section].Line - 1);
  return Span{from, internal::sectionEnd(l.lines, l.guide, static_cast<size_t>(section))};
}

core::Result<Span> triggerSpan(const Loaded& l, int64_t section, int64_t trigger) {
  // The section is checked first, as Sections[section] below has no bounds check of its own.
  auto s = sectionSpan(l, section);
  if (!s) return s;
  const Section& sec = l.guide.Sections[section];
  if (trigger < 0 || trigger >= static_cast<int64_t>(sec.Triggers.size())) {
    return core::Fail(fmt::format("## {} has no trigger {}", sec.Name, trigger + 1));
  }
  const size_t from = static_cast<size_t>(sec.Triggers[trigger].Line - 1);
  // A trigger ends at the next trigger's heading; the last one ends where its section does, which
  // sectionSpan has already trimmed.
  const size_t to = static_cast<size_t>(trigger) + 1 < sec.Triggers.size()
                        ? static_cast<size_t>(sec.Triggers[trigger + 1].Line - 1)
                        : s->to;
  return trimmed(l.lines, from, to);
}

std::string joinSpan(const Loaded& l, Span s) {
  return core::Join(std::vector<std::string>(l.lines.begin() + static_cast<std::ptrdiff_t>(s.from),
                                             l.lines.begin() + static_cast<std::ptrdiff_t>(s.to)),
                    "\n");
}

std::string lf(std::string_view text) { return core::ReplaceAll(text, "\r\n", "\n"); }

// replaceSpan puts the new text in place of the span: the rule shared by
// every edit of a section or a trigger.
EditResult<Edited> replaceSpan(const Loaded& l, Span span, std::string_view newText, const core::Regex& heading,
                               std::string_view headingMsg) {
  // The kept lines have no CR, so the new text must lose its own too, or the CR LF step at the end
  // would double them.
  std::string text = lf(newText);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.pop_back();
  std::vector<std::string> added;
  // Blank text leaves added empty, which turns the replacement into a removal.
  if (!blank(text)) {
    for (std::string_view line : core::Split(text, "\n")) added.emplace_back(line);
    for (size_t i = 0; i < added.size(); ++i) {
      if (blank(added[i])) continue;
      if (!heading.Match(added[i])) return std::unexpected(EditProblem{static_cast<int64_t>(i) + 1, std::string(headingMsg)});
      break;
    }
  }
  std::vector<std::string> lines(l.lines.begin(), l.lines.begin() + static_cast<std::ptrdiff_t>(span.from));
  lines.insert(lines.end(), added.begin(), added.end());
  lines.insert(lines.end(), l.lines.begin() + static_cast<std::ptrdiff_t>(span.to), l.lines.end());
  if (added.empty()) {
    // No run of blank lines grows where the span was.
    const size_t seam = span.from;
    while (seam > 0 && seam < lines.size() && blank(lines[seam]) && blank(lines[seam - 1])) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(seam));
    }
  }
  std::string joined = core::Join(lines, "\n");
  // The whole file is parsed again because new text can break a later section, for example by
  // naming a timer twice.
  auto g = ParseGuide(joined);
  if (!g) {
    const Error& e = g.error();
    const int64_t rel = e.Line - static_cast<int64_t>(span.from);
    if (rel >= 1 && rel <= static_cast<int64_t>(added.size())) return std::unexpected(EditProblem{rel, e.Msg});
    return std::unexpected(EditProblem{0, fmt::format("line {} of the file: {}", e.Line, e.Msg)});
  }
  // Comes after the parse and works on text joined with bare LF, so no line can end up with two
  // CRs. The line count doesn't change, so the guide's Line numbers still fit.
  if (l.crlf) joined = core::ReplaceAll(joined, "\n", "\r\n");
  return Edited{std::move(joined), *std::move(g)};
}

// oneTrigger checks that a trigger text holds one "###" item and no "##"
// heading, outside its fences.
EditResult<void> oneTrigger(std::string_view triggerText) {
  // Text with no item at all passes here; replaceSpan is what refuses a first line that isn't a
  // heading, or takes blank text as a removal.
  const std::string text = lf(triggerText);
  bool fence = false;
  int items = 0;
  int64_t n = 0;
  for (std::string_view line : core::Split(text, "\n")) {
    ++n;
    // A fence line toggles the state, so headings quoted in a code block aren't counted.
    if (internal::isFenceLine(line)) {
      fence = !fence;
      continue;
    }
    if (fence) continue;
    if (internal::sectionHeading().Match(line)) {
      return std::unexpected(EditProblem{n, "a ## heading starts a new section: a trigger can't have one in it"});
    }
    // Stops at the second item, so the problem points at the heading that is one too many.
    if (internal::triggerHeading().Match(line) && ++items == 2) {
      return std::unexpected(EditProblem{n, "one trigger at a time: this is a second ### heading"});
    }
  }
  return {};
}

}  // namespace

namespace internal {

// Works from the parsed Line numbers and not by searching for "##", so a heading-like line inside
// a fence can't end the section early.
size_t sectionEnd(const std::vector<std::string>& lines, const Guide& guide, size_t section) {
  const auto& sections = guide.Sections;
  const auto from = static_cast<size_t>(sections[section].Line - 1);
  const size_t to = section + 1 < sections.size() ? static_cast<size_t>(sections[section + 1].Line - 1) : lines.size();
  return trimmed(lines, from, to).to;
}

}  // namespace internal

core::Result<std::string> SectionText(std::string_view text, int64_t section) {
  auto l = load(text, false);
  if (!l) return core::Fail(l.error());
  auto s = sectionSpan(*l, section);
  if (!s) return core::Fail(s.error());
  return joinSpan(*l, *s);
}

core::Result<std::string> TriggerText(std::string_view text, int64_t section, int64_t trigger) {
  auto l = load(text, false);
  if (!l) return core::Fail(l.error());
  auto s = triggerSpan(*l, section, trigger);
  if (!s) return core::Fail(s.error());
  return joinSpan(*l, *s);
}

EditResult<Edited> ReplaceSection(std::string_view text, int64_t section, std::string_view sectionText) {
  auto l = load(text, true);
  if (!l) return std::unexpected(l.error());
  auto s = sectionSpan(*l, section);
  if (!s) return std::unexpected(s.error());
  return replaceSpan(*l, *s, sectionText, internal::sectionHeading(), kSectionHeadingMsg);
}

EditResult<Edited> ReplaceTrigger(std::string_view text, int64_t section, int64_t trigger,
                                  std::string_view triggerText) {
  auto l = load(text, true);
  if (!l) return std::unexpected(l.error());
  auto s = triggerSpan(*l, section, trigger);
  if (!s) return std::unexpected(s.error());
  // Must run before replaceSpan, which looks at the first heading alone: a second "###" would
  // parse well and shift the index of each later trigger.
  if (auto one = oneTrigger(triggerText); !one) return std::unexpected(one.error());
  return replaceSpan(*l, *s, triggerText, internal::triggerHeading(), kTriggerHeadingMsg);
}

EditResult<AddedTrigger> AddTrigger(std::string_view text, int64_t section, std::string_view triggerText) {
  auto l = load(text, true);
  if (!l) return std::unexpected(l.error());
  // Outer line feeds go first, so that the single LF added below decides the gap, and problems
  // count from the item's first remaining line.
  std::string item = lf(triggerText);
  while (item.starts_with('\n')) item.erase(0, 1);
  while (item.ends_with('\n')) item.pop_back();
  // Without this check replaceSpan would take the blank item for a removal and report success with
  // nothing added.
  if (blank(item)) return std::unexpected(EditProblem{1, "the trigger is empty"});
  if (auto one = oneTrigger(item); !one) return std::unexpected(one.error());
  auto s = sectionSpan(*l, section);
  if (!s) return std::unexpected(s.error());
  // An empty span at the section's end makes the replacement a pure insertion. The blank lines
  // that stood before the next section now follow the new trigger.
  auto r = replaceSpan(*l, Span{s->to, s->to}, "\n" + item, internal::triggerHeading(), kTriggerHeadingMsg);
  if (!r) {
    // The LF put in front moved every line down by one.
    if (const EditProblem* p = r.error().problem(); p != nullptr && p->Line > 0) {
      return std::unexpected(EditProblem{p->Line - 1, p->Msg});
    }
    return std::unexpected(r.error());
  }
  AddedTrigger out;
  // The trigger went in at the section's end, so it is the last one there. The index is read
  // before the guide is moved out.
  out.Index = static_cast<int64_t>(r->Guide.Sections[section].Triggers.size()) - 1;
  out.Text = std::move(r->Text);
  out.Guide = std::move(r->Guide);
  return out;
}

EditResult<Edited> SetTriggerOff(std::string_view text, int64_t section, int64_t trigger, bool off) {
  // Reading goes through TriggerText, so a guide that doesn't parse gives the reader's own
  // message, without the prefix the other edits add.
  auto item = TriggerText(text, section, trigger);
  if (!item) return std::unexpected(item.error());
  std::vector<std::string> lines;
  bool fence = false;
  for (std::string_view line : core::Split(*item, "\n")) {
    // The span's first line is the trigger's heading, copied as it is. The new "#off" goes in
    // here, and the old ones are dropped below, so "#off #raid" becomes "#off" and then "#raid".
    if (lines.empty()) {
      lines.emplace_back(line);
      if (off) lines.emplace_back("#off");
      continue;
    }
    if (internal::isFenceLine(line)) fence = !fence;
    if (!fence && internal::isHashtagLine(line)) {
      if (auto rest = internal::withoutOff(line)) {
        // A line that held nothing but "#off" goes away whole instead of leaving an empty line.
        if (!rest->empty()) lines.push_back(*std::move(rest));
        continue;
      }
    }
    lines.emplace_back(line);
  }
  // The text is parsed again there, and the same indexes still hold because text is unchanged; CR
  // LF is put back there too.
  return ReplaceTrigger(text, section, trigger, core::Join(lines, "\n"));
}

std::string HeadingName(std::string_view name) {
  std::string out = core::Join(core::Fields(name), " ");
  for (char& c : out) {
    if (c == '[') c = '(';
    if (c == ']') c = ')';
  }
  return out;
}

std::vector<std::string> TriggerItem::Lines() const {
  // Markdown takes trailing # marks as the close of a heading, so they can't be part of the name.
  std::string_view name = Name;
  while (!name.empty() && (name.back() == '#' || name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  std::string heading(core::TrimSpace(HeadingName(name)));
  // Keeps the item readable when the name was empty or made of # marks alone.
  if (heading.empty()) heading = "Trigger";
  // Tags skip HeadingName, since their brackets have to stay brackets.
  if (std::string_view tags = core::TrimSpace(Tags); !tags.empty()) {
    heading += ' ';
    heading += tags;
  }
  std::vector<std::string> out{"### " + heading};
  if (!Flags.empty()) {
    std::vector<std::string> words;
    for (const std::string& f : Flags) words.push_back("#" + f);
    out.push_back(core::Join(words, " "));
  }
  for (const std::string& note : Notes) {
    // At the start of a line these would read as a heading or hashtag, a fence, or a hidden
    // comment.
    const bool escape = note.starts_with('#') || note.starts_with("```") || note.starts_with("<!--");
    out.push_back(escape ? "\\" + note : note);
  }
  if (!VL.empty()) out.push_back(VLLine(VL));
  for (const Fence& f : Fences) {
    out.emplace_back();
    out.push_back("```" + f.Lang);
    std::string_view body = f.Text;
    // Each line pushed gets its own line feed later, so the body's last one would show up as an
    // extra empty line before the closing fence.
    if (body.ends_with('\n')) body.remove_suffix(1);
    if (!body.empty()) {
      for (std::string_view line : core::Split(body, "\n")) out.emplace_back(line);
    }
    out.emplace_back("```");
  }
  return out;
}

}  // namespace vantorel::timeline
