/*
 * Checks the text form of ZellError, which keeps the Haskell show layout: a bare alternative is
 * just its name, a record alternative lists its fields in braces. showZellError, what() and
 * showsPrecZellError must agree on that text, and reading a field that the alternative lacks
 * throws instead of returning a default.
 */
#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "src/device/ZellWithErrors.hpp"

namespace {

using namespace gzell;

TEST(ZellError, BareAlternativesShowTheirNameAtEveryPrecedence) {
  EXPECT_EQ(showZellError(ZellError(ZellErrorKind::HostNotAvailable)), "HostNotAvailable");
  EXPECT_EQ(showZellError(ZellError(ZellErrorKind::UnknownError)), "UnknownError");
  EXPECT_EQ(showsPrecZellError(11, ZellError(ZellErrorKind::TooManyApps)), "TooManyApps");
  EXPECT_STREQ(ZellError(ZellErrorKind::SSLNeedsWork).what(), "SSLNeedsWork");
}

TEST(ZellError, RecordAlternativesShowTheirFields) {
  struct Case {
    ZellError error;
    std::string text;
  };
  const Case cases[] = {
      {ZellError::buttonNameChangeError(-1, ""), R"(ButtonNameChangeError {errorNo = -1, errorMsg = ""})"},
      {ZellError::launcherCreationError(0, "a\"b\\c\nd\u00e95"),
       R"(LauncherCreationError {errorNo = 0, errorMsg = "a\"b\\c\nd\233\&5"})"},
      {ZellError::saverCreationError(42, "\x0eH\x7f"), R"(SaverCreationError {errorNo = 42, errorMsg = "\SO\&H\DEL"})"},
      {ZellError::xwsAppRequiresDeactivation("7C1564QW"), R"(XWSAppRequiresDeactivation {problemAppId = "7C1564QW"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(showZellError(c.error), c.text);
    EXPECT_EQ(c.error.what(), c.text);
    // Precedence 11 is that of a function argument, where a record takes parentheses and a bare
    // name does not.
    EXPECT_EQ(showsPrecZellError(11, c.error), "(" + c.text + ")");
  }
}

TEST(ZellError, FieldOfAnotherAlternativeIsAProgrammingError) {
  try {
    (void)ZellError(ZellErrorKind::TooManyApps).errorMsg();
    FAIL();
  } catch (const base::FieldAccessError& e) {
    EXPECT_STREQ(e.what(), "No match in record selector errorMsg");
  }
  try {
    (void)ZellError(ZellErrorKind::UnknownError).errorNo();
    FAIL();
  } catch (const base::FieldAccessError& e) {
    EXPECT_STREQ(e.what(), "No match in record selector errorNo");
  }
  EXPECT_EQ(ZellError::saverCreationError(7, "x").errorNo(), 7);
}

TEST(ZellError, IsCaughtByItsOwnType) {
  try {
    throw ZellError(ZellErrorKind::DeviceJammed);
  } catch (const ZellError& e) {
    EXPECT_TRUE(e.is(ZellErrorKind::DeviceJammed));
  }
  EXPECT_EQ(zellErrorKindCount, 46);
}

}  // namespace
