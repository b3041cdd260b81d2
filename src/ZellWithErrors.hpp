#pragma once
// The installer's error for every failed step of an install or removal.  A
// failing device operation throws the value itself; handlers catch
// `const ZellError&` apart from the HTTP client's failures.

#include <cstdint>
#include <exception>
#include <string>

namespace gzell {

// The alternatives, in declaration order.  Three carry the device's error
// number and text (errorNo, errorMsg); XWSAppRequiresDeactivation carries the
// id of the application that stands in the way (problemAppId).
enum class ZellErrorKind {
  HostNotAvailable,
  DzbUnreachable,
  InvalidEmail,
  CorruptedAppFile,
  OrbitAPIThirtySevenMissing,
  OrbitAPIThirtyEightMissing,
  OrbitAPIBrowserMissing,
  UnsupportedFamily,
  DeprecatedFamily,
  XWSRomNeeded,
  InvalidSSLCertificate,
  EnableXWSViaService,
  EnableXWSViaControl,
  GeneratingCertificate,
  UnsupportedXWSVersion,
  InvalidAdminPassword,
  DeviceAlreadyLocked,
  DevicePanelUser,
  DevicePanelAdmin,
  DeviceJammed,
  DeviceLockFailure,
  CannotEnableXWS,
  CannotUploadToXWS,
  CannotUploadOrXWSNotEnabled,
  XWSPortNotFound,
  XWSRestartAfterReboot,
  XWSClientSocketsRequired,
  XWSRemovalFailed,
  XWSInstallFailed,
  XWSConfigFailed,
  InvalidXWSPassword,
  ExtendedMemoryRequired,
  SSLNeedsWork,
  ButtonNameChangeError,
  LauncherCreationError,
  SaverCreationError,
  ExtrapakRequired,
  ScreensaverAlreadyExists,
  ScreensaverKavroAlreadyExists,
  TooManyApps,
  SSLNotEnabled,
  UnexpectedReboot,
  UnknownError,
  XWSAppRequiresDeactivation,
};

inline constexpr int zellErrorKindCount = static_cast<int>(ZellErrorKind::XWSAppRequiresDeactivation) + 1;

// The alternative's name as the text form writes it.
const char* zellErrorKindName(ZellErrorKind kind);

class ZellError : public std::exception {
 public:
  // An alternative without fields.  Throws base::ProgrammingError for one of
  // the four alternatives with fields.
  explicit ZellError(ZellErrorKind kind);

  static ZellError buttonNameChangeError(std::int32_t errorNo, std::string errorMsg);
  static ZellError launcherCreationError(std::int32_t errorNo, std::string errorMsg);
  static ZellError saverCreationError(std::int32_t errorNo, std::string errorMsg);
  static ZellError xwsAppRequiresDeactivation(std::string problemAppId);

  ZellErrorKind kind() const { return kind_; }
  bool is(ZellErrorKind k) const { return kind_ == k; }
  // True for ButtonNameChangeError, LauncherCreationError, SaverCreationError.
  bool hasErrorPair() const;

  // Field accessors: base::FieldAccessError ("No match in record selector
  // errorNo") on an alternative without the field.
  std::int32_t errorNo() const;
  const std::string& errorMsg() const;
  const std::string& problemAppId() const;

  // The text form (showZellError).
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  ZellError(ZellErrorKind kind, std::int32_t errorNo, std::string errorMsg, std::string problemAppId);

  ZellErrorKind kind_;
  std::int32_t errorNo_ = 0;
  std::string errorMsg_;
  std::string problemAppId_;
  std::string text_;
};

// Text form at precedence p: a bare name, or for the alternatives with fields
// the record form "Name {errorNo = -1, errorMsg = \"...\"}", wrapped in
// parentheses at p >= 11.
std::string showsPrec(int prec, const ZellError& error);
std::string showsPrecZellError(int prec, const ZellError& error);
std::string showZellError(const ZellError& error);

}  // namespace gzell
