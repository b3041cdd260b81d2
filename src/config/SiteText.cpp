/*
 * Keeps a message as a list of pieces and turns it into text only when asked, so one refusal can
 * be logged in English and shown in a box in the user's language. The factories make texts of one
 * piece and += joins them; a wording holds its values as texts of their own, so pieces nest.
 * english() and forBox() walk the same tree through render(), told apart by its flag, and
 * commands() collects the mending commands from that tree.
 */
#include "src/config/SiteText.hpp"

#include <libintl.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>
#include <utility>

namespace gzell {

SiteText::SiteText(std::string value) { pieces_.push_back({Kind::Value, std::move(value), {}}); }

SiteText SiteText::wording(const char* english, std::vector<SiteText> values) {
  SiteText t;
  t.pieces_.push_back({Kind::Wording, english, std::move(values)});
  return t;
}

SiteText SiteText::mend(std::string command) {
  SiteText t;
  t.pieces_.push_back({Kind::Mend, std::move(command), {}});
  return t;
}

SiteText SiteText::systemError(const std::error_code& error) {
  // An error number can be looked up as the system's only in these two categories; of an error in
  // another one just the message is kept, the same in both forms.
  if (error.category() != std::system_category() && error.category() != std::generic_category())
    return SiteText(error.message());
  SiteText t;
  t.pieces_.push_back({Kind::SystemError, {}, {}, error.value()});
  return t;
}

SiteText& SiteText::operator+=(const SiteText& more) {
  pieces_.insert(pieces_.end(), more.pieces_.begin(), more.pieces_.end());
  return *this;
}

namespace {

// The wording with "{N}" replaced by the N-th value; anything else as written.
std::string fill(const std::string& wording, const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < wording.size(); ++i) {
    const std::size_t close = wording[i] == '{' ? wording.find('}', i) : std::string::npos;
    // One digit from 1 to 9 must stand between the braces: with two values "{2}" takes values[1],
    // while "{0}", "{3}" and "{12}" stay as written. The inserted value is not scanned again, so a
    // path that contains "{1}" comes out unchanged.
    if (close == i + 2 && wording[i + 1] >= '1' && wording[i + 1] <= '9' &&
        static_cast<std::size_t>(wording[i + 1] - '1') < values.size()) {
      out += values[static_cast<std::size_t>(wording[i + 1] - '1')];
      i = close;
      continue;
    }
    out += wording[i];
  }
  return out;
}

// The system's text for an error number: in English (the C locale's,
// whatever locale is in force), or in the language of the locale in force.
std::string systemText(int error, bool translated) {
  if (translated) {
    std::array<char, 256> buffer{};
    return strerror_r(error, buffer.data(), buffer.size());  // the GNU form: the text, in the locale in force
  }
  // Made once, at the first English text, and kept until the process ends; if newlocale fails, the
  // category's message stands in.
  static const locale_t english = newlocale(LC_ALL_MASK, "C", locale_t{});
  return english != locale_t{} ? strerror_l(error, english) : std::error_code(error, std::system_category()).message();
}

}  // namespace

std::string SiteText::render(bool translated) const {
  std::string out;
  for (const Piece& piece : pieces_) {
    switch (piece.kind) {
      case Kind::Value:
        out += piece.text;
        break;
      case Kind::Wording: {
        std::vector<std::string> values;
        for (const SiteText& v : piece.values) values.push_back(v.render(translated));
        out += fill(translated ? gettext(piece.text.c_str()) : piece.text, values);
        break;
      }
      case Kind::Mend:
        out += translated ? std::string(gettext("; this mends it:")) + "\n" + piece.text : " (" + piece.text + ")";
        break;
      case Kind::SystemError:
        out += systemText(piece.error, translated);
        break;
    }
  }
  return out;
}

std::string SiteText::english() const { return render(false); }

std::string SiteText::forBox() const { return render(true); }

std::vector<std::string> SiteText::commands() const {
  std::vector<std::string> found;
  for (const Piece& piece : pieces_) {
    if (piece.kind == Kind::Mend) found.push_back(piece.text);
    // A command nested in a value is found too, at the place of the piece that holds it.
    for (const SiteText& value : piece.values) std::ranges::copy(value.commands(), std::back_inserter(found));
  }
  return found;
}

}  // namespace gzell
