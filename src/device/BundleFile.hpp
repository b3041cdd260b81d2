#pragma once
// The check a store bundle file passes before it replaces the stored one,
// whether it was downloaded or dropped onto the window: read once through one
// descriptor (at most the store settings' download limit), it opens as a
// protected container for this installer, and its content reads as the
// store's bundle.  What was checked is what gets stored: the bytes are handed
// back, and the file is not read again by its path.

#include <string>

#include "platform/Folders.hpp"

namespace gzell {

// The file's bytes when they pass the check; otherwise throws
// std::exception whose text says why (unreadable or too large, not a valid
// protected file, or readBundle's failure text).  A symbolic link at path is
// refused unless links says to follow it: the program's own download is
// never one, a file the user drops may be.
std::string readReplacementBundle(const std::string& path,
                                  platform::InputFile::Links links = platform::InputFile::Links::Refuse);

}  // namespace gzell
