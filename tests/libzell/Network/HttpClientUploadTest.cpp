// The streamed request body and the environment's proxy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "libzell/Network/HttpClient.hpp"
#include "support/Peers.hpp"
#include "support/TempDir.hpp"

namespace {

using namespace zell::http;

class SimEchoUpload : public ::testing::Test {
 protected:
  std::string base() const { return "127.0.0.1:" + std::to_string(echo_.port()); }
  testsupport::EchoServer echo_;
};

// A body source that hands out text in pieces of at most `piece` bytes.
BodyStream pieces(std::string text, std::size_t piece, std::uint64_t length) {
  auto at = std::make_shared<std::size_t>(0);
  return BodyStream{length, [text, piece, at](char* buffer, std::size_t size) {
                      const std::size_t n = std::min({piece, size, text.size() - *at});
                      std::memcpy(buffer, text.data() + *at, n);
                      *at += n;
                      return n;
                    }};
}

TEST_F(SimEchoUpload, StreamedBodyGoesOutWithItsLengthAndNoExpect) {
  Request r;
  r.method = "POST";
  r.url = "http://" + base() + "/form";
  r.headers = {{"Content-Type", "text/plain"}};
  // Longer than libcurl's own Expect threshold would matter for; pieces of 7.
  const std::string text(70000, 'x');
  r.bodyStream = pieces(text + "tail", 7, text.size() + 4);
  const Response resp = perform(ClientSettings{}, r);
  const std::string expected = "POST /form\nHost: " + base() + "\nContent-Type: text/plain\nContent-Length: 70004\n\n" +
                               text + "tail";
  EXPECT_EQ(resp.body, expected);
}

TEST_F(SimEchoUpload, OnlyTheAnnouncedLengthIsReadAndAnEarlyEndFails) {
  Request r;
  r.method = "POST";
  r.url = "http://" + base() + "/form";
  r.bodyStream = pieces("abcdef", 100, 3);  // more is there than announced
  EXPECT_TRUE(perform(ClientSettings{}, r).body.ends_with("Content-Length: 3\n\nabc"));

  r.bodyStream = pieces("abc", 100, 10);  // the source runs dry
  try {
    perform(ClientSettings{}, r);
    ADD_FAILURE() << "no error";
  } catch (const HttpClientError& e) {
    EXPECT_NE(std::string(e.what()).find("the request body ended after 3 of 10 bytes"), std::string::npos) << e.what();
  }
  r.bodyStream = BodyStream{5, [](char*, std::size_t) -> std::size_t { throw std::runtime_error("disk gone"); }};
  EXPECT_THROW(perform(ClientSettings{}, r), HttpClientError);
}

TEST_F(SimEchoUpload, EnvironmentProxyOnlyWhenAsked) {
  ::setenv("http_proxy", ("http://" + base()).c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  Request r;
  r.url = "http://feedback.invalid/x";
  r.responseTimeout = std::chrono::seconds(5);
  EXPECT_THROW(perform(ClientSettings{}, r), HttpClientError);  // resolved directly: no such host
  r.proxyFromEnvironment = true;
  const Response resp = perform(ClientSettings{}, r);  // the echo server plays the proxy
  EXPECT_TRUE(resp.body.starts_with("GET http://feedback.invalid/x\n")) << resp.body;
  ::unsetenv("http_proxy");
}

}  // namespace
