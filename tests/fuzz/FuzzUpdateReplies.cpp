// The update service's replies as the client takes them in: the input is a
// header block (lines up to the first empty one), then a body fed in pieces
// whose sizes the input's own bytes choose.  The body is taken as a
// download takes it (gzip accepted, handed to a sink) and as a kept reply;
// neither may pass the limit, and the version check reads the headers.
#include <cstdlib>

#include "FuzzSupport.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Updates.hpp"
#include "libzell/Network/HttpClient.hpp"

namespace {

constexpr std::size_t limit = 1 << 16;

void takeIn(std::string_view input, bool sink) {
  zell::http::Request request;
  request.acceptGzip = true;
  std::size_t sunk = 0;
  if (sink) {
    request.bodySink = [&](const zell::http::Response&, std::string_view piece) {
      sunk += piece.size();
      return true;
    };
  }
  zell::http::ReplyReader reader(request, limit);
  const auto end = input.find("\r\n\r\n");
  std::string_view head = input.substr(0, end);
  std::string_view body = end == std::string_view::npos ? std::string_view() : input.substr(end + 4);
  while (!head.empty()) {
    const auto eol = head.find('\n');
    reader.headerLine(head.substr(0, eol == std::string_view::npos ? head.size() : eol + 1));
    head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 1);
  }
  for (std::size_t i = 0; !body.empty(); ++i) {
    // Piece sizes from 1 to 256 bytes, chosen by the body's bytes.
    const std::size_t n = std::min(body.size(), 1 + static_cast<std::size_t>(static_cast<unsigned char>(body[0])));
    if (!reader.bodyPiece(body.substr(0, n))) break;
    body.remove_prefix(n);
  }
  if (reader.bodyBytes() > limit || sunk > limit || reader.response().body.size() > limit) std::abort();
  if (sink && !reader.response().body.empty()) std::abort();  // a sink's body is never kept
  (void)base::show(dzb::readVersionCheck(reader.response()));
  (void)reader.endedEarly();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::text(data, size);
  takeIn(input, true);
  takeIn(input, false);
  return 0;
}
