/*
 * Prints the settings as plain text, one section function after another in a fixed order, through
 * a single Report that holds a reference to the caller's stream. Flags become words directly,
 * while Deferred numbers and codes are converted only when their line is put together. A value
 * that does not convert therefore throws out of printRyxSettings before its own line is written,
 * and the sections after it are not printed.
 */
#include "libzell/Network/Deskra/API/Ryx/SettingsReport.hpp"

#include <cstdint>
#include <iostream>
#include <string>

namespace zell {
namespace {

std::string flagText(bool flag) { return flag ? "Yes" : "No"; }

// SSLAndPlain leaves the switch for the final return, so a value outside the three named ones also
// yields a text instead of running off the end.
std::string sslText(SSLSupport ssl) {
  switch (ssl) {
    case SSLSupport::SSLNone: return "No SSL";
    case SSLSupport::SSLOnly: return "SSL Only";
    case SSLSupport::SSLAndPlain: break;
  }
  return "SSL and Plain";
}

PrintfArg number(const base::Deferred<int>& value) { return static_cast<std::int64_t>(value.get()); }

class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  // A text line: the text and a line end.
  void line(const std::string& text = {}) { out_ << text << '\n' << std::flush; }
  // A formatted line: the format ends with its own line end.
  void format(const std::string& fmt, const std::vector<PrintfArg>& args) {
    // The whole text is formatted before the stream is touched, so an error in printfToString
    // leaves no half line. The flush hands each line on before the next field is converted.
    out_ << printfToString(fmt, args) << std::flush;
  }

 private:
  std::ostream& out_;
};

void certificates(Report& r, const std::vector<CertificateSetting>& settings) {
  if (settings.empty()) {
    r.line(" Certificate: No Certificates Installed");
    return;
  }
  r.line();
  r.line(" Certificate");
  r.line(" -----------");
  // A setting is rendered to one string before line() writes it, so a failing field drops that
  // setting's whole block, not just one line.
  for (const auto& setting : settings) r.line(showCertificateSettings(setting));
  r.line();
}

void tcpSockets(Report& r, const TCPSocketsSetting& s) {
  r.line(" TCP Socket Settings");
  r.line(" -------------------");
  r.format("  Enabled  : %s\n", {flagText(s.socketsEnabled)});
  r.format("  Use SSL  : %s\n", {flagText(s.socketsSSL)});
  r.format("  Port     : %d\n", {number(s.socketsPort)});
  r.format("  SSL Port : %d\n", {number(s.socketsSSLPort)});
}

void webDav(Report& r, const std::optional<WebDavSetting>& dav) {
  r.line(" WebDav Settings");
  r.line(" ---------------");
  if (!dav) {
    r.line("No settings found");
    return;
  }
  r.format("  Enabled  : %s\n", {flagText(dav->davEnabled)});
  r.format("  Use SSL  : %s\n", {sslText(dav->davSSL.get())});
}

void autoReset(Report& r, const AutoResetSetting& s) {
  r.line(" AutoReset Settings");
  r.line(" ------------------");
  r.line("  Function Key : " + (s.resetScreen ? std::to_string(s.resetScreen->get()) : std::string("Unset")));
  r.format("  Enabled      : %s\n", {flagText(s.resetEnabled)});
  r.format("  Timeout      : %d\n", {number(s.resetTimeout)});
}

void clock(Report& r, const MFPDateTime& t) {
  r.line(" MFP Current Time ");
  r.line(" ----------------");
  // The year is not padded and the other numbers fill to two places, a minus sign counting towards
  // the width: 2024, 3, 7, 9, 5, -5, 0 gives " 2024-03-07 09:05 (-5:00)".
  r.format(" %d-%02d-%02d %02d:%02d (%02d:%02d)\n", {number(t.year), number(t.month), number(t.day), number(t.hour),
                                                    number(t.minute), number(t.tzHour), number(t.tzMinute)});
}

// The leading blank line is written here, and only when the section is present, because
// printRyxSettings puts none between the clock and this section.
void xws(Report& r, const std::optional<XWSSetting>& s) {
  if (!s) {
    r.line("XWS Settings : Not Supported.");
    return;
  }
  r.line();
  r.line(" XWS Settings");
  r.line(" -----------");
  r.format("  Enabled        : %s\n", {flagText(s->xwsEnabled)});
  r.format("  Client Sockets : %s\n", {flagText(s->clientSocketEnabled)});
  r.format("  Port           : %d\n", {number(s->webServerPortNo)});
  r.format("  WebAPI Port    : %s\n",
           {s->webAPIPortNo ? std::to_string(s->webAPIPortNo->get()) : std::string("Not Supported.")});
}

void kiosk(Report& r, const std::optional<KioskSetting>& s) {
  if (!s) {
    r.line("Kiosk Settings : Not Supported.");
    return;
  }
  r.line(" Kiosk Settings");
  r.line(" --------------");
  r.format("  Enabled      : %s\n", {flagText(s->kioskEnabled)});
  // A disabled kiosk ends here, so its application number is not converted and cannot stop the
  // report.
  if (!s->kioskEnabled) return;
  // A missing application number prints as 0, the same as a reported 0, whereas a missing MFP
  // permission prints "Unset".
  r.format("  AppID        : %d\n", {s->kioskApplication ? number(*s->kioskApplication) : PrintfArg(std::int64_t{0})});
  r.format("  Allow MFP    : %s\n",
           {s->kioskAllowMFPFunctions ? flagText(*s->kioskAllowMFPFunctions) : std::string("Unset")});
}

void webBrowser(Report& r, const std::optional<WebBrowserEnableSetting>& s) {
  if (!s) {
    r.line("Web Browser Enabled Settings : MFP is not reporting this information.");
    return;
  }
  r.line(" Web Browser Settings");
  r.line(" --------------------");
  r.format("  Enabled      : %s\n", {flagText(s->webBrowserEnabled)});
}

}  // namespace

void printRyxSettings(const RyxSettings& settings, std::ostream& out) {
  Report r(out);
  r.line("RYX Settings");
  r.line();
  r.line(" General");
  r.line(" -------");
  r.format(" Sound : %s\n", {flagText(settings.soundEnabled)});
  certificates(r, settings.certificateSettings);
  tcpSockets(r, settings.tcpSockets);
  r.line();
  webDav(r, settings.davSetting);
  r.line();
  autoReset(r, settings.autoResetSetting);
  r.line();
  clock(r, settings.mfpDateTime);
  xws(r, settings.xwsSettings);
  r.line();
  kiosk(r, settings.kioskSettings);
  r.line();
  webBrowser(r, settings.webBrowserEnableSet);
}

void printRyxSettings(const RyxSettings& settings) { printRyxSettings(settings, std::cout); }

}  // namespace zell
