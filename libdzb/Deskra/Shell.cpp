#include "libdzb/Deskra/Shell.hpp"

#include <gio/gio.h>

#include <memory>

namespace dzb {
namespace {

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};

// The URI of target: itself when it has a scheme, else the file URI of the
// path.  A one-letter scheme is a drive letter, so a path.
std::unique_ptr<gchar, GFreeDeleter> targetUri(const std::string& target) {
  std::unique_ptr<gchar, GFreeDeleter> scheme(g_uri_parse_scheme(target.c_str()));
  if (scheme && std::char_traits<char>::length(scheme.get()) > 1)
    return std::unique_ptr<gchar, GFreeDeleter>(g_strdup(target.c_str()));
  std::unique_ptr<GFile, GObjectDeleter> file(g_file_new_for_path(target.c_str()));
  return std::unique_ptr<gchar, GFreeDeleter>(g_file_get_uri(file.get()));
}

}  // namespace

bool openWithShell(const std::string& target) {
  if (target.empty()) return false;
  const auto uri = targetUri(target);
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(uri.get(), nullptr, &error);
  if (error) g_error_free(error);
  return launched != FALSE;
}

}  // namespace dzb
