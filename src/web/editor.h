#ifndef VANTOREL_WEB_EDITOR_H_
#define VANTOREL_WEB_EDITOR_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "web/triggers_guides.h"

// The guide editor page: the guides folder as a tree, one file opened
// whole in the text box with its check, and the records its forms answer
// with. Every file operation goes through the engine's GuideEditing face,
// which keeps the history copies and loads the guides again; the page
// keeps no state between requests.
namespace vantorel::web {

// EditorNode is one entry of the guides folder.
struct EditorNode {
  std::string Name;
  std::string Path;  // slash-separated, inside the guides folder
  bool Dir = false;
  bool Guide = false;  // a file the program reads: ".md" or ".timeline", any case
  std::string Err;     // the load error of a loaded file that doesn't load cleanly
  std::vector<EditorNode> Children;
};

// EditorFileView is one file opened whole.
struct EditorFileView {
  std::string Path;
  std::string Hash;  // textHash of the file as opened
  std::string Text;
  std::string Message;
  GuideCheckView Check;

  GuideTextBox Box() const;
};

// EditorNewView is the new-file drop-down; Kind is "zone", "class" or
// "always".
struct EditorNewView {
  std::string Kind = "zone";
  std::string Name;
  std::string Err;
  bool Open = false;
};

// EditorFolderView is the new-folder drop-down.
struct EditorFolderView {
  std::string Name;
  std::string Err;
  std::string Msg;
  bool Open = false;
};

// EditorPageView is the whole page, or the empty pane (File unset).
struct EditorPageView {
  std::string Dir;  // the guides folder, absolute
  std::vector<EditorNode> Tree;
  std::optional<EditorFileView> File;
  std::string Err;
  std::string Message;
  EditorNewView New;
  EditorFolderView Folder;
};

// EditorSavedView is a save's answer; Hash is set only after a save.
struct EditorSavedView {
  std::string Msg;
  bool Err = false;
  std::string Hash;
  GuideCheckView Check;
};

// editorTree lists the folder root/sub (sub slash-separated, "" for the
// top): hidden entries (".", "#", "~" first, ".saving" last) left out,
// folders first, then by name in lower case; loadErrors gives each loaded
// file's load error by its path. A folder that can't be listed has no
// entries.
std::vector<EditorNode> editorTree(std::string_view root, std::string_view sub,
                                   const std::map<std::string, std::string, std::less<>>& loadErrors);

// editorCheck checks a whole file's text: the first error alone, with its
// line, or "Reads fine" (for a guide, what it holds and where it runs)
// with every other finding and the Live page's card warnings.
GuideCheckView editorCheck(const GuideSource& src, std::string_view path, std::string_view text);

// editorFile opens a file the engine has loaded.
core::Result<EditorFileView> editorFile(const GuideSource& src, std::string_view path);

// editorPage is the page with its tree, without a file open.
EditorPageView editorPage(const GuideSource& src);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_EDITOR_H_
