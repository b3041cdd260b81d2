// The dialog as a user meets it, on an X server of the test's own.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtk/gtktestutils.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <thread>

#include "base/Log.hpp"
#include "reporter/Fallback.hpp"
#include "reporter/MainDialog.hpp"
#include "reporter/Resources.hpp"
#include "support/Golden.hpp"
#include "support/PeerProcess.hpp"
#include "support/SimFeedback.hpp"
#include "support/TempDir.hpp"
#include "support/Xvfb.hpp"

// After gtest, whose names Xlib's macros (None, Bool) would take.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qlp {
namespace {

void settle() {
  for (int i = 0; i < 5; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string text(GtkWidget* w) {
  if (GTK_IS_BUTTON(w)) return gtk_button_get_label(GTK_BUTTON(w));
  if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
  if (GTK_IS_WINDOW(w)) return gtk_window_get_title(GTK_WINDOW(w));
  if (GTK_IS_ENTRY(w)) return gtk_entry_get_text(GTK_ENTRY(w));
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
  GtkTextIter s, e;
  gtk_text_buffer_get_bounds(b, &s, &e);
  gchar* raw = gtk_text_buffer_get_text(b, &s, &e, FALSE);
  std::string t(raw);
  g_free(raw);
  return t;
}

bool visible(GtkWidget* w) { return gtk_widget_get_visible(w); }

// A message box that a handler opens, answered with OK.
struct MessageBox {
  std::string title;
  std::string text;
  bool seen = false;
};

gboolean answerMessageBox(gpointer data) {
  auto* box = static_cast<MessageBox*>(data);
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      box->seen = true;
      box->title = gtk_window_get_title(GTK_WINDOW(l->data));
      gchar* t = nullptr;
      g_object_get(l->data, "text", &t, nullptr);
      box->text = t ? t : "";
      g_free(t);
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
    }
  g_list_free(all);
  return box->seen ? FALSE : TRUE;
}

// Runs f, answering the one message box it opens; what the box said.
MessageBox withMessageBox(const std::function<void()>& f) {
  MessageBox box;
  const guint poll = g_timeout_add(20, &answerMessageBox, &box);
  f();
  if (!box.seen) g_source_remove(poll);
  return box;
}

class GuiQuillpost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::startGtk(false)) GTEST_SKIP();
    std::ofstream(crash_) << "[Install : ERROR] it broke\n";
  }
  Settings settings(const std::string& url = "http://127.0.0.1:9/") const {
    Settings s = defaultSettings();
    s.feedbackUrl = url;
    s.uploadIdleTimeout = std::chrono::seconds(5);
    s.configFolder = (dir_ / "config").string();
    return s;
  }
  ReportInfo crashReport() const { return {"1", "DZB", "Deskra Bazaro", "2.4", "b77", crash_, ""}; }
  ReportInfo comment() const { return {"0", "QLP100", "Quill Post", "1.0", "QLP0100001116601", "", ""}; }

  // With QLP_SCREENSHOT_DIR set, the screen as a user sees it now.
  void screenshot(MainDialog& d, const std::string& name) {
    gtk_widget_show(d.window());
    settle();
    if (const char* folder = std::getenv("QLP_SCREENSHOT_DIR")) {
      const std::string cmd = "import -window root " + std::string(folder) + "/" + name + ".png";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
  }

  testsupport::TempDir dir_;
  std::string crash_ = (dir_ / "installer.log.feedback").string();
};

TEST_F(GuiQuillpost, DescriptionAndCodeAgree) {
  MainDialog d(settings(), crashReport());
  const std::string ui(embeddedFile("ui/quillpost"));
  const std::regex handler("handler=\"([A-Za-z]+)\"");
  const auto known = MainDialog::handlerNames();
  int count = 0;
  for (auto it = std::sregex_iterator(ui.begin(), ui.end(), handler); it != std::sregex_iterator(); ++it, ++count)
    EXPECT_NE(std::find(known.begin(), known.end(), (*it)[1].str()), known.end()) << (*it)[1];
  EXPECT_EQ(count, 10);
  screenshot(d, "main-crash-en");
  d.onSend();  // fails: every id of the error path is looked up too
  EXPECT_TRUE(d.missingWidgets().empty()) << d.missingWidgets().front();
}

TEST_F(GuiQuillpost, OpensInEachLanguage) {
  struct Case {
    const char* stored;
    const char* selected;
    const char* caption;
    const char* send;
    const char* comments;
  } cases[] = {
      {nullptr, "English", "Quality Quill Post", "Send", "Write your comments :"},
      {"de_DE", "Deutsch", "Quality Quill Post", "Senden", "Ihre Kommentare :"},
      {"es_ES", "Español", "Quality Quill Post", "Enviar", "Escriba sus comentarios :"},
      {"fr_FR", "Français", "Quality Quill Post", "Envoyer", "Vos commentaires :"},
      {"it_IT", "Italiano", "Quality Quill Post", "Inviare", "I vostri commenti :"},
      {"ja_JP", "日本語", "品質クイルポスト", "送信", "コメント :"},
      {"US", "English", "Quality Quill Post", "Send", "Write your comments :"},  // no catalog: the msgids
      {"xx_XX", "English", "Quality Quill Post", "Send", "Write your comments :"},
  };
  for (const auto& c : cases) {
    if (c.stored) {
      ASSERT_TRUE(writeLanguageSetting(settings().configFolder, c.stored));
    }
    MainDialog d(settings(), comment());
    // Without a stored value nothing is written until the user chooses.
    EXPECT_EQ(std::filesystem::exists(settings().configFolder), c.stored != nullptr);
    gchar* selected = gtk_combo_box_get_active_text(GTK_COMBO_BOX(d.widget("languageCombo")));
    EXPECT_STREQ(selected, c.selected) << c.stored;
    g_free(selected);
    EXPECT_EQ(d.languageCode(), c.stored ? c.stored : "en_US");
    EXPECT_EQ(text(d.window()), c.caption) << c.stored;
    EXPECT_EQ(text(d.widget("send")), c.send) << c.stored;
    EXPECT_EQ(text(d.widget("commentsLabel")), c.comments) << c.stored;
    EXPECT_EQ(text(d.widget("title")), "Quill Post 1.0");
    EXPECT_TRUE(visible(d.widget("mainPage")));
    EXPECT_FALSE(visible(d.widget("errorPage")) || visible(d.widget("successPage")));
    EXPECT_FALSE(visible(d.widget("languageLabel")));
    if (c.stored && std::string(c.stored) == "de_DE") screenshot(d, "main-comment-de");
  }
}

// Where a widget sits in its GtkFixed and how wide it is drawn.
struct Place {
  int x, width;
};
Place placeOf(GtkWidget* w) {
  int x = 0;
  gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(w)), w, "x", &x, nullptr);
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  return {x, a.width};
}

// Whether a button's label is drawn at least as wide as its text needs.
bool textFits(GtkWidget* button) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(button));
  GtkRequisition needed;
  gtk_widget_get_child_requisition(label, &needed);
  GtkAllocation drawn;
  gtk_widget_get_allocation(label, &drawn);
  return drawn.width >= needed.width;
}

// The shown buttons with a text label inside the widget, depth first.
std::vector<GtkWidget*> visibleButtons(GtkWidget* w) {
  std::vector<GtkWidget*> found;
  if (!gtk_widget_get_visible(w)) return found;
  if (GTK_IS_BUTTON(w) && GTK_IS_LABEL(gtk_bin_get_child(GTK_BIN(w)))) found.push_back(w);
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = children; l; l = l->next)
      for (GtkWidget* b : visibleButtons(GTK_WIDGET(l->data))) found.push_back(b);
    g_list_free(children);
  }
  return found;
}

// In every language (and back to English) the Browse button shows its whole
// text: it grows leftwards, its right edge stays, and the path entry beside
// it gives up the room.
TEST_F(GuiQuillpost, TheBrowseButtonFitsItsTextInEachLanguage) {
  MainDialog d(settings(), comment());
  GtkWidget* browse = d.widget("browse");
  GtkWidget* path = d.widget("attachmentPath");
  GtkComboBox* languages = GTK_COMBO_BOX(d.widget("languageCombo"));
  gtk_widget_show(d.window());
  settle();
  const Place english = placeOf(browse);
  const int languageCount = gtk_tree_model_iter_n_children(gtk_combo_box_get_model(languages), nullptr);
  ASSERT_EQ(languageCount, 6);
  for (int i = languageCount - 1; i >= 0; --i) {  // ends with English, the first row
    gtk_combo_box_set_active(languages, i);
    settle();
    SCOPED_TRACE(d.languageCode() + " " + text(browse));
    EXPECT_TRUE(textFits(browse));
    for (GtkWidget* b : visibleButtons(d.window())) EXPECT_TRUE(textFits(b)) << text(b);
    const Place button = placeOf(browse), entry = placeOf(path);
    EXPECT_EQ(button.x + button.width, english.x + english.width);
    EXPECT_LT(entry.x + entry.width, button.x);
    EXPECT_GE(button.width, english.width);
    if (d.languageCode() == "de_DE") screenshot(d, "main-comment-de");
  }
  EXPECT_EQ(placeOf(browse).width, english.width);
}

TEST_F(GuiQuillpost, ChangingTheLanguageKeepsWhatWasTyped) {
  MainDialog d(settings(), crashReport());
  gtk_entry_set_text(GTK_ENTRY(d.widget("email")), "me@x.org");
  gtk_combo_box_set_active(GTK_COMBO_BOX(d.widget("languageCombo")), 4);  // 日本語
  EXPECT_EQ(d.languageCode(), "ja_JP");
  EXPECT_EQ(readLanguageSetting(settings().configFolder), "ja_JP");
  EXPECT_EQ(text(d.window()), "品質クイルポスト");
  EXPECT_EQ(text(d.widget("showDetails")), "詳細を表示");
  EXPECT_EQ(text(d.widget("browse")), "参照...");
  EXPECT_EQ(text(d.widget("email")), "me@x.org");
  screenshot(d, "main-crash-ja");
}

TEST_F(GuiQuillpost, ShowDetailsOnlyForACrashReportWithItsFile) {
  struct Case {
    const char* type;
    std::string attachment;
    bool shown;
  } cases[] = {{"1", crash_, true},
               {"1", (dir_ / "gone.log").string(), false},
               {"1", "", false},
               {"0", crash_, false},
               {"", crash_, false}};
  for (const auto& c : cases) {
    ReportInfo r = crashReport();
    r.type = c.type;
    r.attachment = c.attachment;
    MainDialog d(settings(), r);
    EXPECT_EQ(visible(d.widget("showDetails")), c.shown) << c.type << " " << c.attachment;
  }
  MainDialog d(settings(), crashReport());
  std::string opened;
  d.openDocument = [&](const std::string& path) { opened = path; };
  d.onShowDetails();
  EXPECT_TRUE(opened.ends_with(".txt")) << opened;
  std::ifstream in(opened);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[Install : ERROR] it broke\n");
  // The copy stays for the viewer, beside the temporary name it was made
  // from: both go here, not to pile up in the user's temporary folder.
  std::error_code ignored;
  std::filesystem::remove(opened, ignored);
  if (opened.ends_with(".txt")) std::filesystem::remove(opened.substr(0, opened.size() - 4) + ".tmp", ignored);
}

TEST_F(GuiQuillpost, ShowDetailsRefusesAnAttachmentOverTheCap) {
  ASSERT_EQ(::truncate(crash_.c_str(), static_cast<off_t>(maxAttachmentSize + 1)), 0);  // sparse
  MainDialog d(settings(), crashReport());
  EXPECT_TRUE(visible(d.widget("showDetails")));
  std::string opened;
  d.openDocument = [&](const std::string& path) { opened = path; };
  base::ScopedLogCapture capture;
  const auto box = withMessageBox([&] { d.onShowDetails(); });
  EXPECT_TRUE(box.seen);
  EXPECT_EQ(box.title, "Quill Post");
  EXPECT_EQ(box.text, "The error report is larger than 8MB and cannot be shown.");
  EXPECT_EQ(opened, "");
  EXPECT_EQ(capture.messages("Quillpost.Dialog"),
            std::vector<std::string>{"The crash attachment " + crash_ + " is larger than 8MB and is not shown."});
}

TEST_F(GuiQuillpost, KeyboardTabOrderDefaultButtonAndEscape) {
  MainDialog d(settings(), comment());
  gtk_widget_show(d.window());
  settle();
  EXPECT_TRUE(gtk_widget_has_default(d.widget("send")));
  EXPECT_TRUE(gtk_entry_get_activates_default(GTK_ENTRY(d.widget("email"))));
  GList* chain = nullptr;
  ASSERT_TRUE(gtk_container_get_focus_chain(GTK_CONTAINER(d.widget("frameArea")), &chain));
  std::vector<std::string> names;
  for (GList* l = chain; l; l = l->next) names.emplace_back(gtk_buildable_get_name(GTK_BUILDABLE(l->data)));
  g_list_free(chain);
  EXPECT_EQ(names, (std::vector<std::string>{"send", "cancel", "languageCombo", "mainPage", "successPage", "errorPage",
                                             "showDetails"}));
  EXPECT_FALSE(gtk_widget_get_sensitive(d.widget("browse")));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d.widget("addAttachment")), TRUE);
  EXPECT_TRUE(gtk_widget_get_sensitive(d.widget("browse")) && gtk_widget_get_sensitive(d.widget("attachmentPath")));
  gtk_entry_set_text(GTK_ENTRY(d.widget("attachmentPath")), "/tmp/a.log");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d.widget("addAttachment")), FALSE);
  EXPECT_FALSE(gtk_widget_get_sensitive(d.widget("browse")) || gtk_widget_get_sensitive(d.widget("attachmentPath")));
  EXPECT_EQ(text(d.widget("attachmentPath")), "/tmp/a.log");  // the path stays

  // Escape closes the running dialog.
  g_timeout_add(100, [](gpointer w) -> gboolean {
    gtk_test_widget_send_key(GTK_WIDGET(w), GDK_Escape, GdkModifierType(0));
    return FALSE;
  }, d.widget("email"));
  const guint guard = g_timeout_add(10000, [](gpointer) -> gboolean { gtk_main_quit(); return FALSE; }, nullptr);
  const auto start = std::chrono::steady_clock::now();
  d.run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
  g_source_remove(guard);
  EXPECT_FALSE(visible(d.window()));
}

TEST_F(GuiQuillpost, RefusalsShowTheirMessage) {
  MainDialog d(settings(), comment());
  gtk_entry_set_text(GTK_ENTRY(d.widget("email")), "not an address");
  auto box = withMessageBox([&] { d.onSend(); });
  EXPECT_TRUE(box.seen);
  EXPECT_EQ(box.title, "Quill Post");
  EXPECT_EQ(box.text, "Please enter a valid email address.");
  EXPECT_TRUE(visible(d.widget("mainPage")));

  gtk_entry_set_text(GTK_ENTRY(d.widget("email")), "me@x.org");
  box = withMessageBox([&] { d.onSend(); });
  EXPECT_EQ(box.text, "Please enter your comments.");

  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(d.widget("comments"))), "a\nb", -1);
  gtk_entry_set_text(GTK_ENTRY(d.widget("attachmentPath")), "/tmp/program.exe");
  gtk_combo_box_set_active(GTK_COMBO_BOX(d.widget("languageCombo")), 2);  // Deutsch
  box = withMessageBox([&] { d.onSend(); });
  EXPECT_EQ(box.title, "Quill Post");  // never translated
  EXPECT_EQ(box.text, "Dieser Anhang wird nicht unterstützt. Bitte wählen Sie eine andere Datei.");
  EXPECT_EQ(text(d.widget("attachmentPath")), "");
  EXPECT_EQ(d.userInput().comments, "a\r\nb");
}

TEST_F(GuiQuillpost, AFailedSendShowsTheErrorPageWithRetryAndCopy) {
  ASSERT_TRUE(writeLanguageSetting(settings().configFolder, "fr_FR"));
  const testsupport::HeldPort refusing;
  const std::string nowhere = "http://" + refusing.hostAndPort() + "/";
  MainDialog d(settings(nowhere), crashReport());
  gtk_entry_set_text(GTK_ENTRY(d.widget("email")), "me@x.org");
  d.onSend();
  EXPECT_TRUE(visible(d.widget("errorPage")));
  EXPECT_FALSE(visible(d.widget("mainPage")) || visible(d.widget("successPage")));
  EXPECT_EQ(text(d.widget("send")), "Réessayer");
  EXPECT_TRUE(visible(d.widget("send")));
  EXPECT_EQ(text(d.widget("cancel")), "Fermer");
  EXPECT_FALSE(visible(d.widget("showDetails")) || visible(d.widget("languageCombo")));
  EXPECT_EQ(text(d.widget("errorLine1")), "Échec de l'envoi des commentaires.");
  EXPECT_TRUE(visible(d.widget("errorLine2")) && visible(d.widget("errorMark2")));
  EXPECT_EQ(text(d.widget("save")), "Enregistrer");
  const std::string expected = text(d.widget("fallbackText"));
  EXPECT_TRUE(testsupport::matchesGolden("reporter/golden/fallback-crash-shown.txt", expected));
  screenshot(d, "error-crash-fr");

  d.onCopy();
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_TRUE(copied);
  EXPECT_EQ(std::string(copied), expected);
  g_free(copied);
}

// The window against the simulated feedback receiver.
using GuiSimQuillpost = GuiQuillpost;

TEST_F(GuiSimQuillpost, RetryAfterAFailureDeliversAndShowsTheSuccessPage) {
  testsupport::SimFeedback sim;
  sim.setReply("500");
  MainDialog d(settings(sim.url()), comment());
  gtk_entry_set_text(GTK_ENTRY(d.widget("email")), "me@x.org");
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(d.widget("comments"))), "Nice.", -1);
  d.onSend();
  EXPECT_TRUE(visible(d.widget("errorPage")));
  EXPECT_FALSE(visible(d.widget("errorLine2")));  // a comment: one failure line
  screenshot(d, "error-comment-en");
  sim.setReply("OK");
  d.onSend();  // Retry
  EXPECT_TRUE(visible(d.widget("successPage")));
  EXPECT_FALSE(visible(d.widget("errorPage")));
  EXPECT_FALSE(visible(d.widget("send")));
  EXPECT_EQ(text(d.widget("cancel")), "Close");
  EXPECT_EQ(text(d.widget("successLine1")), "Feedback sent.");
  EXPECT_FALSE(visible(d.widget("successLine2")) || visible(d.widget("successMark2")));
  EXPECT_EQ(text(d.widget("successDesc")), "Thank you for your feedback.");
  EXPECT_EQ(sim.requests().size(), 2u);
  screenshot(d, "success-comment-en");
}

TEST_F(GuiSimQuillpost, ACrashReportDeliveredShowsTwoLines) {
  testsupport::SimFeedback sim;
  ASSERT_TRUE(writeLanguageSetting(settings().configFolder, "de_DE"));
  MainDialog d(settings(sim.url()), crashReport());
  d.onSend();
  EXPECT_TRUE(visible(d.widget("successPage")));
  EXPECT_EQ(text(d.widget("successLine2")), "Fehlerbericht gesendet.");
  EXPECT_TRUE(visible(d.widget("successMark2")));
  screenshot(d, "success-crash-de");
}

// The program qlp as a user starts it, with the arguments and the extra
// environment entries given (each in place of the one of its name), on the
// test's display unless they name another, with the module that
// says when it has settled, the one that clicks its controls on SIGUSR2
// (GTK_CLICKER_STEPS) and the one that says when its exit handlers run and
// makes a faulty X request on SIGUSR1 (GTK_FAULT_REQUEST); its output comes
// through a pipe (its input is the test's), but for the standard streams it
// is started with closed.
class Qlp {
 public:
  explicit Qlp(const testsupport::TempDir& home, std::vector<std::string> arguments = {},
               const std::vector<std::string>& environment = {}, const std::vector<int>& closed = {}) {
    const std::string program = (testsupport::binaryDir() / "reporter/qlp").string();
    const std::filesystem::path support = testsupport::binaryDir() / "tests/support";
    const std::string modules = (support / "libgtk-settled-module.so").string() + ":" +
                                (support / "libgtk-clicker-module.so").string() + ":" +
                                (support / "libgtk-program-end-module.so").string();
    std::vector<std::string> env = {"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    std::string("DISPLAY=") + std::getenv("DISPLAY"), "GTK_MODULES=" + modules,
                                    testsupport::guiProgramLeakOptions(home.path())};
    for (const std::string& entry : environment) {  // in place of an entry of the same name
      const std::string name = entry.substr(0, entry.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
      env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (const int fd : {0, 1, 2})
      if (std::ranges::find(closed, fd) != closed.end())
        posix_spawn_file_actions_addclose(&files, fd);
      else if (fd != 0)
        posix_spawn_file_actions_adddup2(&files, out[1], fd);
    if (posix_spawn(&pid_, program.c_str(), &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    output_ = out[0];
  }
  ~Qlp() {
    if (output_ >= 0) ::close(output_);
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

  // Reads its output until it holds the text (true) or the time is up.
  bool says(const std::string& text, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (said_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) return false;
      char buffer[4096];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return false;
      said_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& said() const { return said_; }

  // Reads what is left of its output, up to its end or for at most the time
  // given (a child it started may hold the pipe open).
  void readRest(int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) return;
      char buffer[4096];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return;
      said_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Whether it ended within the time given (and so was reaped).
  bool endsWithin(int milliseconds) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0) return false;
    pollfd ended{fd, POLLIN, 0};
    const bool done = ::poll(&ended, 1, milliseconds) == 1;
    ::close(fd);
    if (done) {
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
      readRest(5000);
    }
    return done;
  }
  // The wait status once it ended.
  int status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string said_;
  int status_ = -1;
};

// The top-level windows of that process on the screen, by their _NET_WM_PID.
std::vector<Window> shownWindowsOf(Display* x, pid_t pid) {
  std::vector<Window> found;
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return found;
  const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
  for (unsigned i = 0; i < count; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool owned = XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                          &after, &data) == Success &&
                       items == 1 && format == 32 &&
                       *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
    if (data) XFree(data);
    XWindowAttributes attributes;
    if (owned && XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable)
      found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

// Waits until that process shows at least count top-level windows (true),
// or the time is up; the screen's maps come as events.
bool waitForShownWindows(Display* x, pid_t pid, std::size_t count, int milliseconds) {
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
    }
    if (shownWindowsOf(x, pid).size() >= count) return true;
    if (XQLength(x) > 0) continue;  // came in with the replies
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{ConnectionNumber(x), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) < 0) return false;
  }
}

// The window's title (WM_NAME).
std::string titleOf(Display* x, Window window) {
  char* name = nullptr;
  if (!XFetchName(x, window, &name) || name == nullptr) return "";
  std::string title(name);
  XFree(name);
  return title;
}

// Waits until a connection waits at the port (true), or the time is up.
bool connectionComes(const testsupport::HeldPort& port, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!port.connectionWaiting())
    if (std::chrono::steady_clock::now() >= deadline || ::poll(nullptr, 0, 20) < 0) return false;
  return true;
}

// Another X client destroys qlp's window once it has settled: qlp ends, as
// after a close, rather than stay up with nothing on the screen (the
// installer waits for it).  So also when it was started with standard
// streams closed: those descriptors are taken before its X connection is
// opened, so that nothing written on them (GDK's warning of the destruction
// on standard error) goes into the X stream.
TEST_F(GuiQuillpost, TheProgramEndsWhenAnotherClientDestroysItsWindow) {
  const std::vector<int> closedStreams[] = {{}, {0, 1, 2}, {2}};
  for (const auto& closed : closedStreams) {
    SCOPED_TRACE("closed: " + testing::PrintToString(closed));
    const testsupport::TempDir home;
    Qlp qlp(home, {}, {}, closed);
    ASSERT_GT(qlp.pid(), 0);
    // Without its standard error it cannot say it has settled: its window
    // on the screen is waited for instead.
    if (closed.empty()) {
      ASSERT_TRUE(qlp.says("gtk settled\n", 30000)) << qlp.said();
    }
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    if (!closed.empty()) {
      EXPECT_TRUE(waitForShownWindows(x, qlp.pid(), 1, 30000));
    }
    const std::vector<Window> shown = shownWindowsOf(x, qlp.pid());
    ASSERT_EQ(shown.size(), 1u);
    XDestroyWindow(x, shown.front());
    XCloseDisplay(x);
    ASSERT_TRUE(qlp.endsWithin(30000)) << "qlp still runs without its window:\n" << qlp.said();
    EXPECT_TRUE(WIFEXITED(qlp.status()) && WEXITSTATUS(qlp.status()) == 0) << qlp.status() << "\n" << qlp.said();
  }
}

// The same with a box up or a send under way (its receiver, a proxy that
// takes the connection and never answers, holds it for the post's 30 s):
// qlp ends at once, with status 0 as with no box up, with no GTK+ critical
// for a box destroyed twice and no X error for a request on a window the
// server no longer has.
TEST_F(GuiQuillpost, TheProgramEndsWhenAnotherClientDestroysItsWindowsWithABoxUpOrASendUnderWay) {
  const testsupport::HeldPort silent(testsupport::HeldPort::Mode::Listening);
  const std::string proxy = "http://" + silent.hostAndPort();
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* steps;
    std::size_t windows;  // shown once the steps are done
    const char* boxTitle;
    bool sends;
  } cases[] = {
      {"the e-mail box (a comment without an address)", {}, "send", 2, "Quill Post", false},
      {"the attachment's file chooser (untitled)", {}, "addAttachment,browse", 2, "qlp", false},
      {"a crash report's send", {"/type", "1"}, "send", 1, "Quality Quill Post", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testsupport::TempDir home;
    Qlp qlp(home, c.arguments,
            {std::string("GTK_CLICKER_STEPS=") + c.steps, "http_proxy=" + proxy, "https_proxy=" + proxy});
    ASSERT_GT(qlp.pid(), 0);
    ASSERT_TRUE(qlp.says("gtk settled\n", 30000)) << qlp.said();
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    // A window that goes while it is looked at is no failure of this client.
    const XErrorHandler previous = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    ASSERT_EQ(::kill(qlp.pid(), SIGUSR2), 0);
    EXPECT_TRUE(waitForShownWindows(x, qlp.pid(), c.windows, 30000));
    if (c.sends) {
      EXPECT_TRUE(connectionComes(silent, 30000)) << "the send did not begin";
    }
    const std::vector<Window> shown = shownWindowsOf(x, qlp.pid());
    ASSERT_EQ(shown.size(), c.windows);
    EXPECT_EQ(titleOf(x, shown.back()), c.boxTitle);
    for (const Window w : shown) XDestroyWindow(x, w);  // the dialog first, then the box above it
    XSync(x, False);
    XSetErrorHandler(previous);
    XCloseDisplay(x);
    const auto destroyed = std::chrono::steady_clock::now();
    ASSERT_TRUE(qlp.endsWithin(30000)) << "qlp still runs without its windows:\n" << qlp.said();
    EXPECT_LT(std::chrono::steady_clock::now() - destroyed, std::chrono::seconds(15));
    EXPECT_TRUE(WIFEXITED(qlp.status()) && WEXITSTATUS(qlp.status()) == 0) << qlp.status() << "\n" << qlp.said();
    EXPECT_EQ(qlp.said().find("Gtk-CRITICAL"), std::string::npos) << qlp.said();
    EXPECT_EQ(qlp.said().find("X Window System error"), std::string::npos) << qlp.said();
    EXPECT_EQ(qlp.said().find("This probably reflects a bug in the program"), std::string::npos) << qlp.said();
  }
}

// Another X client destroys the e-mail box, the dialog stays; afterwards qlp
// makes a faulty request of its own (on an ID of its own range that names
// nothing): that error is no destruction's doing, and GDK's handler ends qlp
// with status 1, as it would without the destruction.
TEST_F(GuiQuillpost, AnXErrorOfItsOwnAfterAnotherClientDestroyedABoxReachesGdksHandler) {
  struct Case {
    const char* request;
    const char* error;
  } cases[] = {{"free-pixmap", "BadPixmap"}, {"map-window", "BadWindow"}, {"copy-area", "BadDrawable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const testsupport::TempDir home;
    Qlp qlp(home, {}, {"GTK_CLICKER_STEPS=send", std::string("GTK_FAULT_REQUEST=") + c.request});
    ASSERT_GT(qlp.pid(), 0);
    ASSERT_TRUE(qlp.says("gtk settled\n", 30000)) << qlp.said();
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(::kill(qlp.pid(), SIGUSR2), 0);
    EXPECT_TRUE(waitForShownWindows(x, qlp.pid(), 2, 30000));
    const std::vector<Window> shown = shownWindowsOf(x, qlp.pid());
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(titleOf(x, shown.back()), "Quill Post");
    XDestroyWindow(x, shown.back());
    XSync(x, False);
    XCloseDisplay(x);
    // The fault comes once the box is gone from qlp's windows.
    ASSERT_EQ(::kill(qlp.pid(), SIGUSR1), 0);
    ASSERT_TRUE(qlp.says("a faulty request, serial ", 30000)) << qlp.said();
    ASSERT_TRUE(qlp.endsWithin(30000)) << "the error was passed over:\n" << qlp.said();
    EXPECT_TRUE(WIFEXITED(qlp.status()) && WEXITSTATUS(qlp.status()) == 1) << qlp.status() << "\n" << qlp.said();
    std::smatch faulty;
    ASSERT_TRUE(std::regex_search(qlp.said(), faulty, std::regex("a faulty request, serial ([0-9]+)\n")));
    EXPECT_NE(qlp.said().find("The error was '" + std::string(c.error)), std::string::npos) << qlp.said();
    EXPECT_NE(qlp.said().find("(Details: serial " + faulty[1].str() + " "), std::string::npos) << qlp.said();
  }
}

// The display lost during a send: qlp ends at once with status 1, as GDK's
// handler would end it, but runs no exit handler under the send's worker.
TEST_F(GuiQuillpost, TheProgramEndsWithoutItsExitHandlersWhenTheDisplayIsLostDuringASend) {
  struct Case {
    const char* what;
    bool ownServer;  // the test's own X server, ended; else the test's display
  } cases[] = {{"its connection closed by another client (XKillClient)", false}, {"its X server ended", true}};
  const std::string testDisplay = std::getenv("DISPLAY");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<testsupport::Xvfb> server;
    std::string display = testDisplay;
    if (c.ownServer) {
      server = std::make_unique<testsupport::Xvfb>();  // which names itself in DISPLAY
      display = std::getenv("DISPLAY");
      ::setenv("DISPLAY", testDisplay.c_str(), 1);
      if (!server->ready()) break;
    }
    const testsupport::HeldPort silent(testsupport::HeldPort::Mode::Listening);
    const std::string proxy = "http://" + silent.hostAndPort();
    const testsupport::TempDir home;
    Qlp qlp(home, {"/type", "1"},
            {"DISPLAY=" + display, "GTK_CLICKER_STEPS=send", "http_proxy=" + proxy, "https_proxy=" + proxy});
    ASSERT_GT(qlp.pid(), 0);
    ASSERT_TRUE(qlp.says("gtk settled\n", 30000)) << qlp.said();
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(::kill(qlp.pid(), SIGUSR2), 0);
    ASSERT_TRUE(connectionComes(silent, 30000)) << "the send did not begin";
    if (c.ownServer) {
      XCloseDisplay(x);
      server.reset();
    } else {
      const std::vector<Window> shown = shownWindowsOf(x, qlp.pid());
      ASSERT_EQ(shown.size(), 1u);
      XKillClient(x, shown.front());
      XSync(x, False);
      XCloseDisplay(x);
    }
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(qlp.endsWithin(30000)) << "qlp still runs without its display:\n" << qlp.said();
    EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::seconds(15));
    EXPECT_TRUE(WIFEXITED(qlp.status()) && WEXITSTATUS(qlp.status()) == 1) << qlp.status() << "\n" << qlp.said();
    EXPECT_EQ(qlp.said().find("an exit handler ran"), std::string::npos) << qlp.said();
  }
}

}  // namespace
}  // namespace qlp
