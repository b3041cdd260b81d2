/*
 * Finds the user-interface file's objects by id and checked type, hides the status table through
 * that lookup, and gives worker threads turns at the GDK lock.
 */
#include "src/window/BuilderLookup.hpp"

#include <thread>

#include "base/Errors.hpp"

namespace gzell {

GObject* lookupCheckedObject(GtkBuilder* builder, GType (*type)(), const char* typeName, const std::string& id) {
  GObject* object = gtk_builder_get_object(builder, id.c_str());
  if (object == nullptr) throw base::ProgrammingError("The user-interface file has no object \"" + id + "\"");
  // Derived types pass this test too, so a button can be looked up as a "Widget".
  if (g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(object), type()) == 0)
    throw base::ProgrammingError(std::string("Cannot cast object to ") + typeName);
  return object;
}

void hideStatusTable(GtkBuilder* builder) {
  gtk_widget_hide(GTK_WIDGET(lookupObject(builder, tableCast, "statusBox")));
}

gboolean workerTimeSlice(gpointer) {
  gdk_threads_enter();
  std::this_thread::yield();
  gdk_threads_leave();
  return TRUE;
}

}  // namespace gzell
