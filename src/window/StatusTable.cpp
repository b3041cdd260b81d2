/*
 * Builds the rows of the task table and switches their looks. addTaskStatusRow puts an image and a
 * spinner into the same cell, and the show functions reveal one while hiding the other. The
 * StepStatus it returns holds counted references to the row's widgets, so a copy carried by a
 * posted task keeps them alive until the task has run, even if the table has let go of them.
 */
#include "src/window/StatusTable.hpp"

#include <cstring>

#include "src/window/GuiPost.hpp"

namespace gzell {
namespace {

// Dropping the last reference may finalise the widget, which is work for the GUI thread; elsewhere
// the unref is handed to the main loop.
void releaseWidget(GtkWidget* widget) {
  if (onGuiThread()) {
    g_object_unref(widget);
  } else {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer w) -> gboolean {
          g_object_unref(w);
          // FALSE removes the idle source, so the reference is dropped exactly once.
          return FALSE;
        },
        widget, nullptr);
  }
}

void setWeight(GtkWidget* label, PangoWeight weight) {
  const char* text = gtk_label_get_text(GTK_LABEL(label));
  PangoAttrList* list = pango_attr_list_new();
  PangoAttribute* attribute = pango_attr_weight_new(weight);
  attribute->start_index = 0;
  // Pango counts bytes, not characters, which is what strlen gives: a UTF-8 "é" counts as 2.
  attribute->end_index = static_cast<guint>(std::strlen(text));
  pango_attr_list_insert(list, attribute);
  gtk_label_set_attributes(GTK_LABEL(label), list);
  // The list owns the attribute and the label holds its own reference to the list, so only ours is
  // released.
  pango_attr_list_unref(list);
}

}  // namespace

WidgetRef holdWidget(GtkWidget* widget) {
  g_object_ref_sink(widget);
  return WidgetRef(widget, &releaseWidget);
}

StepStatus addTaskStatusRow(bool firstRow, GtkTable* table, const std::string& text) {
  if (!inLiveWindow(GTK_WIDGET(table))) return StepStatus{};
  guint rows = 0;
  guint columns = 0;
  gtk_table_get_size(table, &rows, &columns);
  // A first row goes to row 1, and attaching it at 1 to 2 grows the table to two rows. The next
  // call then reads rows = 2, resizes to 3 and fills row 2. Resizing removes no widgets, so those
  // of an earlier run have to be gone before.
  const guint row = firstRow ? 1 : rows;
  gtk_table_resize(table, firstRow ? 1 : rows + 1, columns);

  GtkWidget* image = gtk_image_new_from_stock(stockPending.c_str(), GTK_ICON_SIZE_BUTTON);
  StepStatus step{static_cast<int>(row), holdWidget(image), {}, {}};
  gtk_table_attach_defaults(table, image, 0, 1, row, row + 1);
  gtk_widget_show(image);

  GtkWidget* spinner = gtk_spinner_new();
  step.stepSpinner = holdWidget(spinner);
  gtk_table_attach_defaults(table, spinner, 0, 1, row, row + 1);
  // Otherwise a gtk_widget_show_all on a parent would reveal the spinner on top of the image.
  gtk_widget_set_no_show_all(spinner, TRUE);
  gtk_widget_hide(spinner);

  GtkWidget* label = gtk_label_new(text.c_str());
  step.stepLabel = holdWidget(label);
  gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.0f);
  gtk_table_attach_defaults(table, label, 1, 2, row, row + 1);
  gtk_widget_show(label);
  return step;
}

void showTaskRowRunning(const StepStatus& step) {
  // A row that was never added has no label and no image or spinner either, so this test has to
  // come before they are used.
  if (!step.stepLabel || !inLiveWindow(step.stepLabel.get())) return;
  setWeight(step.stepLabel.get(), PANGO_WEIGHT_BOLD);
  gtk_spinner_start(GTK_SPINNER(step.stepSpinner.get()));
  gtk_widget_hide(step.stepImage.get());
  gtk_widget_show(step.stepSpinner.get());
}

void showTaskRowResult(const std::string& stockId, const StepStatus& step) {
  if (!step.stepLabel || !inLiveWindow(step.stepLabel.get())) return;
  gtk_spinner_stop(GTK_SPINNER(step.stepSpinner.get()));
  gtk_image_set_from_stock(GTK_IMAGE(step.stepImage.get()), stockId.c_str(), GTK_ICON_SIZE_BUTTON);
  gtk_widget_hide(step.stepSpinner.get());
  gtk_widget_show(step.stepImage.get());
  setWeight(step.stepLabel.get(), PANGO_WEIGHT_NORMAL);
}

void postTaskRowRunning(const StepStatus& step) {
  postIdle([step] { showTaskRowRunning(step); });
}

void postTaskRowResult(const std::string& stockId, const StepStatus& step) {
  postIdle([stockId, step] { showTaskRowResult(stockId, step); });
}

}  // namespace gzell
