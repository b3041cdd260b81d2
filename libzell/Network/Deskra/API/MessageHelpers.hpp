#pragma once
// OrbitAPI request documents: rendering.

#include <string>

#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {

// The request text of an OrbitAPI document (normally one envelope element):
// one line, no XML declaration, escaped as XmlWriter says.  Raises
// base::UserError "Pattern match failure in do expression at
// Network\Deskra\API\MessageHelpers:127:5-9" when writing does not yield
// exactly one text; XmlWriteError for a character XML does not allow.
std::string renderOrbitApiMessage(const XmlForest& document);
std::string renderOrbitApiMessage(const XmlElement& document);

}  // namespace zell
