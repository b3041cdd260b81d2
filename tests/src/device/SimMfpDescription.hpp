#pragma once
// The device description the simulated MFP serves in the installer's end to
// end tests.

#include <string>

namespace gzelltest {

// Setup functions 3.8, screen savers 1.0, the web browser 3.5, XWS 2.0.1, and
// the device API on the port, plain or SSL only.
inline std::string simMfpDescription(int port, bool sslOnly) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<root><device><UDN>uuid:11111111-2222-3333-4444-00c0ffee0102</UDN><DeviceDescription>
<ProductName>Deskra O-5530</ProductName><ProductID>1.3.6.1.4.1.84613.1.1.1.1.1.81</ProductID>
<Color><Scanner>false</Scanner><Printer>false</Printer></Color>
<FunctionInfo><Type>6</Type><Major>3</Major><Minor>8</Minor></FunctionInfo>
<FunctionInfo><Type>10</Type><Major>1</Major><Minor>0</Minor></FunctionInfo>
<FunctionInfo><Type>11</Type><Major>3</Major><Minor>5</Minor></FunctionInfo>
<OrbitApiConfiguration><Type>On</Type><PortNo>)") +
         std::to_string(port) + "</PortNo><Ssl>" + (sslOnly ? "true" : "false") + "</Ssl><OrbitApiSsl>" +
         (sslOnly ? "On" : "Off") + R"(</OrbitApiSsl></OrbitApiConfiguration>
<Xws><Version>2.0.1</Version></Xws>
</DeviceDescription></device></root>)";
}

}  // namespace gzelltest
