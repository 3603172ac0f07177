/*
 * Answers requests for a page of trigger guides: it draws the page or one pane, and takes toggles,
 * checks, saves and fixes of guide files. A GET runs through guidePane, which turns the query into
 * a GuidePaneView, and paneData, which turns that into values for the guide_pane template. A
 * change runs inside a callback given to EditTimelineFile, which compares the request with the
 * file's current text and returns new text or a failure. Flags set in the callback choose the
 * answer afterwards. Nothing is kept between requests, so a posted name or hash has to show that
 * page and file still agree.
 */
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json_writer.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "timeline/guide_edit.h"
#include "timeline/lint.h"
#include "web/funcs.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/triggers_page.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kNotRunning = "triggers aren't running";
constexpr std::string_view kConflict =
    "The file changed since you opened this section (saved from somewhere else?). Copy your text, then Cancel to "
    "open it again.";
// Shown above a fresh overview, whose fix buttons carry the new hash, so the next click can
// succeed.
constexpr std::string_view kStale =
    "The file changed since this page showed it, so nothing was fixed: here it is as it is now.";
// Covers an index out of range and a name that doesn't match alike.
constexpr std::string_view kChangedTrigger = "the guide changed: that trigger isn't there any more";

View flag(bool b) { return View(b); }

// A view with one key, so that a list of plain strings can go to a template as a list of views.
View text(std::string_view key, std::string_view value) {
  View v;
  v.set(std::string(key), std::string(value));
  return v;
}

// Form is a request's fields: the body's first, then the query's.
class Form {
 public:
  // A body that doesn't parse counts as an empty one, and lookups then fall through to the query.
  explicit Form(const Request& r) : r_(r), body_(parseForm(r.body).value_or(std::map<std::string, std::string>{})) {}

  // A field that is in the body wins even when it's empty: with "file=" in the body and
  // "?file=a.md" in the address, the result is "".
  std::string Get(std::string_view key) const {
    if (auto it = body_.find(std::string(key)); it != body_.end()) return it->second;
    return r_.Query(key);
  }

 private:
  // Held by reference, so a Form must not outlive its request.
  const Request& r_;
  std::map<std::string, std::string> body_;
};

// Nothing, and not 0, for text that isn't a number: guidePane needs to tell "no section given"
// from section 0.
std::optional<int64_t> integer(std::string_view s) {
  auto n = core::ParseInt(s);
  if (!n) return std::nullopt;
  return *n;
}

// lf makes every CR LF of a posted text a LF: browsers send a text box's
// lines with CR LF whatever the file has, and the edit keeps the file's own
// line ends only when the text it puts in uses LF.
std::string lf(std::string_view s) { return core::ReplaceAll(s, "\r\n", "\n"); }

// ---- Views for the templates -------------------------------------------------------

View lintData(const std::vector<LintView>& lint, std::string_view file, std::string_view hash, bool fixButtons) {
  // The file and hash are repeated in each row, since handleGuideFix needs both of them beside the
  // row's n.
  ViewList out;
  for (const LintView& l : lint) {
    View v;
    v.set("line", std::to_string(l.Line));
    // The line is also sent as text when there is none, so a template has to test this flag before
    // it shows the number.
    v.set("hasLine", flag(l.Line > 0));
    v.set("level", l.Level);
    v.set("msg", l.Msg);
    v.set("fix", l.Fix);
    v.set("hasFix", flag(!l.Fix.empty()));
    // Differs from hasFix when the lint is of text still in the edit box: the suggestion is shown,
    // but there is no button because a fix works on the saved file.
    v.set("fixButton", flag(fixButtons && !l.Fix.empty()));
    v.set("n", std::to_string(l.N));
    v.set("move", l.Move);
    v.set("hasMove", flag(!l.Move.empty()));
    v.set("path", l.Path);
    v.set("card", l.Card);
    v.set("hasCard", flag(!l.Card.empty()));
    v.set("file", std::string(file));
    v.set("hash", std::string(hash));
    out.push_back(v);
  }
  return View(out);
}

View checkData(const GuideCheckView& c) {
  View v;
  v.set("ok", flag(c.OK));
  v.set("msg", c.Msg);
  v.set("hasMsg", flag(!c.Msg.empty()));
  v.set("line", std::to_string(c.Line));
  v.set("hasLine", flag(c.Line > 0));
  v.set("sentence", c.Sentence);
  v.set("hasSentence", flag(!c.Sentence.empty()));
  // No file or hash here: they serve the fix buttons, which are switched off for a check.
  v.set("lint", lintData(c.Lint, "", "", false));
  v.set("hasLint", flag(!c.Lint.empty()));
  return v;
}

View boxData(const GuideTextBox& b) {
  View v;
  v.set("boxText", b.Text);
  v.set("rows", std::to_string(b.Rows));
  v.set("label", b.Label);
  v.set("checkURL", b.CheckURL);
  v.set("include", b.Include);
  v.set("cursor", flag(b.Cursor));
  v.set("cursorBase", b.CursorBase);
  v.set("keywords", GuideTextBox::Keywords());
  return v;
}

View itemData(const GuideItemView& t) {
  View v;
  v.set("name", t.Name);
  v.set("tags", t.Tags);
  v.set("hasTags", flag(!t.Tags.empty()));
  v.set("off", flag(t.Off));
  v.set("triggerURL", t.URL);
  v.set("icons", t.Icons);
  v.set("does", t.Does);
  v.set("tip", t.Tip);
  v.set("toggle", t.Toggle);
  // Section 2 and index 0 give "2#0". The file isn't part of it, so the id tells triggers apart
  // within one guide, not between guides.
  v.set("id", fmt::format("{}#{}", t.Section, t.Index));
  return v;
}

View guideData(const GuideView& g) {
  View v;
  v.set("title", g.Title);
  v.set("file", g.File);
  v.set("zone", g.Zone);
  v.set("hasZone", flag(!g.Zone.empty()));
  v.set("class", g.Class);
  v.set("hasClass", flag(!g.Class.empty()));
  v.set("err", g.Err);
  v.set("hasErr", flag(!g.Err.empty()));
  v.set("why", g.Why);
  // A guide with an error isn't called inactive as well; the error is what gets reported.
  v.set("inactive", flag(g.Err.empty() && g.Active < 1));
  v.set("active", std::to_string(g.Active));
  v.set("sectionCount", std::to_string(g.Sections.size()));
  v.set("editable", flag(g.Editable));
  v.set("list", flag(g.List));
  v.set("paneURL", g.URL);
  v.set("newURL", "/triggers?new=1&file=" + QueryEscape(g.File));
  v.set("editorURL", "/editor?file=" + QueryEscape(g.File));
  v.set("hash", g.Hash);
  v.set("fixable", flag(g.Fixable > 0));
  // One of the three share flags is set, whatever the text: "Raid" or an empty target is the raid,
  // "GROUP" the group, and anything else a channel.
  const bool toRaid = core::EqualFold(g.Share.To, "raid") || g.Share.To.empty();
  const bool toGroup = core::EqualFold(g.Share.To, "group");
  v.set("shareRaid", flag(toRaid));
  v.set("shareGroup", flag(toGroup));
  v.set("shareChannel", flag(!toRaid && !toGroup));
  v.set("shareChannelName", g.Share.Channel);
  ViewList bullets;
  for (const std::string& b : g.Bullets) bullets.push_back(text("bullet", b));
  v.set("bullets", bullets);
  v.set("hasBullets", flag(!g.Bullets.empty()));
  // A list guide is edited through its first section. The test for no sections must stay, since
  // front() on an empty vector is undefined; the key is then left out.
  if (g.List && !g.Sections.empty()) v.set("editURL", g.Sections.front().URL);
  ViewList sections;
  for (const GuideSectionView& s : g.Sections) {
    View sv;
    sv.set("name", s.Name);
    sv.set("tags", s.Tags);
    // A section without a state is plain notes, and both the state and the reason say so, whatever
    // Why holds.
    sv.set("state", s.State.empty() ? std::string("notes") : s.State);
    sv.set("why", s.State.empty() ? std::string("notes") : s.Why);
    sv.set("summary", s.Summary);
    sv.set("empty", flag(s.Empty()));
    sv.set("sectionURL", s.URL);
    sv.set("hasURL", flag(!s.URL.empty()));
    ViewList sb;
    for (const std::string& b : s.Bullets) sb.push_back(text("bullet", b));
    sv.set("bullets", sb);
    sv.set("hasBullets", flag(!s.Bullets.empty()));
    sv.set("hasTriggers", flag(!s.Triggers.empty()));
    sv.set("hasSummary", flag(!s.Summary.empty()));
    ViewList items;
    for (const GuideItemView& t : s.Triggers) items.push_back(itemData(t));
    sv.set("triggers", items);
    sections.push_back(sv);
  }
  v.set("sections", sections);
  ViewList listItems;
  // For a list guide the triggers of its sections are joined into one run, in section order; for
  // other guides the list stays empty.
  if (g.List) {
    for (const GuideSectionView& s : g.Sections) {
      for (const GuideItemView& t : s.Triggers) listItems.push_back(itemData(t));
    }
  }
  v.set("items", listItems);
  ViewList same;
  for (const SameView& s : g.Same) {
    View sv;
    sv.set("line", std::to_string(s.Line));
    sv.set("name", s.Name);
    sv.set("sameURL", s.URL);
    sv.set("other", s.Other);
    sv.set("otherURL", s.OtherURL);
    sv.set("exact", flag(s.Exact));
    same.push_back(sv);
  }
  v.set("same", same);
  v.set("hasSame", flag(!g.Same.empty()));
  // One match gives "1 trigger" and three give "3 triggers".
  v.set("sameCount", g.Same.size() == 1 ? std::string("1 trigger") : fmt::format("{} triggers", g.Same.size()));
  // These rows do get fix buttons. The hash sent along is the one handleGuideFix compares with the
  // whole file's text before it changes anything.
  v.set("lint", lintData(g.Lint, g.File, g.Hash, true));
  v.set("hasLint", flag(!g.Lint.empty()));
  return v;
}

View guidesData(const GuidesView& l) {
  View v;
  v.set("dir", l.Dir);
  v.set("hasDir", flag(!l.Dir.empty()));
  v.set("moved", flag(l.Moved));
  v.set("zone", l.Zone);
  // "Unknown Zone" counts as having no zone, though the zone key still holds those words.
  v.set("hasZone", flag(!l.Zone.empty() && l.Zone != "Unknown Zone"));
  v.set("class", l.Class);
  v.set("hasClass", flag(!l.Class.empty()));
  v.set("classWhy", l.ClassWhy);
  v.set("broken", std::to_string(l.Broken.size()));
  v.set("activeCount", std::to_string(l.Active.size()));
  v.set("inactiveCount", std::to_string(l.Inactive.size()));
  return v;
}

View editData(const GuideEditView& e) {
  View v;
  v.set("file", e.File);
  v.set("index", std::to_string(e.Index));
  v.set("title", e.Title);
  v.set("paneURL", e.URL);
  // With new=1, a file and a section all present, guidePane goes straight to the new trigger's
  // pane and skips the choice of a place. The index is a number and needs no escaping; the file
  // does.
  v.set("newHereURL", fmt::format("/triggers?new=1&file={}&section={}", QueryEscape(e.File), e.Index));
  v.set("cyclesURL", fmt::format("/triggers/guides/cycles?file={}&section={}", QueryEscape(e.File), e.Index));
  v.set("name", e.Name);
  v.set("list", flag(e.List));
  v.set("boss", flag(e.Boss));
  v.set("hash", e.Hash);
  v.set("message", e.Message);
  v.set("hasMessage", flag(!e.Message.empty()));
  v.set("check", checkData(e.Check));
  v.set("box", boxData(e.Box()));
  return v;
}

View paneData(const GuidePaneView& p) {
  View v;
  // Set apart from the choice below, so that a message such as "Saved." can stand above whichever
  // content is shown.
  v.set("message", p.Message);
  v.set("hasMessage", flag(!p.Message.empty()));
  // The first of these that applies is shown.
  if (!p.Err.empty()) {
    v.set("err", p.Err);
    v.set("hasErr", flag(true));
  } else if (!p.Seam.empty()) {
    v.set("seam", p.Seam);
    v.set("hasSeam", flag(true));
  } else if (p.Pick) {
    v.set("pick", pickData(*p.Pick));
  } else if (p.Trigger) {
    v.set("trigger", triggerData(*p.Trigger));
  } else if (p.Section) {
    v.set("section", editData(*p.Section));
  } else if (p.Guide) {
    v.set("guide", guideData(*p.Guide));
  } else if (p.List) {
    v.set("start", guidesData(*p.List));
  } else {
    // A pane with nothing filled in still gives the template a key to test.
    v.set("nothing", flag(true));
  }
  return v;
}

}  // namespace

// These two let other files build the same views, since checkData and boxData are local to this
// one.
View guideCheckData(const GuideCheckView& c) { return checkData(c); }
View guideBoxData(const GuideTextBox& b) { return boxData(b); }

void GuidesTab::Register(RouteTable& table) const {
  // The full page and the bare pane share this address; the handler tells them apart by the
  // request's headers.
  table.Add("GET", "/triggers", "handleTriggersPage", this, &GuidesTab::handleTriggersPage);
  // Not compressed: the list is read again on every zone, fight and class
  // change, over the loopback, where packing it costs more than it saves.
  table.Add("GET", "/triggers/guides/data", "handleGuidesData", this, &GuidesTab::handleGuidesData);
  table.Add("POST", "/triggers/guides/check", "handleGuideCheck", this, &GuidesTab::handleGuideCheck);
  table.Add("POST", "/triggers/guides/save", "handleGuideSave", this, &GuidesTab::handleGuideSave);
  table.Add("POST", "/triggers/guides/fix", "handleGuideFix", this, &GuidesTab::handleGuideFix);
  table.Add("POST", "/triggers/guides/reload", "handleGuidesReload", this, &GuidesTab::handleGuidesReload);
  table.Add("POST", "/triggers/guides/moved", "handleGuidesMoved", this, &GuidesTab::handleGuidesMoved);
  table.Add("POST", "/triggers/guides/trigger/toggle", "handleGuideTriggerToggle", this,
            &GuidesTab::handleGuideTriggerToggle);
}

// The query narrows step by step: no file gives the start page, a file alone its overview, a file
// and section the section's box, and a trigger index as well that trigger's pane. So
// "?file=a.md&section=2" opens the box of the third section. Problems come back in Err, not as an
// HTTP error.
GuidePaneView GuidesTab::guidePane(const Request& r) const {
  GuidePaneView p;
  const GuideSource& src = deps_.Guides;
  // Must come first, because the steps below use Triggers.Editing without a test of their own.
  if (!src.Running()) {
    p.Err = "Triggers aren't running.";
    return p;
  }
  const std::string file = r.Query("file");
  const std::string section = r.Query("section");
  const bool isNew = r.Query("new") == "1";
  // Has to come before the test for an empty file, or a new trigger without a place would land on
  // the start page.
  if (isNew && (file.empty() || section.empty())) return newTriggerPick(src, r);
  if (file.empty()) {
    p.List = guidesView(src);
    return p;
  }
  const std::optional<int64_t> index = integer(section);
  // A section that isn't a number is treated like a missing one and shows the overview.
  if (!index) return guideOverview(src, file, "");
  // Read once and handed on, so that the pane chosen below works from this one text.
  auto whole = src.Triggers.Editing->TimelineFileText(file);
  if (!whole) {
    p.Err = whole.error().message();
    return p;
  }
  if (isNew) return newTriggerPane(src, file, *whole, *index, r);
  const std::optional<int64_t> trigger = integer(r.Query("trigger"));
  if (!trigger) {
    auto box = sectionEditView(file, *whole, *index);
    if (!box) {
      p.Err = box.error().message();
    } else {
      p.Section = std::move(*box);
    }
    return p;
  }
  return triggerPane(src, file, *whole, *index, *trigger, "");
}

namespace {

// TriggersTab is a tab of the Triggers page; the address spells it
// ("?tab=quick"), and anything else is the guides tab.
enum class TriggersTab { kGuides, kQuick, kInbox, kSharing, kHelp };

// Both lookups below read this table, so an id and its tab can't drift apart. A new tab needs a
// row here and one in handleTriggersPage's names.
constexpr std::pair<TriggersTab, std::string_view> kTabIDs[] = {
    {TriggersTab::kGuides, ""},     {TriggersTab::kQuick, "quick"}, {TriggersTab::kInbox, "inbox"},
    {TriggersTab::kSharing, "sharing"}, {TriggersTab::kHelp, "help"},
};

TriggersTab triggersTab(std::string_view id) {
  for (const auto& [tab, spelled] : kTabIDs) {
    if (spelled == id) return tab;
  }
  return TriggersTab::kGuides;
}

// The result points at a string literal, so it stays valid after the call. The guides tab gives
// "", the same as the fallback.
std::string_view tabID(TriggersTab tab) {
  for (const auto& [each, spelled] : kTabIDs) {
    if (each == tab) return spelled;
  }
  return "";
}

}  // namespace

// Sends no change signal; on its own it suits refusals, where the files are as they were.
void writePane(const Pages& pages, Response& w, const GuidePaneView& p) {
  pages.partial(w, "guide_pane", paneData(p));
}

// HX-Trigger makes htmx raise a guidesChanged event in the browser, and HX-Push-Url puts a new
// address in its address bar. An empty push leaves the address alone.
void writeGuidePane(const Pages& pages, Response& w, std::string_view push, const GuidePaneView& p) {
  w.headers.Set("HX-Trigger", "guidesChanged");
  if (!push.empty()) w.headers.Set("HX-Push-Url", push);
  writePane(pages, w, p);
}

void GuidesTab::handleTriggersPage(const Request& r, Response& w) const {
  const TriggersTab tab = triggersTab(r.Query("tab"));
  const std::string_view id = tabID(tab);
  triggers::Sharing* sharing = deps_.Guides.Triggers.Sharing;
  // Without a sharing service the count is 0, which also hides the inbox badge through
  // inboxHidden.
  const int64_t inbox = sharing != nullptr ? sharing->InboxCount() : 0;
  View data;
  data.set("tab", std::string(id));
  data.set("guidesTab", flag(tab == TriggersTab::kGuides));
  data.set("inboxCount", std::to_string(inbox));
  data.set("inboxHidden", flag(inbox == 0));
  ViewList tabs;
  const std::pair<TriggersTab, std::string_view> names[] = {{TriggersTab::kGuides, "Triggers"},
                                                            {TriggersTab::kQuick, "Quick timers"},
                                                            {TriggersTab::kInbox, "Inbox"},
                                                            {TriggersTab::kSharing, "Sharing"},
                                                            {TriggersTab::kHelp, "Pattern help"}};
  for (const auto& [each, label] : names) {
    View t;
    // The guides tab has an empty id, so it gets the bare address and not "/triggers?tab=".
    t.set("tabURL", each == TriggersTab::kGuides ? std::string("/triggers")
                                                 : fmt::format("/triggers?tab={}", tabID(each)));
    t.set("tabLabel", std::string(label));
    t.set("tabCurrent", flag(each == tab));
    t.set("tabInbox", flag(each == TriggersTab::kInbox));
    tabs.push_back(t);
  }
  data.set("tabs", tabs);
  // The other tabs get just the shell and an address for their content, such as "/triggers/quick";
  // no guide is read for them.
  if (tab != TriggersTab::kGuides) {
    data.set("tabSrcURL", fmt::format("/triggers/{}", id));
    data.set("tabRefresh", flag(tab == TriggersTab::kInbox));
    deps_.Services->Render.render(w, r, "triggers", "triggers", "Triggers", &data);
    return;
  }
  const GuidePaneView p = guidePane(r);
  // Both conditions are needed: a fragment request aimed at another element still has to get the
  // whole page's content.
  if (isFragmentRequest(r) && r.headers.Get("HX-Target") == "guidePane") {
    // One address answers with two different bodies, so a cache must keep them apart by these
    // headers.
    w.headers.Set("Vary", "HX-Request, HX-Target");
    // Push and Changed can be set on a GET because a new trigger's choice of place may make a
    // guide or a section on the way.
    if (!p.Push.empty()) w.headers.Set("HX-Push-Url", p.Push);
    if (p.Changed) w.headers.Set("HX-Trigger", "guidesChanged");
    writePane(deps_.Services->Render, w, p);
    return;
  }
  // The full page embeds the same values the fragment uses, so both ways of arriving show the same
  // pane.
  data.set("pane", paneData(p));
  deps_.Services->Render.render(w, r, "triggers", "triggers", "Triggers", &data);
}

void GuidesTab::handleGuidesData(const Request&, Response& w) const {
  w.headers.Set("Content-Type", "application/json");
  w.body = guidesTreeJSON(deps_.Guides);
}

// Flips the trigger from the state the file has now, not from a state the page sends, and reports
// the result in a header.
void GuidesTab::handleGuideTriggerToggle(const Request& r, Response& w) const {
  const GuideSource& src = deps_.Guides;
  if (!src.Running()) return Error(w, 409, kNotRunning);
  const Form form(r);
  const std::string file = form.Get("file");
  const std::optional<int64_t> section = integer(form.Get("section"));
  if (!section) return Error(w, 409, "which section?");
  const std::optional<int64_t> trigger = integer(form.Get("trigger"));
  if (!trigger) return Error(w, 409, "which trigger?");
  const std::string name = form.Get("name");
  int status = 0;  // a refusal's status; 0 until the edit refuses
  bool edited = false;
  bool nowOn = false;
  auto st = src.Triggers.Editing->EditTimelineFile(file, [&](const std::string& text) -> core::Result<std::string> {
    auto guide = timeline::ParseGuide(text);
    if (!guide) {
      status = 409;
      return core::Fail(guide.error().String());
    }
    const auto& sections = guide->Sections;
    // The page's indexes may be out of date. The range tests come first so that the subscripts are
    // valid, and the name then catches a trigger that has moved: if one was inserted above it, the
    // same index now names its neighbour.
    if (*section < 0 || static_cast<size_t>(*section) >= sections.size() || *trigger < 0 ||
        static_cast<size_t>(*trigger) >= sections[static_cast<size_t>(*section)].Triggers.size() ||
        sections[static_cast<size_t>(*section)].Triggers[static_cast<size_t>(*trigger)].Name != name) {
      status = 409;
      return core::Fail(std::string(kChangedTrigger));
    }
    const bool off = sections[static_cast<size_t>(*section)].Triggers[static_cast<size_t>(*trigger)].Off();
    // The last argument is the new "off" state. For a trigger that's off, off is true, so false
    // goes in here, nowOn becomes true and the header says "1".
    auto changed = timeline::SetTriggerOff(text, *section, *trigger, !off);
    if (!changed) {
      status = 500;
      return core::Fail(changed.error().String());
    }
    nowOn = off;
    edited = true;
    return std::move(changed->Text);
  });
  // A status the callback chose wins. Without one, a finished edit means that the save failed
  // (500), and an unfinished one that the callback never got that far (409).
  if (!st) return Error(w, status != 0 ? status : (edited ? 500 : 409), st.error().message());
  // 204 has no body, so the new state travels in the header.
  w.status = 204;
  w.headers.Set("X-Trigger-Enabled", nowOn ? "1" : "0");
}

void GuidesTab::handleGuidesReload(const Request&, Response& w) const {
  const GuideSource& src = deps_.Guides;
  if (!src.Running()) return Error(w, 503, kNotRunning);
  // Must run before guidesView, or the pane would list the guides as they were.
  src.Triggers.Editing->ReloadTimelines();
  GuidePaneView p;
  p.List = guidesView(src);
  p.Message = "Read the guides again.";
  writeGuidePane(deps_.Services->Render, w, "", p);
}

void GuidesTab::handleGuidesMoved(const Request&, Response& w) const {
  const GuideSource& src = deps_.Guides;
  if (!src.Running()) return Error(w, 503, kNotRunning);
  // The list is built after this has succeeded, so the pane shows the state that follows the
  // notice.
  if (auto st = src.Triggers.Editing->MoveNoticed(); !st) return Error(w, 500, st.error().message());
  GuidePaneView p;
  p.List = guidesView(src);
  writeGuidePane(deps_.Services->Render, w, "", p);
}

namespace {

// GuideEditForm is what guideEdit reads of a form: the file, the section
// and the file's text now.
struct GuideEditForm {
  std::string file;
  int64_t section = 0;
  std::string text;
};

// Gives the first problem found, for the caller to draw in its own pane. It doesn't check that the
// section exists; that falls to the code that uses the number.
core::Result<GuideEditForm> guideEdit(const GuideSource& src, const Form& form) {
  if (!src.Running()) return core::Fail(std::string(kNotRunning));
  GuideEditForm out;
  out.file = form.Get("file");
  const std::optional<int64_t> section = integer(form.Get("section"));
  if (!section) return core::Fail("which section?");
  out.section = *section;
  auto text = src.Triggers.Editing->TimelineFileText(out.file);
  if (!text) return std::unexpected(text.error());
  out.text = std::move(*text);
  return out;
}

}  // namespace

// A failure is drawn in the check's place instead of being sent as an HTTP error.
void GuidesTab::handleGuideCheck(const Request& r, Response& w) const {
  const Form form(r);
  auto ge = guideEdit(deps_.Guides, form);
  GuideCheckView check;
  if (!ge) {
    check.Msg = ge.error().message();
  } else {
    // checkEdit returns the whole new file and the verdict; just the verdict is used, so nothing
    // is written. The line ends are converted as in handleGuideSave, so both judge the same text.
    check = checkEdit(ge->file, ge->text, ge->section, lf(form.Get("text"))).second;
  }
  deps_.Services->Render.partial(w, "guide_check", checkData(check));
}

void GuidesTab::handleGuideSave(const Request& r, Response& w) const {
  const GuideSource& src = deps_.Guides;
  const Form form(r);
  // Filled from the request before anything is tested, so that a refusal hands the typed text back
  // instead of losing it.
  GuideEditView box;
  box.File = form.Get("file");
  // The 0 is just for display: guideEdit refuses a section that isn't a number before anything is
  // saved.
  box.Index = integer(form.Get("section")).value_or(0);
  box.Title = form.Get("title");
  box.Name = form.Get("name");
  box.URL = guidePaneURL(box.File, box.Index);
  box.Text = form.Get("text");
  box.Hash = form.Get("hash");
  box.Rows = textRows(box.Text);
  GuidePaneView answer;
  // Draws the box again with the reason and without a change signal. The posted hash stays in it,
  // so after a conflict another save is refused too until the section is opened again.
  auto refuse = [&](std::string msg) {
    box.Check.OK = false;
    box.Check.Msg = std::move(msg);
    answer.Section = box;
    writePane(deps_.Services->Render, w, answer);
  };
  // Refuses early on a bad request. The text it read isn't the one edited: the file could change
  // before the callback runs, so the callback works on its own text.
  auto ge = guideEdit(src, form);
  if (!ge) return refuse(ge.error().message());
  const std::string posted = lf(box.Text);
  bool conflict = false;
  std::optional<GuideCheckView> refused;
  bool edited = false;
  std::string saved;
  auto st = src.Triggers.Editing->EditTimelineFile(box.File, [&](const std::string& text) -> core::Result<std::string> {
    auto sec = timeline::SectionText(text, ge->section);
    // The hash covers this section alone, so a change elsewhere in the file doesn't block the
    // save. A section inserted above shifts the index to other text, and that shows as a conflict.
    if (!sec || textHash(*sec) != box.Hash) {
      conflict = true;
      return core::Fail(std::string(kConflict));
    }
    auto [whole, check] = checkEdit(box.File, text, ge->section, posted);
    if (!check.OK) {
      // Keeps the full check with its line and lint, which the error's message alone would lose.
      refused = check;
      return core::Fail(check.Msg);
    }
    // From here on a failure can only come from the saving itself.
    edited = true;
    saved = whole;
    return whole;
  });
  if (!st) {
    if (refused) {
      box.Check = *refused;
      answer.Section = box;
      return writePane(deps_.Services->Render, w, answer);
    }
    // A conflict or a file that couldn't be edited explains itself; a failure after the callback
    // finished is a failed write and gets the prefix.
    if (conflict || !edited) return refuse(st.error().message());
    return refuse("Couldn't save: " + st.error().message());
  }
  // Blank text removes the section, so its index now names the next section or none. The answer is
  // therefore the guide's overview, with the address moved there too.
  if (core::TrimSpace(posted).empty()) {
    const std::string push = guidePaneURL(box.File);
    GuidePaneView over = guideOverview(src, box.File, "Removed the section " + box.Name + ".");
    return writeGuidePane(deps_.Services->Render, w, push, over);
  }
  // Built from the text just saved, which gives the box a new hash; with the old one the next save
  // would be refused as a conflict.
  auto again = sectionEditView(box.File, saved, ge->section);
  // The save has succeeded even if the section can't be shown again, so this still says "Saved."
  // and signals the change.
  if (!again) return writeGuidePane(deps_.Services->Render, w, guidePaneURL(box.File), guideOverview(src, box.File, "Saved."));
  again->Message = "Saved.";
  answer.Section = std::move(*again);
  writeGuidePane(deps_.Services->Render, w, "", answer);
}

void GuidesTab::handleGuideFix(const Request& r, Response& w) const {
  const GuideSource& src = deps_.Guides;
  if (!src.Running()) return Error(w, 503, kNotRunning);
  const Form form(r);
  const std::string file = form.Get("file");
  const std::string hash = form.Get("hash");
  const bool all = form.Get("all") == "1";
  // Ignored when all is set; a missing number counts as 0, the first finding.
  const int64_t n = integer(form.Get("n")).value_or(0);
  // Just a test that the file can be read, so that a bad name gives an error pane instead of an
  // overview. The text itself isn't used.
  if (auto text = src.Triggers.Editing->TimelineFileText(file); !text) {
    GuidePaneView p;
    p.Err = text.error().message();
    return writePane(deps_.Services->Render, w, p);
  }
  std::string message;
  std::optional<std::string> refusal;  // a refusal shown with the overview, no change signal
  bool edited = false;
  auto st = src.Triggers.Editing->EditTimelineFile(file, [&](const std::string& text) -> core::Result<std::string> {
    // The whole file is compared here, unlike in a save, because n counts findings across the
    // whole file and an edit anywhere could shift them.
    if (textHash(text) != hash) {
      refusal = std::string(kStale);
      return core::Fail(*refusal);
    }
    std::string out;
    if (all) {
      timeline::Fixed fixed = timeline::FixAll(file, text);
      message = "Fixed " + plural(static_cast<int64_t>(fixed.Applied.size()), "suggestion") + ".";
      if (!fixed.Refused.empty()) {
        message += fmt::format(
            " Left alone, because they'd change what runs: {} (a suggestion's own Fix button still makes it).",
            fixed.Refused.size());
      }
      out = std::move(fixed.Text);
    } else {
      // The hash matched, so linting again finds the same list the page showed and n still points
      // at the same entry.
      const std::vector<timeline::Finding> findings = timeline::Lint(file, text);
      if (n < 0 || static_cast<size_t>(n) >= findings.size() || !findings[static_cast<size_t>(n)].Fix) {
        refusal = "That suggestion has no fix any more.";
        return core::Fail(*refusal);
      }
      const timeline::Fix& fix = *findings[static_cast<size_t>(n)].Fix;
      out = timeline::ApplyFix(text, fix);
      // The result is read as a guide before it's returned, so a fix that would break the file is
      // refused and nothing is written.
      if (auto loads = timeline::ReadFile(file, out); !loads) {
        refusal = "Not fixed: the guide wouldn't load after it (" + loads.error().String() + ").";
        return core::Fail(*refusal);
      }
      message = "Fixed: " + fix.Label + ".";
    }
    edited = true;
    return out;
  });
  if (!st) {
    // The overview is built from the file as it is now; no change signal goes out, because nothing
    // was changed.
    if (refusal) return writePane(deps_.Services->Render, w, guideOverview(src, file, *refusal));
    if (!edited) {
      GuidePaneView p;
      p.Err = st.error().message();
      return writePane(deps_.Services->Render, w, p);
    }
    // Replaces the "Fixed" message the callback had already set before the save failed.
    message = "Couldn't save: " + st.error().message();
  }
  writeGuidePane(deps_.Services->Render, w, "", guideOverview(src, file, message));
}

}  // namespace vantorel::web
