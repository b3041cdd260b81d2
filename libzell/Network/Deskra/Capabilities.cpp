/*
 * Turns a device description document into one MFPDevice. Small readers each pull one kind of
 * value from the XML tree; deviceDescriptionReader combines the results that must be single and
 * attaches the free-length lists, and queryDeviceDescription fetches the text and insists on
 * exactly one device. A missing required value empties its reader's list and so leaves no device,
 * except for XWS, where a placeholder stands in. Numbers and the MAC address carry a conversion
 * failure inside the field until it is read, so structure alone decides whether the probe
 * succeeds.
 */
#include "libzell/Network/Deskra/Capabilities.hpp"

#include <array>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"

namespace zell {

namespace {

// Splits at every ".": n full stops give n + 1 parts, empty ones included.
std::vector<std::string_view> splitAtDots(std::string_view text) {
  // The parts are views into text, so the caller's characters must outlive them. Empty text gives
  // one empty part, and "1..2" gives "1", "" and "2", which keeps component positions countable.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

// --- Family -----------------------------------------------------------------

namespace {

// The prefix fills components 0 to 8. Three more components follow it, which puts the product code
// at index 12, counted from zero.
constexpr std::string_view makerPrefix = "1.3.6.1.4.1.84613.1.1";
constexpr std::size_t productCodeComponent = 12;

// The code lists do not own their elements; they stay valid because the table below has static
// storage. A new row there also needs the array size raised.
struct FamilyCodes {
  MFPFamily family;
  std::initializer_list<std::string_view> codes;
};

// Product codes of each family, in the order they are tried.
const std::array<FamilyCodes, 36> familyCodeTable{{
    {MFPFamily::Calvendy, {"88", "89", "90"}},
    {MFPFamily::Ketla, {"44", "45", "48"}},
    {MFPFamily::KetlaBK, {"70", "72", "71", "73"}},
    {MFPFamily::KetlaDS, {"51", "52"}},
    {MFPFamily::Ulvo, {"49", "50", "57"}},
    {MFPFamily::Vorna, {"63", "64", "65", "66"}},
    {MFPFamily::Varek, {"25", "27", "28"}},
    {MFPFamily::Quorel, {"29", "30", "31"}},
    {MFPFamily::Belno, {"1", "17", "20", "26"}},
    {MFPFamily::PorvelM, {"39", "40", "41"}},
    {MFPFamily::Porvel, {"18", "19", "32"}},
    {MFPFamily::DuMerraM, {"37", "38"}},
    {MFPFamily::DuMerra, {"3", "4"}},
    {MFPFamily::Morvane, {"58"}},
    {MFPFamily::VornaY, {"86", "87"}},
    {MFPFamily::Talvora, {"79", "80"}},
    {MFPFamily::TalvoraBK, {"101", "102"}},
    {MFPFamily::Orvo, {"81", "82", "83", "84", "85"}},
    {MFPFamily::OrvoMLK, {"103", "104", "105", "106", "107"}},
    {MFPFamily::OrvoBK, {"108", "109", "110", "111", "112"}},
    {MFPFamily::Nyrra, {"113", "114", "125"}},
    {MFPFamily::Pelaxo, {"115", "116"}},
    {MFPFamily::Fimbo, {"94", "96", "95", "99"}},
    {MFPFamily::Wendrix, {"97", "98"}},
    {MFPFamily::Halvarin, {"122", "123", "124"}},
    {MFPFamily::OrvoS, {"129", "130", "131"}},
    {MFPFamily::Ostrel, {"132", "133"}},
    {MFPFamily::TalvoraSBK, {"139", "140", "141"}},
    {MFPFamily::OrvoSZX0, {"142", "143", "144"}},
    {MFPFamily::CalvendyM, {"126"}},
    {MFPFamily::FimboE, {"145", "146", "147", "148"}},
    {MFPFamily::NyrraMLK, {"149", "150", "151"}},
    {MFPFamily::OrvoSBK, {"156", "157", "158", "159"}},
    {MFPFamily::PelaxoS, {"10017", "10018"}},
    {MFPFamily::OrvoSBK_2nd, {"165", "166", "167", "168", "169"}},
    {MFPFamily::TalvoraMLK, {"163", "164"}},
}};

}  // namespace

// For "1.3.6.1.4.1.84613.1.1.1.1.1.88" the component at index 12 is "88", which gives Calvendy.
// The two failure values differ: Unknown means the prefix did not match, UnknownTO that it did but
// no listed code was found.
MFPFamily familyOfSnmpId(std::string_view productId) {
  if (!productId.starts_with(makerPrefix)) return MFPFamily::Unknown;
  const std::vector<std::string_view> components = splitAtDots(productId);
  // The maker's identifier without a product code names no known family.
  if (components.size() <= productCodeComponent) return MFPFamily::UnknownTO;
  const std::string_view code = components[productCodeComponent];
  // Codes are compared as text, so "088" would not match "88". The first row holding the code
  // wins, so a code entered twice would go to the earlier family.
  for (const FamilyCodes& entry : familyCodeTable)
    for (std::string_view c : entry.codes)
      if (c == code) return entry.family;
  return MFPFamily::UnknownTO;
}

// --- XWS support --------------------------------------------------------------

XWSSupport parseXwsVersion(XwsLine line, std::string_view text) {
  const std::vector<std::string_view> parts = splitAtDots(text);
  if (parts.size() < 3) return XWSvUnknown{std::string(text)};
  return line(XWSVersion{deferredIntText(parts[0]), deferredIntText(parts[1]), deferredIntText(parts[2])});
}

XWSSupport getVer(const std::vector<std::string>& texts) {
  if (texts.empty()) return XWSEnableViaService{};
  if (texts.size() > 1) {
    // Text broken up by child elements is no version this reader knows.
    std::string joined;
    for (const std::string& t : texts) joined += t;
    return XWSvUnknown{joined};
  }
  const std::string& text = texts.front();
  if (text.empty()) return XWSEnableViaService{};
  if (text == "0000000000") return XWSEnableViaControl{};
  // The first three characters only choose the line; the numbers come from the full text, so
  // "2.5.1" becomes XWSv20 holding 2, 5 and 1. A shorter text is compared whole, matches no line
  // and ends as unknown.
  const std::string_view line = std::string_view(text).substr(0, 3);
  if (line == "1.1") return parseXwsVersion([](XWSVersion v) -> XWSSupport { return XWSv11{std::move(v)}; }, text);
  if (line == "1.2") return parseXwsVersion([](XWSVersion v) -> XWSSupport { return XWSv12{std::move(v)}; }, text);
  if (line == "2.0" || line == "2.5")
    return parseXwsVersion([](XWSVersion v) -> XWSSupport { return XWSv20{std::move(v)}; }, text);
  return XWSvUnknown{text};
}

std::vector<XWSSupport> xwsSupportReader(pugi::xml_node node, std::size_t limit) {
  std::vector<XWSSupport> out;
  for (pugi::xml_node xws : elementsNamed(node, "Xws")) {
    // The search for Version starts below the Xws element, not at it.
    for (pugi::xml_node child : xws.children()) {
      // The allowance shrinks with each value found. It cannot wrap below zero, because the
      // function returns after the child that reaches the limit.
      for (pugi::xml_node version : elementsNamed(child, "Version", limit - out.size())) {
        out.push_back(getVer(elementText(version)));
      }
      if (out.size() >= limit) return out;
    }
  }
  // The placeholder keeps the list from being empty. Without it, a description lacking XWS data
  // would yield no device and fail the exactly-one check.
  if (out.empty()) out.emplace_back(XWSvUnknown{"version missing"});
  return out;
}

// This is a separate step because getVer sees only the Version text and not the product
// identifier. Recognised versions and unknown texts pass through unchanged.
XWSSupport xwsSupportForFamily(XWSSupport support, MFPFamily family) {
  if (std::holds_alternative<XWSEnableViaService>(support) && !familyIn(family, xwsServiceModeFamilies))
    return XWSEnableViaControl{};
  return support;
}

// --- OrbitAPI connection settings ---------------------------------------------

SSLSupport sslSupportOf(std::string_view ssl, const std::vector<std::string>& orbitApiSsl) {
  // Comparisons are exact, so without an OrbitApiSsl text "True" counts as SSLNone. With one, the
  // Ssl text is ignored: "SslBoth" beside "false" still gives SSLAndPlain.
  if (orbitApiSsl.empty()) return ssl == "true" ? SSLSupport::SSLOnly : SSLSupport::SSLNone;
  const std::string& mode = orbitApiSsl.front();
  if (mode == "SslBoth") return SSLSupport::SSLAndPlain;
  if (mode == "Off") return SSLSupport::SSLNone;
  return SSLSupport::SSLOnly;
}

std::vector<std::string> orbitApiSslReader(pugi::xml_node node) { return elementTexts(node, "OrbitApiSsl"); }

std::vector<SSLSupport> sslSupportReader(pugi::xml_node node, std::size_t limit) {
  // Only whether there is an OrbitApiSsl text, and the first, matter.
  const std::vector<std::string> modes = elementTexts(node, "OrbitApiSsl", 1);
  // The Ssl texts drive the count. An OrbitApiSsl text with no Ssl text near it gives no mode, and
  // commReader then makes no Comm from that configuration.
  return mapValues(elementTexts(node, "Ssl", limit), [&](const std::string& ssl) { return sslSupportOf(ssl, modes); });
}

std::vector<Comm> commReader(pugi::xml_node node, std::size_t limit) {
  return thenEach(
      elementsNamed(node, "OrbitApiConfiguration"),
      [&](pugi::xml_node config) {
        // Searching below one configuration at a time keeps its port from being paired with the
        // SSL setting of another. A missing text in any list gives no Comm. Two Ssl texts also
        // give two modes, so with one Type and one PortNo there are 1 x 1 x 2 x 2 = 4 combinations
        // before the limit applies.
        return eachCombination(
            [](const std::string& type, const std::string& port, const std::string& ssl, SSLSupport mode) {
              return Comm{type == "On", ssl == "true", deferredIntText(port), mode};
            },
            elementTexts(config, "Type", limit), elementTexts(config, "PortNo", limit), elementTexts(config, "Ssl", limit),
            sslSupportReader(config, limit));
      },
      limit);
}

// --- Colour and function versions -----------------------------------------------

std::vector<Color> colorReader(pugi::xml_node node, std::size_t limit) {
  return thenEach(
      elementsNamed(node, "Color"),
      [&](pugi::xml_node color) {
        // A Color element without a Scanner or Printer text contributes nothing, and a probe that
        // finds no other colour value then fails.
        return eachCombination(
            [](const std::string& scanner, const std::string& printer) {
              return Color{scanner == "true", printer == "true"};
            },
            elementTexts(color, "Scanner", limit), elementTexts(color, "Printer", limit));
      },
      limit);
}

std::vector<FunctionVersion> functionVersionReader(pugi::xml_node node) {
  // No limit applies, since the probe accepts any number of these. An entry lacking one of the
  // three texts is left out, while one with a bad number stays in and fails when that number is
  // read.
  return thenEach(elementsNamed(node, "FunctionInfo"), [](pugi::xml_node info) {
    return eachCombination(
        [](const std::string& type, const std::string& major, const std::string& minor) {
          return FunctionVersion{deferredIntText(type), deferredIntText(major), deferredIntText(minor)};
        },
        elementTexts(info, "Type"), elementTexts(info, "Major"), elementTexts(info, "Minor"));
  });
}

// --- Card readers, model features, MAC ----------------------------------------------

std::vector<CardReader> cardReaderReader(pugi::xml_node node) {
  return thenEach(elementsNamed(node, "AuthenticationDevice"), [](pugi::xml_node device) {
    // All four texts are needed for a card reader to appear; an incomplete one is dropped without
    // failing the probe.
    return eachCombination(
        [](const std::string& product, const std::string& maker, const std::string& serial, const std::string& fw) {
          return CardReader{product, maker, serial, fw};
        },
        elementTexts(device, "Product"), elementTexts(device, "Manufacturer"), elementTexts(device, "SerialNum"),
        elementTexts(device, "FwVersion"));
  });
}

std::vector<ModelDependantFeatures> modelFeaturesReader(pugi::xml_node node) {
  return mapValues(elementTexts(node, "ExtID"), [](const std::string& code) { return parseFeatureCode(code); });
}

std::string udnToMac(std::string_view udn) {
  const std::size_t dash = udn.rfind('-');
  const std::string_view tail = dash == std::string_view::npos ? udn : udn.substr(dash + 1);
  if (tail.empty()) throw base::ConversionError("udnToMac: the UDN has no MAC address part after its last \"-\"");
  // The loop below takes two characters at a time, so an odd length would leave a single character
  // as the last group.
  if (tail.size() % 2 != 0)
    throw base::ConversionError("udnToMac: the MAC address part of the UDN has an odd number of characters");
  // For twelve characters i runs 0, 2, up to 10, giving six pairs and five colons. Characters are
  // copied unchanged, so letter case is kept.
  std::string mac;
  for (std::size_t i = 0; i < tail.size(); i += 2) {
    if (i > 0) mac += ':';
    mac += tail.substr(i, 2);
  }
  return mac;
}

std::vector<base::Deferred<std::string>> macReader(pugi::xml_node node, std::size_t limit) {
  return mapValues(elementTexts(node, "UDN", limit), [](const std::string& udn) {
    // The lambda holds udn by reference, which is valid only during this call. That suffices
    // because the conversion runs now and only its failure is kept for later.
    return base::Deferred<std::string>::from([&] { return udnToMac(udn); });
  });
}

// --- The whole description ----------------------------------------------------------

DeviceDescriptionReader deviceDescriptionReader(std::string address) {
  // The address is moved into the closure, so the reader owns it and can run after the caller's
  // string is gone.
  return [address = std::move(address)](pugi::xml_node root) {
    // Each of these must hold exactly one value; two tell "several" already.
    constexpr std::size_t two = 2;
    const auto names = elementTexts(root, "ProductName", two);
    const auto ids = elementTexts(root, "ProductID", two);
    const auto colors = colorReader(root, two);
    const auto macs = macReader(root, two);
    const auto comms = commReader(root, two);
    const auto xws = xwsSupportReader(root, two);

    // Which combination of the single values each device takes.
    using Pick = std::array<std::size_t, 6>;
    // Indexes are collected so that no record is copied before a match is known. Any empty list
    // leaves picks empty; one value in each gives one pick; two names with the rest single give
    // two. Each list holds at most two values, so the loops make at most 64 turns.
    std::vector<Pick> picks;
    for (std::size_t n = 0; n < names.size(); ++n)
      for (std::size_t p = 0; p < ids.size(); ++p)
        for (std::size_t c = 0; c < colors.size(); ++c)
          for (std::size_t m = 0; m < macs.size(); ++m)
            for (std::size_t k = 0; k < comms.size(); ++k)
              for (std::size_t x = 0; x < xws.size(); ++x)
                if (picks.size() < two) picks.push_back({n, p, c, m, k, x});

    std::vector<MFPDevice> devices;
    // The lists below have no required length and are shared by the picks, so they are read only
    // once there is a device to carry them.
    if (picks.empty()) return devices;
    const auto fvs = functionVersionReader(root);
    const auto cardReaders = cardReaderReader(root);
    const auto features = modelFeaturesReader(root);
    for (const Pick& pick : picks) {
      const std::string& id = ids[pick[1]];
      const MFPFamily family = familyOfSnmpId(id);
      // The record's field order is not the order of Pick: the MAC, index 3, comes before the
      // colour, index 2.
      devices.push_back(MFPDevice{names[pick[0]], family, id, address, macs[pick[3]], colors[pick[2]],
                                  comms[pick[4]], fvs, cardReaders, xwsSupportForFamily(xws[pick[5]], family),
                                  features});
    }
    return devices;
  };
}

std::optional<MFPDevice> queryDeviceDescription(const std::string& address) {
  const std::string body = simpleHttpRequest(std::nullopt, deviceDescriptionUrl(address));
  // Tested before parsing, so that an empty body or an ordinary web page ends as "no device" and
  // not as an error from the XML reader or exactlyOne.
  if (body.find("<?xml") == std::string::npos) return std::nullopt;
  return exactlyOne(runXmlReader(deviceDescriptionReader(address), body), std::string(deviceDescriptionCountFailure));
}

}  // namespace zell
