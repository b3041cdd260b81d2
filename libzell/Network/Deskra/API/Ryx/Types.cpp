/*
 * Turns the reply to a write into a RebootType. The reply goes through checkOrbitApiReply first,
 * and the reader passed to it collects the RebootType texts, maps them and insists on a single
 * one.
 */
#include "libzell/Network/Deskra/API/Ryx/Types.hpp"

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"

namespace zell {
namespace {

// The match is exact: "1" and "2" are the only special texts, so an empty text or "3" gives
// RebootNotRequired.
RebootType rebootTypeFromText(const std::string& text) {
  if (text == "1") return RebootType::RebootImmediately;
  if (text == "2") return RebootType::RebootRequired;
  return RebootType::RebootNotRequired;
}

std::vector<RebootType> rebootTypeReader(pugi::xml_node root) {
  // The limit is 2 because a second element must still be seen for exactlyOne to reject it.
  return mapValues(elementTexts(root, "RebootType", 2), rebootTypeFromText);
}

}  // namespace

std::string showsPrec(int, RebootType type) {
  switch (type) {
    case RebootType::RebootImmediately: return "Rebooting immediately.";
    case RebootType::RebootRequired: return "Reboot required.";
    case RebootType::RebootNotRequired: break;
  }
  return "No reboot required.";
}

std::expected<RebootType, ErrorPair> readRebootType(const std::string& reply) {
  return checkOrbitApiReply(
      [](const std::string& text) {
        return exactlyOne(runXmlReader(rebootTypeReader, text),
                          "Pattern match failure in do expression at Network\\Deskra\\API\\Ryx\\Types:39:13-15");
      },
      reply);
}

}  // namespace zell
