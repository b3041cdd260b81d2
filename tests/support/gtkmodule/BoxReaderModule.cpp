// A GTK+ module that reads and answers the first message box a program
// shows, as a user would: once the box is drawn it writes what the box says
// to the file GTK_BOX_READER_FILE names, one "name: value" line each (title,
// type, text, secondary, buttons; the secondary text as shown, without its
// markup), optionally the secondary text's lines as the box breaks them, one
// a line (to the file GTK_BOX_READER_LINES names), optionally takes a
// picture of the screen (PNG, to the file GTK_BOX_READER_PICTURE names), and
// clicks the box's first button.  With GTK_BOX_READER_EVERY set it does so for every message
// box, each box's lines appended to the file and ended by an empty line.
// The whole-program tests load it with GTK_MODULES to see the boxes a
// program shows before its main window exists, or that nobody else answers.

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "BoxLabel.hpp"

namespace {

bool answered = false;

std::string stringProperty(GObject* object, const char* name) {
  gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

const char* typeName(GtkMessageType type) {
  switch (type) {
    case GTK_MESSAGE_INFO:
      return "info";
    case GTK_MESSAGE_WARNING:
      return "warning";
    case GTK_MESSAGE_QUESTION:
      return "question";
    case GTK_MESSAGE_ERROR:
      return "error";
    default:
      return "other";
  }
}

void takePicture(const char* path) {
  gdk_flush();
  GdkWindow* root = gdk_get_default_root_window();
  gint width = 0, height = 0;
  gdk_drawable_get_size(GDK_DRAWABLE(root), &width, &height);
  GdkPixbuf* picture = gdk_pixbuf_get_from_drawable(nullptr, GDK_DRAWABLE(root), nullptr, 0, 0, 0, 0, width, height);
  if (picture == nullptr) return;
  gdk_pixbuf_save(picture, path, "png", nullptr, nullptr);
  g_object_unref(picture);
}

// Runs from the main loop with the GDK lock held, after the box was drawn.
gboolean readAndAnswer(gpointer data) {
  GtkWidget* box = GTK_WIDGET(data);
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(box, "message-type", &type, nullptr);
  std::string buttons;
  GtkWidget* first = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(box))));
  for (GList* l = children; l != nullptr; l = l->next) {
    if (!GTK_IS_BUTTON(l->data)) continue;
    if (first == nullptr) first = GTK_WIDGET(l->data);
    const gchar* label = gtk_button_get_label(GTK_BUTTON(l->data));
    buttons += std::string(buttons.empty() ? "" : ", ") + (label != nullptr ? label : "");
  }
  g_list_free(children);
  GtkLabel* secondary = boxlabel::secondaryLabel(box);
  if (const char* path = std::getenv("GTK_BOX_READER_LINES")) {
    std::ofstream lines(path);
    if (secondary != nullptr)
      for (const std::string& line : boxlabel::shownLines(secondary)) lines << line << "\n";
  }
  if (const char* path = std::getenv("GTK_BOX_READER_FILE")) {
    const bool every = std::getenv("GTK_BOX_READER_EVERY") != nullptr;
    std::ofstream out(path, every ? std::ios::app : std::ios::trunc);
    const gchar* title = gtk_window_get_title(GTK_WINDOW(box));
    out << "title: " << (title != nullptr ? title : "") << "\n"
        << "type: " << typeName(type) << "\n"
        << "text: " << stringProperty(G_OBJECT(box), "text") << "\n"
        << "secondary: " << (secondary != nullptr ? gtk_label_get_text(secondary) : "") << "\n"
        << "buttons: " << buttons << "\n"
        << (every ? "\n" : "");
  }
  if (const char* path = std::getenv("GTK_BOX_READER_PICTURE")) takePicture(path);
  if (first != nullptr) gtk_button_clicked(GTK_BUTTON(first));
  g_object_unref(box);
  return FALSE;
}

gboolean onDrawn(GtkWidget* box, GdkEventExpose*, gpointer) {
  g_signal_handlers_disconnect_by_func(box, reinterpret_cast<gpointer>(&onDrawn), nullptr);
  gdk_threads_add_idle(&readAndAnswer, g_object_ref(box));
  return FALSE;
}

// Every widget's "map": the first message box (or each) gets its reader.
gboolean onMap(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* widget = G_OBJECT(g_value_get_object(&values[0]));
  if (answered || !GTK_IS_MESSAGE_DIALOG(widget)) return TRUE;
  answered = std::getenv("GTK_BOX_READER_EVERY") == nullptr;
  g_signal_connect_after(widget, "expose-event", G_CALLBACK(&onDrawn), nullptr);
  return TRUE;
}

}  // namespace

// What GTK+ calls in a module it loaded.
extern "C" void gtk_module_init(int*, char***) {
  g_type_class_ref(GTK_TYPE_WIDGET);  // its signals exist from here on
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, &onMap, nullptr, nullptr);
}
