#include "base/Redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Other forms in which the system's own secrets reach a log line.
TEST(Redact, MasksEveryFormOfTheSameSecrets) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"<password>pw</password><PASSWORD>pw</PASSWORD>", "<password>***</password><PASSWORD>***</PASSWORD>"},
      {"<s:authkey>k</s:authkey>", "<s:authkey>***</s:authkey>"},
      // A fault text whose markup the parser decoded, logged escaped.
      {"Fault: &lt;Password&gt;pw&lt;/Password&gt; &lt;x&gt;keep&lt;/x&gt;",
       "Fault: &lt;Password&gt;***&lt;/Password&gt; &lt;x&gt;keep&lt;/x&gt;"},
      {"&lt;DAVAdminPassword&gt;cut off", "&lt;DAVAdminPassword&gt;***"},
      // proxy.conf, the registration reply and the records' text forms.
      {R"({"user":"u","pass":"pw","port":3128})", R"({"user":"u","pass":"***","port":3128})"},
      {R"({"dzb_key": "k1", "dzbKey":"k2", "Password":"p"})", R"({"dzb_key": "***", "dzbKey":"***", "Password":"***"})"},
      {R"({"proxyServerPass":"p","storePassword":"s"})", R"({"proxyServerPass":"***","storePassword":"***"})"},
      // Values that are no text.
      {R"({"pass":12345,"x":1})", R"({"pass":***,"x":1})"},
      {R"({"pass": true })", R"({"pass": *** })"},
      {R"({"key":{"a":"}","b":[1,2]},"x":"keep"})", R"({"key":***,"x":"keep"})"},
      {R"({"pass":["a","b"]})", R"({"pass":***})"},
      // URL user information.
      {"GET http://user:s3cret@proxy.example:3128/x", "GET http://proxy.example:3128/x"},
      {"https://a:b@c@host/p and ftp://x@host/", "https://host/p and ftp://host/"},
      {"\"http://u:p@host:8080/path\" 'https://v@h2'", "\"http://host:8080/path\" 'https://h2'"},
      {"http://host:8080/path?q=a", "http://host:8080/path?q=a"},
      // A "/", "?" or "#" in a password ends the authority early: the URL
      // does not parse, and nothing up to its last "@" is kept.
      {"GET https://bob:se/cr3t@host/cb end", "GET https://host/cb end"},
      {"https://admin:pw://x@host.example/", "https://host.example/"},
      // Its last "@" after its first "?" or "#": what follows the "@" may
      // be a query, and what stands before it a password.
      {"GET https://ops:se?cr3t@host:9 end", "GET https://\u2026 end"},
      {"GET https://bob:se#cr3t@host/cb?x=1 end", "GET https://\u2026 end"},
      {"GET https://bad_host!/?notify=ops@example.com&token=t0k3n end", "GET https://\u2026 end"},
      // Blanks, quotes, "<", ">", "\\", tabs and line ends are sent encoded:
      // they end no user information.
      {"GET https://bob:pa ss@host/cb end", "GET https://host/cb end"},
      {"GET https://b\"o'b:<p>\\a\ts\r\ns@host/cb end", "GET https://host/cb end"},
      // An "@" after the authority is no end of user information; a path,
      // query or fragment that holds one is left out.
      {"https://h:9/?notify=ops@example.com&t=1 https://h/cb#to=a@b", "https://h:9/\u2026 https://h/\u2026"},
      {"https://h:9/?q=1&t=2", "https://h:9/?q=1&t=2"},
      {"GET https://us/er:pw@host/p end", "GET https://us/\u2026 end"},
      {"GET https://admin:2024/summer#1@host/cb end", "GET https://admin:2024/\u2026 end"},
      {"https://h:9 could not be reached", "https://h:9 could not be reached"},
      // A blank in user information that a "/", "?" or "#" ended early:
      // the first word is no host.
      {"GET https://ad min:secret/x@host.example/ end", "GET https://host.example/ end"},
      {"GET https://ad min:secret?x@host.example/ end", "GET https://\u2026 end"},
      // Without a scheme.
      {"MFP \"admin:s3cretA@mfp.example:8080/x?r=https://y\" refused", "MFP \"mfp.example:8080/x?r=https://y\" refused"},
      // A password with "=", quotes, ",", ";", "(", "[" or "://".
      {"MFP admin:pa=ss@mfp.example refused", "MFP mfp.example refused"},
      {"MFP admin:'secret'@mfp.example refused", "MFP mfp.example refused"},
      {"MFP admin:p,w@mfp.example, admin:p;w@mfp.example", "MFP mfp.example, mfp.example"},
      {"MFP (admin:p(w@mfp.example) [admin:p[w@mfp.example]", "MFP (mfp.example) [mfp.example]"},
      {"MFP admin:pw://x@mfp.example refused", "MFP mfp.example refused"},
      {"address=admin:p@ss@mfp.example:8080 refused", "address=mfp.example:8080 refused"},
      // E-mail addresses, "Name: value" texts and URLs before them stay.
      // Without a scheme a blank ends a password, markup stands in no user
      // information, and a user name is no time or address.
      {"Run 12:30 started by bob@example.com", "Run 12:30 started by bob@example.com"},
      {"MFP 10.0.0.5:8080, admin e-mail bob@example.com", "MFP 10.0.0.5:8080, admin e-mail bob@example.com"},
      {"addresses=10.0.0.5:8080,10.0.0.6:8080;contact=bob@example.com",
       "addresses=10.0.0.5:8080,10.0.0.6:8080;contact=bob@example.com"},
      {"<Address>10.0.0.5:8080</Address><Email>bob@example.com</Email>",
       "<Address>10.0.0.5:8080</Address><Email>bob@example.com</Email>"},
      {"<ns:Email>admin@example.com</ns:Email>", "<ns:Email>admin@example.com</ns:Email>"},
      {"Note:see bob@example.com", "Note:see bob@example.com"},
      {R"({"message":"Error: code:5 in step 2","contact":"support@store.example"})",
       R"({"message":"Error: code:5 in step 2","contact":"support@store.example"})"},
      {"MFP admin:pa ss@mfp.example refused", "MFP admin:pa ss@mfp.example refused"},
      {"MFP \"admin:pa ss@mfp.example\" refused", "MFP \"admin:pa ss@mfp.example\" refused"},
      {"mail bob@example.com", "mail bob@example.com"},
      {"Command failed: Registering MFP SER1 to admin@example.com", "Command failed: Registering MFP SER1 to admin@example.com"},
      {R"({"address":"10.0.0.5:8080","email":"a@b.example"})", R"({"address":"10.0.0.5:8080","email":"a@b.example"})"},
      {R"(CBNotifyStart {cbaddress = "10.0.0.5:8080", cbemail = "admin@example.com"})",
       R"(CBNotifyStart {cbaddress = "10.0.0.5:8080", cbemail = "admin@example.com"})"},
      {"GET http://h:9/cb for bob@example.com", "GET http://h:9/cb for bob@example.com"},
      {"at 10:30\nmail bob@example.com", "at 10:30\nmail bob@example.com"},
      {"<PasswordPolicy>on</PasswordPolicy> {\"passes\":2}", "<PasswordPolicy>on</PasswordPolicy> {\"passes\":2}"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::redactSecrets(c.in), c.out) << c.in;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Masking runs on every log line, and devices control some of what is
// logged.  Each of these texts took minutes when every "<" searched the rest
// of the text for its ">"; linear masking takes milliseconds.
TEST(Redact, LargeHostileTextsAreMaskedInOnePass) {
  const std::size_t n = std::size_t{8} << 20;
  const std::vector<std::string> texts = {
      std::string(n, '<'),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 2; ++i) s += "<a";
        return s;
      }(),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 10; ++i) s += "<Password/";
        return s;
      }(),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 10; ++i) s += "&lt;Password";
        return s;
      }(),
      // User names before ":" with no "@" after them, or with a quote
      // that ends them first; schemes with no URL after them.
      repeated("a:b ", n / 4),
      "\"" + std::string(n / 2, 'a') + ":b" + std::string(n / 2, ' ') + "\"@x",
      repeated("\"a:b\"@x ", n / 8),
      repeated("a://", n / 4),
  };
  for (const auto& text : texts) EXPECT_EQ(base::redactSecrets(text), text) << text.substr(0, 20);
}

}  // namespace
