#include "console/charset.hpp"

#include <array>
#include <cstddef>

namespace console {

namespace {

// Windows-1252 at 0x80-0x9F; 0 where the code page assigns nothing.
constexpr std::array<char32_t, 32> cp1252_high = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

// Codes 0-31 as the PC console draws them (its code page 437 glyphs), so that a control
// key typed into a line shows as it does on the Windows console. NUL is a blank cell there.
// CR, LF, BS and BEL never reach a cell (the console moves the cursor or drops them); were
// they drawn, they would show as the console's own too.
constexpr std::array<char32_t, 32> pc_glyphs = {
    ' ',    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 0x08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 0x18
};

constexpr char32_t delete_glyph = 0x2302;  // HOUSE, the PC glyph of 127

// LOZENGE, for the codes Windows-1252 leaves unassigned. Sent raw or as their Latin-1 code
// points, 0x81-0x9D would be C1 controls (U+0090 opens a device control string and
// swallows what follows). The usual stand-in, U+FFFD, is missing from Liberation Mono and
// Nimbus Mono PS and is of ambiguous East Asian width; the lozenge is in those fonts, in
// DejaVu Sans Mono and Noto Sans Mono, of neutral width (one cell on every terminal), has
// the outline of U+FFFD's diamond, and no other code shows as it.
constexpr char32_t unassigned_glyph = 0x25CA;

// Soft hyphen: many terminals draw U+00AD in no cell at all, which would put the screen out
// of step with the window. A hyphen-minus is what it looks like when shown, every font has
// it, and it is always one cell (U+2010 HYPHEN is ambiguous-width).
constexpr char32_t soft_hyphen_glyph = '-';

constexpr char32_t shown_as(unsigned char c) {
  if (c < 0x20) return pc_glyphs[c];
  if (c == 0x7F) return delete_glyph;
  if (c == 0xAD) return soft_hyphen_glyph;
  if (c >= 0x80 && c <= 0x9F) {
    const char32_t cp = cp1252_high[c - 0x80];
    return cp != 0 ? cp : unassigned_glyph;
  }
  return c;  // ASCII and Latin-1 coincide with Windows-1252 here
}

struct GlyphTable {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<unsigned char, 256> size{};
};

constexpr GlyphTable make_glyph_table() {
  GlyphTable t;
  for (std::size_t c = 0; c < 256; ++c) {
    const char32_t cp = shown_as(static_cast<unsigned char>(c));
    auto& b = t.bytes[c];
    if (cp < 0x80) {
      b[0] = static_cast<char>(cp);
      t.size[c] = 1;
    } else if (cp < 0x800) {
      b[0] = static_cast<char>(0xC0 | (cp >> 6));
      b[1] = static_cast<char>(0x80 | (cp & 0x3F));
      t.size[c] = 2;
    } else {
      // Every glyph lies in the Basic Multilingual Plane.
      b[0] = static_cast<char>(0xE0 | (cp >> 12));
      b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[2] = static_cast<char>(0x80 | (cp & 0x3F));
      t.size[c] = 3;
    }
  }
  return t;
}

constexpr GlyphTable glyph_table = make_glyph_table();

}  // namespace

std::string_view glyph(unsigned char c) {
  return {glyph_table.bytes[c].data(), glyph_table.size[c]};
}

unsigned char from_unicode(char32_t code_point) {
  if (code_point < 0x80) return static_cast<unsigned char>(code_point);
  if (code_point >= 0xA0 && code_point <= 0xFF) return static_cast<unsigned char>(code_point);
  // The table's zeros for unassigned codes cannot match here.
  for (std::size_t i = 0; i < cp1252_high.size(); ++i) {
    if (cp1252_high[i] == code_point) {
      return static_cast<unsigned char>(0x80 + i);
    }
  }
  return '?';
}

}  // namespace console
