// The installer program itself, started from its command line as an
// administrator's script would, against the simulated MFP and cloud service:
// tests/sim/program_run.py makes the test CA, the store's and the installer's
// key pairs and bundle and a site file naming them and a certificate subject,
// and runs deskra-bazaro --install --exit --no-gui, then --remove.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/Json.hpp"
#include "support/PeerProcess.hpp"
#include "support/Peers.hpp"
#include "support/TempDir.hpp"
#include "tests/src/StatusTrail.hpp"

namespace gzelltest {
namespace {

using Strings = std::vector<std::string>;

// The messages the status receiver got.
Strings trailOf(const base::Json& run) {
  Strings trail;
  for (const auto& m : run["messages"]) trail.push_back(trailEntry(m));
  return trail;
}

bool holdsStore(const base::Json& run) {
  const auto& apps = run["mfp_apps"];
  return std::find(apps.begin(), apps.end(), "7C1562B4") != apps.end();
}

TEST(SimProgramRun, InstallThenRemovalFromTheCommandLine) {
  if (!testsupport::requireProgram("python3") || !testsupport::requireProgram("openssl") ||
      !testsupport::requireProgram("Xvfb"))
    return;
  if (::geteuid() != 0) GTEST_SKIP() << "the simulated MFP needs ports 80 and 443 (root)";
  testsupport::TempDir dir;
  const auto json = dir / "runs.json";
  const auto log = dir / "program_run.log";
  const int status = testsupport::runProgram({"python3", (testsupport::sourceDir() / "tests/sim/program_run.py").string(),
                                              "--build", testsupport::binaryDir().string(), "--json", json.string(),
                                              "--quiet"},
                                             log);
  std::ifstream in(log);
  const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(status, 0) << output;
  std::ifstream runsFile(json);
  const auto runs = base::Json::parse(runsFile)["runs"];
  ASSERT_EQ(runs.size(), 2u);

  const auto& install = runs[0];
  EXPECT_EQ(install["exit_status"], 0) << install["output"].get<std::string>();
  EXPECT_TRUE(holdsStore(install));
  EXPECT_EQ(install["mfp_reboots"], 1);
  EXPECT_EQ(trailOf(install), installTrail);
  const Strings cloud = install["cloud_requests"];
  EXPECT_EQ(std::count(cloud.begin(), cloud.end(), "GET /api-1/installer/verify-email"), 1);
  EXPECT_EQ(std::count(cloud.begin(), cloud.end(), "POST /api-1/installer/register-mfps"), 1);
  EXPECT_NE(install["log"].get<std::string>().find("Status: Installation complete"), std::string::npos);

  const auto& removal = runs[1];
  EXPECT_EQ(removal["exit_status"], 0) << removal["output"].get<std::string>();
  EXPECT_FALSE(holdsStore(removal));
  EXPECT_EQ(removal["mfp_reboots"], 2);
  const Strings trail = trailOf(removal);
  ASSERT_GE(trail.size(), 4u);
  EXPECT_EQ(trail.front(), "start");
  EXPECT_EQ(Strings(trail.end() - 4, trail.end()), (Strings{"reboot", "status Reboot ok", "stop", "exit"}));
  EXPECT_NE(removal["log"].get<std::string>().find("Status: Removal complete"), std::string::npos);
}

}  // namespace
}  // namespace gzelltest
