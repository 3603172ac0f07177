#ifndef VANTOREL_PLAT_X11_DIALOGS_H_
#define VANTOREL_PLAT_X11_DIALOGS_H_

#include <functional>
#include <string_view>

#include "plat/x11_common.h"

namespace vantorel::plat::internal {

// X11Dialogs is the x11 backend's message box and file dialog (GTK's),
// and the clipboard (GTK's CLIPBOARD selection).
//
// Threads: the GUI thread, but SetClipboardText (any thread).
class X11Dialogs : public virtual UiDialogs, public virtual UiClipboard {
 public:
  // The clipboard is set on loop's GUI thread.
  explicit X11Dialogs(UiLoop& loop) : loop_(loop) {}

  void MessageBox(std::string_view caption, std::string_view text, MessageKind kind) override;
  bool HasFileDialog() const override { return true; }
  void PickFile(const FileDialogSpec& spec, std::function<void(PickAnswer)> done) override;
  bool HasClipboard() const override { return true; }
  core::Status SetClipboardText(std::string_view text) override;

  // Answer closes the open file dialog and gives its answer.
  void Answer(PickAnswer answer);

 private:
  UiLoop& loop_;
  GtkWidget* dialog_ = nullptr;  // the open file dialog
  std::function<void(PickAnswer)> pickDone_;
};

}  // namespace vantorel::plat::internal

#endif  // VANTOREL_PLAT_X11_DIALOGS_H_
