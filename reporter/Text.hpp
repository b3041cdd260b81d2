#pragma once
// Text conversions of the reporter: every text is UTF-8 in a std::string.
// Files and catalogs come as Latin-1, UTF-8 or UTF-16 bytes and are turned
// into UTF-8 whole (surrogate pairs included).

#include <string>
#include <string_view>
#include <vector>

namespace qlp {

// Each byte as the character with the same number (ISO 8859-1).
std::string latin1ToUtf8(std::string_view bytes);

// UTF-16 bytes (little- or big-endian) as UTF-8; a pair of surrogates gives
// its one character, a lone surrogate or an odd last byte U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

bool isValidUtf8(std::string_view bytes);

// The bytes of a text file as UTF-8, by its byte-order mark: EF BB BF UTF-8,
// FF FE UTF-16LE, FE FF UTF-16BE (the mark itself dropped).  Without a mark:
// UTF-8 when the bytes are valid UTF-8, else Latin-1.  The result is always
// valid UTF-8: after a UTF-8 mark each byte that starts no well-formed
// sequence becomes U+FFFD.
std::string decodeTextFile(std::string_view bytes);

// The lines of a text, ended by CR LF, LF or CR (the line ends dropped); a
// line end at the very end starts no further line.
std::vector<std::string> splitLines(std::string_view text);

// The lines of splitLines joined by CR LF, with none after the last: every
// line end becomes CR LF, and one at the very end is dropped.  Built in one
// pass, without holding the lines apart (a text of line ends alone would
// otherwise make one string object per byte).
std::string joinLinesCrLf(std::string_view text);

}  // namespace qlp
