#pragma once
// Quillpost's one dialog: the frame (title, language choice, pictures, the
// Send and Don't Send buttons) and three pages, of which one shows at a time:
// the main page (e-mail, comments, attachment), the success page and the
// error page with the fallback text.  The dialog is described by the embedded
// GtkBuilder file; this class sets its texts and runs its handlers.  All of
// it runs on the GUI thread, but for the post of a report, which a worker
// makes while the handler waits for it.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reporter/Catalog.hpp"
#include "reporter/Checks.hpp"
#include "reporter/ReportInfo.hpp"
#include "reporter/Settings.hpp"

namespace qlp {

class MainDialog {
 public:
  // Builds the dialog, loads the stored language's catalog and sets the
  // texts for the report; the main page shows.  Nothing is on screen yet.
  MainDialog(Settings settings, ReportInfo report);
  ~MainDialog();
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  // Shows the dialog and returns when it is closed, or destroyed by another
  // X client.
  void run();
  // Whether a send still waits for its reply on its worker: during the send,
  // or once run has returned, when the dialog was destroyed meanwhile.  The
  // program then ends at once, without running the exit handlers and
  // destructors of what the worker reads.
  bool sendInFlight() const;

  // Runs one of the dialog's boxes (a message box, a file chooser) with
  // gtk_dialog_run, destroys it and gives its response.  The box is held
  // across its run: destroyed under it by another X client, it is not
  // destroyed again; the dialog destroyed meanwhile answers it
  // (GTK_RESPONSE_NONE), and it is left to the program's end, which follows,
  // so that no request goes to a window the X server may no longer have.
  // answered, when given, gets the response while the box still lives (not
  // when it was destroyed).
  int runBox(GtkWidget* box, const std::function<void(gint response)>& answered = nullptr);

  GtkWidget* window() const { return widget("dialog"); }
  // A control of the dialog by its id in the dialog's description.
  GtkWidget* widget(const char* id) const;
  const MessageCatalog& catalog() const { return catalog_; }
  const std::string& languageCode() const { return languageCode_; }
  const ReportInfo& report() const { return report_; }
  const UserInput& userInput() const { return user_; }
  // The ids the code asked for that the description lacks (none, when the
  // two agree), and the handler names the code can connect.
  const std::vector<std::string>& missingWidgets() const { return missing_; }
  static std::vector<std::string> handlerNames();

  // Opens a document for the user to read (Show Details); GIO's default
  // application unless a test replaces it.
  std::function<void(const std::string& path)> openDocument;

  // The handlers, as the controls call them.
  void onSend();
  void onLanguageChange();
  void onShowDetails();
  void onAddAttachmentClicked();
  void onBrowse();
  void onSave();
  void onCopy();
  void close();
  // The dialog's window destroyed: run returns (the report is not sent, or
  // a send under way is left to its worker), a box up is answered.
  void whenDestroyed();

 private:
  struct Send;
  // Posts the report on a worker while the main loop runs on (input to the
  // dialog is held off meanwhile); its result once it ends, or nothing when
  // the dialog was destroyed first.
  std::optional<int> sendAndWait();
  void initLanguages();
  void applyTexts();
  void applyMainPageTexts();
  void applySuccessPageTexts();
  void applyErrorPageTexts();
  void showPage(const char* id);
  UserInput readMainPage() const;
  void setFallbackText(const std::string& text);
  std::string fallbackText() const;
  void showMessage(const std::string& msgid);
  std::string tr(std::string_view msgid) const { return catalog_.translate(msgid); }
  void setText(const char* id, const std::string& text);
  void setVisible(const char* id, bool visible);

  Settings settings_;
  ReportInfo report_;
  UserInput user_;
  MessageCatalog catalog_;
  std::string languageCode_;
  GtkBuilder* builder_ = nullptr;
  bool settingUp_ = true;  // the combo box's selection is being set, not changed by the user
  bool running_ = false;
  bool destroyed_ = false;
  std::shared_ptr<Send> send_;  // the send under way, shared with its worker
  std::vector<GtkWidget*> runningBoxes_;  // in runBox, innermost last
  mutable std::vector<std::string> missing_;
};

// Show Details' message (a msgid) for a crash attachment larger than
// maxAttachmentSize, which it does not show.
inline constexpr const char* attachmentTooLargeToShowMessage =
    "The error report is larger than 8MB and cannot be shown.";

// The text's line ends as CR LF (the form and the fallback text carry them so).
std::string withCrLf(std::string_view text);

}  // namespace qlp
