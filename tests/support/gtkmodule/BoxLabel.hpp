#pragma once
// A message box's secondary text as a user sees it, for the box reader
// module and the window tests: its label, and the lines the box breaks it
// into.  GTK+ only (the modules link nothing else).

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace boxlabel {

// The box's secondary label: the second label of its message area; null
// when it has none.
inline GtkLabel* secondaryLabel(GtkWidget* box) {
  GList* children =
      gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))));
  GtkLabel* found = nullptr;
  int labels = 0;
  for (GList* l = children; l != nullptr && found == nullptr; l = l->next)
    if (GTK_IS_LABEL(l->data) && ++labels == 2) found = GTK_LABEL(l->data);
  g_list_free(children);
  return found;
}

// The label's lines as it breaks them.
inline std::vector<std::string> shownLines(GtkLabel* label) {
  PangoLayout* layout = gtk_label_get_layout(label);
  const std::string text = pango_layout_get_text(layout);
  std::vector<std::string> lines;
  for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next) {
    const auto* line = static_cast<PangoLayoutLine*>(l->data);
    lines.push_back(text.substr(static_cast<std::size_t>(line->start_index), static_cast<std::size_t>(line->length)));
  }
  return lines;
}

}  // namespace boxlabel
