#ifndef VANTOREL_TIMELINE_GUIDE_H_
#define VANTOREL_TIMELINE_GUIDE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/re.h"
#include "timeline/model.h"
#include "timeline/tags.h"
#include "timeline/vl_line.h"

// A guide: a Markdown file that people read and the trigger engine runs.
// Front matter gives its zone and class, "#" its title, "##" sections hold
// a boss's timeline and "###" trigger items; hashtag lines set flags,
// one-line comments hold hidden values, fenced "timeline" blocks are
// programs, and the rest is notes. A parsed guide is shared read-only once
// it is loaded.
//
// Line numbers count the lines of the whole file from 1, after every CR LF
// became LF; a text ending in a line feed has an empty last line.
namespace vantorel::timeline {

// Fence is one fenced block.
struct Fence {
  std::string Lang;  // the info text, trimmed and lower-cased; "text" when empty
  std::string Text;  // each line between the fences, untrimmed, with a LF after it
  int64_t Line = 0;  // the opening fence
};

// Part is what one heading, or the top of the file, owns.
struct Part {
  std::vector<std::string> Flags;    // hashtag words, lower-cased, in order, repeats kept
  std::string Info;                  // the notes lines joined by LF, trimmed
  std::vector<std::string> Bullets;  // the text of each bullet line
  std::vector<Fence> Fences;         // every fenced block, timeline blocks included
  std::vector<std::string> Hidden;   // the inner text of each hidden comment line, trimmed
  std::optional<VLValues> VL;        // the vl lines' keys merged; none without a vl line

  // Flag reports whether the name is one of the flags exactly.
  bool Flag(std::string_view name) const;
  // FenceText joins the Text of every fence of that language, in order.
  std::string FenceText(std::string_view lang) const;
};

// Trigger is one "###" item of a section.
struct Trigger : Part {
  std::string Name;  // the heading without its tags, white space collapsed
  timeline::Tags Tags;
  int64_t Line = 0;  // the heading
  // The alerts its timeline fences added to the section's block: the same
  // objects, so one marked off is off in the block.
  std::vector<std::shared_ptr<const Alert>> Alerts;
  // The timers its fences defined; they also stand in the section's
  // Timelines.
  std::vector<std::shared_ptr<const Timeline>> Timers;

  bool Off() const { return Flag("off"); }
};

// Section is one "##" heading and what follows it up to the next.
struct Section : Part {
  std::string Name;  // the heading without its tags, white space collapsed
  timeline::Tags Tags;
  // Its block first (when it or one of its items has a timeline fence),
  // then the block's timers in the parser's order.
  std::vector<std::shared_ptr<const Timeline>> Timelines;
  std::vector<Trigger> Triggers;  // in file order
  int64_t Line = 0;               // the heading

  // Off: flagged off, or its first timeline is off.
  bool Off() const;
};

// FoundBoss is where a fight's mobs have their section.
struct FoundBoss {
  // 0: no section answers to a name (Index -1); 1: some do but none fits
  // the zone version (Index the last of them); 2: one answers and fits
  // (Index the first such).
  int Kind = 0;
  int64_t Index = -1;
};

// Guide is one parsed guide file.
struct Guide : Part {
  std::string Title;  // the "#" line's text, tags kept
  std::string Zone;   // front matter; empty when not given
  std::string Class;  // front matter; a class word or empty
  std::vector<Section> Sections;

  bool Off() const { return Flag("off"); }

  // Timelines lists every section's timelines, section by section.
  timeline::Timelines Timelines() const;

  // ForZone reports whether the guide is for that zone: its Zone is set
  // and the zone's name holds it, case ignored. A guide without a zone is
  // for no zone in particular.
  bool ForZone(std::string_view zone) const;

  // IsList reports whether the guide is a list of triggers: one section
  // with at least one trigger, whose blocks have nothing of their own to
  // run (no start but always, no stop, no fight start, no entries, cycles,
  // lists, one-value shows, maps or resets); timers aside.
  bool IsList() const;

  // FindBoss finds the section for a fight's mobs in a zone version
  // ("Heroic II"; empty for a zone without one). A section answers to the
  // boss its block engages, to its name less a trailing "(off)", and to
  // each ", "-separated piece of that name, case ignored; sections tagged
  // with a class never answer.
  FoundBoss FindBoss(const std::vector<std::string>& names, std::string_view version) const;
};

// ParseGuide reads a guide's text. It does no I/O and keeps no state; any
// text gives a guide or the first error met, with its line.
Expected<Guide> ParseGuide(std::string_view text);

// FileRead is what ReadFile gives: the guide (none for a ".timeline"
// file) and the timelines to run.
struct FileRead {
  std::shared_ptr<const timeline::Guide> Guide;
  timeline::Timelines Timelines;
};

// ReadFile reads a file of the guides folder by its extension: ".md" (any
// case) as a guide, whose timelines are those of its sections; anything
// else as plain timeline text.
Expected<FileRead> ReadFile(std::string_view path, std::string_view text);

// IsTimelineFile reports whether the path's extension, lower-cased, is
// ".md" or ".timeline".
bool IsTimelineFile(std::string_view path);

namespace internal {

// The heading patterns, anchored at the line's start; group 1 is the
// heading's text.
const core::Regex& sectionHeading();
const core::Regex& triggerHeading();
const core::Regex& titleLine();

// hiddenText is the inner text of a one-line comment ("<!--" ... "-->"),
// markers removed and trimmed; none for any other line.
std::optional<std::string_view> hiddenText(std::string_view line);

// isHashtagLine reports whether the line holds nothing but hashtags.
bool isHashtagLine(std::string_view line);

// isFenceLine reports whether the line, trimmed, begins with three
// backticks: it opens or closes a fence.
bool isFenceLine(std::string_view line);

// splitLines turns every CR LF into LF and cuts the text at every LF.
// hadCRLF is set when the text held a CR LF pair.
std::vector<std::string> splitLines(std::string_view text, bool* hadCRLF = nullptr);

// joinLines joins with LF, or CR LF when crlf is set.
std::string joinLines(const std::vector<std::string>& lines, bool crlf);

// extension is the path's text from its last "." after its last "/" or
// "\"; empty when there is none.
std::string_view extension(std::string_view path);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_GUIDE_H_
