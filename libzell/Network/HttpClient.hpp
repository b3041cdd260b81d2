#pragma once
// The one HTTP client of the program, over libcurl.  The device and the store
// differ only in ClientSettings.  A request sends exactly the headers the
// caller names, in order: libcurl's own Accept, Expect and default
// Content-Type are suppressed.  Status codes are never errors here.
// A Proxy-Authorization header among the caller's goes to the proxy alone
// (never to the origin, also not inside an HTTPS tunnel) and is dropped on a
// direct connection; ProxySetting's credentials are the usual way.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "libzell/Network/Url.hpp"

namespace zell::http {

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};
using Headers = std::vector<Header>;

// The first header of that name, compared without regard to case.
std::optional<std::string> findHeader(const Headers& headers, std::string_view name);
bool sameHeaderName(std::string_view a, std::string_view b);

struct ProxySetting {
  std::string host;
  long port = 0;
  // Basic credentials, handed to the proxy only (never an origin header).
  std::optional<std::string> user;
  std::optional<std::string> password;
};

// The most bytes of a reply body ClientSettings allow when they name nothing.
inline constexpr std::size_t defaultMaxReplyBytes = std::size_t{64} << 20;

struct ClientSettings {
  bool verifyTls = true;          // check the server certificate and host name
  std::optional<std::string> caFile;  // extra CA bundle (test and development servers)
  // The extra CA bundle as PEM bytes, trusted instead of caFile's content:
  // caFile is read by each connection, these are the bytes once read.
  std::optional<std::string> caCertificates;
  // The most bytes a reply body may hold, counted as the body is kept or
  // handed to a bodySink (after gzip is expanded).  A larger reply ends with
  // HttpClientError(ReplyTooLarge) before the bytes beyond the limit are
  // kept or handed on.
  std::size_t maxReplyBytes = defaultMaxReplyBytes;
  // A request that starts on https follows redirects within https only; a
  // redirect to plain http ends with HttpClientError(InsecureRedirect).
  bool redirectsStayOnHttps = false;
};

// A request body read piece by piece while it is sent, of exactly length
// bytes (sent as the Content-Length).  read fills at most size bytes and
// gives how many; a 0 before length bytes came, or an exception, ends the
// request with an HttpClientError.  Bytes beyond length are never asked for.
struct BodyStream {
  std::uint64_t length = 0;
  std::function<std::size_t(char* buffer, std::size_t size)> read;
};

struct Response;

// What a request waits for, when it sets nothing itself.
inline constexpr std::chrono::seconds defaultResponseTimeout{30};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // bytes, sent as they are; empty = no body
  std::optional<BodyStream> bodyStream;  // a streamed body instead of body
  // How long the request may wait without any data moving (connecting
  // included).  An idle limit, not a cap on the whole transfer.
  std::chrono::milliseconds responseTimeout = defaultResponseTimeout;
  std::optional<ProxySetting> proxy;  // none: a direct connection
  // Without proxy: the environment's proxy (http_proxy, https_proxy,
  // no_proxy), the system's setting on this platform, instead of none.
  bool proxyFromEnvironment = false;
  bool followRedirects = true;        // at most 10
  // Ask for a gzip-compressed reply (Accept-Encoding: gzip) and expand it,
  // unless its Content-Type is application/x-tar (kept as it came).
  bool acceptGzip = false;
  // When set, the body of the final reply goes here piece by piece as it
  // arrives (expanded as above) instead of into Response::body; head holds
  // the reply's status, reason and headers by then.  A sink that returns
  // false ends the transfer with HttpClientError(Other, "body not stored").
  std::function<bool(const Response& head, std::string_view piece)> bodySink;
  // The reply's status line at INFO on "Network.HttpClient" (perform).  Off
  // where the sender writes the status in lines of its own (the device's
  // WebDAV, XWS and OPTIONS requests, on "Network.Deskra.HttpUtil"), so that
  // a reply is not logged twice.
  bool logStatus = true;
};

struct Response {
  long status = 0;
  std::string reason;  // the status line's reason phrase
  Headers headers;     // of the final reply, in order, bytes as they came
  std::string body;  // the bytes as they came (empty with a bodySink)
};

class Gunzip;

// How a reply is taken in, as libcurl hands it over: its header lines (the
// status line of each reply starts its headers afresh, so the last reply's
// count), then its body pieces, expanded when the request accepts gzip and
// the reply says gzip (unless its Content-Type is application/x-tar), and
// counted against the limit before they are kept or handed to the
// request's bodySink.  No socket, clock or file: perform() feeds it.
class ReplyReader {
 public:
  ReplyReader(const Request& request, std::size_t maxBodyBytes);
  ~ReplyReader();
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  // One header line, with or without its line end.
  void headerLine(std::string_view line);
  // One piece of the body as it came; false when the transfer must stop:
  // the limit would be passed (tooLarge), the sink refused it, or the gzip
  // data is damaged (failure says which).
  bool bodyPiece(std::string_view piece);
  bool tooLarge() const { return tooLarge_; }
  const std::string& failure() const { return failure_; }
  // Expanded gzip data that has not reached its end.
  bool endedEarly() const;
  // Bytes of the body kept or handed to the sink so far.
  std::size_t bodyBytes() const { return delivered_; }
  Response& response() { return response_; }

 private:
  void startBody();
  bool deliver(std::string_view piece);

  const Request* request_;
  std::size_t maxBody_;
  std::size_t delivered_ = 0;
  bool tooLarge_ = false;
  bool started_ = false;  // the first body piece has arrived
  std::unique_ptr<Gunzip> gunzip_;
  std::string failure_;
  Response response_;
};

class HttpClientError : public std::runtime_error {
 public:
  enum class Kind { InvalidUrl, InvalidHeader, Connection, Tls, Timeout, ReplyTooLarge, InsecureRedirect, Other };
  // what() is the URL in its logged form (urlForLog: it reaches log lines
  // and boxes), ": " and the reason; url() is the URL as given; cause is the
  // failure in plain words (the reason when not given).
  HttpClientError(Kind kind, std::string url, const std::string& reason, std::string cause = {});
  Kind kind() const { return kind_; }
  bool isTls() const { return kind_ == Kind::Tls; }
  // A connection that failed (Connection, Tls, Timeout): perform has logged
  // it already.
  bool isConnectionFailure() const {
    return kind_ == Kind::Connection || kind_ == Kind::Tls || kind_ == Kind::Timeout;
  }
  const std::string& url() const { return url_; }
  // Why the request failed, in plain words: "connection refused", "host name
  // not found", "timed out after 20 s", "TLS failure: <the TLS library's
  // reason>".  Names no URL.
  const std::string& cause() const { return cause_; }

 private:
  Kind kind_;
  std::string url_;
  std::string cause_;
};

// The cause of a failed transfer in plain words, from libcurl's result code,
// the system's error number of the failed connect or send (0: none), the
// text libcurl gave and the idle wait in seconds; viaProxy: the connection
// was to a proxy.
std::string transferFailureCause(int curlCode, int systemError, std::string_view curlText, long waitSeconds,
                                 bool viaProxy);

// While one lives on a thread, the failed connections of that thread's
// requests are logged at DEBUG instead of WARNING: for a probe whose failure
// is expected and handled (polling a device while it restarts), or a caller
// that reports its failures in its own way (the status poster).
class ExpectedFailures {
 public:
  ExpectedFailures();
  ~ExpectedFailures();
  ExpectedFailures(const ExpectedFailures&) = delete;
  ExpectedFailures& operator=(const ExpectedFailures&) = delete;
};

// The program's end, once it has begun: from here on a request of a thread
// outside every TransfersAtTheEnd is never sent, and perform() does not return
// to it (the thread waits until the process ends), so that a run cut short
// goes no further.  A transfer under way ends as it would.  Any thread; never
// undone.
void holdNewTransfers() noexcept;
// For tests that end a run in their own process: requests are sent again
// from here on (a thread held already stays held).
void sendNewTransfersAgainForTests() noexcept;

// While one lives on a thread, that thread's requests are sent also once
// holdNewTransfers was called: the status poster, whose last posts the end
// waits for.
class TransfersAtTheEnd {
 public:
  TransfersAtTheEnd();
  ~TransfersAtTheEnd();
  TransfersAtTheEnd(const TransfersAtTheEnd&) = delete;
  TransfersAtTheEnd& operator=(const TransfersAtTheEnd&) = delete;
};

// A header value's bytes read as Latin-1 characters, as UTF-8 text.
std::string latin1ToUtf8(std::string_view bytes);

// Sends one request on a new connection and reads the whole reply.  A
// connection that fails (refused, name not found, timed out, TLS) is logged
// once, at WARNING on "Network.HttpClient" ("Connection failed: GET
// https://host/path: connection refused", the URL as urlForLog gives it),
// before the HttpClientError is raised; a reply is logged at INFO there as
// its status line ("GET [200] https://host/path") unless the request's
// logStatus is off.
Response perform(const ClientSettings& settings, const Request& request);

}  // namespace zell::http
