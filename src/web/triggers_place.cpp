// Where a new trigger goes: the form's defaults, the grouping of guides,
// and turning a choice into a file and a section, making either when
// needed.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "classes/spells.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "timeline/boss.h"
#include "timeline/class_words.h"
#include "timeline/tags.h"
#include "web/triggers_builder.h"

namespace vantorel::web {

namespace {

// The fields a caller may have filled in already. They survive the choice of a place and end up in
// the new trigger's address.
constexpr std::string_view kCarried[] = {"ability", "by", "timer", "warn", "hint", "pattern", "name"};

std::string trimmed(std::string_view s) { return std::string(core::TrimSpace(s)); }

// headingOf is a typed heading without its leading "#" marks.
std::string headingOf(std::string_view s) {
  // Trimmed before the marks are taken off and again after, so "  ## Boss " gives "Boss" and a
  // lone "#" gives "". Callers put their own "## " in front.
  std::string_view h = core::TrimSpace(s);
  while (h.starts_with('#')) h.remove_prefix(1);
  return trimmed(h);
}

// zoneName is the zone's name without its version; "Unknown Zone" is none.
std::string zoneName(std::string_view zone) {
  std::string name = timeline::SplitZone(zone).Name;
  return name == "Unknown Zone" ? std::string() : name;
}

// The pointer is into the given vector and is good while that stays unchanged; null means the
// guide isn't on offer.
const GuideView* offered(const std::vector<GuideView>& guides, std::string_view file) {
  auto it = std::find_if(guides.begin(), guides.end(), [&](const GuideView& g) { return g.File == file; });
  return it == guides.end() ? nullptr : &*it;
}

// The value "new" isn't a number and gives nothing.
std::optional<int64_t> index(std::string_view s) {
  auto n = core::ParseInt(s);
  if (!n) return std::nullopt;
  return *n;
}

}  // namespace

std::vector<ClassWords> classWords() {
  std::vector<ClassWords> out;
  for (const classes::ArchetypeGroup& a : classes::Archetypes()) {
    // The archetype's own name is the first word, followed by the families and classes in the
    // table's order.
    ClassWords w{std::string(a.Name), {}, {std::string(a.Name)}};
    auto add = [&w](std::string_view word) {
      // Rows can share a family, so a word already listed is skipped.
      if (std::find(w.Words.begin(), w.Words.end(), word) == w.Words.end()) w.Words.emplace_back(word);
    };
    for (const classes::ClassRow& row : classes::kClasses) {
      if (row.Archetype != a.Key) continue;
      if (row.Family != row.Name) add(row.Family);
      add(row.Name);
    }
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<GuideView> pickGuides(const GuideSource& src) {
  GuidesView all = guidesView(src);
  std::vector<GuideView> out;
  // Active guides come first, which makes pickGuideFor prefer one, as it takes the first match.
  for (std::vector<GuideView>* list : {&all.Active, &all.Inactive}) {
    for (GuideView& g : *list) {
      // Guides that can't be edited or have an error are left out, since a new trigger couldn't be
      // put in them.
      if (g.Editable && g.Err.empty()) out.push_back(std::move(g));
    }
  }
  return out;
}

std::vector<GuidePickGroup> pickGroups(const std::vector<GuideView>& guides) {
  GuidePickGroup zones{.Name = "Zones", .Guides = {}}, classes{.Name = "Classes", .Guides = {}},
      always{.Name = "Always", .Guides = {}};
  for (const GuideView& g : guides) {
    // The zone decides before the class, so a guide with both is listed under Zones, with its
    // class after the title.
    if (!g.Zone.empty()) {
      zones.Guides.push_back({g.File, g.Class.empty() ? g.Title : g.Title + " · " + g.Class});
    } else if (!g.Class.empty()) {
      classes.Guides.push_back({g.File, g.Title});
    } else {
      always.Guides.push_back({g.File, g.Title});
    }
  }
  std::vector<GuidePickGroup> out;
  // Keeps this order and drops the groups that would be empty.
  for (GuidePickGroup* group : {&zones, &classes, &always}) {
    if (!group->Guides.empty()) out.push_back(std::move(*group));
  }
  return out;
}

std::string pickGuideFor(const std::vector<GuideView>& guides, std::string_view zone, std::string_view cls) {
  for (const GuideView& g : guides) {
    // With a zone given the class isn't looked at; without one, only guides that have no zone are
    // compared by class. Callers make sure one of the two is filled in, because two empty values
    // would match a guide for neither.
    if (!zone.empty() ? core::EqualFold(g.Zone, zone) : (g.Zone.empty() && core::EqualFold(g.Class, cls))) {
      return g.File;
    }
  }
  return "";
}

// Works out a path and a text but writes nothing. On a refusal Message is set and Path stays
// empty.
NewGuide newGuideText(std::string_view kind, std::string_view name, std::string_view heading) {
  NewGuide out;
  std::string n = trimmed(name);
  std::string folder;
  if (kind == "zone") {
    // The version is cut off, so variants of a zone share one guide.
    n = timeline::SplitZone(n).Name;
    if (n.empty()) {
      out.Message = "Which zone? Give its name, as the game says it.";
      return out;
    }
    folder = "zones/";
    out.Text = "---\nzone: " + n + "\n---\n\n# " + n + "\n";
  } else if (kind == "class") {
    if (!timeline::KnownClassWord(n)) {
      out.Message = "Which class? Pick one, a pair (Shaman) or an archetype (Priest).";
      return out;
    }
    folder = "classes/";
    out.Text = "---\nclass: " + n + "\n---\n\n# " + n + "\n";
  } else {
    // With no name and the heading "Pulls" the text becomes "# My triggers", a blank line and "##
    // Pulls".
    if (n.empty()) n = "My triggers";
    folder = "general/";
    out.Text = "# " + n + "\n";
  }
  std::string base = timeline::FileName(n);
  // A name may leave nothing usable for a file name, and the path still needs one.
  if (base.empty()) base = "guide";
  out.Path = folder + base + ".md";
  if (std::string h = headingOf(heading); !h.empty()) out.Text += "\n## " + h + "\n";
  return out;
}

GuidePickView pickView(const GuideSource& src, const Request& r) {
  GuidePickView v;
  v.Classes = classWords();
  for (std::string_view key : kCarried) {
    // Empty fields are skipped, so they don't clutter the address later.
    if (std::string value = r.Query(key); !value.empty()) v.Carry.push_back({std::string(key), std::move(value)});
  }
  const std::vector<GuideView> guides = pickGuides(src);
  v.Groups = pickGroups(guides);
  // Both the zone callback and the alerts may be unset; an empty string then means "not known".
  const std::string zone = src.Zone ? zoneName(src.Zone()) : std::string();
  const std::string cls = src.Triggers.Alerts != nullptr ? src.Triggers.Alerts->YourClass().Class : std::string();

  v.Guide = r.Query("guide");
  if (v.Guide.empty()) v.Guide = r.Query("file");
  // A guide that was asked for but is no longer offered gets the same defaults as no guide: the
  // current zone's, then the class's, then a new one.
  if (!v.IsNewGuide() && offered(guides, v.Guide) == nullptr) {
    v.Guide = zone.empty() ? std::string() : pickGuideFor(guides, zone, "");
    if (v.Guide.empty() && !cls.empty()) v.Guide = pickGuideFor(guides, "", cls);
    if (v.Guide.empty()) v.Guide = "new";
  }
  v.Kind = r.Query("kind");
  // An unknown kind falls back to the zone when one is known, otherwise to "always".
  if (v.Kind != "zone" && v.Kind != "class" && v.Kind != "always") v.Kind = zone.empty() ? "always" : "zone";
  v.Zone = trimmed(r.Query("zone"));
  if (v.Zone.empty()) v.Zone = zone;
  v.Class = trimmed(r.Query("class"));
  if (v.Class.empty()) v.Class = cls;
  v.Title = trimmed(r.Query("title"));
  v.Heading = headingOf(r.Query("heading"));

  if (const GuideView* g = v.IsNewGuide() ? nullptr : offered(guides, v.Guide)) {
    for (size_t i = 0; i < g->Sections.size(); ++i) {
      const GuideSectionView& s = g->Sections[i];
      // Value is the section's position as text, which pickPlace turns back into a number.
      v.Sections.push_back(
          GuidePlace{.Guide = g->Title, .Section = trimmed(s.Name + " " + s.Tags), .Value = std::to_string(i)});
    }
    v.Section = r.Query("section");
    if (v.Section != "new") {
      const std::optional<int64_t> i = index(v.Section);
      if (!i || *i < 0 || static_cast<size_t>(*i) >= g->Sections.size()) {
        // Section "5" of a guide with three sections becomes "0"; a guide without sections can
        // offer just a new one.
        v.Section = g->Sections.empty() ? "new" : "0";
      }
    }
    // Runs once the section is settled, so the mark matches the final choice; "new" marks none of
    // them.
    for (GuidePlace& p : v.Sections) p.Selected = p.Value == v.Section;
  }
  return v;
}

// Turns the choice into a file and a section index, and may write a guide or a section to do so. A
// filled Message means there is no place; Created tells the caller that files changed.
Placed pickPlace(const GuideSource& src, const GuidePickView& view, const std::vector<GuideView>& guides) {
  Placed out;
  std::string file;
  bool found = false;  // a guide found for a new zone or class guide
  std::string heading = view.Heading;
  if (view.IsNewGuide()) {
    std::string name;
    std::string title = view.Title;
    if (view.Kind == "zone") {
      name = view.Zone;
      // A blank zone isn't refused here: newGuideText does that further down with its own message.
      if (const std::string zone = timeline::SplitZone(name).Name; !zone.empty()) {
        if (heading.empty()) {
          out.Message = "Name the first section: the boss it's for, or what its triggers do.";
          return out;
        }
        // A zone that already has a guide gets its new section there, not a second guide.
        file = pickGuideFor(guides, zone, "");
      }
    } else if (view.Kind == "class") {
      name = view.Class;
      file = name.empty() ? std::string() : pickGuideFor(guides, "", name);
      // A new class guide's first section takes the class's name when none was typed.
      if (file.empty() && heading.empty()) heading = name;
    } else {
      if (title.empty()) title = "My triggers";
      if (heading.empty()) heading = title;
      name = title;
    }
    found = !file.empty();
    if (!found) {
      NewGuide ng = newGuideText(view.Kind, name, heading);
      if (!ng.Message.empty()) {
        out.Message = ng.Message;
        return out;
      }
      // Caught before writing, so that an existing guide isn't started over.
      if (offered(guides, ng.Path) != nullptr) {
        out.Message = "There's a guide called " + name + " already: pick it from the list.";
        return out;
      }
      if (auto st = src.Triggers.Editing->NewTimelineFile(ng.Path, ng.Text); !st) {
        out.Message = "Couldn't start " + ng.Path + ": " + st.error().message();
        return out;
      }
      out.File = ng.Path;
      // The new text has one section, made from the heading, so its index is 0.
      out.Section = 0;
      out.Created = true;
      return out;
    }
  } else {
    file = view.Guide;
  }

  // Looked up again because the guide may have gone since the form was shown.
  const GuideView* g = offered(guides, file);
  if (g == nullptr) {
    out.Message = "That guide isn't there any more. Pick another.";
    return out;
  }
  out.File = file;
  if (!found && view.Section != "new") {
    out.Section = index(view.Section).value_or(0);
    return out;
  }
  // A guide found for a class, with no heading typed, uses its first section. A zone can't get
  // here without a heading.
  if (found && heading.empty() && !g->Sections.empty()) {
    out.Section = 0;
    return out;
  }
  if (heading.empty()) {
    out.Message = "Name the section: the boss it's for, or what its triggers do.";
    return out;
  }
  for (size_t i = 0; i < g->Sections.size(); ++i) {
    // A section with the same name in other letter case is used again, so "boss" doesn't sit
    // beside "Boss". Created stays false, as nothing was written.
    if (core::EqualFold(core::TrimSpace(g->Sections[i].Name), heading)) {
      out.Section = static_cast<int64_t>(i);
      return out;
    }
  }
  int64_t added = -1;
  auto st = src.Triggers.Editing->EditTimelineFile(file, [&](const std::string& text) -> core::Result<std::string> {
    auto edited = timeline::AddSection(text, -1, "## " + heading + "\n");
    if (!edited) return std::unexpected(edited.error());
    // The section goes in at the end, so in a guide that now has four its index is 3.
    added = static_cast<int64_t>(edited->Guide.Sections.size()) - 1;
    return std::move(edited->Text);
  });
  if (!st) {
    out.Message = st.error().message();
    return out;
  }
  out.Section = added;
  out.Created = true;
  return out;
}

GuidePaneView newTriggerPick(const GuideSource& src, const Request& r) {
  GuidePaneView p;
  auto view = std::make_shared<GuidePickView>(pickView(src, r));
  // Until the form is sent with go=1 it's just drawn, and nothing is made.
  if (r.Query("go") != "1") {
    p.Pick = std::move(view);
    return p;
  }
  const Placed placed = pickPlace(src, *view, pickGuides(src));
  if (!placed.Message.empty()) {
    // The same view goes back with the reason, so the choices made so far stay filled in.
    view->Err = placed.Message;
    p.Pick = std::move(view);
    return p;
  }
  // Read after pickPlace, which may just have written the file or added the section.
  auto text = src.Triggers.Editing->TimelineFileText(placed.File);
  if (!text) {
    p.Err = text.error().message();
    // The guide or section exists even though the pane failed, so the page still has to hear of
    // the change.
    p.Changed = placed.Created;
    return p;
  }
  p = newTriggerPane(src, placed.File, *text, placed.Section, r);
  // Set after the assignment above, which replaces the whole pane.
  p.Changed = placed.Created;
  if (p.Trigger) {
    // The map sorts the keys: carrying ability "x" into section 2 of "a.md" gives
    // "ability=x&file=a.md&new=1&section=2". The go field is left out, so loading this address
    // again opens the form without making another place.
    std::map<std::string, std::string> query = {
        {"new", "1"}, {"file", placed.File}, {"section", std::to_string(placed.Section)}};
    for (const GuideCarry& c : view->Carry) query[c.Key] = c.Value;
    std::string push = "/triggers?";
    for (const auto& [key, value] : query) {
      if (push.back() != '?') push += '&';
      push += QueryEscape(key) + "=" + QueryEscape(value);
    }
    p.Push = std::move(push);
  }
  return p;
}

}  // namespace vantorel::web
