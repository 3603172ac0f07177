#ifndef VANTOREL_TRIGGERS_CONVERT_H_
#define VANTOREL_TRIGGERS_CONVERT_H_

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "triggers/records.h"

// Older trigger records into guide text. A trigger restricted to a zone
// goes to that zone's guide, any other to a guide named after its
// category; each is written as lines of the timeline language with its
// name and notes as comments. Every line is checked with the timeline
// parser first, and what it refuses is kept as comments with the reason,
// so one bad trigger never makes a guide that fails to load. Nothing here
// touches the disk or keeps state.
namespace vantorel::triggers {

// ConvertedFile is one guide the conversion made.
struct ConvertedFile {
  std::string Path;  // inside the guides folder, "/" between folders
  std::string Text;  // the whole guide
  int Triggers = 0;  // the records that went into it, left-out ones included
};

// ConvertTriggersWith turns the records into guides, sorted by Path in
// byte order. source is what follows "Converted from " in each guide's
// head ("triggers.json, Mar 5 2026").
std::vector<ConvertedFile> ConvertTriggersWith(const std::vector<Trigger>& triggers, std::string_view source);

namespace internal {

// TimerMap holds, for one guide file, each timer name written (lower
// case) with its timer line: timer names are unique within a guide.
using TimerMap = std::map<std::string, std::string>;

// Place is where a group of records goes.
struct Place {
  std::string file;    // the guide's path
  std::string title;   // the guide's title
  std::string family;  // the zone of a zone guide; empty for a general one
  std::string name;    // the section's name
  std::string tag;     // a zone-version tag of the section, or empty
  std::string zone;    // the whole zone text when the block must name it
};

// SectionParts are the pieces of a section: the check head the lines are
// parsed after (never written), the heading and the fence's opening.
struct SectionParts {
  std::string checkHead;
  std::string heading;
  std::string fenceOpen;
};

// groupFor is the place of a record and the key of its group.
std::pair<Place, std::string> groupFor(const Trigger& t);
// parts gives a section of the place under that name, switched off or on.
SectionParts parts(const Place& p, std::string_view name, bool off);
// guideHead is the top of a new guide at the place.
std::string guideHead(const Place& p, std::string_view source);
// notes are what the conversion left out or changed of a record.
std::vector<std::string> notes(const Trigger& t);
// timerFor is the timer name a record's timer gets in a guide with these
// timers, and its timer line.
std::pair<std::string, std::string> timerFor(const Trigger& t, const TimerMap& timers);
// triggerLines gives the record's lines, checked after the context, and
// notes in timers the timer it wrote.
std::string triggerLines(const Trigger& t, std::string_view context, TimerMap& timers);
// checkedLine keeps lines the parser accepts after the context and makes
// comments of those it refuses; empty lines stay empty.
std::string checkedLine(std::string_view context, std::string_view lines);
// commentedOut writes lines as comments under the parser's reason, without
// a final line feed.
std::string commentedOut(std::string_view reason, std::string_view lines);
// writeTrigger writes a record as its name, its notes and its lines, each
// line ending in a line feed.
std::string writeTrigger(const Trigger& t, std::string_view lines, const std::vector<std::string>& notes);

// OffLine is a switched-off record's last written line, and how many
// records before it in its file's sections ended on that same line.
struct OffLine {
  std::string line;
  int nth = 0;
};
// markOff puts "#off" under the heading of each trigger item that a
// switched-off record became; a text that doesn't read stays as it is.
std::string markOff(std::string_view text, const std::vector<OffLine>& offs);

// FileWork is one guide file as its groups are written, before the
// checker's fixes and markOff.
struct FileWork {
  ConvertedFile out;
  TimerMap timers;
  std::vector<OffLine> offs;
  std::map<std::string, int> ended;  // how many records ended on each line
};
// writeFiles writes the guide files of the records, in the order of their
// groups.
std::vector<FileWork> writeFiles(const std::vector<Trigger>& triggers, std::string_view source);

}  // namespace internal

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_CONVERT_H_
