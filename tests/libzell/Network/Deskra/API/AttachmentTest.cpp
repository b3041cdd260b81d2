/*
 * Checks the multipart/related request that carries an XML document and a file.
 * orbitApiAttachmentRequest draws a ten-character boundary, hands the file part's Content-ID to
 * the document callback, and places the written XML and the Base64 text of the file between the
 * delimiters; the headers repeat the boundary and name the first part. A scripted draw makes the
 * body predictable, and without one the boundary changes from call to call.
 */
#include "libzell/Network/Deskra/API/Attachment.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "support/TempDir.hpp"
#include "../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

// Draws the given numbers in turn.
UniformDraw scripted(std::vector<std::uint32_t> numbers) {
  // Held by shared_ptr so that copies of the returned function go on from the same position. The
  // numbers start over once used up, so {0} gives a boundary of ten equal letters.
  auto next = std::make_shared<std::size_t>(0);
  return [numbers, next](std::uint32_t bound) {
    // The boundary alphabet has 62 characters: 26 capitals, 26 small letters and 10 digits.
    EXPECT_EQ(bound, 62u);
    return numbers[(*next)++ % numbers.size()];
  };
}

class OrbitApiAttachment : public testing::Test {
 protected:
  std::filesystem::path file(const std::string& bytes) {
    const auto path = dir_ / "icon.png";
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is used. A second call in the same test overwrites the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A document naming the file part, with a CR LF, a lone CR and a final LF
  // in its text.
  static XmlForest document(const std::string& contentId) {
    return {xmlElement("api:Icon", {{"href", "cid:" + contentId}}, {XmlText{"a\r\nb\rc\n"}})};
  }

  testsupport::TempDir dir_;

 private:
  testsupport::ScopedDeviceSettings settings_{
      [](DeviceSettings& s) { s.orbitApiServiceNamespace = "http://api.example/service/ExtOrbitAPI"; }};
};

TEST_F(OrbitApiAttachment, GoldenBodyAndHeaders) {
  // 58 bytes: one Base64 line of 76 characters and one of 4 ("==" padding).
  const std::string bytes = std::string(57, 'A') + "B";
  // The draws index A-Z, then a-z, then 0-9: 0 is A, 25 is Z, 26 is a, 51 is z, 52 is 0 and 61 is
  // 9. The last four, 1, 27, 53 and 60, give B, b, 1 and 8, hence AZaz09Bb18.
  const AttachmentRequest r =
      orbitApiAttachmentRequest(file(bytes), "10.0.0.5", document, scripted({0, 25, 26, 51, 52, 61, 1, 27, 53, 60}));
  // Line ends inside the document become CR LF: the existing pair is not doubled, the lone CR
  // between b and c disappears, and the final LF gains a CR.
  const std::string expected =
      "--AZaz09Bb18\r\n"
      "Content-Type: text/xml;charset=\"utf-8\"\r\n"
      "Content-ID: 123456.0001@[10.0.0.5]\r\n"
      "Content-Transfer-Encoding: 8bit\r\n"
      "\r\n"
      "<api:Icon href=\"cid:123456.0002@[10.0.0.5]\">a\r\nbc\r\n</api:Icon>\r\n"
      "--AZaz09Bb18\r\n"
      "Content-Type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-ID: 123456.0002@[10.0.0.5]\r\n"
      "\r\n"
      "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB\r\n"
      "Qg==\r\n"
      "\r\n"
      "--AZaz09Bb18--";
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(r.headers, (http::Headers{
                           {"MIME-Version", "1.0"},
                           {"SOAPAction", "\"http://api.example/service/ExtOrbitAPI\""},
                           {"Content-Type",
                            "multipart/related;boundary=\"AZaz09Bb18\";type=\"text/xml\";start=\"123456.0001@[10.0.0.5]\""},
                       }));
}

TEST_F(OrbitApiAttachment, FileSizesAndLineEnds) {
  auto build = [&](const std::string& bytes, const std::string& doc) {
    return orbitApiAttachmentRequest(
        file(bytes), "mfp.example:8080", [&](const std::string&) { return XmlForest{xmlTextElement("d", doc)}; },
        scripted({0}));
  };
  // An empty file: the Content-ID line, an empty line, the empty line before
  // the closing delimiter.
  const std::string empty = build("", "x").body;
  EXPECT_TRUE(empty.ends_with("Content-ID: 123456.0002@[mfp.example:8080]\r\n\r\n\r\n--AAAAAAAAAA--")) << empty;
  // 57 bytes: exactly one line of 76.
  const std::string one = build(std::string(57, '\xff'), "x").body;
  // 57 bytes of 0xFF are 456 set bits, or 76 groups of six; each group has the value 63, which
  // Base64 writes as a slash.
  EXPECT_TRUE(one.ends_with("\r\n\r\n" + std::string(76, '/') + "\r\n\r\n--AAAAAAAAAA--")) << one;
  // A document without a final line feed leaves no empty line before the
  // second delimiter.
  EXPECT_NE(build("", "x").body.find("<d>x</d>\r\n--AAAAAAAAAA\r\n"), std::string::npos);
  // Bytes beyond ASCII in the document pass unchanged.
  EXPECT_NE(build("", "\xc3\xa9").body.find("<d>\xc3\xa9</d>"), std::string::npos);
}

TEST_F(OrbitApiAttachment, BoundaryIsFreshForEveryCall) {
  const auto path = file("data");
  const auto a = orbitApiAttachmentRequest(path, "10.0.0.5", document);
  const auto b = orbitApiAttachmentRequest(path, "10.0.0.5", document);
  // The body opens with two hyphens, so the boundary starts at offset 2. The line end expected at
  // offset 12 shows that it is ten characters long.
  const std::string boundaryA = a.body.substr(2, 10);
  EXPECT_NE(boundaryA, b.body.substr(2, 10));
  for (char c : boundaryA) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << boundaryA;
  EXPECT_EQ(a.body.substr(12, 2), "\r\n");
  EXPECT_NE(a.headers[2].value.find("boundary=\"" + boundaryA + "\""), std::string::npos);
}

TEST_F(OrbitApiAttachment, Failures) {
  EXPECT_THROW(orbitApiAttachmentRequest(dir_ / "missing.png", "10.0.0.5", document), base::IOError);
  // A directory in place of a file is an IOError too, not an empty attachment.
  EXPECT_THROW(orbitApiAttachmentRequest(dir_.path(), "10.0.0.5", document), base::IOError);
  try {
    orbitApiAttachmentRequest(dir_ / "missing.png", "10.0.0.5", document);
  } catch (const base::IOError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.png"), std::string::npos) << e.what();
  }
  const auto path = file("data");
  // The address goes into Content-ID lines and a quoted header parameter, where a line break, a
  // bracket or a quote would end the field early. An empty address, a blank and a slash are
  // refused as well; a port is accepted, as in mfp.example:8080.
  for (const std::string address : {"10.0.0.5\r\nX-Evil: 1", "10.0.0.5]\"", "", "host name", "a/b"}) {
    SCOPED_TRACE(address);
    try {
      orbitApiAttachmentRequest(path, address, document);
      ADD_FAILURE() << "accepted";
    } catch (const http::HttpClientError& e) {
      EXPECT_EQ(e.kind(), http::HttpClientError::Kind::InvalidUrl);
    }
  }
  // A request document that cannot be written stops the request too.
  EXPECT_THROW(orbitApiAttachmentRequest(
                   path, "10.0.0.5", [](const std::string&) { return XmlForest{xmlTextElement("d", "\x01")}; }),
               XmlWriteError);
}

}  // namespace
}  // namespace zell
