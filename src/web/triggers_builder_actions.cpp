// The trigger builder's routes: the live check, switching between form
// and code, and the actions that change a guide (save, delete, copy or
// move). Every change runs inside the engine's EditTimelineFile, so the
// hash of what the pane opened is compared with the file as it is under
// the file-write lock, right before the write.

#include <optional>
#include <string>
#include <utility>

#include "core/numbers.h"
#include "core/strings.h"
#include "timeline/card.h"
#include "timeline/guide_edit.h"
#include "triggers/import_guide.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/triggers_builder.h"
#include "web/triggers_builder_actions.h"

namespace vantorel::web {

namespace {

// Save, delete and copy all answer with this text when the hash no longer fits. It asks the player
// to copy their edits because a refused pane still shows what they typed, and opening the trigger
// again loads the saved lines instead.
constexpr std::string_view kTriggerChanged =
    "The file changed since you opened this trigger (saved from somewhere else?). Copy what you need, then open it "
    "again from the list.";

// A body that doesn't parse gives an empty form instead of an error, so the handlers see it only
// as missing fields.
FormValues formOf(const Request& r) {
  FormValues out;
  if (auto body = parseForm(r.body)) {
    for (auto& [k, v] : *body) out.emplace(k, std::move(v));
  }
  return out;
}

// A missing key and an empty value read the same. A copy posted without "move" is therefore a
// plain copy, since only "1" means move.
std::string field(const FormValues& form, std::string_view key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}

// opened is what the pane's hash stands for: the item's lines, or a new
// item's section's.
core::Result<std::string> opened(std::string_view text, int64_t section, int64_t item) {
  // A new item has no lines of its own, so its section stands in for them: a trigger added to that
  // section meanwhile changes the hash and the save is refused.
  return item < 0 ? timeline::SectionText(text, section) : timeline::TriggerText(text, section, item);
}

// Items are addressed by position, so the hash also catches a different item that has moved into
// this index. An item that can't be found any more counts as changed too.
bool unchanged(std::string_view text, const GuideTriggerView& v) {
  auto lines = opened(text, v.Section, v.Index);
  return lines && textHash(*lines) == v.Hash;
}

// Gives "Vault of Tides › Grimgut" for section 0 of that guide. An index outside the guide leaves
// the part after the arrow empty instead of reading past the vector.
std::string sectionLabel(const timeline::Guide& g, int64_t section) {
  std::string name;
  if (section >= 0 && static_cast<size_t>(section) < g.Sections.size()) {
    name = g.Sections[static_cast<size_t>(section)].Name;
  }
  return g.Title + " › " + name;
}

}  // namespace

// The view is taken by value because it is changed here and then handed to the pane; callers move
// theirs in and must not read it afterwards. The list of places to copy to is filled only for a
// saved item, and only while the guides are running.
void BuilderActions::refuseTrigger(Response& w, GuideTriggerView view, std::string message) const {
  view.Check = GuideCheckView{.OK = false, .Msg = std::move(message)};
  if (!view.IsNew() && deps_.Guides.Running()) view.Places = guidePlaces(guidesView(deps_.Guides), view.File);
  GuidePaneView p;
  p.Trigger = std::make_shared<GuideTriggerView>(std::move(view));
  writePane(deps_.Services->Render, w, p);
}

void BuilderActions::handleGuideTriggerCheck(const Request& r, Response& w) const {
  BuilderRequest br = builderRequest(deps_.Guides, formOf(r));
  GuideTriggerView& v = br.View;
  if (br.Err) {
    deps_.Services->Render.partial(w, "guide_check", guideCheckData(GuideCheckView{.OK = false, .Msg = *br.Err}));
    return;
  }
  // textOf builds the item from the posted fields or the typed code, and checkTrigger tries it in
  // the guide's text at that place. Nothing is written, so this can run on unfinished input.
  v.Check = checkTrigger(v.File, br.Text, v.Section, v.Index, v.textOf(br.Text), v.AsText).Check;
  // The code box needs only the verdict. The form also shows the code its fields make, and
  // CodeLine is taken after Check is set on the same view.
  if (v.AsText) {
    deps_.Services->Render.partial(w, "guide_check", guideCheckData(v.Check));
  } else {
    deps_.Services->Render.partial(w, "guide_codeline", codeLineData(v.CodeLine()));
  }
}

// Switching works on what was posted, not on what is saved, and writes nothing. If the code can't
// become a form, the view stays in code mode with the reason in Why.
void BuilderActions::handleGuideTriggerMode(const Request& r, Response& w) const {
  const FormValues form = formOf(r);
  BuilderRequest br = builderRequest(deps_.Guides, form);
  GuidePaneView p;
  if (br.Err) {
    p.Err = *br.Err;
    return writePane(deps_.Services->Render, w, p);
  }
  GuideTriggerView& v = br.View;
  if (field(form, "to") == "text") {
    v.asText(v.textOf(br.Text), "");
  } else if (v.AsText) {
    // The typed code is first put into a copy of the guide's text, and the fields are then read
    // back from that result. Code that doesn't parse stops here, before the form could lose any of
    // it.
    auto applied = applyTrigger(br.Text, v.Section, v.Index, v.Text);
    if (!applied) {
      v.Why = "It doesn't read: " + applied.error().String();
    } else {
      // The index comes from the applied text because a new item is posted as -1 and has a real
      // position only once it has been placed.
      BuilderFields bf = builderFields(applied->Text, v.Section, applied->Index);
      if (bf.Record) {
        v.fill(*bf.Record, *bf.Item);
      } else {
        v.Why = bf.Reason;
      }
    }
  }
  // Checked after the switch, since asText or fill may have changed both the item's text and the
  // mode that decides how errors are told.
  v.Check = checkTrigger(v.File, br.Text, v.Section, v.Index, v.textOf(br.Text), v.AsText).Check;
  if (!v.IsNew()) {
    v.Places = guidePlaces(guidesView(deps_.Guides), v.File);
    // Built from the guide's text in br.Text, so it describes the saved trigger and not the edits
    // still in the pane.
    if (auto saved = keptPart(br.Text, v.Section, v.Index)) v.ACTXML = triggers::GuideACTXML(*saved);
  }
  p.Trigger = std::make_shared<GuideTriggerView>(std::move(v));
  writePane(deps_.Services->Render, w, p);
}

void BuilderActions::handleGuideTriggerSave(const Request& r, Response& w) const {
  const GuideSource& src = deps_.Guides;
  const FormValues form = formOf(r);
  BuilderRequest br = builderRequest(src, form);
  GuideTriggerView& v = br.View;
  if (br.Err) return refuseTrigger(w, std::move(v), *br.Err);
  // Worked out before the edit but reported only after the hash check. CleanCard makes a card name
  // of blanks empty, so "  " counts as no name.
  const bool noCard = !v.AsText && field(form, "barWhere") == "card" && !v.Trigger.BarText.empty() &&
                      timeline::CleanCard(field(form, "barCard")).empty();
  // The edit can hand back only an error message, so these record which step stopped it. A failed
  // check goes back with its full result, a refusal with its own words, and a failed write with a
  // prefix.
  std::optional<std::string> refusal;
  std::optional<GuideCheckView> failed;
  bool edited = false;
  std::string saved;
  int64_t index = v.Index;
  auto st = src.Triggers.Editing->EditTimelineFile(v.File, [&](const std::string& text) -> core::Result<std::string> {
    if (!unchanged(text, v)) {
      refusal = std::string(kTriggerChanged);
      return core::Fail(*refusal);
    }
    if (noCard) {
      refusal = "Name the Live page card the text shows on, or pick the info bar.";
      return core::Fail(*refusal);
    }
    // The item is checked against the text read under the lock, not br.Text, so changes made
    // meanwhile to other triggers stay in the file.
    TriggerCheck tc = checkTrigger(v.File, text, v.Section, v.Index, v.textOf(text), v.AsText);
    if (!tc.Check.OK) {
      failed = tc.Check;
      return core::Fail(tc.Check.Msg);
    }
    // From here on, a failure can only come from the engine writing the file, which is what the
    // "Couldn't save: " prefix below tells the player.
    edited = true;
    saved = tc.Text;
    index = tc.Index;
    return tc.Text;
  });
  if (!st) {
    if (failed) {
      v.Check = *failed;
      if (!v.IsNew()) v.Places = guidePlaces(guidesView(src), v.File);
      GuidePaneView p;
      p.Trigger = std::make_shared<GuideTriggerView>(std::move(v));
      return writePane(deps_.Services->Render, w, p);
    }
    if (refusal || !edited) return refuseTrigger(w, std::move(v), st.error().message());
    return refuseTrigger(w, std::move(v), "Couldn't save: " + st.error().message());
  }
  std::string message = "Saved.";
  // Runs only once the trigger is in the file. A card that can't be added changes the message, but
  // the save stands.
  if (deps_.AddCards) message += deps_.AddCards(saved, v.Section, index);
  // The pane is drawn from the text just saved, and the address uses the new index: a trigger
  // posted as -1 into a section of two gets trigger=2.
  writeGuidePane(deps_.Services->Render, w, guidePaneURL(v.File, v.Section, index), triggerPane(src, v.File, saved, v.Section, index, message));
}

void BuilderActions::handleGuideTriggerDelete(const Request& r, Response& w) const {
  const GuideSource& src = deps_.Guides;
  BuilderRequest br = builderRequest(src, formOf(r));
  GuideTriggerView& v = br.View;
  if (br.Err) return refuseTrigger(w, std::move(v), "Not deleted: " + *br.Err);
  if (v.IsNew()) return refuseTrigger(w, std::move(v), "Not deleted: it isn't saved yet");
  auto st = src.Triggers.Editing->EditTimelineFile(v.File, [&](const std::string& text) -> core::Result<std::string> {
    if (!unchanged(text, v)) return core::Fail(std::string(kTriggerChanged));
    // An empty replacement removes the item's lines.
    auto removed = timeline::ReplaceTrigger(text, v.Section, v.Index, "");
    if (!removed) return core::Fail(removed.error().String());
    return std::move(removed->Text);
  });
  if (!st) return refuseTrigger(w, std::move(v), "Not deleted: " + st.error().message());
  // The address names only the file, because the deleted item's index may now belong to the one
  // after it.
  writeGuidePane(deps_.Services->Render, w, guidePaneURL(v.File), guideOverview(src, v.File, "Deleted the trigger " + v.Trigger.Name + "."));
}

void BuilderActions::handleGuideTriggerCopy(const Request& r, Response& w) const {
  const GuideSource& src = deps_.Guides;
  const FormValues form = formOf(r);
  BuilderRequest br = builderRequest(src, form);
  GuideTriggerView& v = br.View;
  if (br.Err) return refuseTrigger(w, std::move(v), *br.Err);
  if (v.IsNew()) return refuseTrigger(w, std::move(v), "Save it first.");
  // An early answer from the text already read. The file can still change before the edits below,
  // so each of them that relies on the source compares the hash again.
  if (!unchanged(br.Text, v)) return refuseTrigger(w, std::move(v), std::string(kTriggerChanged));
  const std::string to = field(form, "to");
  // The target is posted as "section:file" and split at the first colon: "0:general/mine.md" gives
  // section 0 and general/mine.md. A value with no colon becomes a failed result and ends in the
  // same message as a bad number.
  const size_t colon = to.find(':');
  const auto target = colon == std::string::npos ? core::Result<int64_t>(core::Fail("no place"))
                                                 : core::ParseInt(to.substr(0, colon));
  const std::string targetFile = colon == std::string::npos ? std::string() : to.substr(colon + 1);
  if (!target || targetFile.empty()) return refuseTrigger(w, std::move(v), "Pick where it goes.");
  const bool move = field(form, "move") == "1";
  const bool sameFile = targetFile == v.File;
  // Only the move is refused; a copy into its own section makes a second one at the end.
  if (move && sameFile && *target == v.Section) return refuseTrigger(w, std::move(v), "It's in that section already.");

  std::optional<std::string> refusal;
  // Both are set inside addTo, so they hold a value only after the target took the item.
  std::string label;
  int64_t addedAt = 0;
  // addTo appends the saved item to the target's text as it is under the
  // lock.
  auto addTo = [&](const std::string& text, std::string_view item) -> core::Result<timeline::AddedTrigger> {
    auto added = timeline::AddTrigger(text, *target, item);
    if (!added) {
      refusal = "Not copied: it doesn't read there (" + added.error().String() + ").";
      return core::Fail(*refusal);
    }
    label = sectionLabel(added->Guide, *target);
    addedAt = added->Index;
    return std::move(*added);
  };

  // Within one file, adding and removing happen in a single edit, so the file is never saved with
  // the item in both places.
  if (sameFile) {
    std::string result;
    auto st = src.Triggers.Editing->EditTimelineFile(v.File, [&](const std::string& text) -> core::Result<std::string> {
      auto item = timeline::TriggerText(text, v.Section, v.Index);
      if (!item || textHash(*item) != v.Hash) {
        refusal = std::string(kTriggerChanged);
        return core::Fail(*refusal);
      }
      auto added = addTo(text, *item);
      if (!added) return std::unexpected(added.error());
      if (!move) return result = std::move(added->Text);
      // The old index still holds after the add, because a move within the file has to go to
      // another section and positions count per section. For the same reason, removing the
      // original doesn't shift addedAt.
      auto removed = timeline::ReplaceTrigger(added->Text, v.Section, v.Index, "");
      if (!removed) return core::Fail(removed.error().String());
      return result = std::move(removed->Text);
    });
    if (!st) return refuseTrigger(w, std::move(v), refusal ? *refusal : "Not done: " + st.error().message());
    if (!move) {
      // An empty address leaves the browser where it was: after a copy the pane still shows the
      // original.
      return writeGuidePane(deps_.Services->Render, w, "", triggerPane(src, v.File, result, v.Section, v.Index, "Copied to " + label + "."));
    }
    return writeGuidePane(deps_.Services->Render, w, guidePaneURL(v.File, *target, addedAt),
                          triggerPane(src, v.File, result, *target, addedAt, "Moved to " + label + "."));
  }

  // Another file: what goes is the item as saved, checked against the
  // pane's hash above and again under the lock before it leaves here.
  const std::string item = *timeline::TriggerText(br.Text, v.Section, v.Index);
  std::string targetText;
  bool added = false;
  // The target is saved before the source is touched. A failure between the two saves then leaves
  // the item in both guides, not in neither.
  auto st = src.Triggers.Editing->EditTimelineFile(targetFile, [&](const std::string& text) -> core::Result<std::string> {
    auto a = addTo(text, item);
    if (!a) return std::unexpected(a.error());
    added = true;
    return targetText = std::move(a->Text);
  });
  if (!st) {
    if (refusal) return refuseTrigger(w, std::move(v), *refusal);
    return refuseTrigger(w, std::move(v), added ? "Not done: " + st.error().message() : st.error().message());
  }
  if (!move) {
    auto now = src.Triggers.Editing->TimelineFileText(v.File);
    return writeGuidePane(
        deps_.Services->Render, w, "", triggerPane(src, v.File, now ? *now : br.Text, v.Section, v.Index, "Copied to " + label + "."));
  }
  // The target's save took time, so the source is compared once more. If its lines changed
  // meanwhile they stay, and the answer below says the item is in both places.
  auto taken = src.Triggers.Editing->EditTimelineFile(v.File, [&](const std::string& text) -> core::Result<std::string> {
    if (!unchanged(text, v)) return core::Fail(std::string(kTriggerChanged));
    auto removed = timeline::ReplaceTrigger(text, v.Section, v.Index, "");
    if (!removed) return core::Fail(removed.error().String());
    return std::move(removed->Text);
  });
  if (!taken) {
    // The target holds the copy already: the tree must show it, and the
    // player must know the item is in both guides.
    auto now = src.Triggers.Editing->TimelineFileText(v.File);
    return writeGuidePane(deps_.Services->Render, w, "",
                          triggerPane(src, v.File, now ? *now : br.Text, v.Section, v.Index,
                                      "Copied to " + label + ", but couldn't take it out of here: " +
                                          taken.error().message()));
  }
  writeGuidePane(deps_.Services->Render, w, guidePaneURL(targetFile, *target, addedAt),
                 triggerPane(src, targetFile, targetText, *target, addedAt, "Moved to " + label + "."));
}

// Each row carries this object, so it has to live as long as the table can call it.
void BuilderActions::Register(RouteTable& table) const {
  table.Add("POST", "/triggers/guides/trigger/check", "handleGuideTriggerCheck",
            this, &BuilderActions::handleGuideTriggerCheck);
  table.Add("POST", "/triggers/guides/trigger/mode", "handleGuideTriggerMode",
            this, &BuilderActions::handleGuideTriggerMode);
  table.Add("POST", "/triggers/guides/trigger/save", "handleGuideTriggerSave",
            this, &BuilderActions::handleGuideTriggerSave);
  table.Add("POST", "/triggers/guides/trigger/delete", "handleGuideTriggerDelete",
            this, &BuilderActions::handleGuideTriggerDelete);
  table.Add("POST", "/triggers/guides/trigger/copy", "handleGuideTriggerCopy",
            this, &BuilderActions::handleGuideTriggerCopy);
}

}  // namespace vantorel::web
