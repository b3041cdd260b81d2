#include "src/device/Tar.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <memory>

#include "libzell/Network/HttpClient.hpp"
#include "platform/SharedLibrary.hpp"


namespace gzell {

std::string showsPrec(int, const TarException&) { return "PathException"; }

namespace {

// The functions of libarchive the reader calls.  The program does not link
// libarchive: loaded at the program's start, it and the libraries it needs
// (compressors, XML, ICU) would cost their loading and symbol resolution
// before the window shows, for a library that only bundle reads use.
struct Library {
  decltype(&::archive_read_free) archive_read_free;
  decltype(&::archive_entry_hardlink) archive_entry_hardlink;
  decltype(&::archive_entry_filetype) archive_entry_filetype;
  decltype(&::archive_error_string) archive_error_string;
  decltype(&::archive_read_new) archive_read_new;
  decltype(&::archive_read_support_format_tar) archive_read_support_format_tar;
  decltype(&::archive_read_support_filter_none) archive_read_support_filter_none;
  decltype(&::archive_read_open_memory) archive_read_open_memory;
  decltype(&::archive_read_next_header) archive_read_next_header;
  decltype(&::archive_entry_pathname) archive_entry_pathname;
  decltype(&::archive_entry_size) archive_entry_size;
  decltype(&::archive_read_header_position) archive_read_header_position;
  decltype(&::archive_read_data) archive_read_data;
};

// libarchive, loaded by the first call and kept for the life of the process.
// Throws base::IOError when it cannot be loaded.
const Library& library() {
  // libarchive's soname has named the same interface since 2011 (3.0).
  static const Library functions = [] {
    static const platform::SharedLibrary& archive = *new platform::SharedLibrary("libarchive.so.13");
    Library f;
    archive.load(f.archive_read_free, "archive_read_free");
    archive.load(f.archive_entry_hardlink, "archive_entry_hardlink");
    archive.load(f.archive_entry_filetype, "archive_entry_filetype");
    archive.load(f.archive_error_string, "archive_error_string");
    archive.load(f.archive_read_new, "archive_read_new");
    archive.load(f.archive_read_support_format_tar, "archive_read_support_format_tar");
    archive.load(f.archive_read_support_filter_none, "archive_read_support_filter_none");
    archive.load(f.archive_read_open_memory, "archive_read_open_memory");
    archive.load(f.archive_read_next_header, "archive_read_next_header");
    archive.load(f.archive_entry_pathname, "archive_entry_pathname");
    archive.load(f.archive_entry_size, "archive_entry_size");
    archive.load(f.archive_read_header_position, "archive_read_header_position");
    archive.load(f.archive_read_data, "archive_read_data");
    return f;
  }();
  return functions;
}

struct ArchiveReadFree {
  void operator()(archive* a) const { library().archive_read_free(a); }
};
using ArchiveReadPtr = std::unique_ptr<archive, ArchiveReadFree>;

// The path's segments, split at "/" and "\", empty ones dropped.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) out.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool isAbsolute(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return true;
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A ".." segment, or one in which a server that decodes the escapes finds a
// "." or ".." segment ("%2e%2E", ".%2e", "%2e%2e%2fx").  A plain "." (as in
// "./store") stays: it names the folder itself.
bool holdsDotSegment(const std::vector<std::string_view>& segs) {
  for (auto s : segs) {
    if (s == "..") return true;
    if (s.find('%') == std::string_view::npos) continue;
    const std::string decoded = zell::http::percentDecode(s);
    for (auto part : segments(decoded))
      if (part == "." || part == "..") return true;
  }
  return false;
}

TarEntryKind kindOf(archive_entry* e) {
  if (library().archive_entry_hardlink(e) != nullptr) return TarEntryKind::HardLink;
  switch (library().archive_entry_filetype(e)) {
    case AE_IFREG: return TarEntryKind::File;
    case AE_IFDIR: return TarEntryKind::Directory;
    case AE_IFLNK: return TarEntryKind::SymbolicLink;
    case AE_IFCHR: return TarEntryKind::CharacterDevice;
    case AE_IFBLK: return TarEntryKind::BlockDevice;
    case AE_IFIFO: return TarEntryKind::NamedPipe;
    default: return TarEntryKind::Other;
  }
}

std::string errorText(archive* a) {
  const char* s = library().archive_error_string(a);
  return s ? s : "unreadable archive";
}

// The member's path in the reader's form: segments joined with "\", a
// trailing "\" kept where the archive has a trailing "/".
std::string readerPath(std::string_view raw) {
  const auto segs = segments(raw);
  std::string out;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (i) out += '\\';
    out += segs[i];
  }
  if (!segs.empty() && (raw.back() == '/' || raw.back() == '\\')) out += '\\';
  return out;
}

}  // namespace

TarEntries readTarEntries(std::string_view archiveBytes) {
  TarEntries result;
  if (archiveBytes.empty()) return result;
  const Library& lib = library();
  ArchiveReadPtr a(lib.archive_read_new());
  if (!a) throw std::bad_alloc();
  lib.archive_read_support_format_tar(a.get());
  lib.archive_read_support_filter_none(a.get());
  if (lib.archive_read_open_memory(a.get(), archiveBytes.data(), archiveBytes.size()) != ARCHIVE_OK) {
    result.readError = errorText(a.get());
    return result;
  }
  std::size_t contentBudget = archiveBytes.size();
  for (;;) {
    archive_entry* e = nullptr;
    const int r = lib.archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) return result;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      result.readError = errorText(a.get());
      return result;
    }
    const char* raw = lib.archive_entry_pathname(e);
    const std::string_view rawPath = raw ? raw : "";
    if (!isRelativeInside(rawPath)) throw pathExceptionError();
    TarEntry entry{readerPath(rawPath), kindOf(e), {}};
    if (entry.kind == TarEntryKind::File) {
      // The header's size is only a claim: no more is reserved than the
      // archive still holds, and all contents together may not outgrow the
      // archive (a sparse member could claim terabytes of holes).
      const la_int64_t claimed = lib.archive_entry_size(e);
      const la_int64_t at = std::max<la_int64_t>(lib.archive_read_header_position(a.get()), 0);
      const std::size_t remaining = archiveBytes.size() - std::min(archiveBytes.size(), static_cast<std::size_t>(at));
      if (claimed > 0) entry.content.reserve(std::min(static_cast<std::uint64_t>(claimed), std::uint64_t{remaining}));
      std::array<char, 65536> buffer;
      for (;;) {
        const la_ssize_t n = lib.archive_read_data(a.get(), buffer.data(), buffer.size());
        if (n < 0) {
          result.readError = errorText(a.get());
          return result;
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > contentBudget) {
          result.readError = damagedArchiveText;
          return result;
        }
        contentBudget -= static_cast<std::size_t>(n);
        entry.content.append(buffer.data(), static_cast<std::size_t>(n));
      }
    }
    result.entries.push_back(std::move(entry));
  }
}

bool isRelativeInside(std::string_view path) { return !isAbsolute(path) && !holdsDotSegment(segments(path)); }

std::string backslashToSlash(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// ---- writing ---------------------------------------------------------------

std::optional<UstarPath> toUstarPath(std::string_view path, bool directory) {
  // Nothing is written that the reader would refuse.
  if (!isRelativeInside(path) || path.find('\0') != std::string_view::npos) return std::nullopt;
  const auto segs = segments(path);
  if (segs.empty()) return std::nullopt;
  // The name takes trailing segments while they fit; each but the last
  // carries its "/".
  std::size_t first = segs.size();
  std::size_t nameLength = 0;
  while (first > 0) {
    const std::size_t piece = segs[first - 1].size() + ((first < segs.size() || directory) ? 1 : 0);
    if (nameLength + piece > 100) break;
    nameLength += piece;
    --first;
  }
  if (first == segs.size()) return std::nullopt;  // the last segment alone is too long
  UstarPath out;
  for (std::size_t i = first; i < segs.size(); ++i) {
    out.name += segs[i];
    if (i + 1 < segs.size() || directory) out.name += '/';
  }
  for (std::size_t i = 0; i < first; ++i) {
    if (i) out.prefix += '/';
    out.prefix += segs[i];
  }
  if (out.prefix.size() > 155) return std::nullopt;
  return out;
}

UstarPath ustarPathOrThrow(std::string_view path, bool directory) {
  auto p = toUstarPath(path, directory);
  if (!p) throw pathExceptionError();
  return std::move(*p);
}

UstarEntry ustarDirectory(UstarPath path) { return {std::move(path), true, {}}; }
UstarEntry ustarFile(UstarPath path, std::string content) { return {std::move(path), false, std::move(content)}; }

namespace {

constexpr std::size_t blockSize = 512;
constexpr std::size_t recordSize = 10240;

void putText(std::string& header, std::size_t offset, std::string_view text) {
  header.replace(offset, text.size(), text);
}

// digits octal digits, zero-padded, followed by a NUL.
void putOctal(std::string& header, std::size_t offset, std::size_t digits, std::uint64_t value) {
  std::string text(digits, '0');
  for (std::size_t i = digits; i > 0 && value; --i, value >>= 3) text[i - 1] = static_cast<char>('0' + (value & 7));
  putText(header, offset, text);
  header[offset + digits] = '\0';
}

std::string header(const UstarEntry& e) {
  std::string h(blockSize, '\0');
  putText(h, 0, e.path.name);
  putOctal(h, 100, 7, e.directory ? 0755 : 0644);
  putOctal(h, 108, 7, 0);                                // uid
  putOctal(h, 116, 7, 0);                                // gid
  putOctal(h, 124, 11, e.directory ? 0 : e.content.size());
  putOctal(h, 136, 11, 0);                               // mtime
  h[156] = e.directory ? '5' : '0';
  putText(h, 257, std::string_view("ustar\0" "00", 8));  // magic and version
  putOctal(h, 329, 7, 0);                                // devmajor
  putOctal(h, 337, 7, 0);                                // devminor
  putText(h, 345, e.path.prefix);
  // The checksum is taken with its own field as eight spaces.
  putText(h, 148, "        ");
  std::uint64_t sum = 0;
  for (unsigned char c : h) sum += c;
  putOctal(h, 148, 6, sum);
  h[155] = ' ';
  return h;
}

}  // namespace

std::string writeUstar(const std::vector<UstarEntry>& entries) {
  std::size_t total = 2 * blockSize;
  for (const auto& e : entries) total += blockSize + (e.content.size() + blockSize - 1) / blockSize * blockSize;
  total = (total + recordSize - 1) / recordSize * recordSize;
  std::string out;
  out.reserve(total);
  for (const auto& e : entries) {
    out += header(e);
    if (e.directory) continue;
    out += e.content;
    out.append((blockSize - e.content.size() % blockSize) % blockSize, '\0');
  }
  out.append(total - out.size(), '\0');
  return out;
}

}  // namespace gzell
