#pragma once
// The installer's application icon, one image file per size:
// icons/bzo<size>.png in the data folder.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

namespace gzell {

inline const std::vector<int> windowIconSizes = {256, 128, 64, 48, 32, 16};
inline constexpr const char* iconsDirName = "icons";

// One image per size, in order, scaled to size by size; the caller owns them
// (g_object_unref, or g_list of them to gtk_window_set_default_icon_list).
// A file that cannot be loaded raises base::IOError with the image library's
// message; the icons after it are not loaded.
std::vector<GdkPixbuf*> loadWindowIcons(const std::vector<int>& sizes);

}  // namespace gzell
