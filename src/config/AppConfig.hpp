#pragma once
// The administrator e-mail address remembered from one run to the next, in
// app.conf of the per-user configuration folder: {"admin_email":"..."}.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace gzell {

struct AppConfig {
  std::optional<std::string> savedAdminEmail;  // none: nothing remembered
  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};
std::string showsPrec(int prec, const AppConfig& config);

// The file's content as a record, or the fault that makes it unusable
// ("its member \"admin_email\" must be a text").
std::expected<AppConfig, std::string> decodeAppConfig(std::string_view bytes);
// The file's content for an address.
std::string encodeAppConfig(const std::string& address);

// Reads app.conf; every problem with the file gives the default (an unusable
// file is logged).  Only a failure to find the configuration folder raises
// (base::IOError).
AppConfig loadAppConfig();
// Replaces app.conf (written beside it and renamed).  Throws base::IOError.
void saveAppConfig(const std::string& address);

}  // namespace gzell
