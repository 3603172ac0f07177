/*
 * Serves the guide editor: a tree of the timelines folder and one file opened whole for editing.
 * Handlers build plain records from the engine and the disk, turn them into Views and render a
 * template part, with HX- headers steering where the answer lands. A file's text hash goes out
 * with the file and comes back with a save, which writes over a loaded file only if the disk text
 * still has that hash. The engine's faces are used only after Running() has been tested; the check
 * of a text works without them. Changes to files mostly end in openAfterChange, which opens the
 * result.
 */
#include "web/editor.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/guide.h"
#include "timeline/lint.h"
#include "web/fight_actions.h"
#include "web/funcs.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/triggers_builder.h"
#include "web/editor_page.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotRunning = "Triggers aren't running.";
constexpr std::string_view kNoFolder = "There's no timelines folder.";
constexpr std::string_view kNotSaved =
    "Not saved: the file changed on disk since you opened it. Copy your text, open the file again, and put it back.";
constexpr std::string_view kGone =
    "This file isn't in the folder any more (renamed or deleted outside the app). Saving writes it again.";
constexpr std::string_view kChanged = "This file changed on disk since you opened it.";
// Used here only in texts for the user. The engine makes the history copies, so this name has to
// agree with the folder it writes.
constexpr std::string_view kHistory = "timelines-history";

View flag(bool b) { return View(b); }

// formValue is a posted field, or the query's when the body lacks it.
std::string formValue(const Request& r, std::string_view key) {
  // A field posted empty counts as present and hides the query's value. A body that doesn't parse
  // leaves the query alone to answer.
  if (auto form = parseForm(r.body)) {
    if (auto it = form->find(std::string(key)); it != form->end()) return it->second;
  }
  return r.Query(key);
}

// lf makes every CR LF a LF: browsers post a text box's lines with CR LF
// whatever the file has.
std::string lf(std::string_view s) { return core::ReplaceAll(s, "\r\n", "\n"); }

// inEndsOf gives the text with the line ends the file on disk uses, so
// that a save never turns a file's CR LF into LF or back.
std::string inEndsOf(std::string_view disk, const std::string& text) {
  // One CR LF anywhere gives the whole text CR LF, so a file with mixed ends comes out uniform.
  // The text must already hold bare LF (see lf), or "\r\n" would grow into "\r\r\n".
  if (disk.find("\r\n") == std::string_view::npos) return text;
  return core::ReplaceAll(text, "\n", "\r\n");
}

// trimSlashes trims blanks, then "/" at both ends.
std::string trimSlashes(std::string_view s) {
  // The order matters: " /zones/b.md/ " loses its blanks first, so the slashes are then at the
  // ends, giving "zones/b.md". A name of slashes alone gives "".
  std::string t(core::TrimSpace(s));
  const size_t first = t.find_first_not_of('/');
  if (first == std::string::npos) return {};
  const size_t last = t.find_last_not_of('/');
  return t.substr(first, last - first + 1);
}

// Looks at the bare entry name, with case. A hidden folder takes everything below it out of the
// tree, as editorTree doesn't go into it.
bool hidden(std::string_view name) {
  return name.starts_with('.') || name.starts_with('#') || name.starts_with('~') || name.ends_with(".saving");
}

// The page's own address for a file, used for links, redirects and the address bar. The path is
// escaped whole: "zones/dusk.md" gives "/editor?file=zones%2Fdusk.md".
std::string editorURL(std::string_view path) {
  return path.empty() ? std::string("/editor") : "/editor?file=" + QueryEscape(path);
}

// loaded tells whether the engine has the file among those it loaded.
bool loaded(const GuideSource& src, std::string_view path) {
  // Needs a running engine. The answer comes from the engine's list, not the disk: a file deleted
  // outside the app still counts as loaded until the engine loads the folder again.
  const std::vector<triggers::TimelineFile> files = src.Triggers.Guides->TimelineFiles();
  return std::any_of(files.begin(), files.end(), [path](const triggers::TimelineFile& f) { return f.Name == path; });
}

// fromEditor tells whether an htmx request came from the editor page:
// the checker's "Move to" buttons post from the Triggers page too, and
// their answer sends the browser to the editor instead.
bool fromEditor(const Request& r) {
  const std::string current = r.headers.Get("HX-Current-URL");
  std::string_view url = current;
  // A request without the header counts as the editor's own, so it gets the pane and no redirect.
  if (url.empty()) return true;
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    const size_t slash = url.find('/');
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  if (!url.starts_with("/editor")) return false;
  url.remove_prefix(std::string_view("/editor").size());
  // The name must end here, so "/editor" and "/editor?file=x" match while "/editors" doesn't.
  return url.empty() || url.front() == '?' || url.front() == '#';
}

// ---- Views for the templates -------------------------------------------------------

View nodesData(const std::vector<EditorNode>& nodes) {
  // Goes down the tree by calling itself for each node's children. Exactly one of "dir", "guide"
  // and "other" is true for a node, so the template can pick a row's look by any of them.
  ViewList out;
  for (const EditorNode& n : nodes) {
    View v;
    v.set("name", n.Name);
    v.set("path", n.Path);
    v.set("dir", flag(n.Dir));
    v.set("guide", flag(!n.Dir && n.Guide));
    v.set("other", flag(!n.Dir && !n.Guide));
    v.set("err", n.Err);
    v.set("broken", flag(!n.Err.empty()));
    v.set("openURL", "/editor/file?path=" + QueryEscape(n.Path));
    v.set("pageURL", editorURL(n.Path));
    v.set("hasChildren", flag(!n.Children.empty()));
    // Every node carries its own list, so that the recursive template
    // never reads a parent's.
    v.set("nodes", nodesData(n.Children));
    out.push_back(v);
  }
  return View(out);
}

// The text itself travels inside "box", made by Box(); the hash is the one a later save must send
// back.
View fileData(const EditorFileView& f) {
  View v;
  v.set("path", f.Path);
  v.set("hash", f.Hash);
  v.set("message", f.Message);
  v.set("hasMessage", flag(!f.Message.empty()));
  v.set("history", std::string(kHistory));
  v.set("box", guideBoxData(f.Box()));
  v.set("check", guideCheckData(f.Check));
  return v;
}

// "kindZone" is true for every kind but the two others, so an unknown kind still leaves one choice
// marked.
View newData(const EditorNewView& n) {
  View v;
  v.set("open", flag(n.Open));
  v.set("name", n.Name);
  v.set("err", n.Err);
  v.set("hasErr", flag(!n.Err.empty()));
  v.set("kindZone", flag(n.Kind != "class" && n.Kind != "always"));
  v.set("kindClass", flag(n.Kind == "class"));
  v.set("kindAlways", flag(n.Kind == "always"));
  return v;
}

View folderData(const EditorFolderView& f) {
  View v;
  v.set("open", flag(f.Open));
  v.set("name", f.Name);
  v.set("err", f.Err);
  v.set("hasErr", flag(!f.Err.empty()));
  v.set("msg", f.Msg);
  v.set("hasMsg", flag(!f.Msg.empty()));
  return v;
}

// "file" is left unset when none is open, not set to an empty record, so its absence marks the
// empty pane.
View pageData(const EditorPageView& p) {
  View v;
  v.set("dir", p.Dir);
  v.set("hasDir", flag(!p.Dir.empty()));
  v.set("err", p.Err);
  v.set("hasErr", flag(!p.Err.empty()));
  v.set("message", p.Message);
  v.set("hasMessage", flag(!p.Message.empty()));
  v.set("nodes", nodesData(p.Tree));
  v.set("emptyTree", flag(p.Tree.empty()));
  v.set("newFile", newData(p.New));
  v.set("newFolder", folderData(p.Folder));
  if (p.File) v.set("file", fileData(*p.File));
  return v;
}

// "hasHash" is false for a refused save. The page then keeps the hash it had, and the next try is
// again compared with the text as first opened.
View savedData(const EditorSavedView& s) {
  View v;
  v.set("msg", s.Msg);
  v.set("err", flag(s.Err));
  v.set("hash", s.Hash);
  v.set("hasHash", flag(!s.Hash.empty()));
  v.set("check", guideCheckData(s.Check));
  return v;
}

// counted is "1 " + word, or the count, a blank and the word + "s".
std::string counted(size_t n, std::string_view word) {
  return n == 1 ? fmt::format("1 {}", word) : fmt::format("{} {}s", n, word);
}

}  // namespace

// The check takes in the closest form because handleEditorCheck reads the path as well as the
// text.
GuideTextBox EditorFileView::Box() const {
  return GuideTextBox{.Text = Text,
                      .Rows = textRows(Text),
                      .Label = Path + ", as Markdown",
                      .CheckURL = "/editor/check",
                      .Include = "closest form",
                      .Cursor = false};
}

// Lists one folder and calls itself for each folder inside, always with the same root and a longer
// sub. Errors come back as a shorter list, not as a failure, so one unreadable folder doesn't cost
// the page its tree.
std::vector<EditorNode> editorTree(std::string_view root, std::string_view sub,
                                   const std::map<std::string, std::string, std::less<>>& loadErrors) {
  std::vector<EditorNode> out;
  fs::path folder(root);
  // sub has "/" on every platform; make_preferred turns it into the platform's own separator for
  // the disk access.
  if (!sub.empty()) folder /= fs::path(std::string(sub)).make_preferred();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  // increment(ec) reports a failure instead of throwing; the entries read up to then are kept.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (hidden(name)) continue;
    EditorNode n;
    n.Name = name;
    // Joined with "/" on every platform, because this path is also the key of loadErrors and the
    // name the engine knows the file by.
    n.Path = sub.empty() ? name : std::string(sub) + "/" + name;
    std::error_code dirErr;
    // An entry whose kind can't be read counts as a file, so it still shows.
    n.Dir = it->is_directory(dirErr);
    if (n.Dir) {
      n.Children = editorTree(root, n.Path, loadErrors);
    } else {
      n.Guide = timeline::IsTimelineFile(name);
      if (auto e = loadErrors.find(n.Path); e != loadErrors.end()) n.Err = e->second;
    }
    out.push_back(std::move(n));
  }
  // Names that differ only in case compare equal, and the stable sort leaves them in the order the
  // disk gave. Without the first test a folder "zones" would stand after "Alpha.md".
  std::stable_sort(out.begin(), out.end(), [](const EditorNode& a, const EditorNode& b) {
    if (a.Dir != b.Dir) return a.Dir;
    return lower(a.Name) < lower(b.Name);
  });
  return out;
}

// Works from the path and text alone, so it needs no running engine and no file on disk. The path
// decides how the text is linted and whether its content is summed up.
GuideCheckView editorCheck(const GuideSource& src, std::string_view path, std::string_view text) {
  const std::vector<timeline::Finding> findings = timeline::Lint(path, text);
  for (const timeline::Finding& f : findings) {
    // Leaves at once, before any other finding or card warning is gathered, so the error isn't
    // lost among lesser notes.
    if (f.Level == timeline::kLevelError) return GuideCheckView{.OK = false, .Msg = f.Msg, .Line = f.Line};
  }
  std::string msg = "Reads fine";
  // Only ".md" files get the summary; a ".timeline" file that passes gets "Reads fine." alone.
  // lower() lets "g.MD" count too.
  const bool md = lower(path).ends_with(".md");
  if (auto guide = timeline::ParseGuide(text); guide && md) {
    size_t triggers = 0;
    for (const timeline::Section& s : guide->Sections) triggers += s.Triggers.size();
    msg += ": " + counted(guide->Sections.size(), "section");
    if (triggers > 0) msg += " · " + counted(triggers, "trigger");
    // The pair is tested before the single fields, or a guide with both would show only its zone.
    // Class "Templar" and zone "Zone" give "Templar in Zone"; neither gives "runs everywhere".
    if (!guide->Class.empty() && !guide->Zone.empty()) {
      msg += " · " + guide->Class + " in " + guide->Zone;
    } else if (!guide->Zone.empty()) {
      msg += " · in " + guide->Zone;
    } else if (!guide->Class.empty()) {
      msg += " · " + guide->Class + " only";
    } else {
      msg += " · runs everywhere";
    }
  }
  GuideCheckView c{.OK = true, .Msg = msg + "."};
  c.Lint = lintViews(findings);
  // A finding that suggests a move needs the file's present path, since the rename form posts it
  // beside the target. This runs before the card warnings join, so those keep what they came with.
  for (LintView& l : c.Lint) {
    if (!l.Move.empty()) l.Path = std::string(path);
  }
  // CardLint may be unset, as in a default GuideSource; the check then ends with the checker's own
  // findings.
  if (src.CardLint) {
    for (LintView& l : src.CardLint(text)) c.Lint.push_back(std::move(l));
  }
  return c;
}

// Gives a failure when the engine isn't running or has no such file; its message goes to the user
// as it is.
core::Result<EditorFileView> editorFile(const GuideSource& src, std::string_view path) {
  if (!src.Running()) return core::Fail(std::string(kNotRunning));
  auto text = src.Triggers.Editing->TimelineFileText(path);
  if (!text) return std::unexpected(text.error());
  EditorFileView f;
  f.Path = std::string(path);
  // The hash is taken before the text is moved into the record, and the check afterwards reads the
  // moved text from f.
  f.Hash = textHash(*text);
  f.Text = std::move(*text);
  f.Check = editorCheck(src, path, f.Text);
  return f;
}

// Always gives a page that can be shown: a missing engine or folder sets Err and leaves the tree
// empty.
EditorPageView editorPage(const GuideSource& src) {
  EditorPageView p;
  p.New.Kind = "zone";
  if (!src.Running()) {
    p.Err = std::string(kNotRunning);
    return p;
  }
  const std::string dir = src.Triggers.Editing->TimelinesDir();
  if (dir.empty()) {
    p.Err = std::string(kNoFolder);
    return p;
  }
  std::error_code ec;
  const fs::path abs = fs::absolute(fs::path(dir), ec);
  // When the absolute path can't be worked out, the folder is shown and listed as the engine gave
  // it.
  p.Dir = ec ? dir : abs.lexically_normal().string();
  std::map<std::string, std::string, std::less<>> errors;
  for (const triggers::TimelineFile& f : src.Triggers.Guides->TimelineFiles()) {
    // Only files with an error enter the map, so a lookup that finds nothing means the file loaded
    // without one or isn't loaded.
    if (!f.Err.empty()) errors[f.Name] = f.Err;
  }
  p.Tree = editorTree(p.Dir, "", errors);
  return p;
}

// ---- Handlers ------------------------------------------------------------------------

void GuideEditor::Register(RouteTable& table) const {
  // Routes that change files are POST. The tests expect a 403 on those when the Origin is another
  // site, so a new changing route belongs among them.
  table.Add("GET", "/editor", "handleEditorPage", this, &GuideEditor::handleEditorPage);
  table.Add("GET", "/editor/tree", "handleEditorTree", this, &GuideEditor::handleEditorTree);
  table.Add("GET", "/editor/file", "handleEditorOpen", this, &GuideEditor::handleEditorOpen);
  table.Add("GET", "/editor/stat", "handleEditorStat", this, &GuideEditor::handleEditorStat);
  table.Add("POST", "/editor/check", "handleEditorCheck", this, &GuideEditor::handleEditorCheck);
  table.Add("POST", "/editor/save", "handleEditorSave", this, &GuideEditor::handleEditorSave);
  table.Add("POST", "/editor/new", "handleEditorNew", this, &GuideEditor::handleEditorNew);
  table.Add("POST", "/editor/folder", "handleEditorFolder", this, &GuideEditor::handleEditorFolder);
  table.Add("POST", "/editor/rename", "handleEditorRename", this, &GuideEditor::handleEditorRename);
  table.Add("POST", "/editor/delete", "handleEditorDelete", this, &GuideEditor::handleEditorDelete);
}

void GuideEditor::handleEditorPage(const Request& r, Response& w) const {
  EditorPageView p = editorPage(deps_.Guides);
  const std::string file = r.Query("file");
  // No file is opened when the page already has an error, so the first reason, such as a missing
  // folder, isn't replaced by a later one.
  if (!file.empty() && p.Err.empty()) {
    if (auto f = editorFile(deps_.Guides, file)) {
      p.File = std::move(*f);
    } else {
      // The page is still shown with its tree, and the reason stands where the file would be.
      p.Err = f.error().message();
    }
  }
  View data = pageData(p);
  deps_.Services->Render.render(w, r, "editor", "triggers", "Guide editor", &data);
}

void GuideEditor::handleEditorTree(const Request&, Response& w) const {
  deps_.Services->Render.partial(w, "editor_tree", pageData(editorPage(deps_.Guides)));
}

void GuideEditor::editorEmpty(Response& w, std::string message, std::string err) const {
  EditorPageView p = editorPage(deps_.Guides);
  p.Message = std::move(message);
  // A given error replaces the page's own; an empty one leaves whatever editorPage found, such as
  // the missing folder.
  if (!err.empty()) p.Err = std::move(err);
  deps_.Services->Render.partial(w, "editor_empty", pageData(p));
}

void GuideEditor::handleEditorOpen(const Request& r, Response& w) const {
  if (!deps_.Guides.Running()) return editorEmpty(w, "", std::string(kNotRunning));
  const std::string path = r.Query("path");
  auto f = editorFile(deps_.Guides, path);
  if (!f) return editorEmpty(w, "", f.error().message());
  // Set only once the file is open, so a failed open leaves the browser's address as it was.
  w.headers.Set("HX-Push-Url", editorURL(path));
  deps_.Services->Render.partial(w, "editor_file", fileData(*f));
}

void GuideEditor::handleEditorStat(const Request& r, Response& w) const {
  // Set by hand because the quiet answers below return without rendering anything.
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  const GuideSource& src = deps_.Guides;
  const std::string path = r.Query("path");
  if (!src.Running() || path.empty()) return;
  View v;
  v.set("path", path);
  v.set("openURL", "/editor/file?path=" + QueryEscape(path));
  // A file the engine no longer lists counts as gone without a look at the disk. The word "gone"
  // is never shown: any failure here leads to kGone.
  core::Result<std::string> text =
      loaded(src, path) ? src.Triggers.Editing->TimelineFileText(path) : core::Result<std::string>(core::Fail("gone"));
  if (!text) {
    v.set("Msg", std::string(kGone));
  } else if (textHash(*text) == r.Query("hash")) {
    // Same hash, so nothing to report: the body stays empty.
    return;
  } else {
    v.set("Msg", std::string(kChanged));
    // Set only for a changed file; one that is gone can't be opened again.
    v.set("Reload", std::string("1"));
  }
  deps_.Services->Render.partial(w, "editor_notice", v);
}

void GuideEditor::handleEditorCheck(const Request& r, Response& w) const {
  const std::string path = formValue(r, "path");
  // The text gets LF ends as in a save, so checking and saving the same box give the same
  // findings.
  deps_.Services->Render.partial(w, "guide_check",
                                 guideCheckData(editorCheck(deps_.Guides, path, lf(formValue(r, "text")))));
}

void GuideEditor::handleEditorSave(const Request& r, Response& w) const {
  const GuideSource& src = deps_.Guides;
  const std::string path = formValue(r, "path");
  const std::string hash = formValue(r, "hash");
  const std::string text = lf(formValue(r, "text"));
  EditorSavedView v;
  // Made before anything can be refused, so every answer, refusals included, carries the check of
  // the text as typed.
  v.Check = editorCheck(src, path, text);
  // Both lambdas hold v by reference: the fields set further down are what answer() renders.
  auto answer = [&] { deps_.Services->Render.partial(w, "editor_saved", savedData(v)); };
  auto refuse = [&](std::string msg) {
    v.Msg = std::move(msg);
    v.Err = true;
    answer();
  };
  if (!src.Running()) return refuse(std::string(kNotRunning));
  triggers::GuideEditing& editing = *src.Triggers.Editing;
  if (loaded(src, path)) {
    // The hash is compared with the text the edit reads, under the
    // engine's file-write lock, so no other write comes between.
    bool read = false;
    bool stale = false;
    auto st = editing.EditTimelineFile(path, [&](const std::string& disk) -> core::Result<std::string> {
      read = true;
      // Failing inside the callback keeps the file from being written. stale notes the reason,
      // because the outer result alone can't be told from other failures.
      if (textHash(disk) != hash) {
        stale = true;
        return core::Fail(std::string(kNotSaved));
      }
      return inEndsOf(disk, text);
    });
    // The two flags tell the failures apart: stale means another text was found on disk, not read
    // means the callback never ran, and read without stale means the engine failed after the hash
    // had matched.
    if (!st && stale) return refuse(std::string(kNotSaved));
    if (!st && !read) {
      // Gone from the disk before the engine noticed: written as new.
      if (auto again = editing.NewTimelineFile(path, text); !again) {
        return refuse("Couldn't save: " + st.error().message());
      }
    } else if (!st) {
      return refuse("Couldn't save: " + st.error().message());
    }
  } else if (auto st = editing.NewTimelineFile(path, text); !st) {
    // A path the engine hasn't loaded is made as a new file. There is no text to compare, so the
    // posted hash plays no part.
    return refuse(st.error().message());
  }
  // htmx fires HX-Trigger when the answer arrives and the After-Settle one once the new content is
  // in place. Refusals have returned by now and send neither.
  w.headers.Set("HX-Trigger", "editorSaved");
  w.headers.Set("HX-Trigger-After-Settle", "guidesChanged");
  v.Msg = "Saved.";
  v.Hash = textHash(text);
  answer();
}

void GuideEditor::openAfterChange(const Request& r, Response& w, std::string_view path,
                                     std::string message) const {
  // Opened first, because both the redirect and the pane need to know whether the file is there.
  auto f = editorFile(deps_.Guides, path);
  if (f && !fromEditor(r)) {
    // A request from another page has no editor pane to fill, so the browser is sent to the file;
    // the message is dropped on this way.
    w.headers.Set("HX-Redirect", editorURL(path));
    return;
  }
  // The form that posted has its own target, where refusals go. These two headers send the answer
  // to the pane instead.
  w.headers.Set("HX-Retarget", "#editorPane");
  w.headers.Set("HX-Reswap", "innerHTML");
  if (!f) return editorEmpty(w, std::move(message), f.error().message());
  f->Message = std::move(message);
  w.headers.Set("HX-Push-Url", editorURL(path));
  // Sent for refused renames and deletions too, as they come through here to open the file again.
  w.headers.Set("HX-Trigger-After-Settle", "guidesChanged");
  deps_.Services->Render.partial(w, "editor_file", fileData(*f));
}

void GuideEditor::handleEditorNew(const Request& r, Response& w) const {
  EditorNewView v;
  v.Kind = formValue(r, "kind");
  // Any unknown or missing kind becomes "zone" before it reaches newGuideText or the form.
  if (v.Kind != "class" && v.Kind != "always") v.Kind = "zone";
  v.Name = core::TrimSpace(formValue(r, "name"));
  v.Open = true;
  // Renders the drop-down again with the kind and name as typed and Open set, so nothing has to be
  // entered twice.
  auto refuse = [&](std::string msg) {
    v.Err = std::move(msg);
    deps_.Services->Render.partial(w, "editor_new", newData(v));
  };
  if (!deps_.Guides.Running()) return refuse(std::string(kNotRunning));
  const NewGuide guide = newGuideText(v.Kind, v.Name, "");
  // A filled Message means no guide could be made of the kind and name, so Path and Text aren't
  // used.
  if (!guide.Message.empty()) return refuse(guide.Message);
  if (auto st = deps_.Guides.Triggers.Editing->NewTimelineFile(guide.Path, guide.Text); !st) {
    return refuse("Couldn't start " + guide.Path + ": " + st.error().message());
  }
  openAfterChange(r, w, guide.Path, "Started " + guide.Path + ".");
}

void GuideEditor::handleEditorFolder(const Request& r, Response& w) const {
  EditorFolderView v;
  v.Name = trimSlashes(formValue(r, "name"));
  v.Open = true;
  auto refuse = [&](std::string msg) {
    v.Err = std::move(msg);
    deps_.Services->Render.partial(w, "editor_newfolder", folderData(v));
  };
  if (!deps_.Guides.Running()) return refuse(std::string(kNotRunning));
  if (v.Name.empty()) return refuse("Name the folder.");
  if (auto st = deps_.Guides.Triggers.Editing->NewTimelineFolder(v.Name); !st) return refuse(st.error().message());
  // A fresh record, so success gives a closed drop-down with an empty name, while a refusal sends
  // v back open and filled. There is no file to open after this.
  EditorFolderView done;
  done.Msg = "Made the folder " + v.Name + ".";
  w.headers.Set("HX-Trigger-After-Settle", "guidesChanged");
  deps_.Services->Render.partial(w, "editor_newfolder", folderData(done));
}

void GuideEditor::handleEditorRename(const Request& r, Response& w) const {
  if (!deps_.Guides.Running()) return editorEmpty(w, "", std::string(kNotRunning));
  const std::string path = formValue(r, "path");
  const std::string to = trimSlashes(formValue(r, "to"));
  // Nothing to rename: the file is simply opened again, without a message.
  if (to.empty() || to == path) return openAfterChange(r, w, path, "");
  if (auto st = deps_.Guides.Triggers.Editing->RenameTimelineFile(path, to); !st) {
    // The Triggers page's "Move to" button shows the refusal in its place.
    if (!fromEditor(r)) return writeBadge(w, "badge-error", "Not renamed: " + st.error().message());
    // The rename failed, so the file is opened under its old path.
    return openAfterChange(r, w, path, "Not renamed: " + st.error().message());
  }
  openAfterChange(r, w, to, "Renamed to " + to + ".");
}

void GuideEditor::handleEditorDelete(const Request& r, Response& w) const {
  if (!deps_.Guides.Running()) return editorEmpty(w, "", std::string(kNotRunning));
  const std::string path = formValue(r, "path");
  if (auto st = deps_.Guides.Triggers.Editing->DeleteTimelineFile(path); !st) {
    // If the file is already gone, opening it fails too, and the empty pane shows this message
    // beside that error.
    return openAfterChange(r, w, path, "Not deleted: " + st.error().message());
  }
  // The address must stop naming the deleted file, or a reload of the page would try to open it.
  w.headers.Set("HX-Push-Url", "/editor");
  w.headers.Set("HX-Trigger-After-Settle", "guidesChanged");
  editorEmpty(w, fmt::format("Deleted {}: it's in the {} folder.", path, kHistory), "");
}

}  // namespace vantorel::web
