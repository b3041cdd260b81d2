#pragma once
// The texts of the site file's errors: English on the standard error stream
// and in the log, in the user's language in a box.  A text is made of fixed
// wordings, each a message id of the catalogue with "{1}", "{2}" ... where
// its values go, and of values (paths, member names, uids, commands, the
// system's reasons), which are shown as they are in either form.

#include <ostream>
#include <string>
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
  // form; in a box on a line of its own, after "; this mends it:", so that
  // the box's wrapping never breaks it at its hyphen or its spaces.
  static SiteText mend(std::string command);

  SiteText& operator+=(const SiteText& more);
  friend SiteText operator+(SiteText a, const SiteText& b) { return a += b; }

  std::string english() const;
  // The wordings in the language of the catalogue in force (gettext).
  std::string forBox() const;

  friend bool operator==(const SiteText& text, const std::string& english) { return text.english() == english; }
  friend std::ostream& operator<<(std::ostream& out, const SiteText& text) { return out << text.english(); }

 private:
  enum class Kind { Value, Wording, Mend };
  struct Piece {
    Kind kind = Kind::Value;
    std::string text;  // the value, the message id or the command
    std::vector<SiteText> values;
  };
  std::string render(bool translated) const;
  std::vector<Piece> pieces_;
};

}  // namespace gzell
