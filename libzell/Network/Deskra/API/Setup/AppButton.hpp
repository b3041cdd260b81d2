#pragma once
// The label of the application button on the MFP's panel, kept by the
// device as a custom application setting: set with
// AppReqExtSetCustomApplicationSetting (locked session), read with
// AppReqExtGetCustomApplicationSetting (no operator sent, any identity).

#include <expected>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {

// FunctionVersion, OperatorInfo, AppButton > Name (the label as given).
XmlElement setAppButtonNameRequest(const ApiInfo& identity, const std::string& buttonLabel);
// FunctionVersion alone.
XmlElement getAppButtonNameRequest(const ApiInfo& identity);

// The direct texts of every Name below every AppButton of a reply.
std::vector<std::string> appButtonNameReader(pugi::xml_node root, std::size_t limit);

// "Button name successfully updated."; a plain UserLogin gets (999, "MFP not
// locked.") and nothing is sent.
std::expected<std::string, ErrorPair> setAppButtonName(const MFPDevice& device, const ApiInfo& identity,
                                                       const std::string& buttonLabel);

// The label.  A reply that passes the check without exactly one label text
// raises base::UserError.
std::expected<std::string, ErrorPair> getAppButtonName(const MFPDevice& device, const ApiInfo& identity);

}  // namespace zell
