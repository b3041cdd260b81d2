// Request documents of the panel and device settings operations.
#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/API/Setup/AppButton.hpp"
#include "libzell/Network/Deskra/API/Setup/DeviceSettings.hpp"
#include "libzell/Network/Deskra/API/Setup/Icon.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "../../GoldenText.hpp"
#include "../../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

// Builds request documents directly and compares their rendered text with golden entries, without
// a device or a connection. The fixed environment and namespaces matter because both feed into
// that text.
class PanelRequests : public golden::PinnedEnvironment {
 protected:
  const ApiInfo locked{{6, 4, 3}, Lock{"4F2A9C"}, ApiAuth{"apiadmin", "api-secret"}};

 private:
  // A member, not a local, so the namespaces are in force for the whole test, including the
  // rendering.
  testsupport::ScopedDeviceSettings settings_{testsupport::goldenOrbitNamespaces};
};

TEST_F(PanelRequests, Documents) {
  // The icon requests take the content id as an argument, so a fixed one keeps their text the same
  // on each run.
  const std::string cid = "123456.0002@[mfp-7.example.net]";
  // Has a session key but no API account, which covers the form of the request without that part.
  const ApiInfo noAccount{{6, 3, 7}, Lock{"K"}, std::nullopt};
  // The names are the keys of the entries in panel-requests.txt. goldenEntry looks some of them
  // up, here and in the simulator tests ("setAppButtonName Bazaro"), so a renamed entry must be
  // changed there too.
  const std::pair<const char*, XmlElement> documents[] = {
      {"setAppIcon 12 qtdbrowser", appIconRequest(locked, cid, 12, "qtdbrowser")},
      {"setAppListIcon", appListIconRequest(locked, cid)},
      {"deleteAppIcon", deleteAppIconRequest(locked)},
      {"setLogoutConfirmation true", logoutConfirmationRequest(locked, true)},
      {"setLogoutConfirmation false", logoutConfirmationRequest(locked, false)},
      {"setPrintWithoutAuth true", printWithoutAuthRequest(locked, true)},
      {"setPrintWithoutAuth false", printWithoutAuthRequest(locked, false)},
      {"enableScreensaver, no account", enableScreensaverRequest(noAccount)},
      {"getPrintWithoutAuth", getDeviceSettingRequest(locked, DeviceSettingType::PrintWithoutAuth)},
      {"getScreensaverEnabled", getDeviceSettingRequest(locked, DeviceSettingType::ScreenSaver)},
      {"getDefaultPanelSetting", getDeviceSettingRequest(locked, DeviceSettingType::DefaultPanel)},
      {"defaultPanelRequest", defaultPanelRequest(locked)},
      {"defaultPanelRequest, plain login", defaultPanelRequest({{12, 3, 0}, UserLogin{"admin", "pw"}, std::nullopt})},
      {"setAppButtonName Bazaro", setAppButtonNameRequest(locked, "Bazaro")},
      {"setAppButtonName <A&B>", setAppButtonNameRequest(locked, "<A&B>")},
      {"setAppButtonName empty", setAppButtonNameRequest(locked, "")},
      {"getAppButtonName", getAppButtonNameRequest(locked)},
  };
  std::string all;
  // All documents are joined in table order as name, colon, text and a blank line, then compared
  // with the file as one. Adding or moving a row therefore means changing the golden file in the
  // same way.
  for (const auto& [name, document] : documents) all += std::string(name) + ":\n" + renderOrbitApiMessage(document) + "\n\n";
  EXPECT_TRUE(golden::matchesGolden("panel-requests.txt", all));
}

// Guards against anything carried over between calls, such as a counter or a value kept from an
// earlier identity. The first identity is used again after an equal but separate one.
TEST_F(PanelRequests, SameIdentitySameDocument) {
  // Every call with an equal identity, made apart, gives the one fixed text.
  const ApiInfo again{{6, 4, 3}, Lock{"4F2A9C"}, ApiAuth{"apiadmin", "api-secret"}};
  const std::string panel = golden::goldenEntry("panel-requests.txt", "defaultPanelRequest");
  EXPECT_EQ(renderOrbitApiMessage(defaultPanelRequest(locked)), panel);
  EXPECT_EQ(renderOrbitApiMessage(defaultPanelRequest(again)), panel);
  EXPECT_EQ(renderOrbitApiMessage(defaultPanelRequest(locked)), panel);
  const ApiInfo noAccount{{6, 3, 7}, Lock{"K"}, std::nullopt};
  const std::string screensaver = golden::goldenEntry("panel-requests.txt", "enableScreensaver, no account");
  EXPECT_EQ(renderOrbitApiMessage(enableScreensaverRequest(noAccount)), screensaver);
  // The identity is a temporary here, so the text has to depend on its values and not on which
  // object was passed.
  EXPECT_EQ(renderOrbitApiMessage(enableScreensaverRequest(ApiInfo{{6, 3, 7}, Lock{"K"}, std::nullopt})), screensaver);
}

TEST_F(PanelRequests, NoLoginCannotBeWritten) {
  const ApiInfo none{{6, 4, 3}, NoLogin{}, std::nullopt};
  // These requests must name an operator and NoLogin has none to write, so building the document
  // throws before there is anything to render.
  EXPECT_THROW(defaultPanelRequest(none), base::ProgrammingError);
  EXPECT_THROW(enableScreensaverRequest(none), base::ProgrammingError);
  EXPECT_THROW(deleteAppIconRequest(none), base::ProgrammingError);
  // The label read sends no operator.
  EXPECT_EQ(renderOrbitApiMessage(getAppButtonNameRequest(none)).find("OperatorInfo"), std::string::npos);
}

TEST(AppButtonNameReader, Texts) {
  // Wraps the fragments in one root element, since some cases have two elements side by side, and
  // runs the reader on the result.
  const auto names = [](const std::string& body) {
    return runXmlReader([](pugi::xml_node root) { return appButtonNameReader(root, 10); },
                        "<r>" + body + "</r>");
  };
  EXPECT_EQ(names("<AppButton><Name>APP</Name></AppButton>"), std::vector<std::string>{"APP"});
  EXPECT_EQ(names("<AppButton><x><Name>deep</Name></x></AppButton>"), std::vector<std::string>{"deep"});
  // An empty Name gives no entry, not an empty string, and a Name outside AppButton is ignored.
  EXPECT_TRUE(names("<AppButton><Name/></AppButton><Name>outside</Name>").empty());
  // The name is matched with its prefix, so a:Name is not Name.
  EXPECT_TRUE(names("<AppButton><a:Name>prefixed</a:Name></AppButton>").empty());
  // The reader returns both labels. Refusing anything but exactly one is left to getAppButtonName,
  // which raises UserError.
  EXPECT_EQ(names("<AppButton><Name>1</Name></AppButton><AppButton><Name>2</Name></AppButton>").size(), 2u);
}

}  // namespace
}  // namespace zell
