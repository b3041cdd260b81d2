/*
 * Wraps dlopen and dlsym, turning a null result of either into an IOError with dlerror's text.
 */
#include "platform/SharedLibrary.hpp"

#include <dlfcn.h>

#include "base/Errors.hpp"

namespace platform {
namespace {

// The loader's text for the last failure of this thread.
std::string loaderReason() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& fileName) : fileName_(fileName) {
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  handle_ = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw base::IOError("cannot load " + fileName + ": " + loaderReason());
}

void* SharedLibrary::symbol(const char* name) const {
  // Clears an older error, so that loaderReason cannot report it for this lookup.
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) throw base::IOError(fileName_ + " has no function " + name + ": " + loaderReason());
  return address;
}

}  // namespace platform
