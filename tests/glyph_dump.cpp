// Prints the code point the terminal draws for each 8-bit code, one line each
// ("0x41 U+0041"), read back from the bytes it sends by the C library's UTF-8 decoder: what
// font_check.sh looks up in a font.
#include <clocale>
#include <cstdio>
#include <cuchar>
#include <string_view>

#include "console/charset.hpp"

int main() {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    std::fputs("glyph_dump: no C.UTF-8 locale\n", stderr);
    return 1;
  }
  for (int c = 0; c < 256; ++c) {
    const std::string_view utf8 = console::glyph(static_cast<unsigned char>(c));
    std::mbstate_t state{};
    char32_t cp = 0;
    if (std::mbrtoc32(&cp, utf8.data(), utf8.size(), &state) != utf8.size()) {
      std::fprintf(stderr, "glyph_dump: code 0x%02X is not one UTF-8 character\n", c);
      return 1;
    }
    std::printf("0x%02X U+%04X\n", c, static_cast<unsigned>(cp));
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
