#ifndef VANTOREL_TIMELINE_LINT_H_
#define VANTOREL_TIMELINE_LINT_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "timeline/guide.h"

// The guide checker: the reason a guide (or a .timeline file) doesn't
// load, or hints that one that loads won't behave as its author likely
// expects ("warning") or could be written more plainly ("tidy"). Many
// findings carry a fix: line edits that rewrite the text. It reads no
// files and keeps no state between calls; any number of checks may run at
// once on different texts.
//
// Line numbers are those of the guide reader: CR LF counts as LF, lines
// are numbered from 1, and the empty last line after a final line feed
// counts.
namespace vantorel::timeline {

// Level is how much a finding matters: one of these texts.
using Level = std::string;
inline constexpr std::string_view kLevelError = "error";      // the text doesn't load
inline constexpr std::string_view kLevelWarning = "warning";  // it loads but will likely misbehave
inline constexpr std::string_view kLevelTidy = "tidy";        // it works; it could be plainer

// Edit replaces lines From up to, not including, To with Lines (without
// line ends). From equal to To inserts before line From; empty Lines
// deletes. The edits of one fix all count lines in the text the fix was
// made for.
struct Edit {
  int64_t From = 0;
  int64_t To = 0;
  std::vector<std::string> Lines;

  bool operator==(const Edit&) const = default;
};

// Fix is a finding's remedy: a button text ("Remove it") and its edits.
struct Fix {
  std::string Label;
  std::vector<Edit> Edits;

  bool operator==(const Fix&) const = default;
};

// Finding is one result of the checker.
struct Finding {
  int64_t Line = 0;
  timeline::Level Level;
  std::string Check;  // the check's id: "load", "empty-item", "hashtag", ...
  std::string Msg;    // shown to the player
  std::optional<timeline::Fix> Fix;
  // For the folder and zone checks: the path, relative to the guides
  // folder with "/", where such a guide usually goes; else empty.
  std::string Move;

  bool operator==(const Finding&) const = default;
};

// Lint checks the text of the file at path (relative to the guides
// folder; its extension says guide or .timeline, its folders matter to
// the folder check). A text that doesn't load gives only its load
// finding; a guide gives what the checks find, ordered by line, findings
// of one line in the order their checks ran. It never fails.
std::vector<Finding> Lint(std::string_view path, std::string_view text);

// ApplyFix applies the fix's edits from the bottom up, so that each counts
// lines in the text passed in. It validates nothing: callers re-read the
// result. A text that held a CR LF anywhere comes back with CR LF on every
// line.
std::string ApplyFix(std::string_view text, const Fix& fix);

// Fixed is what FixAll did: the text and the findings whose fixes were
// applied and refused, each in the order it happened.
struct Fixed {
  std::string Text;
  std::vector<Finding> Applied;
  std::vector<Finding> Refused;
};

// FixAll applies, one per pass, every fix that keeps the text loading,
// changes it, and leaves what runs as it was in the text given (compared
// by block dumps). A refused fix is never tried again, even when its
// finding comes back. A text that doesn't load comes back unchanged with
// nothing applied or refused.
Fixed FixAll(std::string_view path, std::string_view text);

namespace internal {

// LintFunc is a checker of a path and a text.
using LintFunc = std::function<std::vector<Finding>(std::string_view path, std::string_view text)>;

// fixAll is FixAll with the checker given.
Fixed fixAll(std::string_view path, std::string_view text, const LintFunc& lint);

// LineInfo is what the line map knows of one line.
struct LineInfo {
  // 0-based "##" section the line belongs to (its heading included); -1
  // above the first.
  int64_t sec = -1;
  // Inside a fence (not on its edges): the fence's language ("text" when
  // none given); else empty.
  std::string fence;
  // A fence's own line number on its opening line; the opening line's on
  // the lines inside and the closing line; 0 elsewhere.
  int64_t open = 0;
  bool edge = false;   // opens or closes a fence
  int head = 0;        // 2 on a "##" heading, 3 on a "###" heading
  bool flags = false;  // a hashtag line outside any fence
  bool front = false;  // a front-matter line

  bool operator==(const LineInfo&) const = default;
};

// Item is a run of comment lines and trigger or timer lines in a
// section's own timeline block, which "one-block" makes a "###" item.
struct Item {
  int64_t from = 0;                   // its first line
  int64_t to = 0;                     // the line after its last
  std::vector<std::string> comments;  // each comment line's text, "#"s and blanks taken off
  std::vector<std::string> code;      // its statement lines as written
  std::vector<const Alert*> alerts;   // the block's alerts on its trigger and timer lines
};

// matcherCaptures lists, lower-cased, the names a "$name" may use after
// the matcher matched: for chat, emote and line the speaker (chat only)
// and each regex group's number and name; for an event match its fixed
// fields. None for no matcher.
std::vector<std::string> matcherCaptures(const Matcher* m);

// Linter is one run of the checks over one guide that loads. Every check
// appends to findings; line numbers are 1-based.
struct Linter {
  std::string path;
  timeline::Guide guide;
  std::vector<std::string> lines;
  std::vector<LineInfo> info;  // info[n-1] is line n's
  std::vector<Finding> findings;

  // run makes the line map, runs every check in its fixed order and sorts
  // the findings by line, keeping the order of one line's findings.
  void run();

  // scan makes the line map, in one pass over the lines.
  void scan();

  int64_t lineCount() const { return static_cast<int64_t>(lines.size()); }
  const std::string& line(int64_t n) const { return lines[static_cast<size_t>(n - 1)]; }
  const LineInfo& at(int64_t n) const { return info[static_cast<size_t>(n - 1)]; }
  bool blank(int64_t n) const;

  // bodyEnd is the line after section s's own lines: the first line after
  // its heading in another section or on a "###" heading, or the number of
  // lines plus 1. Its body runs from the line after its heading.
  int64_t bodyEnd(int64_t s) const;
  // inBlock reports whether line n is a line of its section's timeline
  // block (inside a "timeline" fence).
  bool inBlock(int64_t n) const { return at(n).fence == "timeline"; }

  // statement is the statement word of line n (see statement below).
  std::string statement(int64_t n) const;

  // dropLines deletes lines from up to to-1 and, when the run stands
  // between blank lines (or at the top before one), the blank line after
  // it, so one blank line is left.
  Edit dropLines(int64_t from, int64_t to) const;
  Edit dropLine(int64_t n) const { return dropLines(n, n + 1); }

  void add(Finding f) { findings.push_back(std::move(f)); }

  // The checks, one step each, in the order run calls them: the shape of
  // each section ("one-block", "off-line", "start-always", "wipe-stop",
  // then "empty-item" for each of its items); line by line "hashtag" and
  // "vl-key"; the folder check ("zone" or "folder"); block by block
  // "timer", then for each alert with a match "does-nothing", "capture",
  // "you-group" or "you-if", "same-pattern"; last, line by line "case".
  void checkOneBlock(int64_t s);
  void checkOffLine(int64_t s);
  void checkStartAlways(int64_t s);
  void checkWipeStop(int64_t s);
  void checkEmptyItem(int64_t s, int64_t item);
  void checkHashtag(int64_t n);
  void checkVLKey(int64_t n);
  void checkFolder();
  void checkTimer(const Timeline& block);
  void checkDoesNothing(const Timeline& block, const Alert& a);
  void checkCapture(const Timeline& block, const Alert& a);
  void checkYou(const Timeline& block, const Alert& a);
  void checkSamePattern(const Timeline& block, const Alert& a);
  void checkCase(int64_t n);

  // items finds the runs of section s that "one-block" moves: those with
  // at least one of the block's alerts and nothing but comment, trigger
  // and timer lines.
  std::vector<Item> items(int64_t s) const;
  // itemName names a moved item: its first comment, or the first of its
  // first alert's tts, bar and timer that isn't blank when there is no
  // comment or the comment is the pattern's start cut short with "...".
  static std::string itemName(const Item& it);

  // Working state of the trigger checks: the timer names some alert
  // starts (filled on first use), and the same-pattern keys of the block
  // being checked with the line of the first alert on each.
  std::optional<std::set<std::string>> startedTimers;
  const Timeline* patternBlock = nullptr;
  std::map<std::string, int64_t> patterns;
};

// statement is a line's statement word, lower-cased: the first token that
// is no tag, when it is a word. Empty for an empty line, a continuation
// line (beginning with a blank or a tab), a comment line, a line that
// doesn't tokenize, and a line led by a string or a regex.
std::string statement(std::string_view line);

// loadError is the one finding of a text that doesn't load.
Finding loadError(const Error& e);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_LINT_H_
