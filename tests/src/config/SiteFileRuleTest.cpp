/*
 * Runs sitePermission over a table of owner, mode and user, and compares the verdict it returns
 * for each row.
 */
#include "src/config/SiteFileRule.hpp"

#include <cstdint>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace gzell;

TEST(SiteFilePermission, OnlyItsUserOrRootOwnsItAndNobodyElseWritesIt) {
  const std::uint32_t me = 1000, root = 0, other = 1001;
  // Group read still counts as private (0640), but one group write bit does not (0620). Root's
  // 0666 file is both readable and writable, and the write verdict wins.
  const std::vector<std::tuple<std::uint32_t, unsigned, std::uint32_t, SitePermission>> cases = {
      {me, 0600, me, SitePermission::Private},
      {me, 0640, me, SitePermission::Private},
      {root, 0644, me, SitePermission::ReadableByOthers},
      {root, 0600, root, SitePermission::Private},
      {me, 0620, me, SitePermission::WritableByOthers},
      {me, 0602, me, SitePermission::WritableByOthers},
      {root, 0666, me, SitePermission::WritableByOthers},
      {other, 0600, me, SitePermission::OwnedByAnotherUser},
      {other, 0644, root, SitePermission::OwnedByAnotherUser},
  };
  for (const auto& [owner, mode, user, verdict] : cases)
    EXPECT_EQ(sitePermission(owner, mode, user), verdict) << owner << " " << std::oct << mode << " " << user;
}

}  // namespace
