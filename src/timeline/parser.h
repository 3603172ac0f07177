#ifndef VANTOREL_TIMELINE_PARSER_H_
#define VANTOREL_TIMELINE_PARSER_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timeline/model.h"
#include "timeline/tokens.h"

// The timeline parser: a .timeline text, or the timeline fences of a
// guide line by line, into Timeline records. Input comes from other
// players: any text gives a result or an Error with its line, in time and
// memory in proportion to the text, and no exception leaves the parser.
namespace vantorel::timeline {

// Parse reads a whole .timeline text. CR LF counts as LF; lines are
// numbered from 1. The first error ends the parse; no partial result is
// given. An empty text gives an empty list.
Expected<Timelines> Parse(std::string_view text);

namespace internal {

// Parser is the state of one parse, used for one text and then dropped.
// The guide reader drives it in guide mode: begin for each section's
// block, line for each line of its timeline fences, done at the end.
class Parser {
 public:
  Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // In guide mode a timeline line is refused: the ## heading names the
  // block.
  void setGuideMode(bool on) { guide_ = on; }

  // While the guide reader reads the timeline fence of a ### trigger, only
  // trigger, timer, alert and when lines are allowed.
  void setTriggerFence(bool on) { triggerFence_ = on; }

  // closeGroup ends the open indented group (cycle, list, show or map), so
  // that a trigger's fence never adds to a group above it.
  void closeGroup() { group_ = Group::kNone; }

  // begin closes the open block and opens the given one, which the guide
  // reader has filled with the section's Name, Tags, Zone, Class and Line.
  Expected<void> begin(Timeline block);

  // line reads line n of the text.
  Expected<void> line(std::string_view text, int64_t n);

  // done closes the last block and gives the result; the parser is spent.
  Expected<Timelines> done();

  // The open block, or null; the guide reader counts its Alerts and
  // timers around a trigger's fence.
  const Timeline* open() const { return open_ ? &*open_ : nullptr; }
  // The guide reader also gives a trigger's alerts its heading's tags,
  // marks them off, and gives a section of triggers the always start.
  Timeline* open() { return open_ ? &*open_ : nullptr; }
  size_t openTimers() const { return openTimers_.size(); }

 private:
  // The group that indented lines belong to: always the last record of
  // its kind in the open block.
  enum class Group { kNone, kCycle, kList, kShow, kMap };

  Expected<void> readLine(std::string_view text, int64_t n);
  // statement decides what one line is and reads it.
  Expected<void> statement(Cursor& cur, bool indented);
  // groupLine reads an indented line of the open group.
  Expected<void> groupLine(Cursor& cur);
  // blockStatement reads an unindented line (or an indented one with no
  // group open) named by its first word.
  Expected<void> blockStatement(Cursor& cur, const std::string& word);
  Expected<void> timelineStatement(Cursor& cur);
  Expected<void> offStatement(Cursor& cur);
  Expected<void> classStatement(Cursor& cur);
  Expected<void> startStatement(Cursor& cur);
  Expected<void> stopStatement(Cursor& cur);
  Expected<void> resetStatement(Cursor& cur);
  // takeTags hands the line's tags to the record that takes them.
  Tags takeTags();
  // finish closes the open block, if any, and checks it.
  Expected<void> finish();
  // linkTimers links every alert that starts a timer to that timer,
  // across the whole result.
  Expected<void> linkTimers();

  // Blocks and timer clocks in order. A deque never moves what it holds,
  // so links into it stay valid as it grows.
  std::shared_ptr<std::deque<Timeline>> result_ = std::make_shared<std::deque<Timeline>>();
  std::optional<Timeline> open_;
  std::vector<Timeline> openTimers_;
  Group group_ = Group::kNone;
  Tags tags_;
  bool tagsTaken_ = false;
  bool fileOff_ = false;
  bool guide_ = false;
  bool triggerFence_ = false;
  int64_t lastLine_ = 0;  // the last line read, for an error at the end
};

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_PARSER_H_
