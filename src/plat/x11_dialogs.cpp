/*
 * Shows message boxes and a file chooser, and hands clipboard text on to the GTK helper. The
 * message box blocks its caller, while PickFile returns at once and answers later through its
 * callback. At most one chooser is open: dialog_ and pickDone_ hold it and its callback from
 * PickFile until the "response" signal reaches Answer, which clears both. The callback gets a
 * path, an empty string for a cancelled dialog, or an error.
 */
#include "plat/x11_dialogs.h"

#include <string>
#include <utility>

#include "plat/x11_clipboard.h"

namespace vantorel::plat::internal {

void X11Dialogs::MessageBox(std::string_view caption, std::string_view text, MessageKind kind) {
  // The text goes in as an argument to "%s", so a percent sign in it is shown as it is.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                             kind == MessageKind::kError ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // This runs a nested main loop until the box is answered, so queued calls and other windows'
  // events are still handled before MessageBox returns.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void X11Dialogs::PickFile(const FileDialogSpec& spec, std::function<void(PickAnswer)> done) {
  if (dialog_ != nullptr) {
    // The refusal is queued so that done runs after PickFile has returned, as a real answer does.
    // The open dialog and its callback are left alone.
    call([done = std::move(done)] { done(core::Fail("a file dialog is already open: look for it on the taskbar")); });
    return;
  }
  const bool folder = spec.Folder;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      spec.Title.empty() || !ValidText(spec.Title) ? nullptr : spec.Title.c_str(), nullptr,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Limits the choice to local files, which have the path that the response handler asks for.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!folder) {
    for (const auto& t : spec.Types) {
      if (!ValidText(t.Name) || !ValidText(t.Pattern)) continue;
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, t.Name.c_str());
      // "*.*" is every file, as the desktop this comes from has it.
      gtk_file_filter_add_pattern(f, t.Pattern == "*.*" ? "*" : t.Pattern.c_str());
      gtk_file_chooser_add_filter(chooser, f);
    }
  }
  // A start folder that is not there opens the dialog's own choice.
  if (!spec.StartDir.empty() && g_file_test(spec.StartDir.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, spec.StartDir.c_str());
  }
  dialog_ = dialog;
  pickDone_ = std::move(done);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer self) {
                     auto* ui = static_cast<X11Dialogs*>(self);
                     // Any response but accept, such as Cancel or closing the window, leaves this
                     // empty string as the answer.
                     PickAnswer answer = std::string();
                     if (response == GTK_RESPONSE_ACCEPT) {
                       gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                       if (path == nullptr) {
                         answer = core::Fail("that isn't a file or folder with a path");
                       } else {
                         answer = std::string(path);
                         g_free(path);
                       }
                     }
                     ui->Answer(std::move(answer));
                   }),
                   this);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // Realizing creates the GdkWindow, which the transient hint below needs before the dialog is
  // shown.
  gtk_widget_realize(dialog);
  if (spec.OverForeground) {
    // Tied to the browser that asked, so that it opens over it.
    Display* dpy = xdisplay();
    // Read before the dialog is presented, since afterwards the active window could be the dialog
    // itself.
    const ::Window active = windowProperty(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW");
    if (active != 0) {
      if (GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), active)) {
        gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
        g_object_unref(foreign);
      }
    }
  }
  gtk_window_present(GTK_WINDOW(dialog));
}

// Both members are cleared before done runs, so the callback may call PickFile again straight
// away. A call with no dialog open does nothing.
void X11Dialogs::Answer(PickAnswer answer) {
  if (dialog_ == nullptr) return;
  gtk_widget_destroy(dialog_);
  dialog_ = nullptr;
  auto done = std::exchange(pickDone_, nullptr);
  if (done) done(std::move(answer));
}

core::Status X11Dialogs::SetClipboardText(std::string_view text) { return SetGtkClipboardText(loop_, text); }

}  // namespace vantorel::plat::internal
