#include "src/config/Locations.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "platform/Folders.hpp"
#include "src/config/Constants.hpp"
#include "tests/src/config/HomeFixture.hpp"

namespace {

using namespace gzell;
using Locations = gzelltest::HomeFixture;

TEST_F(Locations, ConfigFolderIsMadeWithItsParents) {
  ASSERT_FALSE(std::filesystem::exists(home.path() / ".cache"));
  EXPECT_EQ(configFilePath("app.conf"), configDir() / "app.conf");
  EXPECT_TRUE(std::filesystem::is_directory(configDir()));
  EXPECT_FALSE(std::filesystem::exists(configDir() / "app.conf"));
  struct stat st{};
  ASSERT_EQ(::stat(configDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(appConfPath(), configDir() / "app.conf");
  EXPECT_EQ(proxyConfPath(), configDir() / "proxy.conf");
  EXPECT_EQ(devConfPath(), configDir() / "dev.conf");
  EXPECT_EQ(colonyFilePath(), configDir() / "colony.dzbc");
  EXPECT_EQ(logFilePath(), configDir() / "bazaro.log");
}

TEST_F(Locations, BundleAndSharedFilesLieInTheConfigFolder) {
  std::filesystem::remove_all(configDir());
  EXPECT_FALSE(storeBundleExists());
  EXPECT_TRUE(std::filesystem::is_directory(configDir()));  // made even without the file
  EXPECT_EQ(storeBundlePath(), configDir() / "Bazaro.app");
  std::ofstream(configDir() / "Bazaro.app") << "x";
  EXPECT_TRUE(storeBundleExists());
  EXPECT_EQ(sharedFolder(), configDir());
  EXPECT_EQ(languageFilePath(),
            configDir() / "Tavrin Osselt" / "Common" / "QTD" / "Parlesk" / "Packages" / "bazaro-installer.xml");
}

TEST_F(Locations, DataFolderFromTheEnvironment) {
  ::setenv("deskra_bazaro_datadir", "/opt/bazaro/share", 1);
  EXPECT_EQ(dataFilePath("ui"), std::filesystem::path("/opt/bazaro/share/ui"));
  EXPECT_EQ(installerExePath(), std::filesystem::path("/opt/bazaro/share/bazaro-installer.exe"));
  EXPECT_EQ(catalogueFolder(), std::filesystem::path("/opt/bazaro/share/po"));
  ::unsetenv("deskra_bazaro_datadir");
  EXPECT_FALSE(dataFolder().empty());
  EXPECT_NE(dataFolder(), std::filesystem::path("/opt/bazaro/share"));
}

TEST_F(Locations, AFileInTheWayIsAnError) {
  platform::createFolders(home.path() / ".cache");
  platform::replaceFile(configDir(), "not a folder");
  EXPECT_THROW(configFilePath("app.conf"), base::IOError);
}

TEST_F(Locations, LogOpensAtTheLevelAndReopensAtAnother) {
  const base::Logger log("Test");
  setupLogging(base::Priority::NOTICE);
  log.debug("hidden debug");
  log.info("hidden info");
  log.notice("first notice");
  closeLogging();
  setupLogging(base::Priority::DEBUG);
  log.debug("now debug");
  base::Logger("TarBundleUploader").debug("uploader debug");
  closeLogging();
  const std::string text = platform::readFileBytes(configDir() / "bazaro.log").value_or("");
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  const auto first = text.find(" : Test : NOTICE] first notice\n");
  const auto second = text.find(" : Test : DEBUG] now debug\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_NE(text.find("TarBundleUploader : DEBUG] uploader debug"), std::string::npos);
  EXPECT_EQ(text.front(), '[');
  base::logging::setRootLevel(base::Priority::WARNING);
}

TEST_F(Locations, ALogThatCannotBeOpenedChangesNothing) {
  auto capture = std::make_shared<base::CaptureLogHandler>();
  base::logging::addHandler(capture);
  platform::createFolders(configDir());
  platform::createFolders(configDir() / "bazaro.log");  // a folder in the way
  EXPECT_THROW(setupLogging(base::Priority::DEBUG), base::IOError);
  base::Logger("Test").error("still captured");
  EXPECT_EQ(capture->messages("Test"), std::vector<std::string>{"still captured"});
  base::logging::removeHandler(capture);
}

TEST(Constants, IdentityTexts) {
  EXPECT_EQ(versionId(), "QERN0110021730501");
  EXPECT_EQ(versionId().size(), 17u);
  EXPECT_EQ(saverAppName(), "Bazaro Saver");
  EXPECT_EQ(appRegistrationKey().size(), 288u);
  EXPECT_EQ(appRegistrationKey().find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

}  // namespace
