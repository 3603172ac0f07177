#ifndef VANTOREL_WEB_EDITOR_PAGE_H_
#define VANTOREL_WEB_EDITOR_PAGE_H_

#include <string>
#include <string_view>

#include "web/request.h"
#include "web/triggers_deps.h"

namespace vantorel::web {

class RouteTable;

// GuideEditor is the guide editor page: the file tree, opening, checking and
// saving a file, and making, renaming and deleting files and folders. It keeps
// no state between requests; the family that owns it (web/triggers_family.h)
// gives it the Triggers page's services.
class GuideEditor {
 public:
  explicit GuideEditor(const TriggersDeps& deps) : deps_(deps) {}
  GuideEditor(const GuideEditor&) = delete;
  GuideEditor& operator=(const GuideEditor&) = delete;

  // Register adds the rows of its routes to the table.
  void Register(RouteTable& table) const;

 private:
  void handleEditorPage(const Request& r, Response& w) const;
  void handleEditorTree(const Request& r, Response& w) const;
  void handleEditorOpen(const Request& r, Response& w) const;
  void handleEditorStat(const Request& r, Response& w) const;
  void handleEditorCheck(const Request& r, Response& w) const;
  void handleEditorSave(const Request& r, Response& w) const;
  void handleEditorNew(const Request& r, Response& w) const;
  void handleEditorFolder(const Request& r, Response& w) const;
  void handleEditorRename(const Request& r, Response& w) const;
  void handleEditorDelete(const Request& r, Response& w) const;
  // editorEmpty answers the empty pane with a message and an error;
  // openAfterChange answers a change by opening a file in the pane (or, for
  // a request from another page, by sending the browser to it).
  void editorEmpty(Response& w, std::string message, std::string err) const;
  void openAfterChange(const Request& r, Response& w, std::string_view path, std::string message) const;

  const TriggersDeps& deps_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_EDITOR_PAGE_H_
