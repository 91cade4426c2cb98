#pragma once

#include <string_view>

namespace console {

// The UTF-8 bytes that show 8-bit character c in exactly one terminal cell: Windows-1252
// for the printable codes, the PC console's glyphs for the control codes, one stand-in for
// the unassigned ones. Never a control of the terminal's.
std::string_view glyph(unsigned char c);

// The 8-bit character for a decoded Unicode code point; '?' when Windows-1252 has none.
unsigned char from_unicode(char32_t code_point);

}  // namespace console
