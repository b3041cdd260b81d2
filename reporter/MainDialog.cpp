/*
 * Runs the reporter's dialog: builds the window from an embedded GtkBuilder description, fills in
 * texts in the chosen language, posts what the user entered, then shows a success page or an error
 * page whose text can be saved or copied. GTK signals reach the methods through a table of handler
 * names, and actions run under a wrapper that logs and shows exceptions. The post runs on a
 * detached worker that shares one Send object with the GUI thread, which meanwhile waits in a
 * nested main loop. Message boxes and file choosers run nested loops too, so the window can be
 * destroyed during any of these waits; whenDestroyed ends them and destroyed_ tells the code after
 * them.
 */
#include "reporter/MainDialog.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/Log.hpp"
#include "reporter/Fallback.hpp"
#include "reporter/Files.hpp"
#include "reporter/Resources.hpp"
#include "reporter/Upload.hpp"

namespace qlp {
namespace {

const base::Logger logger("Quillpost.Dialog");

// The fixed caption of the checks' message boxes (never translated).
constexpr const char* messageCaption = "Quill Post";
constexpr const char* creditLine = "Developed by the Quill Post team";
constexpr const char* noticeLine = "\u00A9 Tavrin Osselt. All rights reserved.";

// Runs a handler so that no exception leaves it: logged at ERROR and shown.
template <typename F>
void guarded(MainDialog* dialog, const char* what, F f) {
  // GTK calls the handlers from C code, which an exception must not cross.
  try {
    f();
  } catch (const std::exception& e) {
    logger.error(std::string(what) + " failed: " + e.what());
    // The text goes through "%s" because a percent sign in it would otherwise be read as a format
    // directive.
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(dialog->window()), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", e.what());
    gtk_window_set_title(GTK_WINDOW(box), messageCaption);
    dialog->runBox(box);
  }
}

// The method is a template argument, so each instance is a plain function that GTK can call with
// the sender and the user data; the data must be the MainDialog.
template <void (MainDialog::*Handler)()>
void handler(GtkWidget*, gpointer data) {
  auto* d = static_cast<MainDialog*>(data);
  guarded(d, "A dialog action", [d] { (d->*Handler)(); });
}

// TRUE tells GTK that the event is dealt with. After a delete-event GTK would otherwise destroy
// the window, while close merely hides it and leaves its widgets to the destructor.
gboolean onCloseEvent(GtkWidget*, GdkEvent*, gpointer data) {
  handler<&MainDialog::close>(nullptr, data);
  return TRUE;
}

// The dialog's "destroy": while it runs, only another X client destroys it
// (a close hides it).
void onDialogDestroyed(GtkWidget*, gpointer data) { static_cast<MainDialog*>(data)->whenDestroyed(); }

// FALSE lets other keys travel on to the focused widget, so typing still works; TRUE stops Escape
// here.
gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_Escape) return FALSE;
  handler<&MainDialog::close>(nullptr, data);
  return TRUE;
}

// The handlers the dialog's description names, by name.
struct Handler {
  const char* name;
  GCallback callback;
};
// G_CALLBACK drops the function's type, so nothing checks a signal against its handler: onClose
// and onKeyPress take an event and return a gboolean, the others take just the sender and the
// data.
const Handler handlers[] = {
    {"onSend", G_CALLBACK(&handler<&MainDialog::onSend>)},
    {"onCancel", G_CALLBACK(&handler<&MainDialog::close>)},
    {"onLanguageChange", G_CALLBACK(&handler<&MainDialog::onLanguageChange>)},
    {"onShowDetails", G_CALLBACK(&handler<&MainDialog::onShowDetails>)},
    {"onAddAttachmentClicked", G_CALLBACK(&handler<&MainDialog::onAddAttachmentClicked>)},
    {"onBrowse", G_CALLBACK(&handler<&MainDialog::onBrowse>)},
    {"onSave", G_CALLBACK(&handler<&MainDialog::onSave>)},
    {"onCopy", G_CALLBACK(&handler<&MainDialog::onCopy>)},
    {"onClose", G_CALLBACK(&onCloseEvent)},
    {"onKeyPress", G_CALLBACK(&onKeyPress)},
};

// GtkBuilder calls this for each signal in the description. The data is the MainDialog the
// constructor passed, and it is handed on as the handler's user data.
void connectHandler(GtkBuilder*, GObject* object, const gchar* signal, const gchar* name, GObject*,
                    GConnectFlags flags, gpointer data) {
  for (const auto& h : handlers)
    if (std::string_view(h.name) == name) {
      g_signal_connect_data(object, signal, h.callback, data, nullptr, flags);
      return;
    }
  // An unknown name leaves that one signal unconnected; the dialog still opens.
  logger.error(std::string("The dialog names an unknown handler: ") + name);
}

// Gives a new reference that the caller must release, or null when the loader made no picture of
// the bytes.
GdkPixbuf* embeddedPicture(const std::string& name) {
  const std::string_view bytes = embeddedFile("image/" + name);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // Closing finishes the decoding and has to come before the loader is released.
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns the picture, so without this reference it would go with the loader below.
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

void setPicture(GtkWidget* image, const std::string& name) {
  if (GdkPixbuf* p = embeddedPicture(name)) {
    // The image takes its own reference, which is why the caller's one is dropped next. Without a
    // picture the image stays as it was.
    gtk_image_set_from_pixbuf(GTK_IMAGE(image), p);
    g_object_unref(p);
  }
}

std::string textViewText(GtkWidget* view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // FALSE leaves out text that is marked invisible. The result is a fresh allocation, copied and
  // then freed here.
  gchar* raw = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string text(raw);
  g_free(raw);
  return text;
}

void setFont(GtkWidget* w, const char* description) {
  PangoFontDescription* font = pango_font_description_from_string(description);
  // GTK copies the description, so it can be freed right after.
  gtk_widget_modify_font(w, font);
  pango_font_description_free(font);
}

void setFocusChain(GtkWidget* container, std::initializer_list<GtkWidget*> widgets) {
  GList* list = nullptr;
  for (GtkWidget* w : widgets) list = g_list_append(list, w);
  // The container copies the list; just the list cells are freed below, never the widgets.
  gtk_container_set_focus_chain(GTK_CONTAINER(container), list);
  g_list_free(list);
}

// A file chooser's chosen path, or nothing when the user cancelled (or the
// dialog went).
std::optional<std::string> chooseFile(MainDialog& dialog, GtkFileChooserAction action, const char* accept,
                                      const char* proposedName) {
  GtkWidget* chooser = gtk_file_chooser_dialog_new(nullptr, GTK_WINDOW(dialog.window()), action, GTK_STOCK_CANCEL,
                                                   GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "All Files(*.*)");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all);
  // A proposed name is passed for saving and null for opening, so the question before overwriting
  // belongs to saving alone.
  if (proposedName) {
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), proposedName);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  }
  std::optional<std::string> path;
  // The name is read inside the callback because runBox destroys the chooser before it returns.
  dialog.runBox(chooser, [&](gint response) {
    // This also covers GTK_RESPONSE_NONE, with which whenDestroyed ends an open chooser.
    if (response != GTK_RESPONSE_ACCEPT) return;
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      path = name;
      g_free(name);
    }
  });
  return path;
}

void openWithDefaultApplication(const std::string& path) {
  // The launcher takes a URI; going through GFile escapes characters such as spaces in the path.
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    logger.warning(std::string("The details could not be shown: ") + (error ? error->message : "unknown reason"));
    if (error) g_error_free(error);
  }
  g_free(uri);
  g_object_unref(file);
}

// A button that the layout gives a fixed width, beside an entry on its left
// in the same GtkFixed: the button grows leftwards as far as its text needs
// (never narrower than the layout made it; its right edge stays) and the
// entry gives up the same width, so a long translation is never clipped.
void fitButtonText(GtkWidget* button, GtkWidget* entry) {
  // With a button 75 wide at x 300 and an entry 280 wide, a text needing 100 gives a button of 100
  // at x 275 and an entry of 255. If the next language needs 60, the button returns to 75 at x 300
  // and the entry to 280.
  GtkWidget* fixed = gtk_widget_get_parent(button);
  if (!GTK_IS_FIXED(fixed) || gtk_widget_get_parent(entry) != fixed) return;
  static constexpr const char* layoutWidthKey = "qlp-layout-width";
  int width = 0, height = 0, entryWidth = 0, entryHeight = 0, x = 0, y = 0;
  gtk_widget_get_size_request(button, &width, &height);
  gtk_widget_get_size_request(entry, &entryWidth, &entryHeight);
  // A size request that was never set reads as -1, and then there is no fixed width to trade.
  if (width <= 0 || entryWidth <= 0) return;
  // Stored on the first call only: later calls find a width that an earlier language may have
  // changed. The width is above 0 here, so the stored value can't be mistaken for a missing one.
  if (!g_object_get_data(G_OBJECT(button), layoutWidthKey))
    g_object_set_data(G_OBJECT(button), layoutWidthKey, GINT_TO_POINTER(width));
  const int layoutWidth = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), layoutWidthKey));
  gtk_container_child_get(GTK_CONTAINER(fixed), button, "x", &x, "y", &y, nullptr);
  const int right = x + width;
  // With the fixed width still in place, the measurement below would give that width back instead
  // of what the text needs.
  gtk_widget_set_size_request(button, -1, height);
  GtkRequisition natural{};
  gtk_widget_size_request(button, &natural);
  // The entry keeps at least half its width, whatever the text.
  const int wanted = std::min(std::max(layoutWidth, natural.width), width + entryWidth / 2);
  gtk_widget_set_size_request(button, wanted, height);
  gtk_fixed_move(GTK_FIXED(fixed), button, right - wanted, y);
  gtk_widget_set_size_request(entry, entryWidth - (wanted - width), entryHeight);
}

}  // namespace

// Puts a CR before each LF that lacks one: "a\nb\r\n" becomes "a\r\nb\r\n". A CR on its own stays
// as it is, and the test for i == 0 keeps the look back inside the text.
std::string withCrLf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

MainDialog::MainDialog(Settings settings, ReportInfo report)
    : openDocument(&openWithDefaultApplication), settings_(std::move(settings)), report_(std::move(report)) {
  // The dialog's own font, the size its layout was made for.
  static const bool styled = [] {
    // Parsed once per process, however many dialogs are made. The pattern matches the widget name
    // that the constructor gives the window below.
    gtk_rc_parse_string("style \"quillpost\" { font_name = \"Sans 8\" }\n"
                        "widget \"QuillpostDialog*\" style \"quillpost\"\n");
    return true;
  }();
  (void)styled;
  builder_ = gtk_builder_new();
  const std::string_view ui = embeddedFile("ui/quillpost");
  GError* error = nullptr;
  if (!gtk_builder_add_from_string(builder_, ui.data(), ui.size(), &error)) {
    const std::string reason = error ? error->message : "unknown reason";
    if (error) g_error_free(error);
    // A constructor that throws gets no destructor call, so the builder has to be released here.
    g_object_unref(builder_);
    throw std::runtime_error("The dialog description cannot be read: " + reason);
  }
  // The handlers keep this pointer, so the dialog object must stay at its address while its
  // widgets live.
  gtk_builder_connect_signals_full(builder_, &connectHandler, this);
  g_signal_connect(window(), "destroy", G_CALLBACK(&onDialogDestroyed), this);
  gtk_widget_set_name(window(), "QuillpostDialog");
  if (GdkPixbuf* icon = embeddedPicture("icon")) {
    gtk_window_set_icon(GTK_WINDOW(window()), icon);
    g_object_unref(icon);
  }
  setPicture(widget("brand"), "brand");
  setPicture(widget("mark"), "mark");
  for (const char* id : {"successMark1", "successMark2"}) setPicture(widget(id), "check");
  for (const char* id : {"errorMark1", "errorMark2"}) setPicture(widget(id), "cross");
  // Tab order: Send, Don't Send, the language, the page, Show Details.
  setFocusChain(widget("frameArea"), {widget("send"), widget("cancel"), widget("languageCombo"), widget("mainPage"),
                                      widget("successPage"), widget("errorPage"), widget("showDetails")});
  setFocusChain(widget("mainPage"), {widget("email"), widget("commentsScroll"), widget("attachmentPath"),
                                     widget("browse"), widget("addAttachment")});
  setFocusChain(widget("errorPage"), {widget("fallbackScroll"), widget("save"), widget("copy")});

  initLanguages();
  // The title line: bold and blue; the credit lines small.
  setFont(widget("title"), "Sans Bold 9");
  // The fields are pixel, red, green and blue with 16 bits a colour, so this is full blue.
  GdkColor blue = {0, 0, 0, 0xFFFF};
  gtk_widget_modify_fg(widget("title"), GTK_STATE_NORMAL, &blue);
  for (const char* id : {"credit", "notice"}) setFont(widget(id), "Sans 7");
  for (const char* id : {"comments", "fallbackText"}) setFont(widget(id), "Sans 8");
  for (const char* id : {"mainPage", "successPage", "errorPage"}) setVisible(id, false);
  // Must come before applyTexts, which offers Show Details only while the main page is marked
  // visible.
  showPage("mainPage");
  applyTexts();
  // The handlers are connected before initLanguages selects an entry. While the flag is set,
  // onLanguageChange returns at once, so that selection is not written back as the user's choice.
  settingUp_ = false;
}

MainDialog::~MainDialog() {
  // GTK itself holds a reference to a top-level window, so releasing the builder would not close
  // it. Destroying it here calls whenDestroyed, which finds running_ false and just sets its flag.
  GObject* w = gtk_builder_get_object(builder_, "dialog");
  if (w && !destroyed_) gtk_widget_destroy(GTK_WIDGET(w));
  g_object_unref(builder_);
}

// Gives null for an id that is absent or names no widget, and notes each such id once in missing_.
GtkWidget* MainDialog::widget(const char* id) const {
  GObject* o = gtk_builder_get_object(builder_, id);
  if (o && GTK_IS_WIDGET(o)) return GTK_WIDGET(o);
  if (std::find(missing_.begin(), missing_.end(), id) == missing_.end()) missing_.emplace_back(id);
  return nullptr;
}

std::vector<std::string> MainDialog::handlerNames() {
  std::vector<std::string> names;
  for (const auto& h : handlers) names.emplace_back(h.name);
  return names;
}

// Blocks until close or whenDestroyed quits the main loop. running_ is set around gtk_main because
// quitting with no main loop running is an error in GTK.
void MainDialog::run() {
  gtk_widget_show(window());
  gtk_widget_grab_default(widget("send"));
  running_ = true;
  gtk_main();
  running_ = false;
}

// Hides the window instead of destroying it, so the widgets stay readable until the destructor
// runs.
void MainDialog::close() {
  gtk_widget_hide(window());
  if (running_) gtk_main_quit();
}

// What the GUI thread and the worker of a send share.  The worker reads
// what this holds, the loggers and the HTTP client's set-up: nothing of the
// dialog, which may be gone before it ends (the program then ends without
// tearing down the rest, see sendInFlight).
struct MainDialog::Send {
  Send(Settings s, ReportInfo r, UserInput u)
      : settings(std::move(s)), report(std::move(r)), input(std::move(u)) {}
  // The GUI thread, the worker and the queued idle call each hold a shared pointer; whichever lets
  // go last releases the loop.
  ~Send() { g_main_loop_unref(done); }
  Send(const Send&) = delete;
  Send& operator=(const Send&) = delete;

  const Settings settings;
  const ReportInfo report;
  const UserInput input;
  // The null context is the default one, which GTK's events use too, so the dialog keeps being
  // served while this loop runs.
  GMainLoop* const done = g_main_loop_new(nullptr, FALSE);  // run by the GUI thread until the post ends
  // Storing true here publishes result and error, which are plain fields: the GUI thread may read
  // them only after it has seen true.
  std::atomic<bool> finished{false};
  int result = transportFailed;  // set before finished
  std::exception_ptr error;      // likewise
};

void MainDialog::whenDestroyed() {
  if (destroyed_) return;
  destroyed_ = true;
  // Makes gtk_dialog_run return in each open runBox.
  for (GtkWidget* box : runningBoxes_) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NONE);
  // Ends the wait in sendAndWait while the worker goes on with its post.
  if (send_) g_main_loop_quit(send_->done);
  // False when the destructor destroys the window: there is no main loop to quit and nothing to
  // report.
  if (!running_) return;
  logger.warning("The dialog was destroyed by another X client; Quill Post ends.");
  // gtk_main returns only once the nested loops inside it have returned, which is why those are
  // ended above.
  gtk_main_quit();
}

// Runs a box in a nested loop and passes its response to answered while the box still exists. A
// box destroyed meanwhile gets no such call, since its contents are gone.
int MainDialog::runBox(GtkWidget* box, const std::function<void(gint response)>& answered) {
  // Keeps the object valid after a destruction inside gtk_dialog_run, for the clean-up below.
  g_object_ref(box);
  bool gone = false;
  const gulong watch = g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) {
                                          *static_cast<bool*>(flag) = true;
                                        }), &gone);
  runningBoxes_.push_back(box);
  const gint response = gtk_dialog_run(GTK_DIALOG(box));
  // Taken off the list as soon as the loop ends, so whenDestroyed answers only boxes that are
  // still waiting.
  std::erase(runningBoxes_, box);
  if (!gone) {
    // The handler points at a local variable, and destroying the box below would otherwise call it
    // needlessly.
    g_signal_handler_disconnect(box, watch);
    if (answered) answered(response);
    if (!destroyed_) gtk_widget_destroy(box);
  }
  g_object_unref(box);
  return response;
}

// Posts the current input on a worker and gives its result, or nothing when the dialog was
// destroyed meanwhile. An exception from the post is raised again here, on the GUI thread.
std::optional<int> MainDialog::sendAndWait() {
  // The settings, report and input are copied, so the worker never touches the dialog's own
  // members.
  auto send = std::make_shared<Send>(settings_, report_, user_);
  std::thread([send] {
    try {
      send->result = sendReport(send->settings, send->report, send->input);
    } catch (...) {
      // An exception that left the thread's function would end the whole program.
      send->error = std::current_exception();  // raised on the GUI thread
    }
    // Set before the idle call is queued, so the GUI thread finds it true when that call ends its
    // loop.
    send->finished = true;
    // The GUI thread's wait ends in its own main loop.
    g_idle_add(+[](gpointer data) -> gboolean {
      // Takes over the heap-allocated shared pointer that travelled through the void pointer and
      // deletes it when the call is done.
      const std::unique_ptr<std::shared_ptr<Send>> sent(static_cast<std::shared_ptr<Send>*>(data));
      // Quitting from the worker could come before g_main_loop_run and be lost. An idle call waits
      // in the queue until a loop runs it.
      g_main_loop_quit((*sent)->done);
      // FALSE removes the idle source, so it runs once.
      return FALSE;
    }, new std::shared_ptr<Send>(send));
  }).detach();
  send_ = send;  // in flight from here on, for an end that comes meanwhile
  // The dialog keeps drawing itself and hears of its destruction; clicks and
  // keys go to a widget that takes no action until the post has ended.
  GtkWidget* holdOff = gtk_invisible_new();
  gtk_grab_add(holdOff);
  // If the worker finishes between this test and the start of the loop, its idle call is already
  // queued or about to be, and ends the loop. If it finished earlier, the call later quits a loop
  // that is not running, which does nothing.
  if (!send->finished) g_main_loop_run(send->done);
  gtk_grab_remove(holdOff);
  gtk_widget_destroy(holdOff);
  // Destroyed (only then can the post be unfinished here): send_ stays, for
  // sendInFlight.
  if (destroyed_ || !send->finished) return std::nullopt;
  // Cleared before the exception is raised, so a failed send no longer counts as in flight and the
  // user can try again.
  send_.reset();
  // Travels up through onSend to guarded, which logs and shows it.
  if (send->error) std::rethrow_exception(send->error);
  return send->result;
}

// After a destruction send_ is kept, so this follows the worker itself: true until it stores
// finished, then false. After a completed wait send_ is null.
bool MainDialog::sendInFlight() const { return send_ != nullptr && !send_->finished; }

// An id without a widget is passed over, as is a widget of another kind. A check button counts as
// a button.
void MainDialog::setText(const char* id, const std::string& text) {
  GtkWidget* w = widget(id);
  if (!w) return;
  if (GTK_IS_BUTTON(w))
    gtk_button_set_label(GTK_BUTTON(w), text.c_str());
  else if (GTK_IS_LABEL(w))
    gtk_label_set_text(GTK_LABEL(w), text.c_str());
  else if (GTK_IS_WINDOW(w))
    gtk_window_set_title(GTK_WINDOW(w), text.c_str());
}

void MainDialog::setVisible(const char* id, bool visible) {
  if (GtkWidget* w = widget(id)) gtk_widget_set_visible(w, visible);
}

void MainDialog::showPage(const char* id) {
  // All three are hidden first, so no earlier page stays visible beside the new one.
  for (const char* page : {"mainPage", "errorPage", "successPage"}) setVisible(page, false);
  setVisible(id, true);
}

void MainDialog::initLanguages() {
  const auto& list = languageList();
  GtkListStore* store = GTK_LIST_STORE(gtk_builder_get_object(builder_, "languages"));
  gtk_list_store_clear(store);
  // The list holds a display name at each even index, so the name at index 4 becomes row 2.
  // onLanguageChange doubles the row to get back.
  for (std::size_t i = 0; i < list.size(); i += 2) {
    GtkTreeIter it;
    gtk_list_store_append(store, &it);
    gtk_list_store_set(store, &it, 0, list[i].c_str(), -1);
  }
  languageCode_ = readLanguageSetting(settings_.configFolder);
  if (languageCode_.empty()) languageCode_ = "en_US";
  // Select the first name that begins with the stored code's name.
  const std::string name = findLanguageName(list, languageCode_);
  // Both names are case-folded, so the comparison ignores case. An empty name would be a prefix of
  // the first entry and select it.
  gchar* folded = g_utf8_casefold(name.c_str(), -1);
  for (std::size_t i = 0; i < list.size(); i += 2) {
    gchar* item = g_utf8_casefold(list[i].c_str(), -1);
    const bool match = std::string_view(item).starts_with(folded);
    g_free(item);
    if (match) {
      gtk_combo_box_set_active(GTK_COMBO_BOX(widget("languageCombo")), static_cast<gint>(i / 2));
      break;
    }
  }
  g_free(folded);
  // Has to precede applyTexts, whose texts come from this catalogue.
  catalog_.load(languageCode_);
}

void MainDialog::onLanguageChange() {
  if (settingUp_) return;
  const gint index = gtk_combo_box_get_active(GTK_COMBO_BOX(widget("languageCombo")));
  // GTK gives -1 when no row is selected, which must not be used as an index.
  if (index < 0) return;
  const auto& list = languageList();
  languageCode_ = findLanguageCode(list, list[static_cast<std::size_t>(index) * 2]);
  writeLanguageSetting(settings_.configFolder, languageCode_);
  catalog_.load(languageCode_);
  // The success and error pages need no renewal here: they get their texts when shown, and onSend
  // hides the language box by then.
  applyTexts();
}

void MainDialog::applyTexts() {
  setText("dialog", tr("Quality Quill Post"));
  // A report named "Editor" with version "2.1" gives "Editor 2.1"; without a name the fixed
  // caption stands in.
  setText("title", report_.name.empty() ? "Quill Post" : report_.name + " " + report_.version);
  setText("languageLabel", tr("Language") + ":");
  setText("send", tr("Send"));
  setText("cancel", tr("Don't Send"));
  setText("showDetails", tr("Show Details"));
  // The page's own visible flag is tested, not whether it is on screen, so this also works in the
  // constructor before the window is shown.
  setVisible("showDetails", isCrashReport(report_.type) && !report_.attachment.empty() &&
                                fileExists(report_.attachment) && gtk_widget_get_visible(widget("mainPage")));
  setText("credit", creditLine);
  setText("notice", noticeLine);
  applyMainPageTexts();
}

void MainDialog::applyMainPageTexts() {
  const bool crash = isCrashReport(report_.type);
  // The English text is what tr looks up, so a change of wording here also changes the key that
  // the translations are found by.
  setText("mainDesc1",
          tr(crash ? "The Quill Post has collected data regarding the last crash event. This data will help us to "
                     "isolate the cause of the crash so we can prevent further occurrences. The feedback software "
                     "does not collect any private information. Participation is not required, but is highly "
                     "recommended."
                   : "Thank you for participating in our Customer experience improvement program. We value your "
                     "comments. Your feedback will help Tavrin Osselt to improve the quality, reliability, and "
                     "performance of our software and services. The feedback software does not collect any private "
                     "information. Participation is not required, but is highly recommended."));
  setText("mainDesc2", tr(crash ? "Enter your email address (optional), describe how you were using the application "
                                  "(optional), then click Send."
                                : "Enter your email address, write your comments, then click Send."));
  setText("emailLabel", tr("Your email address") + " :");
  setText("commentsLabel",
          tr(crash ? "Describe what you were doing when application failed" : "Write your comments") + " :");
  setText("addAttachment", tr("Add Attachment (optional)"));
  setText("browse", tr("Browse") + "...");
  // Comes after the label is set, because the width is measured from the new text.
  if (GtkWidget* browse = widget("browse"))
    if (GtkWidget* path = widget("attachmentPath")) fitButtonText(browse, path);
}

void MainDialog::applySuccessPageTexts() {
  setText("successLine1", tr("Feedback sent."));
  // A comment report shows the feedback line alone; a crash report adds a second line and its
  // mark.
  const bool crash = isCrashReport(report_.type);
  if (crash) setText("successLine2", tr("Error report sent."));
  setVisible("successLine2", crash);
  setVisible("successMark2", crash);
  setText("successDesc", tr("Thank you for your feedback."));
}

void MainDialog::applyErrorPageTexts() {
  setText("errorLine1", tr("Failed to send feedback."));
  const bool crash = isCrashReport(report_.type);
  if (crash) setText("errorLine2", tr("Failed to send error report."));
  setVisible("errorLine2", crash);
  setVisible("errorMark2", crash);
  setText("errorDesc", tr(errorPageMessage(settings_.supportEmailAddress)));
  setText("save", tr("Save"));
  setText("copy", tr("Copy"));
}

// The path is read even when the attachment box is off; addAttachment carries the box's state
// beside it.
UserInput MainDialog::readMainPage() const {
  UserInput in;
  in.email = gtk_entry_get_text(GTK_ENTRY(widget("email")));
  in.comments = withCrLf(textViewText(widget("comments")));
  in.addAttachment = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("addAttachment")));
  in.attachmentPath = gtk_entry_get_text(GTK_ENTRY(widget("attachmentPath")));
  return in;
}

void MainDialog::onSend() {
  // On Retry the main page is hidden but still holds its contents, so the same input is read and
  // sent again.
  user_ = readMainPage();
  if (const auto refusal = checkBeforeSend(report_.type, user_)) {
    // Cleared before the message is shown, so the user returns to an empty field.
    if (refusal->attachment) gtk_entry_set_text(GTK_ENTRY(widget("attachmentPath")), "");
    showMessage(refusal->message);
    return;
  }
  // An exception from here skips everything below, so the page and the buttons stay as they were.
  const std::optional<int> sent = sendAndWait();
  if (!sent) return;  // the dialog is gone
  const int result = *sent;
  setText("send", tr("Retry"));
  // After delivery there is nothing to retry. After a failure the button stays and calls this
  // method again.
  if (result == delivered) setVisible("send", false);
  setText("cancel", tr("Close"));
  for (const char* id : {"showDetails", "languageCombo", "languageLabel"}) setVisible(id, false);
  if (result == delivered) {
    showPage("successPage");
    applySuccessPageTexts();
    // The Send button, which may have had the focus, is hidden now.
    gtk_widget_grab_focus(widget("cancel"));
  } else {
    // Built from the same user_ that the failed post was given.
    setFallbackText(buildFallbackText(settings_.supportEmailAddress, report_, user_));
    showPage("errorPage");
    applyErrorPageTexts();
  }
}

void MainDialog::setFallbackText(const std::string& text) {
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget("fallbackText"))), text.data(),
                           static_cast<gint>(text.size()));
}

std::string MainDialog::fallbackText() const { return textViewText(widget("fallbackText")); }

void MainDialog::showMessage(const std::string& msgid) {
  // GTK formats its own copy of the text, so the temporary string that tr gives need only last for
  // this statement.
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(window()), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                          "%s", tr(msgid).c_str());
  gtk_window_set_title(GTK_WINDOW(box), messageCaption);
  runBox(box);
}

void MainDialog::onAddAttachmentClicked() {
  const bool on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("addAttachment")));
  gtk_widget_set_sensitive(widget("attachmentPath"), on);
  gtk_widget_set_sensitive(widget("browse"), on);
}

void MainDialog::onBrowse() {
  // Without a chosen path the entry keeps its text.
  if (const auto path = chooseFile(*this, GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_OPEN, nullptr))
    gtk_entry_set_text(GTK_ENTRY(widget("attachmentPath")), path->c_str());
}

void MainDialog::onSave() {
  // Read before the chooser opens, since the dialog may be destroyed while the chooser runs.
  const std::string text = fallbackText();
  if (const auto path = chooseFile(*this, GTK_FILE_CHOOSER_ACTION_SAVE, GTK_STOCK_SAVE, "Feedback.txt"))
    if (!saveTextFile(*path, text)) logger.warning("The fallback text could not be saved to " + *path);
}

void MainDialog::onCopy() {
  const std::string text = fallbackText();
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // A clipboard manager keeps the text after the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

void MainDialog::onShowDetails() {
  // Tested again because the file may have gone since applyTexts made the button visible.
  if (report_.attachment.empty() || !fileExists(report_.attachment)) return;
  // Shown only up to the size of an attachment the feedback server takes:
  // the user's viewer reads the copy whole.  The copy is bounded as well, for
  // a file that grows meanwhile or is no regular file.
  if (getFileSize64(report_.attachment) > maxAttachmentSize) {
    logger.warning("The crash attachment " + report_.attachment + " is larger than 8MB and is not shown.");
    showMessage(attachmentTooLargeToShowMessage);
    return;
  }
  // Creates an empty file to get an unused name; an empty result means that failed, and nothing is
  // shown.
  const std::string temp = makeTempFileName();
  if (temp.empty()) return;
  // For example /tmp/QLP3F.tmp gives /tmp/QLP3F.txt, whose suffix lets the desktop pick a text
  // viewer.
  const std::string copy = withTxtSuffix(temp);
  // A file that cannot be opened has size 0 in the test above and gets this far; the copy then
  // fails and nothing is opened. The copy also fails when the .txt name is already taken.
  if (copyToNewFile(report_.attachment, copy, maxAttachmentSize)) openDocument(copy);
}

}  // namespace qlp
