// The "Import from ACT" dialog: reading ACT trigger XML from a file, a
// link or a paste, its summary, and adding the chosen triggers to the
// import guide.

#include "web/triggers_act.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"
#include "triggers/import_guide.h"
#include "web/funcs.h"
#include "web/guard.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/triggers_act_dialog.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kNotReady = "trigger engine not ready";
constexpr std::string_view kExpired = "That import has expired; start it again.";
constexpr std::string_view kNothing = "Paste an ACT trigger or timer, or give a link to an ACT export.";
constexpr core::Duration kKeep = std::chrono::seconds(3600);
// The most readings kept at once: a new one drops the oldest past it.
constexpr size_t kMaxPending = 8;
// The list of categories starts folded from this many on.
constexpr size_t kFoldedCategories = 8;

View flag(bool b) { return View(b); }

// Any number but 1 takes the plural form, so zero reads "0 triggers". The words passed in may
// carry a verb that has to agree with the number as well.
std::string count(int n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Builds the values for the act_summary template. Numbers become text or finished phrases here,
// and lists and counts that can be empty have a flag beside them. It reads only s, so the handler
// must have filled in the id and the counts first.
View summaryData(const ImportSummaryView& s) {
  View v;
  v.set("id", s.ID);
  v.set("source", s.Source);
  v.set("total", count(s.Total, "trigger", "triggers"));
  v.set("enabled", std::to_string(s.Enabled));
  v.set("any", flag(s.Total > 0));
  v.set("linked", s.Res.Linked == 1 ? std::string("1 trigger got its timer")
                                     : fmt::format("{} triggers got their timer", s.Res.Linked));
  v.set("hasLinked", flag(s.Res.Linked > 0));
  v.set("abilityTimers", count(s.Res.AbilityTimers, "timer starts", "timers start"));
  v.set("hasAbilityTimers", flag(s.Res.AbilityTimers > 0));
  v.set("have", std::to_string(s.Have));
  v.set("hasHave", flag(s.Have > 0));
  v.set("twice", std::to_string(s.Twice));
  v.set("hasTwice", flag(s.Twice > 0));
  v.set("guide", s.Guide);
  v.set("hasLeftOut", flag(s.Res.LeftOut > 0));
  // This sentence is built even when nothing was left out; hasLeftOut above tells whether it
  // applies. With LeftOut at 3 it begins "3 more in the file were left out".
  v.set("leftOut", fmt::format("{} more in the file {} left out: one import takes at most {} triggers and timers.",
                               s.Res.LeftOut, s.Res.LeftOut == 1 ? "was" : "were", triggers::kACTReadLimit));
  ViewList unmatched;
  for (const triggers::UnmatchedTimer& u : s.Res.Unmatched) {
    View row;
    row.set("trigger", u.Trigger);
    row.set("timer", u.TimerName);
    unmatched.push_back(row);
  }
  // The noun and verb change together: "1 trigger names", "2 triggers name".
  v.set("unmatchedCount", count(static_cast<int>(s.Res.Unmatched.size()), "trigger names", "triggers name"));
  v.set("hasUnmatched", flag(!unmatched.empty()));
  v.set("unmatched", unmatched);
  ViewList skipped;
  for (const triggers::SkippedEntry& e : s.Res.Skipped) {
    View row;
    row.set("what", e.What);
    row.set("reason", e.Reason);
    skipped.push_back(row);
  }
  v.set("skippedCount", std::to_string(s.Res.Skipped.size()));
  v.set("hasSkipped", flag(!skipped.empty()));
  v.set("skipped", skipped);
  ViewList cats;
  for (size_t i = 0; i < s.Categories.size(); ++i) {
    View row;
    row.set("name", s.Categories[i].Name);
    row.set("count", std::to_string(s.Categories[i].Count));
    row.set("n", std::to_string(i));
    cats.push_back(row);
  }
  v.set("categories", cats);
  v.set("categoryCount", count(static_cast<int>(s.Categories.size()), "category", "categories"));
  v.set("hasCategories", flag(!s.Categories.empty()));
  // Seven categories start open and eight start folded, since the comparison is strict.
  v.set("categoriesOpen", flag(s.Categories.size() < kFoldedCategories));
  return v;
}

// Pairs are an ordinary form's fields, every value of each.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// first is the first value of a field; empty when the form lacks it.
std::string first(const Pairs& form, std::string_view key) {
  // Fields are searched in posted order and the value is returned as a copy. An absent field and
  // an empty one both give "", so callers can't tell them apart.
  for (const auto& [k, v] : form) {
    if (k == key) return v;
  }
  return "";
}

// Upload is the import form as posted: the file (when one was chosen),
// then the link and the pasted text.
struct Upload {
  bool hasFile = false;
  std::string fileName;
  // This is a view, not a copy, so it lasts no longer than the bytes it points to.
  // handleWebTriggersImport copies it into its own text before parsing.
  std::string_view file;
  std::string url;
  std::string xml;
};

// Accepts both encodings a form can arrive in: multipart, which can carry a file, and the ordinary
// encoded form, which yields only the link and the text. Choosing between the sources is left to
// handleWebTriggersImport.
core::Result<Upload> readUpload(const Request& r) {
  // A body of exactly kActImportLimit bytes is still accepted; one byte more is refused before any
  // parsing.
  if (r.body.size() > kActImportLimit) return core::Fail("request body too large");
  Upload u;
  if (isMultipart(r)) {
    auto parts = readMultipart(r);
    if (!parts) return std::unexpected(parts.error());
    for (const FormPart& p : *parts) {
      // A file box left empty posts a part with no file name: no file.
      if (p.name == "file" && p.file && !p.filename.empty()) {
        // With several files posted, the first named one is kept and the others are passed over.
        if (u.hasFile) continue;
        u.hasFile = true;
        u.fileName = p.filename;
        u.file = p.body;
      } else if (p.name == "url" && !p.file && u.url.empty()) {
        u.url = std::string(p.body);
      } else if (p.name == "xml" && !p.file && u.xml.empty()) {
        u.xml = std::string(p.body);
      }
    }
    return u;
  }
  auto form = parseFormPairs(r.body);
  if (!form) return core::Fail("the form has a broken % escape");
  u.url = first(*form, "url");
  u.xml = first(*form, "xml");
  return u;
}

}  // namespace

namespace internal {

std::string base36(int64_t n) {
  constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (n <= 0) return "0";
  std::string out;
  // Digits come out lowest first, hence the reverse below. For 71 the loop pushes 'z' (71 % 36 =
  // 35), then '1' (71 / 36 = 1), and the result is "1z".
  for (; n > 0; n /= 36) out.push_back(kDigits[static_cast<size_t>(n % 36)]);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace internal

// The expiry sweep, the eviction, the choice of id and the insert all happen under one lock, so
// two requests can't pick the same id or push the map past its bound.
std::string PendingImports::storeImport(PendingImport p) {
  std::lock_guard lock(mu_);
  const core::Time now = clock_.Now();
  // The age must exceed the hour: a reading exactly 3600 seconds old stays. This runs before the
  // size check so that expired readings don't cost a live one its place.
  std::erase_if(pending_, [&](const auto& kv) { return now - kv.second.at > kKeep; });
  // Evicts until at most seven remain, so the insert below brings the map to eight at the most.
  // Equal times are settled by the smaller id in string order, which keeps the choice definite.
  while (pending_.size() >= kMaxPending) {
    pending_.erase(std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
      return std::tie(a.second.at, a.first) < std::tie(b.second.at, b.first);
    }));
  }
  // Two readings in one nanosecond (a clock that stands still) still get
  // ids of their own.
  int64_t ns = now.UnixNano();
  std::string id = internal::base36(ns);
  while (pending_.contains(id)) id = internal::base36(++ns);
  // Moving p is fine here because the id was made from the clock, not from p.
  pending_.emplace(id, std::move(p));
  return id;
}

// Returns a copy made under the lock, so the caller can work on it while other requests store or
// evict. Age isn't checked here; readings are dropped in storeImport.
std::optional<PendingImport> PendingImports::loadImport(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  return it->second;
}

void ActImportDialog::Register(RouteTable& table) const {
  table.Add("GET", "/triggers/import-modal", "handleWebTriggersActModal",
            this, &ActImportDialog::handleWebTriggersActModal);
  table.Add("POST", "/triggers/import", "handleWebTriggersImport", this, &ActImportDialog::handleWebTriggersImport);
  table.Add("POST", "/triggers/import/apply", "handleImportApply", this, &ActImportDialog::handleImportApply);
  // Uses the same constant as readUpload, so the route's limit and the handler's own check agree.
  // The apply route posts just an id and choices and keeps its usual limit.
  table.RaiseBodyLimit("POST", "/triggers/import", kActImportLimit);
}

void ActImportDialog::handleWebTriggersActModal(const Request&, Response& w) const {
  triggers::ActImport* imports = deps_.Guides.Triggers.Imports;
  // Without an engine the list is simply empty and the dialog still opens.
  const std::vector<triggers::RefreshedTrigger> refresh =
      imports != nullptr ? imports->ImportsToRefresh() : std::vector<triggers::RefreshedTrigger>{};
  View v;
  ViewList rows;
  for (const triggers::RefreshedTrigger& t : refresh) {
    View row;
    row.set("name", t.Name);
    row.set("file", t.File);
    rows.push_back(row);
  }
  v.set("refresh", rows);
  v.set("hasRefresh", flag(!rows.empty()));
  v.set("refreshCount", count(static_cast<int>(rows.size()), "trigger", "triggers"));
  // The page is rendered in full before any header or body is set, so a failure can still answer
  // with a plain 500.
  auto out = deps_.Services->Render.renderPartial("act_modal", v);
  if (!out) return Error(w, 500, "templates not loaded");
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  w.Write(*out);
}

// Picks one source in the order file, link, paste, parses it, keeps the reading and shows its
// summary. Nothing is added to the guide until handleImportApply is called with the id.
void ActImportDialog::handleWebTriggersImport(const Request& r, Response& w) const {
  triggers::ActImport* imports = deps_.Guides.Triggers.Imports;
  if (imports == nullptr) return Error(w, 500, kNotReady);
  auto upload = readUpload(r);
  if (!upload) return Error(w, 400, "Couldn't read the upload: " + upload.error().message());
  std::string text;
  std::string source;
  if (upload->hasFile) {
    // A chosen but blank file is refused outright instead of falling back to the link or paste.
    // Trimming serves this test only; the parser gets the file's text as uploaded.
    if (core::TrimSpace(upload->file).empty()) return Error(w, 400, upload->fileName + " is empty.");
    text = std::string(upload->file);
    source = upload->fileName;
  } else if (const std::string url(core::TrimSpace(upload->url)); !url.empty()) {
    auto fetched = fetchRemoteXML(url, deps_.Services->Ports.ImportNet);
    if (!fetched) return Error(w, 400, fetched.error().message());
    text = std::move(*fetched);
    source = url;
  } else {
    text = std::string(core::TrimSpace(upload->xml));
    source = "pasted text";
  }
  if (text.empty()) return Error(w, 400, kNothing);
  auto res = triggers::ParseACT(text, clock());
  if (!res) return Error(w, 400, "Couldn't read that as an ACT export: " + res.error().message());

  ImportSummaryView s;
  s.Source = source;
  s.Total = static_cast<int>(res->Triggers.size());
  s.Enabled = res->Enabled();
  s.Categories = res->Categories();
  s.Guide = std::string(triggers::kImportedGuide);
  std::tie(s.Have, s.Twice) = imports->ImportGuideHas(triggers::kImportedGuide, res->Triggers);
  // This copy has to come before the next statement, which moves *res into the store. Anything
  // else read from *res belongs above that move as well.
  s.Res = *res;
  s.ID = pending_.storeImport(PendingImport{.res = std::move(*res), .source = source, .at = clock().Now()});
  deps_.Services->Render.partial(w, "act_summary", summaryData(s));
}

void ActImportDialog::handleImportApply(const Request& r, Response& w) const {
  auto form = parseFormPairs(r.body);
  if (!form) return Error(w, 400, "invalid form");
  triggers::ActImport* imports = deps_.Guides.Triggers.Imports;
  // p is this request's own copy, so an eviction by another request can't disturb the loop below.
  const std::optional<PendingImport> p = pending_.loadImport(first(*form, "id"));
  if (!p || imports == nullptr) return Error(w, 400, kExpired);
  // Any other value of "which", or none, takes the switched-off triggers too.
  const bool onlyOn = first(*form, "which") == "on";
  // Names are compared exactly, case included. The transparent std::less<> lets the loop below
  // look up a string_view without building a string.
  std::set<std::string, std::less<>> cats;
  for (const auto& [k, v] : *form) {
    if (k == "cat") cats.insert(v);
  }
  std::vector<triggers::Trigger> taken;
  for (const triggers::Trigger& t : p->res.Triggers) {
    if (onlyOn && !t.Enabled) continue;
    // A trigger with no category is chosen through the name "General". With no category ticked the
    // set is empty and every trigger is passed over.
    if (!cats.contains(t.Category.empty() ? std::string_view("General") : std::string_view(t.Category))) continue;
    taken.push_back(t);
  }
  // The note carries the time of applying, which can be later than the time the text was read.
  const std::string note = triggers::ImportedNote(p->source, clock().Now());
  const triggers::ImportAdd added = imports->AddToImportGuide(triggers::kImportedGuide, p->source, note, taken);
  if (added.Err) return Error(w, 400, "Couldn't add them to imported.md: " + added.Err->message());
  // htmx raises both events in the page when the response arrives. The header is set after the
  // error return, so a failed import doesn't trigger a refresh.
  w.headers.Set("HX-Trigger", "refreshTriggers, guidesChanged");
  View v;
  v.set("guide", std::string(triggers::kImportedGuide));
  v.set("guideURL", "/triggers?file=" + QueryEscape(triggers::kImportedGuide));
  v.set("added", count(added.Added, "trigger", "triggers"));
  v.set("have", std::to_string(added.Had));
  v.set("hasHave", flag(added.Had != 0));
  deps_.Services->Render.partial(w, "act_done", v);
}

}  // namespace vantorel::web
