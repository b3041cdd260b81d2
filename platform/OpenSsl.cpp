/*
 * Turns OpenSSL's error queue into text; errorText empties it through drainErrors, so old entries
 * do not show up in a later failure's message.
 */
#include "platform/OpenSsl.hpp"

#include <openssl/err.h>

namespace platform::ssl {

std::string drainErrors() {
  std::string out;
  char buf[256];
  while (const unsigned long code = ERR_get_error()) {
    ERR_error_string_n(code, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out;
}

std::string errorText(const std::string& context) {
  const auto errors = drainErrors();
  return errors.empty() ? context : context + ": " + errors;
}

}  // namespace platform::ssl
