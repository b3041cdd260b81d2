/*
 * Checks application records as plain values: their text form, field access, URL matching,
 * equality and ordering. Small builders supply complete records with fixed defaults, so a test
 * spells out just the field it is about. The details of a record hold one alternative out of
 * several, and the free accessors either find the named field in the one held or throw. Numbers
 * are ReplyInt values that can carry a failed conversion, which surfaces when the number is read
 * and not when the record is built. Several tests rely on that delay to prove which fields an
 * operation touches.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/Errors.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/API/Setup/AppInfo.hpp"

namespace {

using namespace zell;

// Builds a number whose conversion has already failed. The error is stored, not thrown, so the
// value can be placed in a record and moved around; reading it raises the ConversionError.
ReplyInt badInt() { return ReplyInt::failed(std::make_exception_ptr(base::ConversionError())); }

// The timeout is taken as a ReplyInt, not an int, so that a test can pass badInt() here. The
// toolbar is on and the statusbar off, which lets a mix-up of the two flags show.
BrowserLauncher launcher(std::string url, ReplyInt timeout = 300) {
  return BrowserLauncher{std::move(url), true, false, std::move(timeout)};
}
Screensaver saver(std::string url) { return Screensaver{std::move(url), "F", 60, true, 2}; }
ScanTypeDSettings scan() { return ScanTypeDSettings{"srv", 8080, false, 120, true, 0}; }
BrowserApp browser() { return BrowserApp{"F", 300, true, "start", 1}; }

// With the default name, number and version, two records built here differ in their details alone,
// so a comparison between them is settled by the details.
AppInfo app(AppDetails details, std::string name = "Scan", ReplyInt number = 12) {
  return AppInfo{std::move(name), std::move(number), FunctionVersion{1, 2, 0}, std::move(details)};
}

TEST(AppInfoRecords, TextForms) {
  // The name of the alternative is printed directly after "details =", with no wrapper for the
  // variant and no parentheses. A negative number such as -1 also stands bare inside a record.
  EXPECT_EQ(base::show(app(BrowserLauncher{"start", true, false, -1})),
            "AppInfo {name = \"Scan\", number = 12, functionVersion = FunctionVersion {apptype = 1, major = 2, "
            "minor = 0}, details = BrowserLauncher {url = \"start\", showToolbar = True, showStatusbar = False, "
            "timeout = -1}}");
  EXPECT_EQ(base::show(AppDetails{BrowserSTA{scan(), browser()}}),
            "BrowserSTA {serverAddress = \"srv\", serverPort = 8080, useSSL = False, timeout = 120, "
            "jobNotification = True, authType = 0, browserSettings = BrowserApp {folder = \"F\", browserTimeout = "
            "300, useCookies = True, primaryUrl = \"start\", statusbarSetting = 1}}");
  // An alternative without fields prints as its bare name, with no empty braces.
  EXPECT_EQ(base::show(AppDetails{Unsupported{}}), "Unsupported");
  // The quote and the line feed inside the address must come out as backslash escapes, so the text
  // stays on one line and the end of the string remains clear.
  EXPECT_EQ(base::show(AppDetails{ScanTypeD{{"a\"b\n", -5, true, 1, false, 2}}}),
            "ScanTypeD {serverAddress = \"a\\\"b\\n\", serverPort = -5, useSSL = True, timeout = 1, "
            "jobNotification = False, authType = 2}");
  EXPECT_EQ(base::show(AppDetails{Authentication{"h", 443, true, 120}}),
            "Authentication {serverAddress = \"h\", serverPort = 443, useSSL = True, timeout = 120}");
  EXPECT_EQ(base::show(AppDetails{saver("u")}),
            "Screensaver {url = \"u\", folderId = \"F\", timeout = 60, showStatusbar = True, cookieSetting = 2}");
  // A present optional wraps the record in parentheses after "Just". The 15 characters compared
  // are exactly "Just (AppInfo {", so the rest of the record does not matter here.
  EXPECT_EQ(base::show(std::optional<AppInfo>{app(Unsupported{})}).substr(0, 15), "Just (AppInfo {");
}

TEST(AppInfoRecords, AccessorsFailForAlternativesWithoutTheField) {
  struct Case {
    const char* field;
    // Discards the result, because the accessors return different types and one signature has to
    // fit them all.
    std::function<void(const AppDetails&)> read;
    // Samples of alternatives that lack the field, not a complete list: authType, for instance, is
    // not tried on Unsupported here.
    std::vector<AppDetails> without;
  };
  const std::vector<Case> cases = {
      {"serverAddress", [](const AppDetails& d) { serverAddress(d); }, {Unsupported{}, launcher("u"), saver("u")}},
      {"serverPort", [](const AppDetails& d) { serverPort(d); }, {Unsupported{}, launcher("u"), saver("u")}},
      {"useSSL", [](const AppDetails& d) { useSSL(d); }, {launcher("u"), saver("u")}},
      {"timeout", [](const AppDetails& d) { timeout(d); }, {Unsupported{}}},
      {"jobNotification", [](const AppDetails& d) { jobNotification(d); },
       {Authentication{"h", 1, true, 1}, launcher("u")}},
      {"authType", [](const AppDetails& d) { authType(d); }, {Authentication{"h", 1, true, 1}, saver("u")}},
      {"browserSettings", [](const AppDetails& d) { browserSettings(d); }, {ScanTypeD{scan()}, launcher("u")}},
      {"url", [](const AppDetails& d) { url(d); },
       {Unsupported{}, ScanTypeD{scan()}, BrowserSTA{scan(), browser()}, Authentication{"h", 1, true, 1}}},
      {"showToolbar", [](const AppDetails& d) { showToolbar(d); }, {saver("u"), Unsupported{}}},
      {"showStatusbar", [](const AppDetails& d) { showStatusbar(d); }, {Authentication{"h", 1, true, 1}}},
      {"folderId", [](const AppDetails& d) { folderId(d); }, {launcher("u")}},
      {"cookieSetting", [](const AppDetails& d) { cookieSetting(d); }, {BrowserSTA{scan(), browser()}}},
  };
  for (const auto& c : cases) {
    for (const auto& d : c.without) {
      try {
        c.read(d);
        // Reached when the accessor returned instead of throwing; the message names the field and
        // prints the offending details.
        ADD_FAILURE() << c.field << " of " << base::show(d);
      } catch (const base::FieldAccessError& e) {
        // The message must end in the field's own name, so an accessor that reports a neighbour's
        // name fails even though the exception type is right.
        EXPECT_EQ(std::string(e.what()), std::string("No match in record selector ") + c.field);
      }
    }
  }
}

TEST(AppInfoRecords, AccessorsFindTheFieldWhereverItStands) {
  EXPECT_EQ(timeout(saver("u")), 60);
  // The value 9 differs from the builder's default of 300, so it can only have come from the
  // argument.
  EXPECT_EQ(timeout(launcher("u", 9)), 9);
  EXPECT_EQ(timeout(ScanTypeD{scan()}), 120);
  EXPECT_EQ(timeout(Authentication{"h", 1, true, 7}), 7);
  EXPECT_FALSE(showStatusbar(launcher("u")));
  EXPECT_TRUE(showStatusbar(saver("u")));
  // BrowserSTA keeps its server fields in a nested scan record, and the accessor must reach
  // through to them: 8080 comes from scan().
  EXPECT_EQ(serverPort(BrowserSTA{scan(), browser()}), 8080);
  EXPECT_EQ(browserSettings(BrowserSTA{scan(), browser()}).primaryUrl, "start");
  EXPECT_EQ(url(saver("page")), "page");
  EXPECT_EQ(folderId(saver("u")), "F");
  EXPECT_EQ(cookieSetting(saver("u")), 2);
  EXPECT_EQ(authType(ScanTypeD{scan()}), 0);
}

TEST(AppInfoRecords, AppHasUrlComparesExactly) {
  // No application means no match, even when the URL asked for is empty.
  EXPECT_FALSE(appHasUrl(std::nullopt, ""));
  EXPECT_FALSE(appHasUrl(std::nullopt, "http://x/"));
  for (const AppDetails& d : {AppDetails{launcher("http://Store/app")}, AppDetails{saver("http://Store/app")}}) {
    EXPECT_TRUE(appHasUrl(app(d), "http://Store/app"));
    // Near misses: a different letter case, an added trailing slash, a space before or after, and
    // the empty text. None may match, so the comparison does no normalising or trimming.
    for (const char* other : {"http://store/app", "http://Store/app/", " http://Store/app", "http://Store/app ", ""})
      EXPECT_FALSE(appHasUrl(app(d), other)) << other;
  }
  // An empty URL is an ordinary value here: it matches an empty request, unlike a missing
  // application.
  EXPECT_TRUE(appHasUrl(app(launcher("")), ""));
  EXPECT_FALSE(appHasUrl(app(launcher("")), "x"));
  // Kinds that open no URL answer false; their url accessor still fails.
  for (const AppDetails& d : {AppDetails{Unsupported{}}, AppDetails{ScanTypeD{scan()}},
                              AppDetails{BrowserSTA{scan(), browser()}}, AppDetails{Authentication{"h", 1, true, 1}}}) {
    EXPECT_FALSE(appHasUrl(app(d), ""));
    EXPECT_THROW(url(d), base::FieldAccessError);
  }
}

TEST(AppInfoRecords, PendingConversionsRaiseOnlyWhereRead) {
  const AppInfo broken = app(launcher("start", badInt()));
  // The launcher's timeout is a failed conversion, so a true answer shows that the match looks at
  // the URL and leaves the timeout unread.
  EXPECT_TRUE(appHasUrl(broken, "start"));
  EXPECT_EQ(url(broken.details), "start");
  EXPECT_THROW(timeout(broken.details), base::ConversionError);
  // Printing needs every field, so it hits the failed timeout and raises.
  EXPECT_THROW(base::show(broken), base::ConversionError);

  // Different names decide without reading the numbers.
  const AppInfo a = app(Unsupported{}, "Alpha", badInt());
  const AppInfo b = app(Unsupported{}, "Beta", badInt());
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a < b);
  // The names are equal, so the comparison moves on to the numbers and the failed one raises. The
  // cast to void discards a result that is never produced.
  EXPECT_THROW((void)(a == app(Unsupported{}, "Alpha", 1)), base::ConversionError);
  EXPECT_THROW((void)(a < app(Unsupported{}, "Alpha", 1)), base::ConversionError);
}

TEST(AppInfoRecords, OrderingByAlternativeThenFields) {
  // The position of the alternative decides first: Unsupported sorts before ScanTypeD however
  // large the latter's fields are.
  EXPECT_LT(AppDetails{Unsupported{}}, (AppDetails{ScanTypeD{{"zzz", 99999, true, 9, true, 9}}}));
  EXPECT_LT((AppDetails{BrowserSTA{{"zzz", 9, true, 9, true, 9}, browser()}}), AppDetails{launcher("")});
  EXPECT_LT(AppDetails{launcher("a")}, AppDetails{launcher("b")});
  EXPECT_LT(AppDetails{launcher("a", 1)}, AppDetails{launcher("a", 2)});
  // useSSL is compared before timeout: false sorts before true, although the timeouts 1 and 0
  // would give the opposite order.
  EXPECT_LT((AppDetails{Authentication{"h", 1, false, 1}}), (AppDetails{Authentication{"h", 1, true, 0}}));
  EXPECT_LT(app(launcher("a")), app(launcher("b")));
  // Number 11 against 12 decides before the details are compared, where "z" against "a" would
  // reverse the result.
  EXPECT_LT(app(launcher("z"), "Scan", 11), app(launcher("a"), "Scan", 12));
  EXPECT_LT(std::string("ab"), std::string("abc"));
  EXPECT_EQ(app(saver("u")), app(saver("u")));
  EXPECT_NE(app(saver("u")), app(launcher("u")));
  // Name, number and version are equal, so the maximum is the record whose alternative comes
  // later, which places Screensaver after BrowserLauncher.
  EXPECT_EQ(std::max(app(saver("u")), app(launcher("u"))).details.index(), AppDetails{saver("u")}.index());
}

}  // namespace
