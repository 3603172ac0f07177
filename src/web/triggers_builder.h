#ifndef VANTOREL_WEB_TRIGGERS_BUILDER_H_
#define VANTOREL_WEB_TRIGGERS_BUILDER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "timeline/guide.h"
#include "timeline/guide_edit.h"
#include "triggers/records.h"
#include "web/funcs.h"
#include "web/request.h"
#include "web/triggers_guides.h"
#include "web/view.h"

// Where a new trigger goes and the trigger builder: one "###" item of a
// guide section shown as a form or as its Markdown, checked as the player
// types, and saved, deleted, copied or moved. Nothing here keeps state
// between requests: the form carries the file, the indexes and the hash
// of the lines it opened, and every write goes through the engine's
// EditTimelineFile, which compares that hash with the file as it is under
// the file-write lock.
namespace vantorel::web {

// FormValues are a posted form's fields, the first value of each.
using FormValues = std::map<std::string, std::string, std::less<>>;

// ---- Choosing where a new trigger goes ----------------------------------------------

struct GuidePickGuide {
  std::string File;
  std::string Label;
};

// GuidePickGroup is "Zones", "Classes" or "Always" with its guides.
struct GuidePickGroup {
  std::string Name;
  std::vector<GuidePickGuide> Guides;
};

// GuideCarry is a query value passed on untouched to the builder.
struct GuideCarry {
  std::string Key;
  std::string Value;
};

// GuidePickView is the form that asks where a new trigger goes.
struct GuidePickView {
  std::vector<GuidePickGroup> Groups;
  std::string Guide;  // the chosen guide's file, or "new"
  std::vector<GuidePlace> Sections;
  std::string Section;  // the chosen section's index, or "new"
  std::string Kind;     // "zone", "class" or "always", for a new guide
  std::string Zone;
  std::string Class;
  std::vector<ClassWords> Classes;
  std::string Title;    // a new always-on guide's name
  std::string Heading;  // a new section's name
  std::vector<GuideCarry> Carry;
  std::string Err;

  bool IsNewGuide() const { return Guide == "new"; }
};

// classWords gives the four archetypes, each with its display name, then
// in class-table order each pair name not met yet and each class.
std::vector<ClassWords> classWords();

// pickGuides are the cards of every guide that loads: active, then not.
std::vector<GuideView> pickGuides(const GuideSource& src);
std::vector<GuidePickGroup> pickGroups(const std::vector<GuideView>& guides);
// pickGuideFor is the first guide of that zone (any case), or with no
// zone the first guide without one of that class; empty when none.
std::string pickGuideFor(const std::vector<GuideView>& guides, std::string_view zone, std::string_view cls);

// NewGuide is a new guide file's path and text, or the message refusing
// it.
struct NewGuide {
  std::string Path;
  std::string Text;
  std::string Message;
};
// newGuideText writes a new guide of a kind ("zone", "class", anything
// else for one that always runs) named name, with a first section when
// the heading isn't empty.
NewGuide newGuideText(std::string_view kind, std::string_view name, std::string_view heading);

// pickView is the form as the query fills it.
GuidePickView pickView(const GuideSource& src, const Request& r);

// Placed is where the trigger goes, or the message that keeps the form.
struct Placed {
  std::string File;
  int64_t Section = 0;
  bool Created = false;  // a file was written
  std::string Message;
};
// pickPlace makes what the choice lacks (a guide, a section) and gives
// the place.
Placed pickPlace(const GuideSource& src, const GuidePickView& view, const std::vector<GuideView>& guides);

// newTriggerPick is the form, or with go = "1" the builder for a new
// trigger at the chosen place.
GuidePaneView newTriggerPick(const GuideSource& src, const Request& r);

// ---- The builder ---------------------------------------------------------------------

// TriggerFields is what the form edits: the record and a help line.
struct TriggerFields {
  triggers::Trigger Trigger;
  std::string Hint;
};

struct GuideWhen {
  std::string_view Value;
  std::string_view Label;
};

// GuideCodeLine is the form's code line: its timeline lines, the
// sentence, and the check without the sentence.
struct GuideCodeLine {
  std::string Code;
  std::string Sentence;
  GuideCheckView Check;

  static std::string Keywords() { return GuideTextBox::Keywords(); }
};

// GuideTriggerView is the builder's pane.
struct GuideTriggerView : TriggerFields {
  std::string File;
  std::string Title;
  int64_t Section = 0;
  std::string SectionName;  // empty for a guide that is a list of triggers
  int64_t Index = -1;       // -1: a new trigger
  std::string Hash;         // of the item's lines as opened; of its section's for a new one
  bool AsText = false;
  std::string Text;
  int64_t Rows = 6;
  std::string Why;
  std::string Tags;
  std::string TimerName;
  std::string Notes;
  bool Off = false;
  GuideCheckView Check;
  std::string Message;
  std::vector<GuidePlace> Places;
  std::string ACTXML;

  bool IsNew() const { return Index < 0; }
  bool ByAbility() const { return Trigger.StartOn == "ability" || Trigger.StartOn == "hit"; }
  static std::span<const GuideWhen> Whens();
  GuideCodeLine CodeLine() const;
  GuideTextBox Box() const;

  // fill shows the record in the form; asText shows text as code.
  void fill(const triggers::Trigger& record, const timeline::Trigger& item);
  void asText(std::string text, std::string why);
  // textOf is the item's Markdown: the code, or what the form writes.
  std::string textOf(std::string_view guideText) const;
};

// BuilderFields is what builderFields finds: the record and the item
// when the form can show it, else the reason it can't.
struct BuilderFields {
  std::optional<triggers::Trigger> Record;
  std::optional<timeline::Trigger> Item;
  std::string Reason;
};
BuilderFields builderFields(std::string_view text, int64_t section, int64_t item);

// builderView is the bare view of an item (-1 for a new one).
GuideTriggerView builderView(std::string_view file, const timeline::Guide& guide, int64_t section, int64_t item);

// keptPart is the saved item at those indexes, or none.
std::optional<timeline::Trigger> keptPart(std::string_view text, int64_t section, int64_t item);

// itemText writes an item from the form: the record's heading and
// lines, keeping what the form doesn't show of the saved item.
std::string itemText(const triggers::Trigger& record, std::string_view tags, std::string_view notes, bool off,
                     const timeline::Trigger* kept);

// Applied is an item put in the guide's text.
struct Applied {
  std::string Text;
  timeline::Guide Guide;
  int64_t Index = 0;
};
// applyTrigger adds the item (index -1) or puts it in place of the saved
// one.
timeline::EditResult<Applied> applyTrigger(std::string_view text, int64_t section, int64_t item,
                                           std::string_view itemText);

// TriggerCheck is checkTrigger's answer: the new text (empty when the
// check failed before applying), the item's index and the check.
struct TriggerCheck {
  std::string Text;
  int64_t Index = -1;
  GuideCheckView Check;
};
TriggerCheck checkTrigger(std::string_view file, std::string_view text, int64_t section, int64_t item,
                          std::string_view itemText, bool codeMode);

// describeGuideTrigger is the item's plain-words sentence, or "".
std::string describeGuideTrigger(const timeline::Trigger& item);

// triggerFromForm reads every trigger field a form may carry.
triggers::Trigger triggerFromForm(const FormValues& form);

// BuilderRequest is a builder form read: the guide's text now, the view,
// and the error that stops the action (the view comes back anyway).
struct BuilderRequest {
  std::string Text;
  GuideTriggerView View;
  std::optional<std::string> Err;
};
BuilderRequest builderRequest(const GuideSource& src, const FormValues& form);

// The builder's panes.
GuidePaneView triggerPane(const GuideSource& src, std::string_view file, std::string_view text, int64_t section,
                          int64_t item, std::string_view message);
GuidePaneView newTriggerPane(const GuideSource& src, std::string_view file, std::string_view text,
                             int64_t section, const Request& r);

// The views of the templates "guide_pick", "guide_trigger" and
// "guide_codeline".
View pickData(const GuidePickView& v);
View triggerData(const GuideTriggerView& v);
View codeLineData(const GuideCodeLine& c);
// The shared parts, from the section box's half.
View guideCheckData(const GuideCheckView& c);
View guideBoxData(const GuideTextBox& b);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_BUILDER_H_
