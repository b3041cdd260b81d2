#pragma once
// The rule the site file and the files it names are held to: who owns them
// and who may write them, the folders on their way and the symbolic links
// followed to them; and the very file checked is the one opened.  Refusals
// name the file, folder or link, and give the command that mends it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Folders.hpp"
#include "src/config/SiteText.hpp"

namespace gzell {

// What a site file's owner and permission bits allow, for the user the
// program runs as: the file must belong to that user or to root and nobody
// else may write it (it names programs the installer starts), else it is
// refused; one that others may read draws a warning.  The files it names
// are refused by the same rule; they draw no warning.
enum class SitePermission { Private, ReadableByOthers, WritableByOthers, OwnedByAnotherUser };
SitePermission sitePermission(std::uint32_t owner, unsigned mode, std::uint32_t user);

// Why a file's owner and mode refuse it (sitePermission); nothing when they
// pass.
std::optional<SiteText> fileRefusal(std::uint32_t owner, unsigned mode, const std::filesystem::path& path);

// Why a symbolic link followed on the way refuses the file it leads to: a
// link that lies in a folder others may write (sticky or not) and belongs to
// another user, who can put a link to any file in its place at any time.
std::optional<SiteText> linksRefusal(const platform::PathResolution& resolved);

// The file a resolution found, opened by its real path without following a
// link there: the very file resolved (the same device and inode), whatever
// happened to its names since, or why not.
std::expected<platform::InputFile, SiteText> openResolved(const platform::PathResolution& resolved);

// A key or certificate file the site file names: its bytes, once the file,
// every folder on its way and every link followed to it passed the rule.
std::expected<std::string, SiteText> readCheckedFile(const std::filesystem::path& path);
// A program the site file names, checked as such a file: its real path, by
// which it is started later.
std::expected<std::string, SiteText> checkProgramFile(const std::filesystem::path& path);

}  // namespace gzell
