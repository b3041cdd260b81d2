#pragma once
// A GUI test with GTK+ running on its own X server and the main builder
// loaded from the user-interface file of the build's data folder.

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "src/window/GuiPost.hpp"
#include "support/TempDir.hpp"
#include "support/Xvfb.hpp"

namespace gzelltest {

inline std::filesystem::path buildDataFolder() { return testsupport::binaryDir() / "share" / "deskra-bazaro"; }

class GuiBuilderTest : public ::testing::Test {
 protected:
  GtkBuilder* builder = nullptr;

  void SetUp() override {
    // GTK+ without the thread lock: nothing here waits on another thread.
    if (!testsupport::startGtk(false)) GTEST_SKIP() << "no display";
    gzell::setGuiThread();
    builder = gtk_builder_new();
    GError* error = nullptr;
    const auto file = (buildDataFolder() / "ui" / "gzell.ui").string();
    ASSERT_TRUE(gtk_builder_add_from_file(builder, file.c_str(), &error)) << (error ? error->message : file);
  }
  void TearDown() override {
    if (builder != nullptr) {
      if (GObject* w = gtk_builder_get_object(builder, "window1")) gtk_widget_destroy(GTK_WIDGET(w));
      if (GObject* w = gtk_builder_get_object(builder, "aboutWindow")) gtk_widget_destroy(GTK_WIDGET(w));
      g_object_unref(builder);
    }
    testsupport::drainMainLoop();
  }
};

}  // namespace gzelltest
