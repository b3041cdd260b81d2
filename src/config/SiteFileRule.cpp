#include "src/config/SiteFileRule.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "src/config/ConfigFile.hpp"

namespace gzell {
namespace {

namespace fs = std::filesystem;

// A fixed wording of the refusals, translated where a box shows it.
SiteText tr(const char* english, std::vector<SiteText> values = {}) {
  return SiteText::wording(english, std::move(values));
}

SiteText tooLargeOr(const platform::InputFile::ReadFailure& failure) {
  const SiteText limit = configFileLimitText;
  return failure.tooLarge ? tr("larger than {1}", {limit}) : SiteText::systemError(failure.error);
}

// Where what refuses a file is: the file itself, the folder that holds it, a
// folder above that one, the folder of a symbolic link followed on the way
// to it, or another folder passed on the way.
enum class Place { File, Folder, FolderAbove, LinkFolder, OnTheWay };

// The refusal's wording for a place: owned by another user ({1}: the uid),
// and writable by others.
std::pair<SiteText, SiteText> refusalWords(Place place, const SiteText& uid) {
  switch (place) {
    case Place::File:
      return {tr("refused, because it belongs to another user (uid {1}); it must belong to you or to root", {uid}),
              tr("refused, because users other than its owner can write it")};
    case Place::Folder:
      return {tr("refused, because its folder belongs to another user (uid {1}); that folder must belong to you or "
                 "to root",
                 {uid}),
              tr("refused, because users other than the folder's owner can write its folder")};
    case Place::FolderAbove:
      return {tr("refused, because a folder above it belongs to another user (uid {1}); that folder must belong to "
                 "you or to root",
                 {uid}),
              tr("refused, because users other than the folder's owner can write a folder above it")};
    case Place::LinkFolder:
      return {tr("refused, because the folder of a symbolic link on its way belongs to another user (uid {1}); that "
                 "folder must belong to you or to root",
                 {uid}),
              tr("refused, because users other than the folder's owner can write the folder of a symbolic link on "
                 "its way")};
    case Place::OnTheWay:
      break;
  }
  return {tr("refused, because a folder on its way belongs to another user (uid {1}); that folder must belong to you "
             "or to root",
             {uid}),
          tr("refused, because users other than the folder's owner can write a folder on its way")};
}

// Why the owner or mode at path refuses what is at place, in words that give
// the fix; nothing when they pass.
std::optional<SiteText> refusal(std::uint32_t owner, unsigned mode, const fs::path& path, Place place) {
  const auto [otherOwner, othersWrite] = refusalWords(place, std::to_string(owner));
  switch (sitePermission(owner, mode, platform::processUser())) {
    case SitePermission::OwnedByAnotherUser:
      return otherOwner + SiteText::mend("chown root " + path.string());
    case SitePermission::WritableByOthers:
      return othersWrite + SiteText::mend("chmod go-w " + path.string());
    case SitePermission::ReadableByOthers:
    case SitePermission::Private:
      break;
  }
  return std::nullopt;
}

// What the program does with a file it cannot use: it opens it (a program
// started later) or reads it.
enum class Use { Open, Read };

SiteText cannot(Use use, const fs::path& path, const SiteText& cause) {
  return use == Use::Open ? tr("cannot open {1}: {2}", {path.string(), cause})
                          : tr("cannot read {1}: {2}", {path.string(), cause});
}

// Why a folder refuses a file: the folders from the one that holds its real
// path up to "/", then every other folder the resolution of its name looked
// up a name in (the folder of the name as given, that of every symbolic link
// followed, and those above them).  Whoever may write one of them can put
// another file in the file's place, another folder on its way, or another
// link.  Others may write a sticky folder: they cannot rename or remove
// there what is not theirs, so a link there must not be theirs either
// (linksRefusal).
std::optional<SiteText> foldersRefusal(const platform::PathResolution& resolved) {
  constexpr unsigned sticky = 01000;
  const fs::path& real = resolved.real;
  const auto check = [&real](const fs::path& folder, Place place) -> std::optional<SiteText> {
    const auto found = platform::ownershipOf(folder);
    if (!found) return cannot(Use::Open, folder, SiteText::systemError(found.error()));
    const unsigned mode = (found->mode & sticky) != 0 ? found->mode & ~022u : found->mode;
    if (auto refused = refusal(found->owner, mode, folder, place)) return real.string() + ": " + *refused;
    return std::nullopt;
  };
  std::set<fs::path> checked;
  for (fs::path folder = real.parent_path();; folder = folder.parent_path()) {
    if (auto refused = check(folder, folder == real.parent_path() ? Place::Folder : Place::FolderAbove)) return refused;
    checked.insert(folder);
    if (folder == folder.parent_path()) break;
  }
  for (const auto& folder : resolved.folders) {
    if (checked.contains(folder)) continue;
    const bool heldLink =
        std::ranges::any_of(resolved.links, [&folder](const fs::path& link) { return link.parent_path() == folder; });
    if (auto refused = check(folder, heldLink ? Place::LinkFolder : Place::OnTheWay)) return refused;
  }
  return linksRefusal(resolved);
}

// A file the site file names, opened by its real path (links resolved)
// once it and every folder and link on its way (foldersRefusal) passed the
// rule, so that nobody else can have put it there or can replace it behind
// the check.  Its own owner and mode are those of the descriptor opened.
struct NamedFile {
  fs::path real;
  platform::InputFile file;
};

std::expected<NamedFile, SiteText> openNamedFile(const fs::path& path, Use use) {
  auto resolved = platform::resolvePath(path);
  if (!resolved) return std::unexpected(cannot(use, path, SiteText::systemError(resolved.error())));
  if (auto refused = foldersRefusal(*resolved)) return std::unexpected(*refused);
  fs::path real = resolved->real;
  auto file = openResolved(*resolved);
  if (!file) return std::unexpected(cannot(use, real, file.error()));
  if (!file->isRegular()) return std::unexpected(cannot(use, real, tr("not a regular file")));
  if (auto refused = refusal(file->owner(), file->mode(), real, Place::File))
    return std::unexpected(real.string() + ": " + *refused);
  return NamedFile{std::move(real), std::move(*file)};
}

}  // namespace

SitePermission sitePermission(std::uint32_t owner, unsigned mode, std::uint32_t user) {
  if (owner != user && owner != 0) return SitePermission::OwnedByAnotherUser;
  if ((mode & 022) != 0) return SitePermission::WritableByOthers;
  if ((mode & 004) != 0) return SitePermission::ReadableByOthers;
  return SitePermission::Private;
}

std::optional<SiteText> fileRefusal(std::uint32_t owner, unsigned mode, const fs::path& path) {
  return refusal(owner, mode, path, Place::File);
}

std::optional<SiteText> linksRefusal(const platform::PathResolution& resolved) {
  const std::uint32_t user = platform::processUser();
  for (std::size_t i = 0; i < resolved.links.size(); ++i) {
    const fs::path& link = resolved.links[i];
    const std::uint32_t owner = resolved.linkOwners[i];
    if (owner == user || owner == 0) continue;
    const auto folder = platform::ownershipOf(link.parent_path());
    if (!folder) return cannot(Use::Open, link.parent_path(), SiteText::systemError(folder.error()));
    const auto permission = sitePermission(folder->owner, folder->mode, user);
    if (permission != SitePermission::OwnedByAnotherUser && permission != SitePermission::WritableByOthers) continue;
    return link.string() + ": " +
           tr("refused, because it is a symbolic link in a folder others can write and belongs to another user (uid "
              "{1}); it must belong to you or to root",
              {std::to_string(owner)}) +
           SiteText::mend("chown -h root " + link.string());
  }
  return std::nullopt;
}

std::expected<platform::InputFile, SiteText> openResolved(const platform::PathResolution& resolved) {
  auto file = platform::InputFile::open(resolved.real, platform::InputFile::Links::Refuse);
  if (!file) return std::unexpected(SiteText::systemError(file.error()));
  if (file->identity() != resolved.identity) return std::unexpected(tr("it was replaced while it was checked"));
  return std::move(*file);
}

std::expected<std::string, SiteText> readCheckedFile(const fs::path& path) {
  const auto named = openNamedFile(path, Use::Read);
  if (!named) return std::unexpected(named.error());
  auto bytes = named->file.readAll(configFileByteLimit);
  if (!bytes) return std::unexpected(cannot(Use::Read, named->real, tooLargeOr(bytes.error())));
  return std::move(*bytes);
}

std::expected<std::string, SiteText> checkProgramFile(const fs::path& path) {
  const auto named = openNamedFile(path, Use::Open);
  if (!named) return std::unexpected(named.error());
  return named->real.string();
}

}  // namespace gzell
