/*
 * Loads the icon files into pixbufs, all or none, either on the caller's thread or through a
 * WindowIconLoad, whose future carries the list or the error to take().
 */
#include "src/window/WindowIcons.hpp"

#include <string>

#include "base/Errors.hpp"
#include "src/config/Locations.hpp"

namespace gzell {

std::vector<GdkPixbuf*> loadWindowIcons(const std::vector<int>& sizes) {
  std::vector<GdkPixbuf*> icons;
  for (int size : sizes) {
    const std::string path =
        (dataFilePath(iconsDirName) / ("bzo" + std::to_string(size) + ".png")).string();
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_scale(path.c_str(), size, size, FALSE, &error);
    if (icon == nullptr) {
      // The list never reaches the caller on a failure, so the images loaded so far are released
      // here.
      for (GdkPixbuf* loaded : icons) g_object_unref(loaded);
      // Copied before g_error_free, which frees the text.
      const std::string message = error != nullptr ? error->message : path;
      if (error != nullptr) g_error_free(error);
      throw base::IOError(message);
    }
    icons.push_back(icon);
  }
  return icons;
}

WindowIconLoad::WindowIconLoad(std::vector<int> sizes)
    : result_(std::async(std::launch::async, [sizes = std::move(sizes)] { return loadWindowIcons(sizes); })) {}

WindowIconLoad::~WindowIconLoad() {
  // take() leaves the future invalid, so icons already handed to the caller are not released a
  // second time.
  if (!result_.valid()) return;
  try {
    for (GdkPixbuf* icon : result_.get()) g_object_unref(icon);
  } catch (const std::exception&) {
    // Nobody asked for the icons: their error has no reader either.
  }
}

std::vector<GdkPixbuf*> WindowIconLoad::take() { return result_.get(); }

}  // namespace gzell
