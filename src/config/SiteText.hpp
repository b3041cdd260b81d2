#pragma once
// The texts of the site file's errors: English on the standard error stream
// and in the log, in the user's language in a box.  A text is made of fixed
// wordings, each a message id of the catalogue with "{1}", "{2}" ... where
// its values go, of values (paths, member names, uids, commands), which are
// shown as they are in either form, and of the system's reasons for a
// failed call, which are the system's own texts: its English one in the
// one-line form, the one of the user's language in a box.

#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace gzell {

class SiteText {
 public:
  SiteText() = default;
  // A value, shown as it is (implicit: any text can stand where a SiteText
  // goes, and is then shown untranslated).
  SiteText(std::string value);
  SiteText(const char* value) : SiteText(std::string(value)) {}
  // A fixed wording with its values.
  static SiteText wording(const char* english, std::vector<SiteText> values = {});
  // The command that mends a refusal: " (command)" at the end of the one-line
  // form; in a box on a line of its own, after "; this mends it:", which the
  // box keeps whole (commands), never broken at its hyphen or its spaces.
  static SiteText mend(std::string command);
  // The system's reason for a failed call ("No such file or directory"); an
  // error of another kind than the system's is a value, its own text.
  static SiteText systemError(const std::error_code& error);

  SiteText& operator+=(const SiteText& more);
  friend SiteText operator+(SiteText a, const SiteText& b) { return a += b; }

  std::string english() const;
  // The wordings in the language of the catalogue in force (gettext), the
  // system's reasons in that of the locale in force (LC_MESSAGES).
  std::string forBox() const;
  // The commands that mend it (mend), in their order: a box keeps each whole.
  std::vector<std::string> commands() const;

  friend bool operator==(const SiteText& text, const std::string& english) { return text.english() == english; }
  friend std::ostream& operator<<(std::ostream& out, const SiteText& text) { return out << text.english(); }

 private:
  enum class Kind { Value, Wording, Mend, SystemError };
  struct Piece {
    Kind kind = Kind::Value;
    std::string text;  // the value, the message id or the command
    std::vector<SiteText> values;
    int error = 0;  // the system's error number
  };
  std::string render(bool translated) const;
  std::vector<Piece> pieces_;
};

}  // namespace gzell
