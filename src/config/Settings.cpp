#include "src/config/Settings.hpp"

#include "base/Cell.hpp"

namespace gzell {
namespace {

base::Cell<InstallerSettings>& cell() {
  // Never destroyed: threads read the settings until the process ends.
  static base::Cell<InstallerSettings>& c = *new base::Cell<InstallerSettings>;
  return c;
}

}  // namespace

InstallerSettings installerSettings() { return cell().read(); }

void setInstallerSettings(InstallerSettings settings) { cell().write(std::move(settings)); }

}  // namespace gzell
