#include "plat/x11_clipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vantorel::plat::internal {

namespace {

// The longest a copy waits for the GUI thread, which may be busy drawing.
constexpr std::chrono::seconds kGuiWait{5};

void serve(GtkClipboard*, GtkSelectionData* data, guint, gpointer kept) {
  const auto* text = static_cast<const std::string*>(kept);
  gtk_selection_data_set_text(data, text->data(), static_cast<gint>(text->size()));
}

void forget(GtkClipboard*, gpointer kept) { delete static_cast<std::string*>(kept); }

}  // namespace

core::Status SetGtkClipboardText(UiLoop& ui, std::string_view text) {
  if (text.size() > static_cast<size_t>(G_MAXINT)) return core::Fail("the text is too long for the clipboard");
  struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<core::Status> status;
  };
  auto answer = std::make_shared<Answer>();
  auto set = [answer, copy = std::string(text)] {
    GtkClipboard* clip = gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    // The selection's owner keeps its own copy: the caller's text is gone
    // once it returns. GTK frees it when another program takes the
    // clipboard.
    auto* kept = new std::string(copy);
    const bool owned = gtk_clipboard_set_with_data(clip, targets, static_cast<guint>(count), serve, forget, kept) != 0;
    gtk_target_table_free(targets, count);
    if (!owned) delete kept;
    if (owned) gtk_clipboard_set_can_store(clip, nullptr, 0);
    {
      std::lock_guard lock(answer->mu);
      answer->status = owned ? core::Status{} : core::Fail("the X server did not give the clipboard");
    }
    answer->cv.notify_all();
    // Offered to the clipboard manager after the caller is answered: it
    // waits for the manager, which may be slow or absent.
    if (owned) gtk_clipboard_store(clip);
  };
  // On the GUI thread itself (a window's own copy) it is set at once: a
  // queued call would wait for the thread that waits for it.
  if (g_main_context_is_owner(g_main_context_default()) != 0) {
    set();
    return *answer->status;
  }
  if (!ui.Invoke(std::move(set))) return core::Fail("the desktop window has closed");
  std::unique_lock lock(answer->mu);
  if (!answer->cv.wait_for(lock, kGuiWait, [&] { return answer->status.has_value(); })) {
    return core::Fail("the desktop window did not answer within 5 s");
  }
  return *answer->status;
}

}  // namespace vantorel::plat::internal
