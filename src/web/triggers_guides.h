#ifndef VANTOREL_WEB_TRIGGERS_GUIDES_H_
#define VANTOREL_WEB_TRIGGERS_GUIDES_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_record.h"
#include "timeline/guide.h"
#include "timeline/guide_edit.h"
#include "timeline/lint.h"
#include "timeline/same_triggers.h"
#include "timeline/status.h"
#include "triggers/faces.h"
#include "web/interfaces.h"
#include "web/live_panels.h"

// The guides of the Triggers page as the page shows them: the start page,
// a guide's overview, the tree's rows and a section in its text box. The
// records are built per request from what the engine has loaded and the
// files' text on disk; only each loaded file's card, short of what the
// statuses decide, is kept (GuideCards) until the engine loads the file
// again.
namespace vantorel::web {

// sectionStateRank ranks a timeline's status word: a section shows the
// highest of its timelines'. A word not listed ranks 0.
int sectionStateRank(std::string_view state);

// GuideItemView is one "###" trigger.
struct GuideItemView {
  std::string Name;
  std::string Tags;
  bool Off = false;
  std::string URL;
  int64_t Section = 0;
  int64_t Index = 0;
  std::string Icons;  // of t (timer), s (speech), n (sound), b (info bar), in that order
  std::string Does;
  std::string Tip;
  std::string Toggle;  // the address that switches it
  std::string Search;  // lower case
};

// GuideSectionView is one "##" section, or one block of an older timeline
// file.
struct GuideSectionView {
  std::string Name;
  std::string Tags;
  std::vector<std::string> Bullets;
  std::string State;
  std::string Why;
  std::string Summary;
  bool Editable = false;
  std::string URL;
  std::vector<GuideItemView> Triggers;

  // Empty: a block with nothing in it ("No triggers yet").
  bool Empty() const { return EmptyIn(State); }
  // EmptyIn is Empty with the section in the given state.
  bool EmptyIn(std::string_view state) const { return !state.empty() && Summary.empty() && Triggers.empty(); }
};

// SameView is a trigger that reacts to the same line as another.
struct SameView {
  int64_t Line = 0;
  std::string Name;
  std::string URL;
  std::string Other;  // the other's name + " in " + its file
  std::string OtherURL;
  bool Exact = false;
};

// ShareMenu is where the share menu sends a guide: To is "raid", "group"
// or a channel's name; Channel is that name when To is a channel, else
// empty.
struct ShareMenu {
  std::string To;
  std::string Channel;
};

// GuideView is one guide file.
struct GuideView {
  std::string Title;
  std::string File;
  std::string Zone;
  std::string Class;
  std::string Err;
  std::string Why;
  int64_t Active = 0;
  bool Editable = false;
  bool List = false;
  std::vector<std::string> Bullets;  // a list guide's section's bullets
  std::vector<GuideSectionView> Sections;
  std::vector<LintView> Lint;
  std::vector<SameView> Same;
  std::string URL;
  std::string Hash;
  int64_t Fixable = 0;
  ShareMenu Share;
};

// GuidesView is the start page and the tree.
struct GuidesView {
  std::string Dir;
  bool Moved = false;
  std::string Zone;
  std::string Class;
  std::string ClassWhy;
  std::vector<GuideView> Broken;
  std::vector<GuideView> Active;
  std::vector<GuideView> Inactive;
};

// GuideCheckView is a check's answer.
struct GuideCheckView {
  bool OK = false;
  std::string Msg;
  int64_t Line = 0;
  std::vector<LintView> Lint;
  std::string Sentence;
};

// GuideTextBox is the shared text box.
struct GuideTextBox {
  std::string Text;
  int64_t Rows = 6;
  std::string Label;
  std::string CheckURL;
  std::string Include;
  bool Cursor = false;
  std::string CursorBase;

  // Keywords is the timeline language's keyword list, blank-separated.
  static std::string Keywords();
};

// GuideEditView is one section in the box.
struct GuideEditView {
  std::string File;
  int64_t Index = 0;
  std::string Title;
  std::string URL;
  std::string Name;
  bool List = false;
  bool Boss = false;
  std::string Text;
  std::string Hash;
  int64_t Rows = 6;
  GuideCheckView Check;
  std::string Message;

  GuideTextBox Box() const;
};

struct GuideTriggerView;  // web/triggers_builder.h
struct GuidePickView;     // web/triggers_builder.h

// GuidePaneView is what the pane shows: at most one of List, Guide,
// Section, Trigger and Pick, a Message, an Err, or what isn't built yet
// (Seam).
struct GuidePaneView {
  std::optional<GuidesView> List;
  std::optional<GuideView> Guide;
  std::optional<GuideEditView> Section;
  std::shared_ptr<GuideTriggerView> Trigger;  // the builder
  std::shared_ptr<GuidePickView> Pick;        // where a new trigger goes
  std::string Seam;  // a pane not built yet: what it would show
  std::string Message;
  std::string Err;
  std::string Push;
  bool Changed = false;
};

// GuideNode is one row of the tree's JSON.
struct GuideNode {
  std::string ID;
  std::string Kind;  // "guide", "section" or "trigger"
  std::string Name;
  std::string Tags;
  std::string State;
  std::string Why;
  bool Active = false;
  bool Off = false;
  bool Empty = false;
  int64_t Lint = 0;
  std::string Icons;
  std::string URL;
  std::string Toggle;
  std::string Tip;
  std::string Search;
  std::vector<GuideNode> Children;
};

template <typename V, core::RecordOf<GuideNode> R>
void JSONFields(V& v, R& r) {
  v("id", r.ID);
  v("kind", r.Kind);
  v("name", r.Name);
  v("tags", r.Tags, core::Omit::kEmpty);
  v("state", r.State, core::Omit::kEmpty);
  v("why", r.Why, core::Omit::kEmpty);
  v("active", r.Active, core::Omit::kEmpty);
  v("off", r.Off, core::Omit::kEmpty);
  v("empty", r.Empty, core::Omit::kEmpty);
  v("lint", r.Lint, core::Omit::kEmpty);
  v("icons", r.Icons, core::Omit::kEmpty);
  v("url", r.URL, core::Omit::kEmpty);
  v("toggle", r.Toggle, core::Omit::kEmpty);
  v("tip", r.Tip, core::Omit::kEmpty);
  v("search", r.Search);
  v("_children", r.Children, core::Omit::kEmpty);
}

// The pane's addresses. guidePaneURL: a negative section drops the
// section and the trigger, a negative trigger the trigger.
std::string guidePaneURL(std::string_view file, int64_t section = -1, int64_t trigger = -1);
std::string guideToggleURL(std::string_view file, int64_t section, int64_t trigger, std::string_view name);
std::string refURL(const timeline::TriggerRef& ref);

// textHash is the SHA-256 of the text with every CR LF made LF, in
// lower-case hexadecimal: a file's hash doesn't change with its line ends.
std::string textHash(std::string_view text);

// textRows is a box's height: the text's line feeds plus 2, from 6 to 40.
int64_t textRows(std::string_view text);

// GuideCards keeps each loaded file's card without its statuses, and its
// trigger rows already written as the tree's JSON: the tree is asked for
// again on every zone, fight and class change, when only the statuses
// differ. A card is kept for the file as the engine loaded it (its parsed
// guide, or its first block, held so the address can't be reused); every
// reload parses each file anew, so an edited file gets a fresh card. Safe
// for use by several requests at once.
class GuideCards {
 public:
  // Card is one file's card as kept.
  struct Card {
    std::shared_ptr<const void> Key;  // what it was built from; null: not kept
    GuideView View;                   // sections without State and Why; Active and Why not counted
    // Each section's timelines, as the statuses are looked up.
    std::vector<std::vector<std::shared_ptr<const timeline::Timeline>>> Timelines;
    std::string LowerTitle;
    // The "_children" JSON of each section's tree row ("" for none); for a
    // list guide, one entry: the guide row's.
    std::vector<std::string> Rows;
  };

  // Of gives the file's card, building and keeping it the first time.
  std::shared_ptr<const Card> Of(const triggers::TimelineFile& file);
  // KeepOnly forgets every card not built from one of the files.
  void KeepOnly(const std::vector<triggers::TimelineFile>& files);

 private:
  std::mutex mu_;
  std::map<const void*, std::shared_ptr<const Card>> cards_;
};

// GuideSource is what the guide views read: the engine's faces and the
// tracker's zone. Without the engine (no Guides or Editing face) every
// list is empty.
struct GuideSource {
  TriggerFaces Triggers;
  std::function<std::string()> Zone;  // the tracker's zone; absent: ""
  // The Live page's card warnings for a guide's text; absent: none.
  std::function<std::vector<LintView>(std::string_view text)> CardLint;
  // The cards kept between requests; copies of the source share them.
  std::shared_ptr<GuideCards> Cards = std::make_shared<GuideCards>();

  bool Running() const { return Triggers.Guides != nullptr && Triggers.Editing != nullptr; }
};

// guidesView is the guide list; guideCard one loaded file's card with the
// statuses of TimelineStatus.
GuidesView guidesView(const GuideSource& src);
GuideView guideCard(const triggers::GuideEditing::Statuses& statuses, const triggers::TimelineFile& file);
// sectionView summarises a section's timelines; statuses may be null (a
// check summarises without them).
GuideSectionView sectionView(std::string_view name, std::string_view tags,
                             const triggers::GuideEditing::Statuses* statuses,
                             const std::vector<std::string>& bullets,
                             const std::vector<std::shared_ptr<const timeline::Timeline>>& timelines);
GuideItemView itemView(const timeline::Trigger& item, std::string url);
std::vector<SameView> sameViews(const std::vector<timeline::Same>& same);

// lintViews gives the non-error findings, each with N its index among all
// of them and Fix its fix's label.
std::vector<LintView> lintViews(const std::vector<timeline::Finding>& findings);

// GuidePlace is one section a trigger may go to, as a choice of a list.
struct GuidePlace {
  std::string Guide;    // the guide's title
  std::string Section;  // its name and tags
  std::string Value;    // section index + ":" + file
  bool Selected = false;
};

// guidePlaces lists every section of every editable guide, the active
// guides first, with the first section of the given file selected.
std::vector<GuidePlace> guidePlaces(const GuidesView& list, std::string_view file);

// guideOverview is the pane showing one guide, with a message.
GuidePaneView guideOverview(const GuideSource& src, std::string_view file, std::string_view message);

// guideNodes is the tree's JSON rows: broken, active, then inactive
// guides.
std::vector<GuideNode> guideNodes(const GuidesView& list);

// guidesTreeJSON is core::ToJSON(guideNodes(guidesView(src))), written
// from the kept cards: only the statuses are applied anew.
std::string guidesTreeJSON(const GuideSource& src);

// Section editing.

// sectionEditView opens section i of a file's whole text in the box.
core::Result<GuideEditView> sectionEditView(std::string_view file, std::string_view text, int64_t section);
// checkEdit puts the box's text in place of section i and checks the
// whole new text, which it gives back (empty when the edit failed).
std::pair<std::string, GuideCheckView> checkEdit(std::string_view file, std::string_view text, int64_t section,
                                                 std::string_view sectionText);
// sectionLint keeps the non-error findings of the whole new text that lie
// within the section, lines counted inside the box.
std::vector<LintView> sectionLint(std::string_view file, std::string_view text, int64_t first,
                                  std::string_view sectionText);
// checkFailed is a refused check: the error's text, at the edit problem's
// line when it is one.
GuideCheckView checkFailed(const timeline::EditError& err);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_GUIDES_H_
