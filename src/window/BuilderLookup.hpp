#pragma once
// How the program reaches the objects of the user-interface file: by builder
// id and expected GTK+ type.  A missing id or an object of another type is a
// programming fault and raises base::ProgrammingError (the text names the id,
// or reads "Cannot cast object to <type>").

#include <gtk/gtk.h>

#include <string>

namespace gzell {

template <typename T>
struct ObjectCast {
  GType (*type)();
  const char* typeName;
};

inline constexpr ObjectCast<GtkWindow> windowCast{&gtk_window_get_type, "Window"};
inline constexpr ObjectCast<GtkButton> buttonCast{&gtk_button_get_type, "Button"};
inline constexpr ObjectCast<GtkLabel> labelCast{&gtk_label_get_type, "Label"};
inline constexpr ObjectCast<GtkWidget> widgetCast{&gtk_widget_get_type, "Widget"};
inline constexpr ObjectCast<GtkTable> tableCast{&gtk_table_get_type, "Table"};
inline constexpr ObjectCast<GtkEntry> entryCast{&gtk_entry_get_type, "Entry"};
inline constexpr ObjectCast<GtkMenuItem> menuItemCast{&gtk_menu_item_get_type, "MenuItem"};
inline constexpr ObjectCast<GtkCheckMenuItem> checkMenuItemCast{&gtk_check_menu_item_get_type, "CheckMenuItem"};
inline constexpr ObjectCast<GtkStatusbar> statusbarCast{&gtk_statusbar_get_type, "Statusbar"};
inline constexpr ObjectCast<GtkHBox> hboxCast{&gtk_hbox_get_type, "HBox"};

// The object checked against a type function (called afresh on each test).
GObject* lookupCheckedObject(GtkBuilder* builder, GType (*type)(), const char* typeName, const std::string& id);

template <typename T>
T* lookupObject(GtkBuilder* builder, const ObjectCast<T>& cast, const std::string& id) {
  return reinterpret_cast<T*>(lookupCheckedObject(builder, cast.type, cast.typeName, id));
}

// Hides the task status table "statusBox"; its rows stay.
void hideStatusTable(GtkBuilder* builder);

// The GUI thread's 50 ms timeout: lends the GDK lock to the worker threads
// and stays installed (returns TRUE).
gboolean workerTimeSlice(gpointer data);

}  // namespace gzell
