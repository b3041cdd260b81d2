// Quillpost's report file: its lenient XML reader, with both end-tag rules,
// and the report description read from it.
#include "FuzzSupport.hpp"
#include "reporter/ReportInfo.hpp"
#include "reporter/XmlReader.hpp"

namespace {

// Every node is linked to the node that holds it.
void checkTree(const qlp::xml::XmlNode& node, std::size_t& count) {
  ++count;
  for (const auto& a : node.attributes) fuzz::require(a.owner == &node, "an attribute names its node");
  for (const auto& child : node.children) {
    fuzz::require(child->parent == &node, "a child names its parent");
    checkTree(*child, count);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::text(data, size);
  for (const bool tolerate : {false, true}) {
    qlp::xml::XmlNode root;
    qlp::xml::ParseSettings settings;
    settings.tolerateEndTagMismatch = tolerate;
    const auto end = qlp::xml::parseElement(root, text, 0, settings);
    if (end) fuzz::require(*end <= text.size(), "the parse ends inside the text");
    std::size_t count = 0;
    checkTree(root, count);
    fuzz::require(count <= settings.maxNodes + 1, "no more nodes than the cap");
  }
  (void)qlp::readReportText(text);
  return 0;
}
