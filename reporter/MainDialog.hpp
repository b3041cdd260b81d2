#pragma once
// Quillpost's one dialog: the frame (title, language choice, pictures, the
// Send and Don't Send buttons) and three pages, of which one shows at a time:
// the main page (e-mail, comments, attachment), the success page and the
// error page with the fallback text.  The dialog is described by the embedded
// GtkBuilder file; this class sets its texts and runs its handlers.  All of
// it runs on the GUI thread.

#include <gtk/gtk.h>

#include <functional>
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

  // Shows the dialog and returns when it is closed.
  void run();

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
  // The dialog's window destroyed: run returns (the report is not sent).
  void whenDestroyed();

 private:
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
  mutable std::vector<std::string> missing_;
};

// Show Details' message (a msgid) for a crash attachment larger than
// maxAttachmentSize, which it does not show.
inline constexpr const char* attachmentTooLargeToShowMessage =
    "The error report is larger than 8MB and cannot be shown.";

// The text's line ends as CR LF (the form and the fallback text carry them so).
std::string withCrLf(std::string_view text);

}  // namespace qlp
