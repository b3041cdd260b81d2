#include "src/config/Settings.hpp"

#include "base/Cell.hpp"

namespace gzell {
namespace {

base::Cell<InstallerSettings>& cell() {
  static base::Cell<InstallerSettings> c;
  return c;
}

}  // namespace

InstallerSettings installerSettings() { return cell().read(); }

void setInstallerSettings(InstallerSettings settings) { cell().write(std::move(settings)); }

}  // namespace gzell
