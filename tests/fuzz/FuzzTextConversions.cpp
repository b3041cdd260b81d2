// Quillpost's text conversions of files and catalogs: whatever the bytes,
// the result is valid UTF-8, and lines carry no line ends.
#include "FuzzSupport.hpp"
#include "reporter/Text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = fuzz::text(data, size);
  fuzz::require(qlp::isValidUtf8(qlp::latin1ToUtf8(bytes)), "Latin-1 gives UTF-8");
  for (const bool bigEndian : {false, true})
    fuzz::require(qlp::isValidUtf8(qlp::utf16ToUtf8(bytes, bigEndian)), "UTF-16 gives UTF-8");
  const std::string decoded = qlp::decodeTextFile(bytes);
  fuzz::require(qlp::isValidUtf8(decoded), "a text file decodes to UTF-8");
  if (qlp::isValidUtf8(bytes) && !bytes.starts_with("\xEF\xBB\xBF")) fuzz::require(decoded == bytes, "UTF-8 stays");
  for (const auto& line : qlp::splitLines(decoded))
    fuzz::require(line.find_first_of("\r\n") == std::string::npos, "a line holds no line end");
  return 0;
}
