// The update check's decisions and the bundle version it sends.
#include <gtest/gtest.h>

#include "src/update/SelfUpdate.hpp"

namespace {

using namespace gzell;

TEST(UpdateDecisions, WhatTheUserSees) {
  const UpdateCheckResult offered{true, "2.0", false};
  const UpdateCheckResult offeredNoVersion{true, std::nullopt, false};
  const UpdateCheckResult none{false, std::nullopt, false};
  const UpdateCheckResult otherWithVersion{false, "2.0", false};  // 404 with the header
  const UpdateCheckResult failed{false, std::nullopt, true};
  struct Case {
    UpdateCheckResult installer;
    // Says which step must decide: without a value the installer step has to give the view itself,
    // with one it has to leave the decision to the bundle step.
    std::optional<UpdateCheckResult> bundle;  // none: not asked
    bool manual;
    UpdateView expected;
  } cases[] = {
      {offered, std::nullopt, true, UpdateView::InstallerQuestion},
      {offeredNoVersion, std::nullopt, false, UpdateView::InstallerQuestion},
      {failed, std::nullopt, true, UpdateView::CannotContact},
      {failed, std::nullopt, false, UpdateView::Nothing},
      {none, offered, false, UpdateView::BundleQuestion},
      {otherWithVersion, offeredNoVersion, true, UpdateView::BundleQuestion},
      {none, none, true, UpdateView::NoUpdate},
      {none, otherWithVersion, true, UpdateView::NoUpdate},
      {none, none, false, UpdateView::Nothing},
      {none, failed, true, UpdateView::CannotContact},
      {none, failed, false, UpdateView::Nothing},
  };
  for (const auto& c : cases) {
    const auto first = afterInstallerStep(c.installer, c.manual);
    EXPECT_EQ(first.has_value(), !c.bundle.has_value()) << base::show(c.installer);
    // For {none, failed, true} the first step gives no view, so the failed bundle check decides
    // and a manual check expects CannotContact; the same failure in an automatic check expects
    // Nothing.
    const UpdateView view = first ? *first : afterBundleStep(*c.bundle, c.manual);
    EXPECT_EQ(view, c.expected) << base::show(c.installer) << " " << base::show(c.bundle) << " " << c.manual;
  }
}

// No bundle gives an empty version, while a bundle holding an Info gives that Info's third string.
TEST(UpdateDecisions, TheBundleVersionSent) {
  EXPECT_EQ(loadedBundleVersion(std::nullopt), "");
  Bundle bundle;
  bundle.bundleAppInfo = dzb::Info{"Bazaro", "store", "3.4.5", "77", "", "Tavrin Osselt"};
  EXPECT_EQ(loadedBundleVersion(bundle), "3.4.5");
  // A bundle whose info is a StoreManifest must throw, not pass for the empty version of a missing
  // bundle.
  bundle.bundleAppInfo = dzb::StoreManifest{};
  EXPECT_ANY_THROW(loadedBundleVersion(bundle));
}

}  // namespace
