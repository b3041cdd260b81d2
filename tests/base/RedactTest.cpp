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
      {"<PasswordPolicy>on</PasswordPolicy> {\"passes\":2}", "<PasswordPolicy>on</PasswordPolicy> {\"passes\":2}"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::redactSecrets(c.in), c.out) << c.in;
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
  };
  for (const auto& text : texts) EXPECT_EQ(base::redactSecrets(text), text) << text.substr(0, 20);
}

}  // namespace
