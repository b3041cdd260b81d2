/*
 * Sends one HTTP request per call through a libcurl loaded at run time, and returns the whole
 * reply or throws HttpClientError. perform sets up a fresh handle; libcurl then calls back with
 * headers and body pieces, which a ReplyReader collects, expands if gzipped, and passes to the
 * caller's sink or the reply body. Callbacks can only stop a transfer, so they leave the reason in
 * Transfer or StreamedBody, and perform reads it before judging libcurl's code. The function
 * table, TLS session share and hold flag are process-wide; the two scope counters belong to a
 * thread.
 */
#include "libzell/Network/HttpClient.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <zlib.h>

#include "base/Errors.hpp"
#include "base/Log.hpp"
#include "libzell/Network/Curl.hpp"
#include "platform/SharedLibrary.hpp"

namespace zell::curl {

// Fills the function table on first use; the static's initialisation lets one thread load while
// others wait. Should it throw, the static stays unset and the next call tries again.
const Library& library() {
  // libcurl's soname has named the same interface since 2006 (7.16).
  static const Library functions = [] {
    // Created with new and not deleted, so the library stays loaded and the pointers in the table
    // stay valid even for code that runs during static destruction.
    static const platform::SharedLibrary& curl = *new platform::SharedLibrary("libcurl.so.4");
    Library f;
    curl.load(f.curl_global_init, "curl_global_init");
    curl.load(f.curl_easy_init, "curl_easy_init");
    curl.load(f.curl_easy_cleanup, "curl_easy_cleanup");
    curl.load(f.curl_easy_setopt, "curl_easy_setopt");
    curl.load(f.curl_easy_perform, "curl_easy_perform");
    curl.load(f.curl_easy_getinfo, "curl_easy_getinfo");
    curl.load(f.curl_easy_strerror, "curl_easy_strerror");
    curl.load(f.curl_slist_append, "curl_slist_append");
    curl.load(f.curl_slist_free_all, "curl_slist_free_all");
    curl.load(f.curl_url, "curl_url");
    curl.load(f.curl_url_cleanup, "curl_url_cleanup");
    curl.load(f.curl_url_get, "curl_url_get");
    curl.load(f.curl_url_set, "curl_url_set");
    curl.load(f.curl_free, "curl_free");
    curl.load(f.curl_share_init, "curl_share_init");
    curl.load(f.curl_share_setopt, "curl_share_setopt");
    return f;
  }();
  return functions;
}

// Must run before the first handle is made. call_once keeps two threads that send their first
// requests together from initialising libcurl at the same time.
void ensureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { library().curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The process's TLS session cache, shared by every request: a later
// connection to the same server resumes the session (with the same TLS
// settings only; libcurl compares them) instead of a full handshake.
CURLSH* tlsSessionShare() {
  // One mutex serves whatever kind of data libcurl asks to lock, as only TLS sessions are shared.
  // It has to be static: the callbacks below capture nothing and run for as long as the share is
  // in use.
  static std::mutex lock;
  static CURLSH* share = [] {
    ensureGlobalInit();
    CURLSH* sh = library().curl_share_init();
    // A null share is kept for the life of the process; perform then leaves the option unset, and
    // requests do full handshakes instead of failing.
    if (!sh) return sh;
    // The plus sign turns the lambda into a plain function pointer, which is needed because
    // curl_share_setopt takes its value through variable arguments.
    library().curl_share_setopt(sh, CURLSHOPT_LOCKFUNC,
                      +[](CURL*, curl_lock_data, curl_lock_access, void*) { lock.lock(); });
    library().curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data, void*) { lock.unlock(); });
    library().curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return sh;
  }();
  return share;
}

}  // namespace zell::curl

namespace zell::http {
namespace {

// True for bytes below 0x20 and for 0x7f. Bytes from 0x80 up pass, so UTF-8 or Latin-1 header
// values are accepted.
bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// Groups libcurl's codes into the kinds callers can tell apart. Codes caused by our own callbacks,
// such as a write error or an abort, fall to Other, which is why perform looks at the callbacks'
// flags first.
HttpClientError::Kind kindOf(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpClientError::Kind::InvalidUrl;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpClientError::Kind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpClientError::Kind::Connection;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpClientError::Kind::Tls;
    default:
      return HttpClientError::Kind::Other;
  }
}

}  // namespace

// Expects Latin-1, where each byte is one code point, so no input is invalid. Text that is already
// UTF-8 would be encoded a second time.
std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // The top two bits go into the lead byte and the low six into the next: 0xE9 gives 0xC0 | 3
      // = 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// The media type of a Content-Type value, lower case, without parameters.
std::string mediaType(std::string_view value) {
  // With no semicolon, find gives npos and substr keeps the whole value. "Text/XML ; charset=x"
  // becomes "text/xml". Leading blanks are not cut here, as ReplyReader::headerLine has already
  // removed them.
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  std::string out;
  for (const char c : value) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Expands a gzip body piece by piece.
class Gunzip {
 public:
  Gunzip() {
    // Adding 16 to the window bits makes zlib expect a gzip header and check the gzip trailer; a
    // bare zlib or deflate stream is reported as damaged.
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("cannot start gzip decoding");
  }
  ~Gunzip() { inflateEnd(&z_); }
  // Not copyable: zlib's internal state is tied to this one z_stream, and a copy would make
  // inflateEnd release it twice.
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;

  // Expands one more piece, handing each expanded block to out as it comes;
  // false when out refused a block.  Throws on damaged data.
  template <typename Out>
  bool feed(std::string_view piece, Out&& out) {
    // zlib's next_in is not const here, but inflate only reads the input, so casting the const
    // away does not change the caller's data.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z_.avail_in = static_cast<uInt>(piece.size());
    char buffer[16384];
    while (z_.avail_in > 0 && !ended_) {
      z_.next_out = reinterpret_cast<Bytef*>(buffer);
      z_.avail_out = sizeof buffer;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw std::runtime_error("damaged gzip data");
      // The block may be empty, for instance while only header bytes have been read; deliver
      // accepts that. The view points into buffer and is overwritten by the next round, so out has
      // to use or copy it at once.
      if (!out(std::string_view(buffer, sizeof buffer - z_.avail_out))) return false;
      if (rc == Z_STREAM_END) ended_ = true;
      // Z_BUF_ERROR means that zlib could make no progress. With nothing written either, another
      // round would end the same way, so the loop waits for the next piece.
      if (rc == Z_BUF_ERROR && z_.avail_out == sizeof buffer) break;
    }
    return true;
  }
  bool ended() const { return ended_; }

 private:
  // Zeroed so that the allocator fields are null, which makes zlib use its own allocation
  // functions.
  z_stream z_{};
  bool ended_ = false;
};

namespace {

// A transfer in progress: the reply as it comes in, and the idle limit.
struct Transfer {
  // Keeps a pointer to the request, not a copy, so the request must outlive the transfer. lastData
  // starts at construction, which means the time spent connecting counts towards the idle limit as
  // well.
  Transfer(const Request& r, std::size_t maxBody) : reply(r, maxBody), request(&r) {}
  ReplyReader reply;
  const Request* request;
  // The idle limit: the last moment data arrived.
  std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
  // Set by onProgress just before it aborts. libcurl reports only that a callback ended the
  // transfer, so this flag is how perform recognises a timeout.
  bool stalled = false;
};

// Returning fewer bytes than were offered makes libcurl stop with a write error; that is how a
// refused piece ends the transfer. The reason stays in the ReplyReader.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastData = std::chrono::steady_clock::now();
  const std::string_view piece(data, size * count);
  return t->reply.bodyPiece(piece) ? piece.size() : 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastData = std::chrono::steady_clock::now();
  t->reply.headerLine(std::string_view(data, size * count));
  return size * count;
}

// Ends a transfer on which nothing has arrived for the whole wait (libcurl's
// low-speed check averages over several seconds).
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A silence exactly as long as the limit still passes. The test works in milliseconds, whereas
  // the limits that perform gives libcurl are rounded up to whole seconds: 1500 ms becomes 2 s
  // there.
  if (std::chrono::steady_clock::now() - t->lastData <= t->request->responseTimeout) return 0;
  t->stalled = true;
  return 1;
}

void check(CURLcode rc, const std::string& url, const char* what) {
  if (rc != CURLE_OK)
    throw HttpClientError(HttpClientError::Kind::Other, url, std::string(what) + ": " + curl::library().curl_easy_strerror(rc));
}

void appendLine(curl::Slist& list, const std::string& line, const std::string& url) {
  // libcurl copies the line, so the caller's string may be a temporary. On failure the old list is
  // still owned by list and is freed with it.
  curl_slist* next = curl::library().curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) throw HttpClientError(HttpClientError::Kind::Other, url, "out of memory");
  (void)list.release();
  // Appending to a list that is not empty returns the same head. The old pointer is therefore
  // released first; otherwise reset would free the very list it is taking over.
  list.reset(next);
}

std::string headerLine(const Header& h, const std::string& url) {
  // A line break in a name or value would end the header early and start another, and a colon in
  // the name would move the split. The error text names the header but leaves out its value, which
  // may be a credential.
  if (h.name.empty() || hasControl(h.name) || h.name.find(':') != std::string::npos || hasControl(h.value))
    throw HttpClientError(HttpClientError::Kind::InvalidHeader, url, "header " + h.name + " holds a control character");
  // "Name;" is libcurl's way to send a header with an empty value.
  return h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
}

// Feeds a BodyStream to libcurl; stops the transfer when it ends early.
struct StreamedBody {
  const BodyStream* stream;
  std::uint64_t sent = 0;
  std::string failure;
};

// Called by libcurl whenever it wants more to send. Exceptions are caught here because they must
// not pass through libcurl's C code; the text is kept in failure for perform to report.
size_t onBodyRead(char* buffer, size_t size, size_t count, void* user) {
  auto* b = static_cast<StreamedBody*>(user);
  // The length was announced up front, so exactly that many bytes are due. With length 10 and 8
  // sent, at most 2 are asked for, even if the buffer is larger; after that 0 tells libcurl the
  // body is complete.
  const std::uint64_t left = b->stream->length - b->sent;
  if (left == 0) return 0;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, size * count));
  std::size_t got = 0;
  try {
    got = b->stream->read(buffer, want);
  } catch (const std::exception& e) {
    b->failure = e.what();
    return CURL_READFUNC_ABORT;
  }
  // Zero bytes while some are still due means the stream ran short. Returning 0 would look like a
  // normal end, so the transfer is aborted instead.
  if (got == 0 || got > want) {
    b->failure = "the request body ended after " + std::to_string(b->sent) + " of " +
                 std::to_string(b->stream->length) + " bytes";
    return CURL_READFUNC_ABORT;
  }
  b->sent += got;
  return got;
}

bool isProxyAuthorization(const Header& h) { return sameHeaderName(h.name, "Proxy-Authorization"); }

// The headers for the origin: the caller's, but never Proxy-Authorization.
curl::Slist buildHeaderList(const Request& r) {
  curl::Slist list;
  bool hasContentType = false;
  for (const auto& h : r.headers) {
    // Built before the proxy header is skipped, so an invalid Proxy-Authorization is refused even
    // when no proxy is used.
    const std::string line = headerLine(h, r.url);
    if (isProxyAuthorization(h)) continue;
    if (sameHeaderName(h.name, "Content-Type")) hasContentType = true;
    appendLine(list, line, r.url);
  }
  if (!findHeader(r.headers, "Accept")) appendLine(list, "Accept:", r.url);
  if (!findHeader(r.headers, "Expect")) appendLine(list, "Expect:", r.url);
  if (!hasContentType) appendLine(list, "Content-Type:", r.url);
  return list;
}

// The headers for the proxy alone: a caller's Proxy-Authorization.
curl::Slist buildProxyHeaderList(const Request& r) {
  curl::Slist list;
  for (const auto& h : r.headers)
    if (isProxyAuthorization(h)) appendLine(list, headerLine(h, r.url), r.url);
  return list;
}

}  // namespace

ReplyReader::ReplyReader(const Request& request, std::size_t maxBodyBytes)
    : request_(&request), maxBody_(maxBodyBytes) {}

// Defined here, after Gunzip, because destroying gunzip_ needs the complete type.
ReplyReader::~ReplyReader() = default;

void ReplyReader::headerLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Dropping the earlier headers matters: startBody would otherwise see the Content-Encoding or
  // Content-Type of a redirect. "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found";
  // "HTTP/2 200" has no second space and leaves the reason empty.
  if (line.starts_with("HTTP/")) {  // a new reply (after a redirect or 100 Continue)
    response_.headers.clear();
    response_.reason.clear();
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos) response_.reason = std::string(line.substr(second + 1));
    // Without any space the position is the line's end, so the code is empty and atol gives status
    // 0.
    const std::string code(line.substr(first == std::string_view::npos ? line.size() : first + 1, 3));
    response_.status = std::atol(code.c_str());
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  response_.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
}

// Decides, with the final reply's headers in, whether the body is expanded.
void ReplyReader::startBody() {
  // Runs once, on the first body piece. A reply without a body does not get here, so gunzip_ stays
  // null and endedEarly is false for it.
  started_ = true;
  if (!request_->acceptGzip) return;
  const auto encoding = findHeader(response_.headers, "Content-Encoding");
  if (!encoding || mediaType(*encoding) != "gzip") return;
  const auto type = findHeader(response_.headers, "Content-Type");
  if (type && mediaType(*type) == "application/x-tar") return;  // kept as it came
  gunzip_ = std::make_unique<Gunzip>();
}

// Receives what is to be kept, after any expansion, so the limit applies to the expanded size: a
// small gzip body can still be refused as too large.
bool ReplyReader::deliver(std::string_view piece) {
  if (piece.empty()) return true;
  // Counted alike whether the body is kept or handed to a sink: stop before
  // passing the limit on, and libcurl ends the transfer.
  if (piece.size() > maxBody_ - delivered_) {
    tooLarge_ = true;
    return false;
  }
  delivered_ += piece.size();
  if (request_->bodySink) {
    if (!request_->bodySink(response_, piece)) {
      failure_ = "body not stored";
      return false;
    }
    return true;
  }
  response_.body.append(piece);
  return true;
}

// Damaged gzip data and exceptions from the sink both end up in failure_, because onBody is called
// from C code and nothing may be thrown through it.
bool ReplyReader::bodyPiece(std::string_view piece) {
  try {
    if (!started_) startBody();
    return gunzip_ ? gunzip_->feed(piece, [this](std::string_view block) { return deliver(block); })
                   : deliver(piece);
  } catch (const std::exception& e) {
    failure_ = e.what();
    return false;
  }
}

// True when expansion began but the gzip trailer has not been reached. It means something only
// after the transfer, since it is also true halfway through a good body.
bool ReplyReader::endedEarly() const { return gunzip_ && !gunzip_->ended(); }

// The base class is built first, so url is still intact for the message when it is moved into url_
// afterwards. An empty cause falls back to reason.
HttpClientError::HttpClientError(Kind kind, std::string url, const std::string& reason, std::string cause)
    : std::runtime_error(urlForLog(url) + ": " + reason),
      kind_(kind),
      url_(std::move(url)),
      cause_(cause.empty() ? reason : std::move(cause)) {}

// Gives a short cause for logs and users. systemError is an errno value, with 0 for unknown; 0
// matches none of the cases and leads to the wording that includes libcurl's text.
std::string transferFailureCause(int curlCode, int systemError, std::string_view curlText, long waitSeconds,
                                 bool viaProxy) {
  const auto rc = static_cast<CURLcode>(curlCode);
  const std::string text = curlText.empty() ? std::string(curl::library().curl_easy_strerror(rc)) : std::string(curlText);
  const std::string timedOut = "timed out after " + std::to_string(waitSeconds) + " s";
  // Tested before the switch so that the whole group of TLS codes shares one wording and need not
  // be listed again.
  if (kindOf(rc) == HttpClientError::Kind::Tls) return "TLS failure: " + text;
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host name not found";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxy host name not found";
    case CURLE_COULDNT_CONNECT: {
      const std::string cause = systemError == ECONNREFUSED  ? "connection refused"
                                : systemError == ENETUNREACH ? "network unreachable"
                                : systemError == EHOSTUNREACH ? "host unreachable"
                                : systemError == ETIMEDOUT    ? timedOut
                                                              : "cannot connect (" + text + ")";
      return viaProxy ? cause + " (connecting to the proxy)" : cause;
    }
    case CURLE_OPERATION_TIMEDOUT:
      return timedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return systemError == ECONNRESET ? "connection reset" : "connection broken (" + text + ")";
    case CURLE_GOT_NOTHING:
      return "the server closed the connection without a reply";
    case CURLE_PARTIAL_FILE:
      return "the reply ended early";
    default:
      return text;
  }
}

namespace {

// A count rather than a flag, so that scopes can nest: leaving an inner one keeps the outer in
// force. It affects only requests made on the same thread.
thread_local int expectedFailureScopes = 0;

const base::Logger& clientLog() {
  static const base::Logger& log = *new base::Logger("Network.HttpClient");
  return log;
}

// Logs a failed connection once, then raises the error.
[[noreturn]] void raise(const Request& r, const PreparedUrl& url, const HttpClientError& error) {
  if (error.isConnectionFailure()) {
    std::string line = "Connection failed: " + r.method + " " + urlForLog(url.url);
    if (r.proxy) {
      const std::string& host = r.proxy->host;  // without credentials, should it carry any
      // Keeps what follows the last "@": "u:p@gate" becomes "gate". Without one, rfind gives npos,
      // and npos + 1 wraps to 0, which keeps the whole host.
      line += " through the proxy " + host.substr(host.rfind('@') + 1) + ":" + std::to_string(r.proxy->port);
    }
    line += ": " + error.cause();
    // Inside an ExpectedFailures scope only the level drops to DEBUG; the error is still thrown.
    clientLog().log(expectedFailureScopes > 0 ? base::Priority::DEBUG : base::Priority::WARNING, line);
  }
  throw error;
}

}  // namespace

ExpectedFailures::ExpectedFailures() { ++expectedFailureScopes; }
ExpectedFailures::~ExpectedFailures() { --expectedFailureScopes; }

namespace {
std::atomic<bool> transfersHeld{false};
thread_local int transfersAtTheEndScopes = 0;

// A request made once the end holds new transfers: its thread waits here
// until the process ends.
void passOrWaitForTheEnd() {
  // Checked once, at the start of perform, so transfers already under way run on. A thread inside
  // a TransfersAtTheEnd scope passes.
  if (!transfersHeld.load() || transfersAtTheEndScopes > 0) return;
  std::mutex never;
  std::condition_variable ends;
  std::unique_lock lock(never);
  // Both objects are local and nobody notifies them, so the wait does not end; the loop covers
  // spurious wake-ups. Clearing transfersHeld later lets new requests through but does not free a
  // thread already waiting here.
  for (;;) ends.wait(lock);
}
}  // namespace

void holdNewTransfers() noexcept { transfersHeld = true; }
void sendNewTransfersAgainForTests() noexcept { transfersHeld = false; }
TransfersAtTheEnd::TransfersAtTheEnd() { ++transfersAtTheEndScopes; }
TransfersAtTheEnd::~TransfersAtTheEnd() { --transfersAtTheEndScopes; }

bool sameHeaderName(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns a copy of the first match. A header present with an empty value gives an empty string,
// which callers can tell from nullopt for an absent one.
std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
  for (const auto& h : headers)
    if (sameHeaderName(h.name, name)) return h.value;
  return std::nullopt;
}

Response perform(const ClientSettings& settings, const Request& r) {
  passOrWaitForTheEnd();
  const PreparedUrl url = prepareUrl(r.url);
  const curl::Library& lib = curl::library();  // loaded by prepareUrl
  curl::ensureGlobalInit();
  curl::Easy easy(lib.curl_easy_init());
  if (!easy) throw HttpClientError(HttpClientError::Kind::Other, r.url, "cannot create an HTTP client");
  CURL* h = easy.get();
  // libcurl is given the addresses of transfer, streamed and errorText, and of the header lists,
  // without copying them, so they must stay in place until curl_easy_perform has returned.
  Transfer transfer(r, settings.maxReplyBytes);
  StreamedBody streamed{r.bodyStream ? &*r.bodyStream : nullptr};
  char errorText[CURL_ERROR_SIZE] = {};
  const curl::Slist headers = buildHeaderList(r);
  const curl::Slist proxyHeaders = buildProxyHeaderList(r);

  auto set = [&](CURLoption opt, auto value) { check(lib.curl_easy_setopt(h, opt, value), r.url, "client setting"); };
  set(CURLOPT_URL, url.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  const bool httpsOnly = settings.redirectsStayOnHttps && url.scheme == "https";
  set(CURLOPT_REDIR_PROTOCOLS_STR, httpsOnly ? "https" : "http,https");
  set(CURLOPT_ERRORBUFFER, errorText);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTPHEADER, headers.get());
  // Proxy headers go to the proxy only (on a tunnel's CONNECT and on a
  // forwarded plain request), never inside the tunnel to the origin.
  set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_FORBID_REUSE, 1L);
  // Each call uses a new handle and closes its connection, so the shared sessions are the only
  // thing that saves handshake work between requests.
  if (CURLSH* share = curl::tlsSessionShare()) set(CURLOPT_SHARE, share);
  if (r.acceptGzip) {
    // Expanded here, so that a tar archive can stay as it came.
    set(CURLOPT_ACCEPT_ENCODING, "gzip");
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }

  // Idle limit: give up when nothing moves for the whole wait.
  const long waitSeconds = std::max<long>(1, static_cast<long>((r.responseTimeout.count() + 999) / 1000));
  set(CURLOPT_CONNECTTIMEOUT, waitSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, waitSeconds);
  set(CURLOPT_XFERINFOFUNCTION, &onProgress);
  set(CURLOPT_XFERINFODATA, &transfer);
  set(CURLOPT_NOPROGRESS, 0L);

  if (r.bodyStream) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_READFUNCTION, &onBodyRead);
    set(CURLOPT_READDATA, &streamed);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.bodyStream->length));
    // CURLOPT_POST picks the way the body is sent; this replaces only the verb, so a streamed PUT
    // is sent like a POST under another name.
    if (r.method != "POST") set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (r.method == "GET" && r.body.empty()) {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    // An empty POST or PUT still announces a length of 0, while an empty DELETE sends no body at
    // all. The size is given explicitly because the body may contain zero bytes, and libcurl reads
    // r.body in place rather than copying it.
    if (!r.body.empty() || r.method == "POST" || r.method == "PUT") {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      set(CURLOPT_POSTFIELDS, r.body.data());
    }
    if (r.method != "POST") set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }

  if (settings.verifyTls) {
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Certificates held in memory win over a file; with neither, libcurl's default store applies.
    // CURL_BLOB_COPY is needed because blob goes out of scope before the transfer starts.
    if (settings.caCertificates) {
      curl_blob blob{const_cast<char*>(settings.caCertificates->data()), settings.caCertificates->size(),
                     CURL_BLOB_COPY};
      set(CURLOPT_CAINFO_BLOB, &blob);
    } else if (settings.caFile) {
      set(CURLOPT_CAINFO, settings.caFile->c_str());
    }
  } else {
    set(CURLOPT_SSL_VERIFYPEER, 0L);
    set(CURLOPT_SSL_VERIFYHOST, 0L);
  }

  if (r.proxy) {
    set(CURLOPT_PROXYHEADER, proxyHeaders.get());
    set(CURLOPT_PROXY, r.proxy->host.c_str());
    set(CURLOPT_PROXYPORT, r.proxy->port);
    set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    // libcurl copies string options, so the temporary made by value_or may vanish after the call.
    // A user without a password sends an empty one.
    if (r.proxy->user) {
      set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
      set(CURLOPT_PROXYUSERNAME, r.proxy->user->c_str());
      set(CURLOPT_PROXYPASSWORD, r.proxy->password.value_or("").c_str());
    }
  } else if (!r.proxyFromEnvironment) {
    set(CURLOPT_PROXY, "");  // no proxy from the environment unless asked
  }

  // The tests after this go from specific to general. A refused piece or a stall also makes rc an
  // error, so testing rc first would hide the real reason behind libcurl's general text.
  const CURLcode rc = lib.curl_easy_perform(h);
  if (transfer.reply.tooLarge())
    throw HttpClientError(HttpClientError::Kind::ReplyTooLarge, r.url,
                          "the reply is larger than " + std::to_string(settings.maxReplyBytes) + " bytes");
  // The request started on https: only a redirect can name another scheme.
  if (httpsOnly && rc == CURLE_UNSUPPORTED_PROTOCOL)
    throw HttpClientError(HttpClientError::Kind::InsecureRedirect, r.url, "refused a redirect from https to plain http");
  if (transfer.stalled)
    raise(r, url,
          HttpClientError(HttpClientError::Kind::Timeout, r.url,
                          "no data for " + std::to_string(r.responseTimeout.count()) + " ms",
                          "timed out after " + std::to_string(waitSeconds) + " s without data"));
  if (!transfer.reply.failure().empty())
    throw HttpClientError(HttpClientError::Kind::Other, r.url, transfer.reply.failure());
  // libcurl was told not to decode, so it counts a cut-off gzip stream as a success; only the
  // reader knows that the end is missing.
  if (rc == CURLE_OK && transfer.reply.endedEarly())
    throw HttpClientError(HttpClientError::Kind::Other, r.url, "damaged gzip data: the body ends early");
  if (rc != CURLE_OK) {
    // Takes the most precise text there is: the body stream's own failure, then the detail libcurl
    // wrote for this transfer, then the general text for the code.
    std::string reason = !streamed.failure.empty() ? streamed.failure
                         : errorText[0] != '\0'   ? errorText
                                                   : lib.curl_easy_strerror(rc);
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    long systemError = 0;
    if (lib.curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &systemError) != CURLE_OK) systemError = 0;
    const std::string cause = streamed.failure.empty()
                                  ? transferFailureCause(rc, static_cast<int>(systemError), reason, waitSeconds,
                                                         r.proxy.has_value())
                                  : reason;
    raise(r, url, HttpClientError(kindOf(rc), r.url, reason, cause));
  }
  Response& response = transfer.reply.response();
  check(lib.curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status), r.url, "status");
  // The status line of every request whose sender does not log it itself.
  if (r.logStatus) clientLog().info(r.method + " [" + std::to_string(response.status) + "] " + urlForLog(r.url));
  // response refers to a member of transfer, so a plain return would copy the whole body; the move
  // hands it over just before transfer is destroyed.
  return std::move(response);
}

}  // namespace zell::http
