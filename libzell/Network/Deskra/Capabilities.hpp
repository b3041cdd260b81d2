#pragma once
// The capability probe: an MFP's device description document, fetched over
// plain HTTP from "http://<address>/OrbitAPI/DeviceDescription/", read into
// one MFPDevice.
//
// Whether the probe succeeds depends only on which elements and texts the
// document holds: exactly one ProductName text, one ProductID text, one
// colour value, one UDN text, one OrbitAPI configuration and one XWS value.
// The numbers (port, function versions, XWS version) and the MAC address are
// converted while the document is read, but a text that does not convert
// fails only where that field is read (base::Deferred); the rest of the
// record stays readable.
//
// Element names are compared exactly as written, prefix included; every
// search goes to any depth (elementsNamed).  The readers below each take one
// node (the probe passes the document root) and return every value in
// document order.  Readers of which the probe wants exactly one value take a
// limit; the probe passes 2 (enough to tell one from several).

#include <pugixml.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"

namespace zell {

// The failure text of a description that does not describe exactly one
// device (raised as base::UserError).
inline constexpr std::string_view deviceDescriptionCountFailure =
    "Pattern match failure in do expression at Network\\Deskra\\Capabilities:177:13-17";

// Fetches and reads the device description of the MFP at address (a host
// name or IP address, optionally with ":port", used unchanged).  Nothing when
// the reply does not contain "<?xml"; base::UserError (an IOError) with
// deviceDescriptionCountFailure when it does not describe exactly one device;
// the HTTP client's errors pass through.  The status code is not looked at.
std::optional<MFPDevice> queryDeviceDescription(const std::string& address);

// The devices a parsed description describes (normally one), each with the
// given address; stops at the second.
using DeviceDescriptionReader = std::function<std::vector<MFPDevice>(pugi::xml_node)>;
DeviceDescriptionReader deviceDescriptionReader(std::string address);

// --- Family -----------------------------------------------------------------

// The family of a product identifier (ProductID): Unknown unless it begins
// with "1.3.6.1.4.1.84613.1.1"; else the family whose code list holds the
// thirteenth dot-separated component, as text; UnknownTO when none does or
// when the identifier has fewer than thirteen components.
MFPFamily familyOfSnmpId(std::string_view productId);

// --- XWS support --------------------------------------------------------------

// One value per Version element inside an Xws element (getVer of its texts);
// XWSvUnknown "version missing" when there is none.
std::vector<XWSSupport> xwsSupportReader(pugi::xml_node node, std::size_t limit = maxReaderResults);

// The support a Version element's direct texts state: no text or one empty
// text: XWSEnableViaService; "0000000000": XWSEnableViaControl; a text
// beginning "1.1", "1.2", "2.0" or "2.5": that line (2.5 is the 2.0 line)
// with its numbers; any other text: XWSvUnknown with it.  Several text pieces
// (text broken by a child element) are joined and read as XWSvUnknown.
XWSSupport getVer(const std::vector<std::string>& texts);

// Builds one of the version alternatives from an XWSVersion.
using XwsLine = XWSSupport (*)(XWSVersion);
// The first three dot-separated parts of text as the line's version (each
// number converted when read); XWSvUnknown with text for fewer than three.
XWSSupport parseXwsVersion(XwsLine line, std::string_view text);

// XWSEnableViaService stays so only for the families switched on in service
// mode (xwsServiceModeFamilies); for any other it becomes XWSEnableViaControl.
XWSSupport xwsSupportForFamily(XWSSupport support, MFPFamily family);

// --- OrbitAPI connection settings ---------------------------------------------

// One Comm per combination of the Type, PortNo and Ssl texts and SSL mode
// below each OrbitApiConfiguration element.
std::vector<Comm> commReader(pugi::xml_node node, std::size_t limit = maxReaderResults);
// One SSL mode per Ssl text below node, decided with the OrbitApiSsl texts.
std::vector<SSLSupport> sslSupportReader(pugi::xml_node node, std::size_t limit = maxReaderResults);
// The texts of the OrbitApiSsl elements at or below node.
std::vector<std::string> orbitApiSslReader(pugi::xml_node node);
// The SSL mode: by the first OrbitApiSsl text when there is one ("SslBoth":
// SSLAndPlain, "Off": SSLNone, else SSLOnly), otherwise by the Ssl text
// ("true": SSLOnly, else SSLNone).
SSLSupport sslSupportOf(std::string_view ssl, const std::vector<std::string>& orbitApiSsl);

// --- Colour, function versions, card readers, features, MAC ---------------------

std::vector<Color> colorReader(pugi::xml_node node, std::size_t limit = maxReaderResults);
std::vector<FunctionVersion> functionVersionReader(pugi::xml_node node);
std::vector<CardReader> cardReaderReader(pugi::xml_node node);
std::vector<ModelDependantFeatures> modelFeaturesReader(pugi::xml_node node);
// One MAC text per UDN text, each converted by udnToMac (failure kept until read).
std::vector<base::Deferred<std::string>> macReader(pugi::xml_node node, std::size_t limit = maxReaderResults);

// The part of a UDN after its last "-" (the whole text without one), in
// pairs joined by ":" ("0020A1B2C3D4" gives "00:20:A1:B2:C3:D4").  Throws
// base::ConversionError for an odd number of characters or an empty part.
std::string udnToMac(std::string_view udn);

}  // namespace zell
