/*
 * Reduces the installer state to three answers in a function that touches no widget, then applies
 * them to the controls by builder id.
 */
#include "src/window/ControlSensitivity.hpp"

#include "src/window/BuilderLookup.hpp"

namespace gzell {

ControlSensitivity controlSensitivity(const dzb::InstallerAppState& s) {
  // With only bundleUpdating set and the store reachable, free is true: install and
  // removalAndUpdate come out false, inputs true.
  const bool free = !s.commandRunning && s.storeReachable;
  return ControlSensitivity{
      .install = free && !s.initializing && !s.bundleUpdating,
      .removalAndUpdate = free && !s.bundleUpdating,
      .inputs = free && !s.installerUpdating,
  };
}

void updateControlSensitivity(GtkBuilder* builder, const dzb::AppStateCell& stateCell) {
  // One reading serves all the controls, so they agree with each other.
  const ControlSensitivity sensitivity = controlSensitivity(dzb::readAppState(stateCell));
  auto set = [builder](const char* id, bool sensitive) {
    gtk_widget_set_sensitive(lookupObject(builder, widgetCast, id), sensitive ? TRUE : FALSE);
  };
  set("installButton", sensitivity.install);
  for (const char* id : {"deleteButton", "updateCheck"}) set(id, sensitivity.removalAndUpdate);
  for (const char* id : {"mfpAddress", "mfpPassword", "davPassword", "mfpAdminEmail", "lang"})
    set(id, sensitivity.inputs);
}

}  // namespace gzell
