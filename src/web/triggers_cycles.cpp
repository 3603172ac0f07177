// The cycles of a boss's section: finding them in the saved pulls, and
// adding the found lines to the section box.

#include "web/triggers_cycles.h"
#include "web/routes.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "sides/lists.h"
#include "timeline/tags.h"
#include "web/pages.h"
#include "web/story.h"
#include "web/triggers_cycles_tab.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

// Stands for three failures that look alike to the reader: a section number missing or unreadable
// in the query, a file whose text can't be had, and an index past the guide's sections.
constexpr std::string_view kGone = "That section isn't there any more.";
constexpr std::string_view kAdded =
    "The cycles are at the end of the block, not saved yet: check them, rename what you like, add alerts, then "
    "Save. Cancel leaves the section as it was.";

View flag(bool b) { return View(b); }

std::string pulls(size_t n) { return n == 1 ? std::string("1 pull") : fmt::format("{} pulls", n); }

// Only tells a number from no number. Negative or too large values pass, so whoever indexes with
// the result must check the range first.
std::optional<int64_t> sectionOf(std::string_view s) {
  auto n = core::ParseInt(s);
  if (!n) return std::nullopt;
  return *n;
}

}  // namespace

std::vector<storage::HeaderRef> bossPulls(const storage::Manager* store, const timeline::Guide& guide,
                                          int64_t section) {
  std::vector<storage::HeaderRef> out;
  if (store == nullptr) return out;
  for (const storage::HeaderRef& h : store->AllHeaders()) {
    // Fights without a title, or of a kind other than "named", never reach the guide's lookup.
    if (h->Title.empty() || h->FightKind() != "named") continue;
    const timeline::ZoneParts zone = timeline::SplitZone(h->Zone);
    // Only the name part is compared, without regard to case. The version part goes to FindBoss
    // instead, which is how a raid pull and a heroic section of one boss stay apart.
    if (!guide.Zone.empty() && !core::EqualFold(zone.Name, guide.Zone)) continue;
    const timeline::FoundBoss found = guide.FindBoss(sides::EncounterMobs(h->Zone, h->Title), zone.Version);
    // The index must match too. If a guide has the boss at section 0 for the raid and at section 3
    // for heroic, a raid pull found at 0 isn't counted for 3.
    if (found.Kind == 2 && found.Index == section) out.push_back(h);
  }
  return out;
}

// Only err, hasErr and hasFind are set in every case. The other keys exist only when there is a
// Find, so the template has to test hasFind before it reads them.
View guideCyclesData(const GuideCyclesView& c) {
  View v;
  v.set("err", c.Err);
  v.set("hasErr", flag(!c.Err.empty()));
  v.set("hasFind", flag(c.Find.has_value()));
  if (!c.Find) return v;
  const timeline::CycleFind& f = *c.Find;
  v.set("boss", c.Boss);
  // With 5 of 6 casts fitting over 2 pulls and one dropped name X, the line reads "Fits 5 of 6
  // casts over 2 pulls; left out: X." Without casts it starts "2 pulls looked at", which avoids a
  // "0 of 0".
  std::string summary = f.Casts > 0 ? fmt::format("Fits {} of {} casts over {}", f.Fits, f.Casts, pulls(f.Pulls.size()))
                                    : pulls(f.Pulls.size()) + " looked at";
  if (!f.Dropped.empty()) summary += "; left out: " + core::Join(f.Dropped, ", ");
  summary += ".";
  v.set("summary", summary);
  ViewList cycles;
  for (const timeline::FoundCycle& cy : f.Cycles) {
    View cv;
    std::string caption = fmt::format("Every {:.1f} s", cy.Every);
    // An Until of zero or less means there is no end to show, so the caption goes without that
    // part.
    if (cy.Until > 0) caption += " · fits until about " + clock(cy.Until);
    if (!cy.With.empty()) caption += " · " + cy.With;
    cv.set("caption", caption);
    ViewList entries;
    for (const timeline::FoundEntry& e : cy.Entries) {
      View ev;
      ev.set("at", clock(e.At));
      ev.set("name", e.Name);
      ev.set("unsure", flag(e.Unsure));
      ev.set("how", std::string(e.Sync ? "sync" : "seen"));
      ev.set("fits", fmt::format("{} of {}", e.Fits, e.Casts));
      entries.push_back(ev);
    }
    cv.set("entries", entries);
    cycles.push_back(cv);
  }
  v.set("cycles", cycles);
  v.set("hasCycles", flag(!f.Cycles.empty()));
  v.set("text", f.Text);
  v.set("hasText", flag(!f.Text.empty()));
  ViewList leftOut;
  for (const std::string& l : f.LeftOut) leftOut.push_back(View(l));
  v.set("leftOut", leftOut);
  v.set("hasLeftOut", flag(!f.LeftOut.empty()));
  v.set("leftOutCount", std::to_string(f.LeftOut.size()));
  return v;
}

// Works as a chain of checks, from the running service through file, guide and section to the
// pulls. Each failure sets Err and returns at once; Find is filled only at the very end.
GuideCyclesView CyclesTab::guideCycles(const Request& r) const {
  GuideCyclesView out;
  const GuideSource& src = deps_.Guides;
  if (!src.Running()) {
    out.Err = "Triggers aren't running.";
    return out;
  }
  const std::optional<int64_t> section = sectionOf(r.Query("section"));
  // Without a section number the file isn't read at all. The failed Result made in its place lets
  // the one check below cover both cases.
  auto text = section ? src.Triggers.Editing->TimelineFileText(r.Query("file"))
                      : core::Result<std::string>(core::Fail(std::string(kGone)));
  if (!text) {
    out.Err = kGone;
    return out;
  }
  auto guide = timeline::ParseGuide(*text);
  if (!guide) {
    out.Err = "The guide doesn't load: " + guide.error().String();
    return out;
  }
  // The index comes from the query and the file may have changed since the page was drawn. With
  // four sections 0 to 3 pass, while -1 and 4 end here instead of indexing outside the vector.
  if (*section < 0 || static_cast<size_t>(*section) >= guide->Sections.size()) {
    out.Err = kGone;
    return out;
  }
  // The first timeline that names a boss decides. The name serves the messages and the finder; the
  // pulls themselves are picked by section index.
  for (const auto& tl : guide->Sections[static_cast<size_t>(*section)].Timelines) {
    if (!tl->Boss.empty()) {
      out.Boss = tl->Boss;
      break;
    }
  }
  if (out.Boss.empty()) {
    out.Err =
        "This section's block doesn't start on a boss (start engage \"Name\"), so there are no pulls to look at.";
    return out;
  }
  std::vector<timeline::SavedPull> saved;
  for (const storage::HeaderRef& h : bossPulls(deps_.Services->Ports.Store, *guide, *section)) {
    timeline::SavedPull p;
    // One unreadable or empty pull is left out without failing the search. The store can be used
    // here because bossPulls gives no headers without one.
    if (!deps_.Services->Ports.Store->Lines(*h, &p.Lines) || p.Lines.empty()) continue;
    p.Boss = sides::EncounterMobs(h->Zone, h->Title).front();
    p.Zone = h->Zone;
    p.Me = h->Player;
    p.Start = h->StartTime;
    p.End = h->EndTime;
    saved.push_back(std::move(p));
  }
  if (saved.empty()) {
    out.Err = "No saved fights with " + out.Boss + " yet.";
    return out;
  }
  // The finder gets at least one pull here, and each has lines. If it refuses, its own message is
  // shown.
  auto found = timeline::FindCycles(saved, out.Boss);
  if (!found) {
    out.Err = found.error().message();
    return out;
  }
  out.Find = std::move(*found);
  return out;
}

// A failed search is drawn by the same template, through the err key.
void CyclesTab::handleGuideCycles(const Request& r, Response& w) const {
  deps_.Services->Render.partial(w, "guide_cycles", guideCyclesData(guideCycles(r)));
}

// Rebuilds the section box from the posted form and writes no file. Every outcome ends in the same
// pane: a refusal puts its reason in Check.Msg and leaves the text as it was posted.
void CyclesTab::handleGuideCyclesAdd(const Request& r, Response& w) const {
  const GuideSource& src = deps_.Guides;
  // A body that can't be parsed counts as an empty form, so field gives empty strings.
  const auto form = parseForm(r.body).value_or(std::map<std::string, std::string>{});
  auto field = [&form](const char* key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
  };
  GuideEditView box;
  box.File = field("file");
  const std::optional<int64_t> section = sectionOf(field("section"));
  // The 0 only fills the box and its URL; without a section number the branch below still refuses
  // to add.
  box.Index = section.value_or(0);
  box.Title = field("title");
  box.Name = field("name");
  box.URL = guidePaneURL(box.File, box.Index);
  box.Text = field("text");
  // The opened hash stays, so that a Save after a change on disk is still
  // refused.
  box.Hash = field("hash");
  box.Boss = true;
  std::string fileText;
  // The order matters: text, declared in one condition, stays in scope for the later branches, and
  // the last one hands it to checkEdit as the file's present content.
  if (!src.Running()) {
    box.Check.Msg = "triggers aren't running";
  } else if (!section) {
    box.Check.Msg = "which section?";
  } else if (auto text = src.Triggers.Editing->TimelineFileText(box.File); !text) {
    box.Check.Msg = text.error().message();
  } else if (auto added = timeline::WithCycles(core::ReplaceAll(box.Text, "\r\n", "\n"), field("cycles")); !added) {
    box.Check.Msg = added.error().message();
  } else {
    // Moved in before the check, so that checkEdit judges the block with the cycles in it.
    box.Text = std::move(*added);
    box.Check = checkEdit(box.File, *text, box.Index, box.Text).second;
    box.Message = kAdded;
  }
  // Counted once the text is final, so the box has room for added lines as well.
  box.Rows = textRows(box.Text);
  GuidePaneView answer;
  answer.Section = std::move(box);
  writePane(deps_.Services->Render, w, answer);
}

// The rows hold a pointer to this tab, so it must live as long as the table routes requests to it.
void CyclesTab::Register(RouteTable& table) const {
  table.Add("GET", "/triggers/guides/cycles", "handleGuideCycles", this, &CyclesTab::handleGuideCycles);
  table.Add("POST", "/triggers/guides/cycles/add", "handleGuideCyclesAdd", this, &CyclesTab::handleGuideCyclesAdd);
}

}  // namespace vantorel::web
