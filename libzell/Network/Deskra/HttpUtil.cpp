/*
 * Sends HTTP requests and hands the replies back as body text, DavReply values or a list of method
 * names. URL and header helpers feed deviceRequest, and its result goes either straight to
 * http::perform or through digestAuthorize. That function performs the request, reads the
 * challenge out of a 401 reply and performs it again with an answer worked out by the digest
 * helpers. The WebDAV and WebAPI calls take the login path; the OrbitAPI post, the plain GET and
 * OPTIONS do not. No login state is kept between calls, so each one negotiates afresh, and limits
 * and namespaces come from deviceSettings().
 */
#include "libzell/Network/Deskra/HttpUtil.hpp"

#include <utility>

#include <openssl/evp.h>

#include "base/Log.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "platform/Random.hpp"

namespace zell {
namespace {

// The logger is created on first use and never deleted, so it stays usable while other static
// objects are destroyed at exit.
const base::Logger& logger() {
  static const base::Logger& log = *new base::Logger("Network.Deskra.HttpUtil");
  return log;
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    // Where char is signed, byte 0xAF would be negative and index in front of digits. As unsigned
    // it gives 10 and 15, hence "af".
    const auto c = static_cast<unsigned char>(ch);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// H(x): MD5 of the bytes of x, 32 lowercase hex digits.
std::string md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest reports success with 1 and sets size to the digest's real length, 16 for MD5. The
  // buffer is larger than that, so only size bytes are turned into hex.
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
  return hex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

// Each cnonce is used for one request, so the count stays at one. digestResponse hashes this text
// and digestAuthorizationValue sends it as nc; the two must stay the same or the server computes
// another response.
constexpr std::string_view nonceCount = "00000001";

// A URL built from the device address: the address must be a host name, an
// IPv4 address or a bracketed IPv6 address with an optional port, else the
// URL fails as one that does not parse.
std::string deviceUrl(std::string_view address, std::string url) {
  if (!http::isValidHostAndPort(address))
    throw http::HttpClientError(http::HttpClientError::Kind::InvalidUrl, std::move(url), "Invalid URL");
  return url;
}

// A request to the MFP: the idle wait of the settings, no proxy, any status accepted.
http::Request deviceRequest(std::string method, std::string url, http::Headers headers, std::string body = {}) {
  // Callers may adjust the result before sending it: simpleHttpRequest sets a proxy and
  // davOptionsRequest replaces the wait.
  http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  r.responseTimeout = deviceSettings().deviceResponseTimeout;
  return r;
}

// The status line of a device reply that this module logs itself: method,
// status and the URL in its logged form.
std::string statusLine(std::string_view method, long status, std::string_view url) {
  return std::string(method) + " [" + std::to_string(status) + "] " + http::urlForLog(url);
}

}  // namespace

// ---------------------------------------------------------------------------
// Client settings and errors

http::ClientSettings deviceHttpSettings() {
  http::ClientSettings s;
  s.verifyTls = false;
  s.maxReplyBytes = deviceSettings().maxReplyBytes;
  return s;
}

http::Header userAgentHeader() { return {"User-Agent", "zell/0.0.2"}; }

HttpUtilError::HttpUtilError(HttpUtilErrorKind kind, std::string detail)
    : std::runtime_error(showsPrec(0, kind)), kind_(kind), detail_(std::move(detail)) {}

std::string showsPrec(int, HttpUtilErrorKind kind) {
  switch (kind) {
    case HttpUtilErrorKind::HttpUtilNotAuthorized:
      return "HttpUtilNotAuthorized";
    case HttpUtilErrorKind::HttpUtilUnknownError:
      return "HttpUtilUnknownError";
  }
  // Reached only by a value outside the enumerators; it gives the function a result on every path.
  return "HttpUtilUnknownError";
}

std::string showsPrec(int prec, const HttpUtilError& error) { return showsPrec(prec, error.kind()); }

// ---------------------------------------------------------------------------
// HTTP Digest login

ChallengeParams parseChallenge(const http::Headers& replyHeaders) {
  std::vector<std::string> challenges;
  for (const auto& h : replyHeaders)
    if (http::sameHeaderName(h.name, "WWW-Authenticate")) challenges.push_back(h.value);
  // None and several are both refused, and the count goes into the detail text for the log.
  if (challenges.size() != 1)
    throw HttpUtilError(HttpUtilErrorKind::HttpUtilUnknownError,
                        std::to_string(challenges.size()) + " WWW-Authenticate headers instead of one");
  const std::string& value = challenges.front();
  const auto space = value.find(' ');
  if (space == std::string::npos)
    throw HttpUtilError(HttpUtilErrorKind::HttpUtilUnknownError, "a WWW-Authenticate header without parameters");

  ChallengeParams params;
  const std::string_view rest = std::string_view(value).substr(space + 1);
  std::size_t start = 0;
  while (true) {
    // The separator is comma plus space, so qop="auth,auth-int" stays one piece. The last piece
    // has no separator after it and runs to the end of the text.
    const auto end = rest.find(", ", start);
    const std::string_view piece = rest.substr(start, end == std::string_view::npos ? end : end - start);
    // The key ends at the first '='. Later ones belong to the value, so nonce="abc==" gives abc==
    // with its padding kept, since only quotes are taken off the end.
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      // A piece without '=' becomes a key with an empty value, which challengeParam reports just
      // like a missing key.
      params.emplace_back(std::string(piece), std::string());
    } else {
      std::string_view v = piece.substr(eq + 1);
      while (!v.empty() && v.back() == '"') v.remove_suffix(1);
      while (!v.empty() && v.front() == '=') v.remove_prefix(1);
      while (!v.empty() && v.front() == '"') v.remove_prefix(1);
      params.emplace_back(std::string(piece.substr(0, eq)), std::string(v));
    }
    // Tested after the piece is stored, so the last one is recorded too.
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return params;
}

std::string challengeParam(std::string_view key, const ChallengeParams& params) {
  // Searching from the back lets the last of several equal keys win.
  for (auto it = params.rbegin(); it != params.rend(); ++it)
    if (it->first == key) return it->second;
  return {};
}

std::string digestQop(const ChallengeParams& params) {
  const std::string offered = challengeParam("qop", params);
  if (offered == "auth" || offered == "auth-int") return offered;
  std::size_t start = 0;
  // For "auth-int,auth" the items are auth-int, which is passed over, then auth, which is
  // returned. After the last item start is size + 1 and the loop ends; an empty offer makes one
  // round with an empty item and comes back empty.
  while (start <= offered.size()) {
    auto end = offered.find(',', start);
    if (end == std::string::npos) end = offered.size();
    std::string_view item = std::string_view(offered).substr(start, end - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == "auth") return "auth";
    start = end + 1;
  }
  return offered;
}

std::string digestCnonce(std::string_view randomBytes) { return hex(randomBytes); }

std::string digestResponse(std::string_view user, std::string_view password, std::string_view method,
                           std::string_view uri, std::string_view body, const ChallengeParams& params,
                           std::string_view cnonce) {
  const std::string realm = challengeParam("realm", params);
  const std::string nonce = challengeParam("nonce", params);
  const std::string qop = digestQop(params);
  const std::string ha1 = md5Hex(std::string(user) + ":" + realm + ":" + std::string(password));
  std::string a2 = std::string(method) + ":" + std::string(uri);
  // Only auth-int covers the body, so the request must hold its full body when the answer is
  // computed. digestAuthorize puts a withheld body back before it gets here.
  if (qop == "auth-int") a2 += ":" + md5Hex(body);
  const std::string ha2 = md5Hex(a2);
  if (qop == "auth" || qop == "auth-int")
    return md5Hex(ha1 + ":" + nonce + ":" + std::string(nonceCount) + ":" + std::string(cnonce) + ":" + qop + ":" +
                  ha2);
  // Any other qop, an empty one included, leaves the nonce count, cnonce and qop out of the hash.
  return md5Hex(ha1 + ":" + nonce + ":" + ha2);
}

std::string digestAuthorizationValue(std::string_view user, std::string_view password, const http::Request& request,
                                     const ChallengeParams& params, std::string_view cnonce) {
  // The same text is hashed into the response and sent as the uri parameter. The server checks one
  // against the other, so both must come from this one variable.
  const std::string uri = http::prepareUrl(request.url).path;
  const std::string response = digestResponse(user, password, request.method, uri, request.body, params, cnonce);
  auto param = [](std::string_view name, std::string_view value) {
    return std::string(name) + "=\"" + std::string(value) + "\"";
  };
  return "Digest " + param("username", user) + ", " + param("realm", challengeParam("realm", params)) + ", " +
         param("nonce", challengeParam("nonce", params)) + ", " + param("uri", uri) + ", " +
         param("response", response) + ", " + param("cnonce", cnonce) + ", " + param("qop", digestQop(params)) +
         ", " + param("nc", nonceCount) + ", " + param("opaque", challengeParam("opaque", params));
}

http::Response digestAuthorize(http::Request request, const http::ClientSettings& settings,
                               std::string_view url, std::string_view user, std::string_view password) {
  // A large body is not sent only to be refused: the first attempt, which
  // fetches the challenge, goes without it (Content-Length: 0), as curl
  // --digest does.  A server that asks no login gets the request again with
  // its body.
  //
  // Each reply's status line is logged here, at INFO, but that of a refused
  // retry: the transfer writes none of its own.
  request.logStatus = false;
  // A body of exactly 16384 bytes still goes with the first attempt; one of 16385 is held back.
  const bool negotiate = request.body.size() > authNegotiationMinBody;
  // std::exchange leaves request.body definitely empty, which a plain move would not promise.
  std::string body = negotiate ? std::exchange(request.body, std::string()) : std::string();
  http::Response first = http::perform(settings, request);
  logger().info(statusLine(request.method, first.status, url));
  // Put back before the status is looked at, because both the resend without login and the login
  // retry need the body.
  if (negotiate) request.body = std::move(body);
  // The first reply answered an empty request, so it is dropped whatever its status. The resend
  // may itself get a 401 and then goes on to the login below.
  if (first.status != 401 && negotiate) {
    first = http::perform(settings, request);
    logger().info(statusLine(request.method, first.status, url));
  }
  if (first.status != 401) return first;

  ChallengeParams params;
  try {
    params = parseChallenge(first.headers);
  } catch (const HttpUtilError& e) {
    // what() holds only the kind's name, so the detail is logged here before the exception goes on
    // unchanged.
    logger().warning(request.method + " " + http::urlForLog(url) +
                     ": the login was refused and the reply carries no usable Digest challenge (" + e.detail() + ")");
    throw;
  }
  // 16 random bytes become 32 hex digits, fresh for each login.
  const std::string cnonce = digestCnonce(platform::cryptoRandomBytes(16));
  // The same request again (its body is not copied), with the answer.
  http::Headers headers = {{"Authorization", digestAuthorizationValue(user, password, request, params, cnonce)}};
  // The old headers are moved from, which is fine because the whole list is replaced right after
  // the loop.
  for (auto& h : request.headers)
    if (!http::sameHeaderName(h.name, "Authorization")) headers.push_back(std::move(h));
  request.headers = std::move(headers);

  http::Response second = http::perform(settings, request);
  if (second.status == 401)
    throw HttpUtilError(HttpUtilErrorKind::HttpUtilNotAuthorized, "the device refused the credentials for " +
                                                                      http::urlForLog(url));
  logger().info(statusLine(request.method, second.status, url));
  return second;
}

// ---------------------------------------------------------------------------
// OrbitAPI, XWS and the plain GET

std::string deviceDescriptionUrl(std::string_view host) {
  return deviceUrl(host, "http://" + std::string(host) + "/OrbitAPI/DeviceDescription/");
}

std::string webApiUrl(const MFPDevice& device) {
  return deviceUrl(device.address, "https://" + device.address + ":8091/XWS/WebAPI");
}

// Scheme and port both come from device.comm and must fit each other. The port is always written
// out, even when it is the scheme's default.
std::string orbitApiUrl(const MFPDevice& device) {
  const std::string scheme = device.comm.useSsl ? "https" : "http";
  return deviceUrl(device.address,
                   scheme + "://" + device.address + ":" + std::to_string(device.comm.port.get()) + "/OrbitAPI");
}

http::Headers soapContentHeaders() { return {{"charset", "utf-8"}, {"Content-Type", "text/xml"}}; }

http::Headers orbitApiHeaders() {
  http::Headers h = soapContentHeaders();
  h.push_back({"SOAPAction", deviceSettings().orbitApiServiceNamespace});
  return h;
}

std::string sendOrbitApiRequest(const http::Headers& headers, const MFPDevice& device, std::string_view message) {
  const http::Request r = deviceRequest("POST", orbitApiUrl(device), headers, std::string(message));
  (void)http::prepareUrl(r.url);  // an invalid URL fails before the log line
  logger().debug("Sending OrbitAPI Message - " + std::string(message));
  const http::Response reply = http::perform(deviceHttpSettings(), r);
  logger().debug("Received OrbitAPI Response - " + reply.body);
  return reply.body;
}

std::string postWebApi(const http::Headers& headers, const MFPDevice& device, const ServiceComm& account,
                       std::string body) {
  const http::Request r = deviceRequest("POST", webApiUrl(device), headers, std::move(body));
  // r is copied, not moved, because r.url is also passed as a view and must stay valid during the
  // call.
  const http::Response reply = digestAuthorize(r, deviceHttpSettings(), r.url, "Admin", svcPassword(account));
  logger().debug("Received WebAPI Response - " + reply.body + "\n");
  return reply.body;
}

std::string sendWebApiRequest(const MFPDevice& device, const ServiceComm& account, std::string_view operation,
                              std::string body) {
  http::Headers headers = {{"SOAPAction", deviceSettings().webApiNamespace + "/" + std::string(operation)}};
  // The temporary header list lives until the loop ends, so its elements can be moved out.
  for (auto& h : soapContentHeaders()) headers.push_back(std::move(h));
  return postWebApi(headers, device, account, std::move(body));
}

std::string simpleHttpRequest(const std::optional<Proxy>& proxy, std::string_view url) {
  http::Request r = deviceRequest("GET", std::string(url), {userAgentHeader()});
  // Without a proxy this is nullopt, which means a direct connection.
  r.proxy = toClientProxy(proxy);
  return http::perform(deviceHttpSettings(), r).body;
}

// ---------------------------------------------------------------------------
// WebDAV

DavReply davRequest(std::string_view method, const ServiceComm& account, const std::optional<http::Headers>& extra,
                    std::string_view url, std::optional<std::string> body) {
  http::Headers headers = {userAgentHeader()};
  // The extra headers are appended as they are; one named User-Agent would not replace the first.
  if (extra) headers.insert(headers.end(), extra->begin(), extra->end());
  http::Request r = deviceRequest(std::string(method), std::string(url), std::move(headers),
                                  std::move(body).value_or(""));
  const http::Response reply =
      digestAuthorize(std::move(r), deviceHttpSettings(), url, svcUsername(account), svcPassword(account));
  return {static_cast<int>(reply.status), reply.body};
}

DavReply davPut(const ServiceComm& account, std::string_view url, std::string body) {
  // The body is moved at each step down to the request, so a large upload is not copied on the
  // way.
  return davRequest("PUT", account, std::nullopt, url, std::move(body));
}

DavReply davMkcol(const ServiceComm& account, std::string_view url) {
  return davRequest("MKCOL", account, std::nullopt, url, std::nullopt);
}

DavReply davDelete(const ServiceComm& account, std::string_view url) {
  return davRequest("DELETE", account, http::Headers{{"Destroy", "NoUndelete"}, {"Translate", "f"}}, url,
                    std::nullopt);
}

DavReply davPropfind(const ServiceComm& account, std::string_view url) {
  // propfindBody is far below authNegotiationMinBody, so it already goes with the first attempt.
  DavReply reply = davRequest("PROPFIND", account,
                              http::Headers{{"Content-Type", "text/xml"}, {"Accept-Language", "en-us"}}, url,
                              std::string(propfindBody));
  logger().debug(reply.body);
  return reply;
}

std::expected<std::vector<std::string>, ErrorPair> davOptionsRequest(std::string_view url) {
  http::Request r = deviceRequest("OPTIONS", std::string(url), {userAgentHeader()});
  r.responseTimeout = http::defaultResponseTimeout;  // the client's default wait
  r.logStatus = false;                               // logged below, for every status
  const http::Response reply = http::perform(deviceHttpSettings(), r);
  logger().info(statusLine("OPTIONS", reply.status, url));
  if (reply.status != 200) return std::unexpected(ErrorPair{static_cast<int>(reply.status), "Unavailable"});
  const auto allow = http::findHeader(reply.headers, "Allow");
  // Code 0 tells this failure apart from the one above, which carries the reply's status.
  if (!allow) return std::unexpected(ErrorPair{0, "Allow not found."});
  std::vector<std::string> methods;
  // Without this return the loop would store one empty name for an empty header.
  if (allow->empty()) return methods;
  std::size_t start = 0;
  while (true) {
    const auto comma = allow->find(',', start);
    // "GET, PUT" gives "GET" and " PUT", with the space kept, so callers comparing names must
    // allow for it.
    methods.push_back(allow->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return methods;
}

}  // namespace zell
