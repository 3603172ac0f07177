#ifndef VANTOREL_TIMELINE_GUIDE_H_
#define VANTOREL_TIMELINE_GUIDE_H_

#include <memory>
#include <string>
#include <vector>

#include "timeline/model.h"
#include "timeline/tags.h"

// A guide: a Markdown file that people read and the trigger engine runs.
// "##" sections hold a boss's timeline and "###" trigger items; hashtag
// lines set flags and the rest of the text is notes. A parsed guide is
// shared read-only once it is loaded.
namespace vantorel::timeline {

// Part is what one heading, or the top of the file, owns.
struct Part {
  std::vector<std::string> Flags;  // hashtag words, lower-cased, in order ("off" turns it off)
  std::string Info;                // the notes text, trimmed
};

// Trigger is one "###" item of a section.
struct Trigger : Part {
  // Its alerts, the same objects as the section's timeline holds.
  std::vector<std::shared_ptr<const Alert>> Alerts;
};

// Section is one "##" heading and what follows it up to the next.
struct Section : Part {
  std::string Name;  // the heading without its tags
  timeline::Tags Tags;
  std::vector<std::shared_ptr<const Timeline>> Timelines;  // its block first, then its timers
  std::vector<Trigger> Triggers;                           // in file order
};

// Guide is one parsed guide file.
struct Guide : Part {
  std::string Title;  // the "#" line
  std::string Zone;   // front matter; empty when not given
  std::string Class;  // front matter; a class word or empty
  std::vector<Section> Sections;
};

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_GUIDE_H_
