#include "console/charset.hpp"

#include <gtest/gtest.h>
#include <wchar.h>

#include <clocale>
#include <cuchar>
#include <string>
#include <string_view>

namespace console {
namespace {

TEST(Glyph, ShowsEachCodeAsItsWindows1252Character) {
  const struct {
    unsigned char c;
    std::string_view utf8;
  } cases[] = {
      {'A', "A"},
      {' ', " "},
      {'~', "~"},
      {0x80, "\xe2\x82\xac"},  // euro sign
      {0x83, "\xc6\x92"},      // f with hook
      {0x88, "\xcb\x86"},      // modifier circumflex
      {0x92, "\xe2\x80\x99"},  // right single quotation mark
      {0x9F, "\xc5\xb8"},      // Y with diaeresis
      {0xA0, "\xc2\xa0"},
      {0xE9, "\xc3\xa9"},
      {0xFF, "\xc3\xbf"},
      {0xAD, "-"},  // soft hyphen, drawn so it keeps its cell
      {0x81, "◊"},  // unassigned in Windows-1252
      {0x8D, "◊"},
      {0x8F, "◊"},
      {0x90, "◊"},
      {0x9D, "◊"},
  };
  for (const auto& t : cases) EXPECT_EQ(glyph(t.c), t.utf8) << "code 0x" << std::hex << int{t.c};
}

// The PC console's glyphs, as its users know them; NUL is a blank cell.
TEST(Glyph, ShowsControlCodesAsThePcConsoleDoes) {
  const std::string_view pc[32] = {
      " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
      "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
  };
  for (int c = 0; c < 32; ++c) {
    EXPECT_EQ(glyph(static_cast<unsigned char>(c)), pc[c]) << "code 0x" << std::hex << c;
  }
  EXPECT_EQ(glyph(0x7F), "⌂");
}

TEST(FromUnicode, GivesTheWindows1252CodeOrQuestionMark) {
  const struct {
    char32_t code_point;
    unsigned char c;
  } cases[] = {
      {U'A', 'A'},    {U'~', '~'},    {0x00, 0x00},    {0x09, 0x09},    {0x1F, 0x1F},
      {0x7F, 0x7F},   {0x20AC, 0x80}, {0x201A, 0x82},  {0x2019, 0x92},  {0x017D, 0x8E},
      {0x0178, 0x9F}, {0xA0, 0xA0},   {0xAD, 0xAD},    {0xE9, 0xE9},    {0xFF, 0xFF},
      {0x80, '?'},    {0x81, '?'},    {0x90, '?'},     {0x9F, '?'},     {0x100, '?'},
      {0x2010, '?'},  {0x263A, '?'},  {0x25CA, '?'},   {0x4E2D, '?'},   {0xD800, '?'},
      {0xFFFD, '?'},  {0x1F600, '?'}, {0x10FFFF, '?'}, {0x110000, '?'},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(from_unicode(t.code_point), t.c) << "U+" << std::hex << int(t.code_point);
  }
}

// The C library's own UTF-8 decoder and wcwidth() judge the glyphs.
class AllCodes : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(AllCodes, EachGlyphIsOneCharacterInOneCellAndReadsBack) {
  // Codes whose glyph is a stand-in, so that it does not read back as the code.
  const std::string_view stand_ins = "\x81\x8d\x8f\x90\x9d\xad";
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c);
    const std::string_view utf8 = glyph(static_cast<unsigned char>(c));
    std::mbstate_t state{};
    char32_t cp = 0;
    ASSERT_EQ(std::mbrtoc32(&cp, utf8.data(), utf8.size(), &state), utf8.size());
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(cp)), 1);
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) << "a control sent raw";
    const bool printable =
        c >= 0x20 && c != 0x7F && stand_ins.find(static_cast<char>(c)) == std::string_view::npos;
    if (printable) {
      EXPECT_EQ(from_unicode(cp), c);
    }
  }
}

}  // namespace
}  // namespace console
