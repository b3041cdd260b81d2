#include "src/window/MessageBox.hpp"

#include <gtk/gtk.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/config/SiteText.hpp"
#include "src/window/Messages.hpp"
#include "support/Peers.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace gzelltest {
namespace {

using gzell::keptWholeMarkup;
using gzell::SiteText;

const std::string whole = "<span allow_breaks=\"false\">";
const std::string end = "</span>";

// What a user copies or types from a box is kept whole; everything else is
// shown as written.
TEST(MessageBoxMarkup, KeepsPathsOptionsAndCommandsWhole) {
  const struct {
    std::string text;
    std::vector<std::string> commands;
    std::string markup;
  } cases[] = {
      {"Please try again later.", {}, "Please try again later."},
      {"A & B <b>'x'\"y\"", {}, "A &amp; B &lt;b&gt;&apos;x&apos;&quot;y&quot;"},
      {"(or give it with --mfp) and", {}, "(or give it with " + whole + "--mfp)" + end + " and"},
      {"(または --mfp で指定して)", {}, "(または " + whole + "--mfp" + end + " で指定して)"},
      {"Es wurde keine MFP-Adresse angegeben", {}, "Es wurde keine " + whole + "MFP-Adresse" + end + " angegeben"},
      // A line is never broken before a "/": a path takes the word before it.
      {"site file /etc/a b/x.conf: refused", {},
       "site " + whole + "file /etc/a" + end + " " + whole + "b/x.conf:" + end + " refused"},
      {"サイト ファイル /etc/x.conf: 読み込めません", {},
       "サイト " + whole + "ファイル /etc/x.conf:" + end + " 読み込めません"},
      {"/etc/x.conf: no\n/etc/y", {}, whole + "/etc/x.conf:" + end + " no\n" + whole + "/etc/y" + end},
      {"holds no ui/gzell.ui", {}, "holds no " + whole + "ui/gzell.ui" + end},
      {"it:\nchmod go-w /etc/a&b", {"chmod go-w /etc/a&b"}, "it:\n" + whole + "chmod go-w /etc/a&amp;b" + end},
      {"x chown root /a; chown -h root /b", {"chown root /a", "chown -h root /b"},
       "x " + whole + "chown root /a" + end + "; " + whole + "chown -h root /b" + end},
  };
  for (const auto& c : cases) EXPECT_EQ(keptWholeMarkup(c.text, c.commands), c.markup) << c.text;
}

class GuiMessageBoxLines : public GuiFixture {
 protected:
  void TearDown() override {
    std::setlocale(LC_ALL, "C.UTF-8");
    textdomain("messages");
    GuiFixture::TearDown();
  }
};

// The installer's box breaks its lines where it can, but never inside an
// option or a path: in English, German and Japanese, with the catalogue's
// texts.  The lines hold the text as written.
TEST_F(GuiMessageBoxLines, NeverBreaksAnOptionOrAPathOverTwoLines) {
  if (!ready_) return;
  const char* missingAddress =
      "No MFP address was given. Please enter the address of the MFP (or give it with --mfp) and try again.";
  const std::string path = "/usr/local/share/deskra-bazaro/site-settings/administrator-configuration/site.conf";
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  for (const char* language : {"C.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(language);
    ::setenv("LANG", language, 1);
    gzell::setupTranslation(testsupport::binaryDir() / "share" / "deskra-bazaro" / "po");
    const struct {
      std::string text, kept;
    } cases[] = {
        {gettext(missingAddress), "--mfp"},
        {SiteText::wording("site file {1}: {2}", {path, SiteText::wording("cannot read: {1}", {"x"})}).forBox(), path},
    };
    for (const auto& c : cases) {
      gzell::showMessageBox(nullptr, GTK_MESSAGE_ERROR, "Title", c.text);
      ASSERT_TRUE(runLoopUntil([] { return visibleWindow() != nullptr; }));
      GtkWidget* box = visibleWindow();
      screenshot(std::string("message-box-") + language);
      const std::vector<std::string> lines = secondaryLines(box);
      std::string joined;
      bool keptOnOneLine = false;
      for (const std::string& line : lines) {
        joined += line;
        keptOnOneLine = keptOnOneLine || line.find(c.kept) != std::string::npos;
      }
      EXPECT_GT(lines.size(), 1u) << c.text;  // the box did break the text
      EXPECT_TRUE(keptOnOneLine) << c.kept << " cut in:\n" << ::testing::PrintToString(lines);
      EXPECT_EQ(secondaryText(box), c.text);
      clickResponse(box, GTK_RESPONSE_OK);
      ASSERT_TRUE(runLoopUntil([] { return visibleWindow() == nullptr; }));
    }
  }
}

// A text that cannot be markup, bytes that are not UTF-8 in a name an MFP
// sent, or a control character, is shown all the same, as it is.
TEST_F(GuiMessageBoxLines, ATextThatIsNoMarkupIsShownAsItIs) {
  if (!ready_) return;
  for (const std::string& text : {std::string("Deactivate this application on the MFP, then try again: app\xff-x"),
                                 std::string("Deactivate: a\x01b /x")}) {
    gzell::showMessageBox(nullptr, GTK_MESSAGE_ERROR, "Title", text);
    ASSERT_TRUE(runLoopUntil([] { return visibleWindow() != nullptr; }));
    GtkWidget* box = visibleWindow();
    EXPECT_EQ(secondaryText(box), text);
    clickResponse(box, GTK_RESPONSE_OK);
    ASSERT_TRUE(runLoopUntil([] { return visibleWindow() == nullptr; }));
  }
}

}  // namespace
}  // namespace gzelltest
