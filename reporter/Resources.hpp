#pragma once
// The files built into the program: the message catalogs
// ("catalog/<code>"), the dialog description ("ui/quillpost") and the
// pictures ("image/<name>", PNG).

#include <string_view>

namespace qlp {

// The embedded file of that name; an empty view when there is none.
std::string_view embeddedFile(std::string_view name);

}  // namespace qlp
