/*
 * Puts GTK buttons, check boxes and drop-downs into a window's fixed layer and turns their signals
 * into OnCommand calls. AddControl builds the widget and records it with its kind under the
 * window; the other methods find that record through control() and do nothing when it is missing
 * or of the wrong kind. Signal handlers carry ids instead of record pointers, and tell queues the
 * command, so window and control are looked up afresh. The record's quiet flag is set around
 * changes made by code, to keep the signals they raise from being reported as the user's.
 */
#include "plat/x11_controls.h"

namespace vantorel::plat::internal {

// The pointer leads into the window's own map, so it is good only while that entry stays; handlers
// ask again by id instead of holding it.
Win::Control* X11Controls::control(WindowId id, uint32_t c) {
  Win* w = windows_.Find(id);
  if (w == nullptr) return nullptr;
  auto it = w->controls.find(c);
  return it == w->controls.end() ? nullptr : &it->second;
}

void X11Controls::AddControl(WindowId id, const ControlSpec& spec) {
  Win* w = windows_.Find(id);
  // An id already in use keeps its first widget, and the second spec is ignored.
  if (w == nullptr || w->fixed == nullptr || w->controls.contains(spec.Id)) return;
  struct Ref {
    X11Controls* ui;
    WindowId id;
    uint32_t control;
  };
  // The signal closure takes ownership: its destroy notify deletes ref when the handler goes, at
  // the latest with the widget. A case must hand it to exactly one connection, or it is freed
  // twice or not at all.
  auto* ref = new Ref{this, id, spec.Id};
  GtkWidget* widget = nullptr;
  int height = spec.Bounds.H;
  switch (spec.Kind) {
    case ControlKind::kButton:
      widget = gtk_button_new_with_label(spec.Text.c_str());
      g_signal_connect_data(widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer d) {
                              auto* r = static_cast<Ref*>(d);
                              r->ui->tell(r->id, r->control, Notification::kClicked);
                            }),
                            ref, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); }, GConnectFlags{});
      break;
    case ControlKind::kCheckBox:
      widget = gtk_check_button_new();
      // The box never ticks itself: its own toggle is undone, and the
      // click goes to the window, whose refresh sets the tick.
      g_signal_connect_data(widget, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer d) {
                              auto* r = static_cast<Ref*>(d);
                              Win::Control* c = r->ui->control(r->id, r->control);
                              if (c == nullptr || c->quiet) return;
                              // Setting the toggle emits "toggled" again from inside this handler,
                              // and quiet makes that inner call return early. A click on an
                              // unticked box turns it on, this turns it off again, and one
                              // kClicked is queued.
                              c->quiet = true;
                              gtk_toggle_button_set_active(b, !gtk_toggle_button_get_active(b));
                              c->quiet = false;
                              r->ui->tell(r->id, r->control, Notification::kClicked);
                            }),
                            ref, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); }, GConnectFlags{});
      break;
    case ControlKind::kDropDown:
      widget = gtk_combo_box_text_new();
      height = -1;  // the list's own height; it opens as long as it needs
      {
        // The box keeps its width: an item longer than it is cut with
        // "…" instead of widening the box over its neighbours.
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(widget));
        // A width of one character lowers the cell's minimum, so long items don't raise the box
        // above its size request.
        for (GList* l = cells; l != nullptr; l = l->next) {
          if (GTK_IS_CELL_RENDERER_TEXT(l->data)) {
            g_object_set(l->data, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", 1, nullptr);
          }
        }
        // Only the list is freed here; the renderers belong to the box.
        g_list_free(cells);
      }
      g_signal_connect_data(widget, "changed", G_CALLBACK(+[](GtkComboBox*, gpointer d) {
                              auto* r = static_cast<Ref*>(d);
                              Win::Control* c = r->ui->control(r->id, r->control);
                              if (c == nullptr || c->quiet) return;
                              r->ui->tell(r->id, r->control, Notification::kSelectionChanged);
                            }),
                            ref, [](gpointer d, GClosure*) { delete static_cast<Ref*>(d); }, GConnectFlags{});
      break;
  }
  gtk_widget_set_size_request(widget, spec.Bounds.W, height);
  gtk_fixed_put(GTK_FIXED(w->fixed), widget, spec.Bounds.X, spec.Bounds.Y);
  gtk_widget_show(widget);
  // The fixed layer holds the widget's reference; the record merely borrows the pointer.
  w->controls[spec.Id] = Win::Control{widget, spec.Kind, false};
}

// A window closed before the queued call runs is no longer found, and the event is dropped. The
// object itself is captured as a bare pointer and has to outlive the queue.
void X11Controls::tell(WindowId id, uint32_t c, Notification what) {
  call([this, id, c, what] {
    Win* w = windows_.Find(id);
    if (w != nullptr && w->handler != nullptr) w->handler->OnCommand(id, c, CommandSource::kControl, what);
  });
}

void X11Controls::SetControlText(WindowId id, uint32_t c, std::string_view text) {
  Win::Control* ctl = control(id, c);
  if (ctl == nullptr || ctl->kind != ControlKind::kButton || !ValidText(text)) return;
  gtk_button_set_label(GTK_BUTTON(ctl->widget), std::string(text).c_str());
}

void X11Controls::EnableControl(WindowId id, uint32_t c, bool enabled) {
  if (Win::Control* ctl = control(id, c)) gtk_widget_set_sensitive(ctl->widget, enabled);
}

void X11Controls::SetChecked(WindowId id, uint32_t c, bool checked) {
  Win::Control* ctl = control(id, c);
  if (ctl == nullptr || ctl->kind != ControlKind::kCheckBox) return;
  // Without quiet, the "toggled" handler would undo this change and report it as a click.
  ctl->quiet = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ctl->widget), checked);
  ctl->quiet = false;
}

void X11Controls::SetItems(WindowId id, uint32_t c, const std::vector<std::string>& items) {
  Win::Control* ctl = control(id, c);
  if (ctl == nullptr || ctl->kind != ControlKind::kDropDown) return;
  // Emptying a box that has a selection emits "changed". Afterwards nothing is selected until
  // SelectItem is called.
  ctl->quiet = true;
  GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(ctl->widget);
  gtk_combo_box_text_remove_all(box);
  for (const auto& item : items) {
    // Skipped texts take no index: if the second of three is invalid, the third becomes item 1.
    if (ValidText(item)) gtk_combo_box_text_append_text(box, item.c_str());
  }
  ctl->quiet = false;
}

void X11Controls::SelectItem(WindowId id, uint32_t c, int index) {
  Win::Control* ctl = control(id, c);
  if (ctl == nullptr || ctl->kind != ControlKind::kDropDown) return;
  ctl->quiet = true;
  // An index of -1 clears the selection.
  gtk_combo_box_set_active(GTK_COMBO_BOX(ctl->widget), index);
  ctl->quiet = false;
}

// The result is -1 both for a drop-down with nothing selected and for an id that names no
// drop-down.
int X11Controls::SelectedItem(WindowId id, uint32_t c) {
  Win::Control* ctl = control(id, c);
  if (ctl == nullptr || ctl->kind != ControlKind::kDropDown) return -1;
  return gtk_combo_box_get_active(GTK_COMBO_BOX(ctl->widget));
}

}  // namespace vantorel::plat::internal
