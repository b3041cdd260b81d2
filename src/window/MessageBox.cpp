#include "src/window/MessageBox.hpp"

#include <algorithm>

#include "src/window/GuiPost.hpp"
#include "src/window/Messages.hpp"

namespace gzell {
namespace {

struct AfterClose {
  std::function<void()> run;
};

void onMessageBoxResponse(GtkDialog* dialog, gint, gpointer data) {
  // Taken out first: a second response finds nothing left to run.
  const std::function<void()> afterClose = std::move(static_cast<AfterClose*>(data)->run);
  static_cast<AfterClose*>(data)->run = nullptr;
  gtk_widget_hide(GTK_WIDGET(dialog));
  if (afterClose) guarded("message box", afterClose);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void freeAfterClose(gpointer data, GClosure*) { delete static_cast<AfterClose*>(data); }

bool isAsciiGraphic(char c) { return c > ' ' && c < '\x7f'; }

// The text escaped for markup.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// How long the piece to keep whole is that starts at text[at]: the longest
// command given that starts there, else the run of ASCII graphic characters
// that starts there when it holds a "/" or a "-"; 0: none.
std::size_t wholeAt(std::string_view text, std::size_t at, const std::vector<std::string>& commands) {
  std::size_t whole = 0;
  for (const std::string& command : commands)
    if (!command.empty() && text.substr(at).starts_with(command)) whole = std::max(whole, command.size());
  if (whole > 0 || !isAsciiGraphic(text[at]) || (at > 0 && isAsciiGraphic(text[at - 1]))) return whole;
  std::size_t end = at;
  while (end < text.size() && isAsciiGraphic(text[end])) ++end;
  const std::string_view run = text.substr(at, end - at);
  return run.find_first_of("/-") != std::string_view::npos ? run.size() : 0;
}

// Where the piece to keep whole that starts at text[at] is to start: a line
// is never broken before a "/", not even after a blank, so a path that
// follows a blank goes with the word before it, which is then kept whole as
// well (else the line would be broken inside that word, a Japanese one
// between any two of its characters).  Never before from.
std::size_t wholeFrom(std::string_view text, std::size_t at, std::size_t from) {
  if (text[at] != '/' || at < from + 2 || text[at - 1] != ' ') return at;
  std::size_t start = at - 1;
  while (start > from && text[start - 1] != ' ' && text[start - 1] != '\n') --start;
  return start < at - 1 ? start : at;
}

}  // namespace

std::string keptWholeMarkup(std::string_view text, const std::vector<std::string>& commands) {
  std::string out;
  std::size_t plain = 0;  // where the text not yet written starts
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t whole = wholeAt(text, at, commands);
    if (whole == 0) {
      ++at;
      continue;
    }
    const std::size_t start = wholeFrom(text, at, plain);
    out += escaped(text.substr(plain, start - plain));
    out += "<span allow_breaks=\"false\">" + escaped(text.substr(start, at + whole - start)) + "</span>";
    at += whole;
    plain = at;
  }
  return out + escaped(text.substr(plain));
}

void setSecondaryKeptWhole(GtkMessageDialog* dialog, std::string_view text, const std::vector<std::string>& commands) {
  const std::string markup = keptWholeMarkup(text, commands);
  // A text that is no markup even escaped (bytes that are not UTF-8, as a
  // device may send them) is shown as it is, as plain text.
  if (pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr))
    gtk_message_dialog_format_secondary_markup(dialog, "%s", markup.c_str());
  else
    gtk_message_dialog_format_secondary_text(dialog, "%s", std::string(text).c_str());
}

GtkMessageType gtkMessageType(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info:
      return GTK_MESSAGE_INFO;
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      break;
  }
  return GTK_MESSAGE_ERROR;
}

GtkWidget* newOkMessageDialog(GtkWindow* parent, GtkMessageType type, const std::string& primary) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", primary.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), msgOk().c_str(), GTK_RESPONSE_OK);
  return dialog;
}

void showMessageBox(GtkWindow* parent, GtkMessageType type, const std::string& title, const std::string& message,
                    std::function<void()> afterClose) {
  GtkWidget* dialog = newOkMessageDialog(parent, type, title);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  setSecondaryKeptWhole(GTK_MESSAGE_DIALOG(dialog), message);
  g_signal_connect_data(dialog, "response", G_CALLBACK(&onMessageBoxResponse), new AfterClose{std::move(afterClose)},
                        &freeAfterClose, GConnectFlags(0));
  gtk_widget_show_all(dialog);
}

}  // namespace gzell
