/*
 * Gives a failed installer step one throwable value whose kind decides which fields it has. Bare
 * kinds use the public constructor, while kinds with fields go through the named factories and the
 * private constructor. Both constructors end by rendering the text that what() returns, and that
 * rendering reads the fields through the same checked accessors callers use. The name table ties
 * the text to the enum by position.
 */
#include "src/device/ZellWithErrors.hpp"

#include <array>
#include <utility>

#include "base/Errors.hpp"
#include "base/Show.hpp"

namespace gzell {
namespace {

// Indexed by the enum's value, so the order must match ZellErrorKind exactly. A surplus name does
// not compile, but a forgotten one leaves a null pointer in the last place. The array size follows
// BundleNotLoaded, which must therefore stay the last alternative.
constexpr std::array<const char*, zellErrorKindCount> kindNames = {
    "HostNotAvailable",
    "DzbUnreachable",
    "InvalidEmail",
    "CorruptedAppFile",
    "OrbitAPIThirtySevenMissing",
    "OrbitAPIThirtyEightMissing",
    "OrbitAPIBrowserMissing",
    "UnsupportedFamily",
    "DeprecatedFamily",
    "XWSRomNeeded",
    "InvalidSSLCertificate",
    "EnableXWSViaService",
    "EnableXWSViaControl",
    "GeneratingCertificate",
    "UnsupportedXWSVersion",
    "InvalidAdminPassword",
    "DeviceAlreadyLocked",
    "DevicePanelUser",
    "DevicePanelAdmin",
    "DeviceJammed",
    "DeviceLockFailure",
    "CannotEnableXWS",
    "CannotUploadToXWS",
    "CannotUploadOrXWSNotEnabled",
    "XWSPortNotFound",
    "XWSRestartAfterReboot",
    "XWSClientSocketsRequired",
    "XWSRemovalFailed",
    "XWSInstallFailed",
    "XWSConfigFailed",
    "InvalidXWSPassword",
    "ExtendedMemoryRequired",
    "SSLNeedsWork",
    "ButtonNameChangeError",
    "LauncherCreationError",
    "SaverCreationError",
    "ExtrapakRequired",
    "ScreensaverAlreadyExists",
    "ScreensaverKavroAlreadyExists",
    "TooManyApps",
    "SSLNotEnabled",
    "UnexpectedReboot",
    "UnknownError",
    "XWSAppRequiresDeactivation",
    "MissingAddress",
    "BundleNotLoaded",
};

// The constructor check, the accessors and the text form all depend on this list; a new kind with
// an error pair belongs here and needs its own factory.
bool carriesErrorPair(ZellErrorKind k) {
  return k == ZellErrorKind::ButtonNameChangeError || k == ZellErrorKind::LauncherCreationError ||
         k == ZellErrorKind::SaverCreationError;
}

}  // namespace

const base::Logger& zellWrapperLog() {
  static const base::Logger& logger = *new base::Logger(zellWrapperLogger);
  return logger;
}

// A value cast from outside the enum makes at() throw std::out_of_range instead of reading past
// the table.
const char* zellErrorKindName(ZellErrorKind kind) { return kindNames.at(static_cast<std::size_t>(kind)); }

ZellError::ZellError(ZellErrorKind kind) : kind_(kind) {
  if (carriesErrorPair(kind) || kind == ZellErrorKind::XWSAppRequiresDeactivation)
    throw base::ProgrammingError(std::string(zellErrorKindName(kind)) + " needs its fields");
  // Rendered in the body because it reads the other members, which must be initialised by then.
  // With the text stored, what() has nothing to build and can be noexcept.
  text_ = showZellError(*this);
}

// Does not check that the kind fits the fields; the factories below guarantee that.
ZellError::ZellError(ZellErrorKind kind, std::int32_t errorNo, std::string errorMsg, std::string problemAppId)
    : kind_(kind), errorNo_(errorNo), errorMsg_(std::move(errorMsg)), problemAppId_(std::move(problemAppId)) {
  text_ = showZellError(*this);
}

ZellError ZellError::buttonNameChangeError(std::int32_t errorNo, std::string errorMsg) {
  return {ZellErrorKind::ButtonNameChangeError, errorNo, std::move(errorMsg), {}};
}
ZellError ZellError::launcherCreationError(std::int32_t errorNo, std::string errorMsg) {
  return {ZellErrorKind::LauncherCreationError, errorNo, std::move(errorMsg), {}};
}
ZellError ZellError::saverCreationError(std::int32_t errorNo, std::string errorMsg) {
  return {ZellErrorKind::SaverCreationError, errorNo, std::move(errorMsg), {}};
}
ZellError ZellError::xwsAppRequiresDeactivation(std::string problemAppId) {
  // The 0 and the empty message are fillers that callers cannot read, since errorNo() and
  // errorMsg() throw for this kind.
  return {ZellErrorKind::XWSAppRequiresDeactivation, 0, {}, std::move(problemAppId)};
}

bool ZellError::hasErrorPair() const { return carriesErrorPair(kind_); }

std::int32_t ZellError::errorNo() const {
  if (!hasErrorPair()) throw base::FieldAccessError("errorNo");
  return errorNo_;
}

const std::string& ZellError::errorMsg() const {
  if (!hasErrorPair()) throw base::FieldAccessError("errorMsg");
  return errorMsg_;
}

const std::string& ZellError::problemAppId() const {
  if (kind_ != ZellErrorKind::XWSAppRequiresDeactivation) throw base::FieldAccessError("problemAppId");
  return problemAppId_;
}

// A kind with fields needs its own branch here, or its fields would be missing from what(). The
// bare name at the end ignores the precedence and never gets parentheses.
std::string showsPrec(int prec, const ZellError& error) {
  const char* name = zellErrorKindName(error.kind());
  if (error.hasErrorPair())
    return base::RecordShow(name).field("errorNo", error.errorNo()).field("errorMsg", error.errorMsg()).str(prec);
  if (error.is(ZellErrorKind::XWSAppRequiresDeactivation))
    return base::RecordShow(name).field("problemAppId", error.problemAppId()).str(prec);
  return name;
}

std::string showsPrecZellError(int prec, const ZellError& error) { return showsPrec(prec, error); }
// Both constructors call this, so what() shows the record form without outer parentheses.
std::string showZellError(const ZellError& error) { return showsPrec(0, error); }

}  // namespace gzell
