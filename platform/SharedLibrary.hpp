#pragma once
// Shared libraries loaded when the program first needs them.  Every library
// linked to the program is loaded, and every symbol it and the libraries it
// needs refer to is resolved, before main runs; a library that only some
// actions use (and that brings many others with it) is cheaper loaded by
// the first of those actions.

#include <string>

namespace platform {

// One library, loaded by its file name (the name the system's loader finds,
// its soname: "libcurl.so.4") and kept loaded until the process ends.
class SharedLibrary {
 public:
  // Throws base::IOError with the loader's reason when it cannot be loaded.
  explicit SharedLibrary(const std::string& fileName);

  // The function of that name, as the type F (the type its header declares:
  // decltype(&curl_easy_init)).  Throws base::IOError, naming the library
  // and the function, when the library has no such symbol.
  template <typename F>
  F function(const char* name) const {
    return reinterpret_cast<F>(symbol(name));
  }
  // Sets into to the function of that name, as function<F> finds it.
  template <typename F>
  void load(F& into, const char* name) const {
    into = function<F>(name);
  }

 private:
  void* symbol(const char* name) const;

  std::string fileName_;
  void* handle_;
};

}  // namespace platform
