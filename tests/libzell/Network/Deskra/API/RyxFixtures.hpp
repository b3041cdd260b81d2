#pragma once
// Reply envelopes and golden-file checks for the remote-setup, certificate and
// registration tests.

#include <gtest/gtest.h>

#include <string>

#include "support/Golden.hpp"
#include "support/TempDir.hpp"

namespace zell::testing {

// A successful OrbitAPI reply holding inner after its ResultInfo.
inline std::string okReply(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><api:Answer "
         "xmlns:api=\"urn:x\"><Result><ResultInfo>1</ResultInfo><Code>0</Code><Description>OK</Description>"
         "</Result>" +
         inner + "</api:Answer></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// A failed reply: ResultInfo 2 with the code and description.
inline std::string errorReply(int code, const std::string& description, const std::string& inner = "") {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
         "<Result><ResultInfo>2</ResultInfo><Code>" +
         std::to_string(code) + "</Code><Description>" + description + "</Description></Result>" + inner +
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Compares actual with tests/libzell/Network/Deskra/golden/<name>.
inline void expectGolden(const std::string& name, const std::string& actual) {
  EXPECT_TRUE(testsupport::matchesGolden("libzell/Network/Deskra/golden/" + name, actual));
}

}  // namespace zell::testing
