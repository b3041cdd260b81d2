#pragma once
// The transport of every request to an MFP: the shared client settings, the
// OrbitAPI and XWS posts, the plain GET, the WebDAV requests and the HTTP
// Digest login.  Each call opens its own client, blocks until the whole reply
// is read and keeps nothing.  Status codes are never errors here: callers
// judge the replies.  Transport failures are http::HttpClientError (invalid
// URL, connection, TLS, time-out) and HttpUtilError, and pass through.
//
// Texts are sent as their UTF-8 bytes and replies come back as their bytes.
// Everything is logged to "Network.Deskra.HttpUtil"; the logging path masks
// passwords, keys and Authorization values.  The status lines of the WebDAV,
// XWS and OPTIONS replies are written here; those of the OrbitAPI posts and
// the plain GET come from the transfer ("Network.HttpClient").

#include <chrono>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Proxy.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/HttpClient.hpp"

namespace zell {

// ---------------------------------------------------------------------------
// Client settings and errors

// How long a request to the MFP waits without any data moving (an idle
// limit: an upload or a download that keeps moving is not cut): the
// deviceResponseTimeout setting, 20 s by default.

// The client settings of every request to the MFP: the server certificate is
// not checked (the MFP's own certificate is self-signed).  Only for the MFP.
http::ClientSettings deviceHttpSettings();

// "User-Agent: zell/0.0.2", sent by the WebDAV requests and the plain GET.
http::Header userAgentHeader();

enum class HttpUtilErrorKind {
  HttpUtilNotAuthorized,  // the MFP refused the Digest credentials
  HttpUtilUnknownError,   // a 401 reply without a usable challenge
};

// The exception of the device transport.  what() and the text form are the
// kind's name; detail() says more, for the log.
class HttpUtilError : public std::runtime_error {
 public:
  explicit HttpUtilError(HttpUtilErrorKind kind, std::string detail = {});
  HttpUtilErrorKind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

 private:
  HttpUtilErrorKind kind_;
  std::string detail_;
};

std::string showsPrec(int prec, HttpUtilErrorKind kind);
std::string showsPrec(int prec, const HttpUtilError& error);

// ---------------------------------------------------------------------------
// HTTP Digest login (MD5)

// The parameters of a challenge, in its order.
using ChallengeParams = std::vector<std::pair<std::string, std::string>>;

// The parameters of the one WWW-Authenticate header of a 401 reply: the text
// after its first space, split at every ", " (quotes give no protection),
// each piece key=value with quotes removed at the value's ends.  Keys keep
// their case.  HttpUtilError(HttpUtilUnknownError) when there is no such
// header, more than one, or no space in it.
ChallengeParams parseChallenge(const http::Headers& replyHeaders);

// The value of the last pair with exactly this key; empty when none.
std::string challengeParam(std::string_view key, const ChallengeParams& params);

// The qop the answer uses: the offered text when it is exactly "auth" or
// "auth-int", "auth" when a comma-separated list offers it, else the offered
// text as it stands (and then the response takes the short form).
std::string digestQop(const ChallengeParams& params);

// The client nonce: the given random bytes in lowercase hex.
std::string digestCnonce(std::string_view randomBytes);

// The 32-digit response of RFC 2617, nonce count 00000001; uri is the
// request's path without the query.
std::string digestResponse(std::string_view user, std::string_view password, std::string_view method,
                           std::string_view uri, std::string_view body, const ChallengeParams& params,
                           std::string_view cnonce);

// The value of the Authorization header: Digest and nine quoted parameters
// (username, realm, nonce, uri, response, cnonce, qop, nc, opaque).
std::string digestAuthorizationValue(std::string_view user, std::string_view password, const http::Request& request,
                                     const ChallengeParams& params, std::string_view cnonce);

// Bodies above this size are left out of the first, unauthenticated attempt.
inline constexpr std::size_t authNegotiationMinBody = 16 * 1024;

// Sends the request; a 401 reply is answered once, over a new connection,
// with an Authorization header in front of the request's own headers (less
// any Authorization of theirs).  A second 401 raises HttpUtilNotAuthorized.
// A body above authNegotiationMinBody is left out of the first attempt (sent
// with Content-Length: 0), and sent again without login when that attempt is
// not refused.  Each reply's status line is logged at INFO ("PUT [401]
// <url>"), but that of a retry refused with 401; the transfer logs none of
// its own for these requests.  url is for the log lines only.  The request is
// taken by value so that a large body is not copied.
http::Response digestAuthorize(http::Request request, const http::ClientSettings& settings,
                               std::string_view url, std::string_view user, std::string_view password);

// ---------------------------------------------------------------------------
// OrbitAPI, XWS and the plain GET

// "http://" host "/OrbitAPI/DeviceDescription/".
std::string deviceDescriptionUrl(std::string_view host);
// "https://" address ":8091/XWS/WebAPI".
std::string webApiUrl(const MFPDevice& device);
// http or https (comm.useSsl) "://" address ":" comm.port "/OrbitAPI".
std::string orbitApiUrl(const MFPDevice& device);

// charset: utf-8, Content-Type: text/xml.
http::Headers soapContentHeaders();
// charset, Content-Type, SOAPAction: the OrbitAPI service namespace URI.
http::Headers orbitApiHeaders();

// POSTs the message to the device API; returns the reply body, any status.
std::string sendOrbitApiRequest(const http::Headers& headers, const MFPDevice& device, std::string_view message);

// POSTs to the XWS web service with the Digest login "Admin" and the
// account's svcPassword; returns the reply body, any status.
std::string postWebApi(const http::Headers& headers, const MFPDevice& device, const ServiceComm& account,
                       std::string body);

// postWebApi with SOAPAction (web-API namespace "/" operation), charset and
// Content-Type.
std::string sendWebApiRequest(const MFPDevice& device, const ServiceComm& account, std::string_view operation,
                              std::string body);

// GET, through the proxy when one is given; returns the reply body.
std::string simpleHttpRequest(const std::optional<Proxy>& proxy, std::string_view url);

// ---------------------------------------------------------------------------
// WebDAV

// The final reply of a WebDAV request: its status and its body.
struct DavReply {
  int status = 0;
  std::string body;
  friend bool operator==(const DavReply&, const DavReply&) = default;
};

// The PROPFIND body asking for href, getcontenttype, creationdate,
// getlastmodified, getcontentlength and resourcetype.
inline constexpr std::string_view propfindBody =
    "<?xml version=\"1.0\" ?><propfind xmlns=\"DAV:\"><prop><href/><getcontenttype/><creationdate/>"
    "<getlastmodified/><getcontentlength/><resourcetype/></prop></propfind>";

// Any method, with User-Agent then the extra headers, Digest login as the
// account's svcUsername and svcPassword.
DavReply davRequest(std::string_view method, const ServiceComm& account, const std::optional<http::Headers>& extra,
                     std::string_view url, std::optional<std::string> body);
DavReply davPut(const ServiceComm& account, std::string_view url, std::string body);
DavReply davMkcol(const ServiceComm& account, std::string_view url);
// Destroy: NoUndelete, Translate: f.
DavReply davDelete(const ServiceComm& account, std::string_view url);
// Content-Type: text/xml, Accept-Language: en-us, propfindBody, no Depth;
// the reply text goes to the log at DEBUG.
DavReply davPropfind(const ServiceComm& account, std::string_view url);

// OPTIONS without login, waiting the client's default 30 s: the pieces of
// the Allow header split at commas, untrimmed; (status, "Unavailable") for a
// status other than 200, (0, "Allow not found.") without an Allow header.
// Every reply is logged at INFO as "OPTIONS [<status>] <url>".
std::expected<std::vector<std::string>, ErrorPair> davOptionsRequest(std::string_view url);

}  // namespace zell
