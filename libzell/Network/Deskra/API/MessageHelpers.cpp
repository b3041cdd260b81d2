#include "libzell/Network/Deskra/API/MessageHelpers.hpp"

namespace zell {

std::string renderOrbitApiMessage(const XmlForest& document) {
  return renderXmlDocument(document, "Pattern match failure in do expression at Network\\Deskra\\API\\MessageHelpers:127:5-9");
}

std::string renderOrbitApiMessage(const XmlElement& document) { return renderOrbitApiMessage(XmlForest{document}); }

}  // namespace zell
