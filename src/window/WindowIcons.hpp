#pragma once
// The installer's application icon, one image file per size:
// icons/bzo<size>.png in the data folder.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <future>
#include <vector>

namespace gzell {

inline const std::vector<int> windowIconSizes = {256, 128, 64, 48, 32, 16};
inline constexpr const char* iconsDirName = "icons";

// One image per size, in order, scaled to size by size; the caller owns them
// (g_object_unref, or g_list of them to gtk_window_set_default_icon_list).
// A file that cannot be loaded raises base::IOError with the image library's
// message; the icons after it are not loaded.
std::vector<GdkPixbuf*> loadWindowIcons(const std::vector<int>& sizes);

// loadWindowIcons on a thread of its own, started when the object is made, so
// that the files are read and decoded while the caller goes on with other
// work.  The image library is safe to use from any thread.
class WindowIconLoad {
 public:
  explicit WindowIconLoad(std::vector<int> sizes);
  // A load not taken is waited for and its icons dropped.
  ~WindowIconLoad();
  WindowIconLoad(const WindowIconLoad&) = delete;
  WindowIconLoad& operator=(const WindowIconLoad&) = delete;

  // Waits for the load: its icons (the caller owns them), or its error raised
  // here.  Once only.
  std::vector<GdkPixbuf*> take();

 private:
  std::future<std::vector<GdkPixbuf*>> result_;
};

}  // namespace gzell
