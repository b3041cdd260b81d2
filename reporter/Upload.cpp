/*
 * Turns a report and the user's input into an HTTP form post and reduces the outcome to a result
 * code. sendReport has formFields collect and sort the fields, and postForm sends them. With a
 * file among them, postForm opens the files first, lets multipartBody lay out text and file
 * pieces, and streams these through a PieceReader; otherwise it sends one url-encoded string. File
 * pieces refer to the opened files by index, so both lists must follow the order of the fields.
 */
#include "reporter/Upload.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

#include "base/Log.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "platform/Folders.hpp"
#include "platform/Random.hpp"
#include "reporter/Checks.hpp"
#include "reporter/Files.hpp"

namespace qlp {
namespace {

namespace http = zell::http;

const base::Logger logger("Quillpost.Upload");

// The search resumes behind the inserted text, so a replacement is not itself searched again. from
// must not be empty, as an empty string is found at every position and the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string formEncode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F too: "é"
    // is C3 A9 in UTF-8 and becomes "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// One file to send: opened and measured once, when the upload begins.
struct OpenFile {
  // Empty when the file could not be used. size is then 0, which keeps PieceReader from touching
  // it.
  std::optional<platform::InputFile> file;
  std::uint64_t size = 0;
  std::string mimeType = "application/octet-stream";
};

// The file at path as it is sent: a regular file of at most the attachment
// cap, measured on the descriptor that is read.  Anything else goes as an
// empty part, without waiting (a named pipe).
std::unique_ptr<OpenFile> openForUpload(const std::string& path) {
  auto f = std::make_unique<OpenFile>();
  auto file = platform::InputFile::openRegular(path);
  if (!file) {
    logger.warning("The attachment " + path + " is sent empty: " + file.error().message());
    return f;
  }
  if (file->size() > maxAttachmentSize) {
    logger.warning("The attachment " + path + " is sent empty: it is larger than 8MB");
    return f;
  }
  f->size = file->size();
  char head[256];
  // At most 256 bytes are looked at, fewer for a smaller file. If this read fails the file is
  // still sent, with the default type.
  const auto n = file->readAt(0, head, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, f->size)));
  if (n) f->mimeType = sniffMimeType(std::string_view(head, *n));
  f->file.emplace(std::move(*file));
  return f;
}

// Hands out the pieces in order; a file gives exactly its measured size.
class PieceReader {
 public:
  // Keeps a reference to files, which therefore has to outlive every call of length and read.
  // postForm holds it until the request is done.
  PieceReader(std::vector<BodyPiece> pieces, std::vector<std::unique_ptr<OpenFile>>& files)
      : pieces_(std::move(pieces)), files_(files) {}

  // The size announced for the whole body, so it has to equal the sum of what read hands out. That
  // is why files count with their measured size.
  std::uint64_t length() const {
    std::uint64_t n = 0;
    for (const auto& p : pieces_) n += p.file >= 0 ? files_[static_cast<std::size_t>(p.file)]->size : p.text.size();
    return n;
  }

  // Fills the buffer from one piece at most and returns the number of bytes, which may be less
  // than size. Returning 0 means the end of the body, so empty pieces are skipped inside the loop
  // instead of being reported.
  std::size_t read(char* buffer, std::size_t size) {
    while (index_ < pieces_.size()) {
      const BodyPiece& p = pieces_[index_];
      if (p.file < 0) {
        const std::size_t n = std::min(size, p.text.size() - static_cast<std::size_t>(offset_));
        std::memcpy(buffer, p.text.data() + offset_, n);
        if (advance(n, p.text.size())) continue;
        return n;
      }
      const OpenFile& f = *files_[static_cast<std::size_t>(p.file)];
      // Limited by the measured size, so bytes added to the file since then are not sent.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, f.size - offset_));
      if (want == 0) {
        advance(0, f.size);
        continue;
      }
      const auto n = f.file->readAt(offset_, buffer, want);
      // The length is already fixed, so a file that ends early cannot be made up for and the
      // transfer is broken off.
      if (!n || *n == 0) throw std::runtime_error("an attachment became shorter while it was sent");
      advance(*n, f.size);
      return *n;
    }
    return 0;
  }

 private:
  // Moves on by n; true when the piece was already at its end.
  bool advance(std::size_t n, std::uint64_t pieceSize) {
    // Reached for an empty piece, where nothing was copied and the caller must go on to the next
    // one. Otherwise the position moves here: a piece of 10 bytes read with a 4-byte buffer gives
    // 4, 4 and 2, and the last step moves to the next piece.
    if (n == 0 && offset_ >= pieceSize) {
      ++index_;
      offset_ = 0;
      return true;
    }
    offset_ += n;
    if (offset_ >= pieceSize) {
      ++index_;
      offset_ = 0;
    }
    return false;
  }

  std::vector<BodyPiece> pieces_;
  std::vector<std::unique_ptr<OpenFile>>& files_;
  std::size_t index_ = 0;
  std::uint64_t offset_ = 0;
};

}  // namespace

std::vector<FormField> formFields(const ReportInfo& r, const UserInput& in) {
  const std::string name = replaceAll(replaceAll(r.name, "®", "&#174;"), "™", "&#153;");
  std::vector<FormField> fields = {
      {"feedback_type", r.type},       {"app_name", name},           {"app_prefix", r.code},
      {"app_version", r.version},      {"app_build", r.build},       {"app_info", r.info},
      {"customer_email", in.email},    {"customer_comments", in.comments},
  };
  // A file missing at this point drops out of the form altogether, while one that disappears
  // before openForUpload runs still goes as an empty part.
  if (!r.attachment.empty() && fileExists(r.attachment)) fields.push_back({"file", r.attachment, true});
  if (in.addAttachment && !in.attachmentPath.empty() && fileExists(in.attachmentPath))
    fields.push_back({"user_attachment", in.attachmentPath, true});
  // Gives an order from app_build to feedback_type, then file and user_attachment, so the crash
  // attachment precedes the user's one.
  std::stable_sort(fields.begin(), fields.end(), [](const FormField& a, const FormField& b) {
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  });
  return fields;
}

std::string urlEncodedBody(const std::vector<FormField>& fields) {
  std::string body;
  for (const auto& f : fields) {
    if (!body.empty()) body += '&';
    body += formEncode(f.name) + "=" + formEncode(f.value);
  }
  return body;
}

// A raw quote would end the parameter early and a raw line end would start a new header line, and
// a file path may contain either.
std::string escapeHeaderValue(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

// Sixteen random bytes give the 32 digits, which makes it practically impossible for the boundary
// to occur inside a file's content.
std::string makeBoundary() {
  static constexpr char hex[] = "0123456789abcdef";
  std::string digits;
  for (const char b : platform::cryptoRandomBytes(16)) {
    digits += hex[static_cast<unsigned char>(b) >> 4];
    digits += hex[static_cast<unsigned char>(b) & 15];
  }
  return "----Quill-" + digits + "-";
}

// Text collects in one string until a file field cuts it. A single file field gives three pieces:
// its part header, file 0, and the closing text. A type missing from mimeTypes falls back to
// application/octet-stream.
std::vector<BodyPiece> multipartBody(const std::vector<FormField>& fields, std::string_view boundary,
                                     const std::vector<std::string>& mimeTypes) {
  std::vector<BodyPiece> pieces;
  std::string text;
  int fileIndex = 0;
  for (const auto& f : fields) {
    text += "--" + std::string(boundary) + "\r\n";
    text += "Content-Disposition: form-data; name=\"" + escapeHeaderValue(f.name) + "\"";
    if (!f.isFile) {
      text += "\r\n\r\n" + f.value + "\r\n";
      continue;
    }
    const auto type = static_cast<std::size_t>(fileIndex) < mimeTypes.size() ? mimeTypes[static_cast<std::size_t>(fileIndex)]
                                                                             : "application/octet-stream";
    text += "; filename=\"" + escapeHeaderValue(f.value) + "\"\r\nContent-Type: " + type + "\r\n\r\n";
    pieces.push_back({std::move(text)});
    text.clear();
    pieces.push_back({{}, fileIndex++});
    // The line end that closes the file's part has to come after its content, so it opens the next
    // text piece.
    text = "\r\n";
  }
  text += "--" + std::string(boundary) + "--\r\n";
  pieces.push_back({std::move(text)});
  return pieces;
}

// No file name is passed to GLib, so the content alone decides. Both strings belong to the caller
// and are freed after the copy; g_free accepts null.
std::string sniffMimeType(std::string_view firstBytes) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(firstBytes.data()), firstBytes.size(),
                                     &uncertain);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string result = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return result;
}

// Blocks until the reply or a failure. Standard exceptions raised in here are logged and become
// transportFailed.
int postForm(const Settings& settings, const std::vector<FormField>& fields, const std::string& boundary) {
  try {
    http::Request request;
    request.method = "POST";
    request.url = settings.feedbackUrl;
    request.responseTimeout = settings.uploadIdleTimeout;
    request.proxyFromEnvironment = true;
    // A redirect is treated like any other reply and judged by its body.
    request.followRedirects = false;
    request.headers = {{"User-Agent", settings.userAgent}, {"Accept", "*/*"}, {"Cache-Control", "no-cache"}};
    std::vector<std::unique_ptr<OpenFile>> files;
    std::shared_ptr<PieceReader> reader;
    const bool multipart = std::any_of(fields.begin(), fields.end(), [](const FormField& f) { return f.isFile; });
    if (multipart) {
      std::vector<std::string> types;
      for (const auto& f : fields)
        if (f.isFile) {
          // Opened in field order, which is how multipartBody numbers the file fields; types gets
          // its entries in the same step.
          files.push_back(openForUpload(f.value));
          types.push_back(files.back()->mimeType);
        }
      reader = std::make_shared<PieceReader>(multipartBody(fields, boundary, types), files);
      request.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
      // The lambda shares ownership of the reader, so the reader lives as long as the request's
      // stream does.
      request.bodyStream = http::BodyStream{reader->length(), [reader](char* b, std::size_t n) { return reader->read(b, n); }};
    } else {
      request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
      request.body = urlEncodedBody(fields);
      // An empty text would send no body at all; the form is never empty.
    }
    http::ClientSettings client;
    client.verifyTls = true;
    client.caFile = settings.caFile;
    const http::Response response = http::perform(client, request);
    // The body alone decides, not the HTTP status: "OK" followed by a line end already counts as
    // notAccepted.
    if (response.body == "OK") return delivered;
    logger.warning("The feedback server did not accept the report (HTTP " + std::to_string(response.status) + ")");
    return notAccepted;
  } catch (const std::exception& e) {
    logger.warning(std::string("The report could not be sent: ") + e.what());
    return transportFailed;
  }
}

int sendReport(const Settings& settings, const ReportInfo& report, const UserInput& input) {
  return postForm(settings, formFields(report, input), makeBoundary());
}

}  // namespace qlp
