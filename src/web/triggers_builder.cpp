// The trigger builder: an item shown as a form or as code, its check, and
// the views of its templates.

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "timeline/card.h"
#include "timeline/dump.h"
#include "triggers/describe.h"
#include "triggers/import_guide.h"
#include "web/triggers_builder.h"

namespace vantorel::web {

namespace {

// Turns one trigger item of a guide between its Markdown, a record the form can edit, and the
// values its templates show. A saved item goes through builderFields, which lets the form open
// only if writing the item back loses nothing; otherwise the same view carries its lines as code.
// A posted form comes back through builderRequest and triggerFromForm, then textOf and itemText
// give the Markdown. applyTrigger and checkTrigger try that Markdown on a copy of the guide's text
// and return the result instead of saving it. Throughout, an item index below zero means a new
// trigger.
constexpr GuideWhen kWhens[] = {
    {"", "log line"}, {"emote", "emote"}, {"chat", "raid/group chat"}, {"ability", "ability used"}, {"hit", "ability hits"},
};
// The sounds a record may have and still open in the form. The match in builderFields is exact, so
// another sound sends the item to the code view.
constexpr std::string_view kFormSounds[] = {"none", "chime", "siren", "ping", "alarm"};
constexpr std::string_view kNothingYet =
    "Give it a name, a pattern (or an ability), and something to say, sound, show or time.";

// A field that wasn't posted reads as empty, so callers can't tell a missing field from a blank
// one.
std::string field(const FormValues& form, std::string_view key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}
// The copy into a string is needed: the trimmed result is a view of a temporary that is gone when
// the statement ends.
std::string trimmedField(const FormValues& form, std::string_view key) {
  return std::string(core::TrimSpace(field(form, key)));
}
// Text that doesn't parse, infinity and NaN all become 0, which the callers take as "not set".
// Negative numbers pass through, so a caller that needs a positive value has to test for it.
double number(std::string_view s) {
  auto n = core::ParseFloat(core::TrimSpace(s));
  return n && std::isfinite(*n) ? *n : 0;
}
// Unlike number(), this keeps "unreadable" apart from 0, because 0 is a real section or item
// index.
std::optional<int64_t> integer(std::string_view s) {
  auto n = core::ParseInt(s);
  if (!n) return std::nullopt;
  return *n;
}
// Browsers post text areas with CRLF line ends, while the code here splits on "\n" alone.
std::string lf(std::string_view s) { return core::ReplaceAll(s, "\r\n", "\n"); }

// A negative item checks the section only, so (0, -1) passes on a guide with one section. Callers
// about to use itemAt must also refuse a negative item.
bool inRange(const timeline::Guide& g, int64_t section, int64_t item) {
  if (section < 0 || static_cast<size_t>(section) >= g.Sections.size()) return false;
  return item < 0 || static_cast<size_t>(item) < g.Sections[static_cast<size_t>(section)].Triggers.size();
}

// Does no checking of its own: call inRange first and rule out a negative item. The reference
// points into the guide, which must outlive it.
const timeline::Trigger& itemAt(const timeline::Guide& g, int64_t section, int64_t item) {
  return g.Sections[static_cast<size_t>(section)].Triggers[static_cast<size_t>(item)];
}

// sameRun: every section's blocks run the same in both guides.
bool sameRun(const timeline::Guide& a, const timeline::Guide& b) {
  // Comparing the counts first also keeps the index into b within bounds in the loop.
  if (a.Sections.size() != b.Sections.size()) return false;
  for (size_t i = 0; i < a.Sections.size(); ++i) {
    if (!timeline::SameBlocks(a.Sections[i].Timelines, b.Sections[i].Timelines)) return false;
  }
  return true;
}

View flag(bool b) { return View(b); }

// Zero shows as an empty box, and number() turns an empty box back into 0, so an unset value
// survives the round trip.
std::string num(double x) { return x == 0 ? std::string() : core::FormatFloat(x, 'f', -1); }

}  // namespace

// ---- The view's methods ----------------------------------------------------------------

std::span<const GuideWhen> GuideTriggerView::Whens() { return kWhens; }

// Built from the record even when the pane shows code, so in that mode it reflects whatever
// Trigger holds, not Text.
GuideCodeLine GuideTriggerView::CodeLine() const {
  GuideCodeLine c;
  c.Code = triggers::GuideFence(Trigger);
  if (c.Code.ends_with('\n')) c.Code.pop_back();
  c.Sentence = Check.Sentence;
  c.Check = Check;
  // The sentence has its own place in the code line; leaving it in the check too would hand it to
  // the template twice.
  c.Check.Sentence.clear();
  return c;
}

// Text is filled only by asText, so in form mode the box is empty and keeps the default row count.
GuideTextBox GuideTriggerView::Box() const {
  return GuideTextBox{.Text = Text,
                      .Rows = Rows,
                      .Label = "The trigger, as Markdown",
                      .CheckURL = "/triggers/guides/trigger/check",
                      .Include = "#triggerForm",
                      .Cursor = false,
                      .CursorBase = ""};
}

// Switches the view to form mode and drops leftovers of code mode. Tags, notes and the off state
// come from the item, the rest from the record; Hash, Check and Places are left for the caller.
void GuideTriggerView::fill(const triggers::Trigger& record, const timeline::Trigger& item) {
  AsText = false;
  Text.clear();
  Why.clear();
  Trigger = record;
  TimerName = record.TimerName;
  Tags = item.Tags.String();
  Notes = item.Info;
  Off = item.Off();
}

// Leaves Trigger alone, so a caller that wants a heading over the code has to set the name itself.
void GuideTriggerView::asText(std::string text, std::string why) {
  AsText = true;
  // Rows must be counted before text is moved away on the next line.
  Rows = textRows(text);
  Text = std::move(text);
  Why = std::move(why);
}

// Code is returned exactly as typed. For the form, the saved item is read again from guideText so
// that itemText can carry over what the form doesn't show; a new trigger has no saved item and
// passes null.
std::string GuideTriggerView::textOf(std::string_view guideText) const {
  if (AsText) return Text;
  const std::optional<timeline::Trigger> kept = keptPart(guideText, Section, Index);
  return itemText(Trigger, Tags, Notes, Off, kept ? &*kept : nullptr);
}

// ---- Reading and writing items ---------------------------------------------------------

std::optional<timeline::Trigger> keptPart(std::string_view text, int64_t section, int64_t item) {
  // inRange accepts a negative item, so a new trigger has to be turned away before it reaches
  // itemAt.
  if (item < 0) return std::nullopt;
  auto guide = timeline::ParseGuide(text);
  if (!guide || !inRange(*guide, section, item)) return std::nullopt;
  // Returned as a copy, since the parsed guide ends with this function.
  return itemAt(*guide, section, item);
}

// Name, tags, off state, notes and the timeline fence come from the arguments; other flags, the VL
// part and fences in other languages come from kept, which may be null.
std::string itemText(const triggers::Trigger& record, std::string_view tags, std::string_view notes, bool off,
                     const timeline::Trigger* kept) {
  timeline::TriggerItem t;
  t.Name = record.Name;
  t.Tags = std::string(tags);
  if (off) t.Flags.emplace_back("off");
  if (kept != nullptr) {
    for (const std::string& f : kept->Flags) {
      // The off flag is decided by the argument alone. Copying it from the saved item would make a
      // trigger impossible to turn on again, or list the flag twice.
      if (f != "off") t.Flags.push_back(f);
    }
  }
  const std::string n = lf(notes);
  // Blank space around the notes is dropped, but blank lines inside them stay. Notes of only
  // spaces add no lines.
  if (std::string_view body = core::TrimSpace(n); !body.empty()) {
    for (std::string_view line : core::Split(body, "\n")) t.Notes.emplace_back(line);
  }
  if (kept != nullptr && kept->VL) t.VL = *kept->VL;
  if (std::string fence = triggers::GuideFence(record); !fence.empty()) {
    t.Fences.push_back(timeline::Fence{.Lang = "timeline", .Text = std::move(fence), .Line = 0});
  }
  if (kept != nullptr) {
    for (const timeline::Fence& f : kept->Fences) {
      // The saved timeline fences are replaced by the one written from the record, so copying them
      // would run the old lines beside the new. Other fences follow it in their saved order.
      if (f.Lang != "timeline") t.Fences.push_back(f);
    }
  }
  return core::Join(t.Lines(), "\n");
}

// Sets either Record and Item together or Reason alone. The early tests give specific reasons; the
// rewrite at the end catches whatever else the form can't hold.
BuilderFields builderFields(std::string_view text, int64_t section, int64_t item) {
  BuilderFields out;
  auto guide = timeline::ParseGuide(text);
  if (!guide) {
    out.Reason = guide.error().String();
    return out;
  }
  if (!inRange(*guide, section, item) || item < 0) {
    out.Reason = "That trigger isn't there any more (moved or deleted?).";
    return out;
  }
  const timeline::Trigger& it = itemAt(*guide, section, item);
  if (it.Alerts.empty()) {
    out.Reason = "It has no trigger line yet";
    return out;
  }
  constexpr std::string_view kMore = "It uses more than the form has";
  std::optional<triggers::Trigger> rec = triggers::FromGuide(it);
  // These settings have no place in this form, so opening it with them would drop them at the next
  // save.
  if (!rec || !rec->AbilityTarget.empty() || rec->TimerPerTarget || !rec->CancelPattern.empty() ||
      std::find(std::begin(kFormSounds), std::end(kFormSounds), rec->Sound) == std::end(kFormSounds)) {
    out.Reason = kMore;
    return out;
  }
  // A single hidden line is accepted when the item has a VL part, because itemText writes that
  // part back. Two hidden lines, or one without VL, force the code view.
  if (!it.Hidden.empty() && !(it.Hidden.size() == 1 && it.VL)) {
    out.Reason = "It has a hidden <!-- --> line the form would lose";
    return out;
  }
  // Trimming first means a line break at the end doesn't count; only one between two lines of
  // notes does.
  if (core::TrimSpace(it.Info).find('\n') != std::string_view::npos) {
    out.Reason = "Its notes are more than one line";
    return out;
  }
  // A trial run: write the item from its own record, put it back in the guide and compare.
  // Matching blocks in every section and identical notes show that the form can hold it.
  const std::string again = itemText(*rec, it.Tags.String(), it.Info, it.Off(), &it);
  auto rewritten = timeline::ReplaceTrigger(text, section, item, again);
  // The order matters: the rewritten guide exists only if the edit worked, and its item may be
  // read only once inRange has passed.
  if (!rewritten || !sameRun(*guide, rewritten->Guide) || !inRange(rewritten->Guide, section, item) ||
      itemAt(rewritten->Guide, section, item).Info != it.Info) {
    out.Reason = kMore;
    return out;
  }
  out.Record = std::move(rec);
  out.Item = it;
  return out;
}

// Fills in only what the guide and the indexes tell. A section out of range leaves SectionName
// empty instead of failing, so callers check the range themselves.
GuideTriggerView builderView(std::string_view file, const timeline::Guide& guide, int64_t section, int64_t item) {
  GuideTriggerView v;
  v.File = std::string(file);
  v.Title = guide.Title;
  v.Section = section;
  v.Index = item;
  v.Trigger.Sound = "none";
  if (section >= 0 && static_cast<size_t>(section) < guide.Sections.size()) {
    v.SectionName = guide.Sections[static_cast<size_t>(section)].Name;
  }
  if (guide.IsList()) v.SectionName.clear();
  return v;
}

// Works on text alone and returns the new text with the guide parsed from it. A new item's index
// is given by the edit; a replaced one keeps its own. The parameter itemText hides the function of
// that name here.
timeline::EditResult<Applied> applyTrigger(std::string_view text, int64_t section, int64_t item,
                                           std::string_view itemText) {
  if (item < 0) {
    auto added = timeline::AddTrigger(text, section, itemText);
    if (!added) return std::unexpected(added.error());
    return Applied{std::move(added->Text), std::move(added->Guide), added->Index};
  }
  auto replaced = timeline::ReplaceTrigger(text, section, item, itemText);
  if (!replaced) return std::unexpected(replaced.error());
  return Applied{std::move(replaced->Text), std::move(replaced->Guide), item};
}

std::string describeGuideTrigger(const timeline::Trigger& item) {
  auto rec = triggers::FromGuide(item);
  return rec ? triggers::Describe(*rec) : std::string();
}

// Tries the item in the guide and judges the result. When the edit is refused, Text stays empty
// and Index is the one passed in. Later refusals come with Text already filled, so go by Check.OK,
// not by whether there is text.
TriggerCheck checkTrigger(std::string_view file, std::string_view text, int64_t section, int64_t item,
                          std::string_view itemText, bool codeMode) {
  TriggerCheck out;
  out.Index = item;
  if (core::TrimSpace(itemText).empty()) {
    out.Check = GuideCheckView{.OK = false, .Msg = "The trigger is empty: Delete removes it."};
    return out;
  }
  auto applied = applyTrigger(text, section, item, itemText);
  if (!applied) {
    const timeline::EditProblem* p = applied.error().problem();
    // The form has no line numbers to point at, so a problem tied to a line shows its message
    // alone. In code mode, and for other errors, checkFailed builds the view.
    if (!codeMode && p != nullptr && p->Line > 0) {
      out.Check = GuideCheckView{.OK = false, .Msg = p->Msg};
    } else {
      out.Check = checkFailed(applied.error());
    }
    return out;
  }
  out.Text = std::move(applied->Text);
  out.Index = applied->Index;
  // The index after the edit may differ from the one passed in, so it is tested again before
  // itemAt uses it.
  if (!inRange(applied->Guide, section, applied->Index) || applied->Index < 0) {
    out.Check = GuideCheckView{.OK = false, .Msg = "That trigger isn't there any more (moved or deleted?)."};
    return out;
  }
  const timeline::Trigger& it = itemAt(applied->Guide, section, applied->Index);
  // An item of notes only is acceptable when written as code, but the form exists to make a
  // trigger, so there it is refused.
  if (it.Alerts.empty()) {
    out.Check = codeMode ? GuideCheckView{.OK = true, .Msg = "Reads fine, but it has no trigger line: it's notes only."}
                         : GuideCheckView{.OK = false,
                                          .Msg = "Give it a pattern (or an ability), and something to say, sound, "
                                                 "show or time."};
    return out;
  }
  GuideCheckView c{.OK = true};
  c.Msg = it.Off() ? "Reads fine. It's off (#off): it won't go off until you turn it on." : "Reads fine.";
  c.Lint = sectionLint(file, out.Text, it.Line, itemText);
  if (!codeMode) {
    // Lint lines count within the code, which a player using the form isn't editing.
    for (LintView& l : c.Lint) l.Line = 0;
  }
  c.Sentence = describeGuideTrigger(it);
  out.Check = std::move(c);
  return out;
}

// Reads the fields first, then clears those that depend on something not set, so that leftovers
// from hidden inputs don't reach the record. TimerName isn't read here.
triggers::Trigger triggerFromForm(const FormValues& form) {
  triggers::Trigger t;
  t.ID = trimmedField(form, "id");
  t.Name = trimmedField(form, "name");
  t.StartOn = trimmedField(form, "startOn");
  t.TTS = trimmedField(form, "tts");
  t.Category = trimmedField(form, "category");
  t.Mob = trimmedField(form, "mob");
  t.MobState = trimmedField(form, "mobState");
  t.TimerWarningTTS = trimmedField(form, "timerWarningTts");
  t.TimerRestart = trimmedField(form, "timerRestart");
  t.TimerDisplay = trimmedField(form, "timerDisplay");
  t.CancelPattern = trimmedField(form, "cancelPattern");
  t.BarText = trimmedField(form, "barText");
  t.Sound = field(form, "sound");
  t.ZoneRestricted = field(form, "zoneRestricted") == "true";
  t.TimerPerTarget = field(form, "timerPerTarget") == "true";
  t.TimerDuration = number(field(form, "timerDuration"));
  t.TimerWarning = number(field(form, "timerWarning"));
  t.TimerLinger = number(field(form, "timerLinger"));
  t.BarSeconds = number(field(form, "barSeconds"));
  t.TimerColor = formBarColor(field(form, "timerColor"), kTimerColorDefault);
  t.BarColor = formBarColor(field(form, "barColor"), kBarTextDefault);
  t.BarBackground = formBarColor(field(form, "barBackground"), kBarBackgroundDefault);
  t.Enabled = true;
  // A card name left in its input counts only while the form says the bar goes on a card.
  if (field(form, "barWhere") == "card") t.BarCard = timeline::CleanCard(field(form, "barCard"));
  if (t.StartOn == "ability") {
    t.Ability = trimmedField(form, "ability");
    t.AbilityBy = trimmedField(form, "abilityBy");
    t.AbilityTarget = trimmedField(form, "abilityTarget");
    if (t.AbilityBy == "list") {
      std::string players = lf(field(form, "abilityPlayers"));
      // Commas and semicolons count as line breaks, and repeats are dropped whatever their case.
      // "Tank, healer;TANK" gives "Tank" and "healer": the first spelling and the typed order are
      // kept.
      std::replace(players.begin(), players.end(), ',', '\n');
      std::replace(players.begin(), players.end(), ';', '\n');
      std::set<std::string> seen;
      for (std::string_view p : core::Split(players, "\n")) {
        const std::string name(core::TrimSpace(p));
        if (name.empty() || !seen.insert(core::ToLowerText(name)).second) continue;
        t.AbilityPlayers.push_back(name);
      }
    }
  } else {
    // Every start other than "ability" is read as a plain pattern with StartOn empty.
    // builderRequest puts "hit", "chat" and "emote" back afterwards.
    t.StartOn.clear();
    t.Pattern = trimmedField(form, "pattern");
  }
  // Without bar text there is no bar, so its seconds, colours and card would be settings of
  // nothing.
  if (t.BarText.empty()) {
    t.BarSeconds = 0;
    t.BarColor.clear();
    t.BarBackground.clear();
    t.BarCard.clear();
  }
  // An empty warning sound stands for "none". This must come before the duration test, which
  // clears the sound again when there is no timer.
  if (std::string warn = field(form, "timerWarningSound"); warn != "none") t.TimerWarningSound = std::move(warn);
  // number() gives 0 for unreadable text, so a duration of "abc", "0" or "-5" removes the timer
  // with its warning, colour, linger, restart, display and per-target settings.
  if (t.TimerDuration <= 0) {
    t.TimerDuration = 0;
    t.TimerWarning = 0;
    t.TimerWarningTTS.clear();
    t.TimerWarningSound.clear();
    t.TimerColor.clear();
    t.TimerLinger = 0;
    t.TimerRestart.clear();
    t.TimerPerTarget = false;
    t.TimerDisplay.clear();
  }
  return t;
}

// The view is filled completely before anything can fail, so an action stopped by Err can still
// show the player what was typed.
BuilderRequest builderRequest(const GuideSource& src, const FormValues& form) {
  BuilderRequest out;
  GuideTriggerView& v = out.View;
  v.File = field(form, "file");
  v.Title = field(form, "title");
  const std::optional<int64_t> section = integer(field(form, "section"));
  v.Section = section.value_or(0);
  v.SectionName = field(form, "sectionName");
  // A missing or unreadable index means a new trigger. A missing section is an error instead,
  // reported below, though the view shows 0 for it.
  v.Index = integer(field(form, "trigger")).value_or(-1);
  v.Hash = field(form, "hash");

  triggers::Trigger t = triggerFromForm(form);
  // Set after triggerFromForm, so the name is kept even when the duration was cleared.
  t.TimerName = trimmedField(form, "timerName");
  const std::string startOn = field(form, "startOn");
  // triggerFromForm took "hit" for a pattern trigger, so the pattern it read is dropped and the
  // ability fields it skipped are read here. "chat" and "emote" do use a pattern and need only
  // StartOn restored.
  if (startOn == "hit") {
    t.StartOn = "hit";
    t.Pattern.clear();
    t.Ability = trimmedField(form, "ability");
    t.AbilityBy = field(form, "abilityBy");
  } else if (startOn == "chat" || startOn == "emote") {
    t.StartOn = startOn;
  }
  // This form knows only "me" or anyone. With "list", the players gathered by triggerFromForm are
  // dropped here too.
  if (t.AbilityBy != "me") {
    t.AbilityBy.clear();
    t.AbilityPlayers.clear();
  }
  v.Trigger = std::move(t);
  v.Tags = field(form, "tags");
  v.Notes = field(form, "notes");
  v.Off = field(form, "off") == "true";
  v.TimerName = trimmedField(form, "timerName");
  // The form fields read above stay in the view; from here on, AsText makes textOf return the code
  // instead.
  if (field(form, "mode") == "text") v.asText(lf(field(form, "text")), field(form, "why"));

  // The file is read only once triggers are running and a section is known; Text stays empty
  // whenever Err is set.
  if (!src.Running()) {
    out.Err = "triggers aren't running";
  } else if (!section) {
    out.Err = "which section?";
  } else if (auto text = src.Triggers.Editing->TimelineFileText(v.File); !text) {
    out.Err = text.error().message();
  } else {
    out.Text = std::move(*text);
  }
  return out;
}

// ---- The panes -----------------------------------------------------------------------

GuidePaneView triggerPane(const GuideSource& src, std::string_view file, std::string_view text, int64_t section,
                          int64_t item, std::string_view message) {
  GuidePaneView p;
  auto guide = timeline::ParseGuide(text);
  if (!guide) {
    p.Err = "The guide doesn't load: " + guide.error().String();
    return p;
  }
  if (item < 0 || !inRange(*guide, section, item)) {
    return guideOverview(src, file, "That trigger isn't there any more (moved or deleted?).");
  }
  const timeline::Trigger& it = itemAt(*guide, section, item);
  auto lines = timeline::TriggerText(text, section, item);
  auto v = std::make_shared<GuideTriggerView>(builderView(file, *guide, section, item));
  // Taken from the item's lines as they stand in the file, not from what the form would write,
  // because a later save compares it with the file.
  v->Hash = textHash(lines ? *lines : std::string());
  v->Message = std::string(message);
  BuilderFields bf = builderFields(text, section, item);
  if (bf.Record) {
    v->fill(*bf.Record, *bf.Item);
  } else {
    v->asText(lines ? *lines : std::string(), bf.Reason);
    // asText sets no record, and without the name triggerData would head a saved item "New
    // trigger".
    v->Trigger.Name = it.Name;
  }
  // Must follow fill or asText, since textOf depends on the mode they set. The text tried is the
  // one a save from this pane would write.
  v->Check = checkTrigger(file, text, section, item, v->textOf(text), v->AsText).Check;
  v->Places = guidePlaces(guidesView(src), file);
  v->ACTXML = triggers::GuideACTXML(it);
  p.Trigger = std::move(v);
  return p;
}

// The query may fill in the form. An ability wins over a pattern, and the name and pattern are
// then not read; with neither, the form opens blank.
GuidePaneView newTriggerPane(const GuideSource& src, std::string_view file, std::string_view text,
                             int64_t section, const Request& r) {
  GuidePaneView p;
  auto guide = timeline::ParseGuide(text);
  if (!guide) {
    p.Err = "The guide doesn't load: " + guide.error().String();
    return p;
  }
  if (!inRange(*guide, section, -1)) return guideOverview(src, file, "That section isn't there any more.");
  auto v = std::make_shared<GuideTriggerView>(builderView(file, *guide, section, -1));
  if (std::string ability(core::TrimSpace(r.Query("ability"))); !ability.empty()) {
    triggers::Trigger& t = v->Trigger;
    t.Name = ability;
    t.Ability = ability;
    t.StartOn = "ability";
    t.Sound = "none";
    t.Enabled = true;
    if (r.Query("by") == "me") t.AbilityBy = "me";
    t.TimerDuration = number(r.Query("timer"));
    // A warning means nothing without a timer: timer=30 and warn=5 give both, while warn=5 alone
    // leaves both at 0.
    if (t.TimerDuration > 0) t.TimerWarning = number(r.Query("warn"));
    v->Hint = r.Query("hint");
  } else if (std::string pattern(core::TrimSpace(r.Query("pattern"))); !pattern.empty()) {
    triggers::Trigger& t = v->Trigger;
    t.Name = std::string(core::TrimSpace(r.Query("name")));
    t.StartOn = "emote";
    t.Pattern = pattern;
    t.Sound = "none";
    t.Enabled = true;
    v->Hint = r.Query("hint");
  }
  // A new trigger has no lines of its own yet, so the hash covers the section it will be added to.
  auto lines = timeline::SectionText(text, section);
  v->Hash = textHash(lines ? *lines : std::string());
  // A prefilled form starts with this message too, as checkTrigger isn't run here.
  v->Check = GuideCheckView{.OK = false, .Msg = std::string(kNothingYet)};
  p.Trigger = std::move(v);
  return p;
}

// ---- Template views --------------------------------------------------------------------

View codeLineData(const GuideCodeLine& c) {
  View v;
  v.set("code", c.Code);
  v.set("hasCode", flag(!c.Code.empty()));
  v.set("sentence", c.Sentence);
  v.set("hasSentence", flag(!c.Sentence.empty()));
  v.set("check", guideCheckData(c.Check));
  v.set("keywords", GuideCodeLine::Keywords());
  return v;
}

// Exactly one of the three kind flags is set: a kind other than "zone" or "class", even an empty
// one, counts as always.
View pickData(const GuidePickView& p) {
  View v;
  ViewList groups;
  for (const GuidePickGroup& g : p.Groups) {
    View gv;
    gv.set("groupName", g.Name);
    ViewList guides;
    for (const GuidePickGuide& x : g.Guides) guides.push_back(optionView(x.File, x.Label, x.File == p.Guide));
    gv.set("guides", guides);
    groups.push_back(gv);
  }
  v.set("groups", groups);
  v.set("newGuide", flag(p.IsNewGuide()));
  v.set("guide", p.Guide);
  ViewList sections;
  for (const GuidePlace& s : p.Sections) {
    sections.push_back(optionView(s.Value, s.Section.empty() ? std::string("(no name)") : s.Section, s.Selected));
  }
  v.set("sections", sections);
  // A new guide gets its first section anyway, so newSection stays off for it even when the
  // section is "new". The heading is asked for in both cases.
  v.set("newSection", flag(!p.IsNewGuide() && p.Section == "new"));
  v.set("kindZone", flag(p.Kind == "zone"));
  v.set("kindClass", flag(p.Kind == "class"));
  v.set("kindAlways", flag(p.Kind != "zone" && p.Kind != "class"));
  v.set("zone", p.Zone);
  v.set("title", p.Title);
  v.set("heading", p.Heading);
  v.set("hasHeading", flag(p.IsNewGuide() || p.Section == "new"));
  v.set("headingLabel", std::string(p.IsNewGuide() ? "Its first section" : "New section"));
  ViewList classes;
  for (const ClassWords& c : p.Classes) {
    View cv;
    cv.set("archetype", c.Archetype);
    ViewList words;
    // Case is ignored, so a class typed in another case in the query still selects its word.
    for (const std::string& w : c.Words) words.push_back(optionView(w, w, core::EqualFold(w, p.Class)));
    cv.set("words", words);
    classes.push_back(cv);
  }
  v.set("classes", classes);
  ViewList carry;
  for (const GuideCarry& c : p.Carry) {
    View cv;
    cv.set("key", c.Key);
    cv.set("value", c.Value);
    carry.push_back(cv);
  }
  v.set("carry", carry);
  v.set("err", p.Err);
  v.set("hasErr", flag(!p.Err.empty()));
  return v;
}

// Flattens the view for the template. Numbers become text, many optional texts come with a flag
// telling whether they are filled, and empty colours are shown as their defaults without changing
// the record.
View triggerData(const GuideTriggerView& g) {
  const triggers::Trigger& t = g.Trigger;
  View v;
  v.set("file", g.File);
  v.set("title", g.Title);
  v.set("section", std::to_string(g.Section));
  v.set("sectionName", g.SectionName);
  v.set("hasSectionName", flag(!g.SectionName.empty()));
  v.set("index", std::to_string(g.Index));
  v.set("isNew", flag(g.IsNew()));
  v.set("hash", g.Hash);
  v.set("asText", flag(g.AsText));
  v.set("why", g.Why);
  v.set("hasWhy", flag(!g.Why.empty()));
  v.set("tags", g.Tags);
  v.set("hasTags", flag(!g.Tags.empty()));
  v.set("timerName", g.TimerName);
  v.set("notes", g.Notes);
  v.set("off", flag(g.Off));
  v.set("message", g.Message);
  v.set("hasMessage", flag(!g.Message.empty()));
  v.set("hint", g.Hint);
  v.set("hasHint", flag(!g.Hint.empty()));
  v.set("actxml", g.ACTXML);
  v.set("hasACTXML", flag(!g.ACTXML.empty()));
  v.set("check", guideCheckData(g.Check));
  v.set("box", guideBoxData(g.Box()));
  v.set("codeLine", codeLineData(g.CodeLine()));
  v.set("name", t.Name);
  v.set("heading", t.Name.empty() ? std::string("New trigger") : t.Name);
  v.set("pattern", t.Pattern);
  v.set("ability", t.Ability);
  v.set("byAbility", flag(g.ByAbility()));
  v.set("byMe", flag(t.AbilityBy == "me"));
  v.set("tts", t.TTS);
  v.set("barText", t.BarText);
  v.set("barSeconds", num(t.BarSeconds));
  v.set("barBackground", t.BarBackground.empty() ? std::string(kBarBackgroundDefault) : t.BarBackground);
  v.set("onCard", flag(!t.BarCard.empty()));
  v.set("barCard", t.BarCard);
  v.set("timerDuration", num(t.TimerDuration));
  v.set("timerWarning", num(t.TimerWarning));
  v.set("timerLinger", num(t.TimerLinger));
  v.set("timerColor", t.TimerColor.empty() ? std::string(kTimerColorDefault) : t.TimerColor);
  v.set("timerKeep", flag(t.TimerRestart == "keep"));
  v.set("timerWarningTts", t.TimerWarningTTS);
  ViewList whens;
  for (const GuideWhen& w : GuideTriggerView::Whens()) {
    // A pattern trigger has an empty StartOn, which matches the first entry, "log line".
    whens.push_back(optionView(std::string(w.Value), std::string(w.Label), w.Value == t.StartOn));
  }
  v.set("whens", whens);
  auto soundList = [](std::string_view chosen) {
    ViewList out;
    // Records may hold an empty sound, as triggerFromForm leaves for a warning of "none"; without
    // this no entry would be selected.
    const std::string_view pick = chosen.empty() ? std::string_view("none") : chosen;
    for (std::string_view s : sounds()) out.push_back(optionView(std::string(s), std::string(s), s == pick));
    return out;
  };
  v.set("sounds", soundList(t.Sound));
  v.set("warningSounds", soundList(t.TimerWarningSound));
  ViewList places;
  for (const GuidePlace& p : g.Places) {
    places.push_back(
        optionView(p.Value, p.Guide + " › " + (p.Section.empty() ? std::string("(no name)") : p.Section), p.Selected));
  }
  v.set("places", places);
  // The list is offered only for a saved trigger, as a new one isn't in any guide yet.
  v.set("hasPlaces", flag(!g.IsNew() && !g.Places.empty()));
  return v;
}

}  // namespace vantorel::web
