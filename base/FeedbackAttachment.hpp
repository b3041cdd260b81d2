#pragma once
// What the installer and Quillpost, its reporter, agree on about the file
// sent with a report.

#include <cstdint>

namespace base {

// The largest attachment Quillpost sends (the feedback server takes no
// more): it refuses a larger file of the user's, and the installer hands it
// at most this much of its log.
inline constexpr std::uint64_t maxAttachmentSize = 8'458'592;

}  // namespace base
