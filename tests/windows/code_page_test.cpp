// guess.exe under an ANSI code page other than Windows-1252, where a byte above 0x7F is not the
// Latin-1 character of its code: a character typed that the page has shows as itself, one it
// lacks as '?', not as the page's character at the Latin-1 code. Windows takes the ANSI code
// page from the system's settings, wine from the locale LC_ALL names (CTest sets it for this
// program): under wine the page is 1251, on Windows a system with another page skips.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/screen.hpp"
#include "tests/windows/console_driver.hpp"

namespace {

using driver::Console;
using driver::Cursor;
using driver::packets;
using driver::typed;

struct Page {
  UINT code_page;
  wchar_t has;    // a character of the page's upper half
  wchar_t lacks;  // a Latin-1 character the page lacks, its code the page's for another
};

const Page pages[] = {
    // Cyrillic: 0xE9 is U+0439, not U+00E9.
    {1251, L'\u0439', L'\u00E9'},
    // Central European: 0xB3 is U+0142; 0xF1 is U+0144, not U+00F1.
    {1250, L'\u0142', L'\u00F1'},
};

TEST(AnsiCodePage, ACharacterThePageLacksIsAQuestionMark) {
  const UINT code_page = GetACP();
  const Page* page = nullptr;
  for (const Page& p : pages) {
    if (p.code_page == code_page) page = &p;
  }
  if (page == nullptr) {
    if (driver::under_wine()) {
      FAIL() << "ANSI code page " << code_page << ": LC_ALL did not give wine's 1251";
    }
    GTEST_SKIP() << "the system's ANSI code page is " << code_page << ", not 1250 or 1251";
  }
  Console console;
  std::string found;
  ASSERT_TRUE(console.set_size(10, 40, 10, 40, 0, 0, found)) << found;
  driver::Program game(console, GUESS_PROGRAM);
  const auto at = [&](Cursor cursor) {
    return driver::eventually(
        [&] { return console.pending_input() == 0 && console.cursor() == cursor; });
  };
  console.write_input(typed("a\r"));
  ASSERT_TRUE(at({2, 15})) << shown(console);
  console.write_wide_input(packets(std::wstring{page->has, page->lacks, L'1'}));
  ASSERT_TRUE(at({2, 18})) << shown(console);
  EXPECT_EQ(static_cast<unsigned>(console.wide_cell({2, 15})), static_cast<unsigned>(page->has))
      << "the character the page has";
  EXPECT_EQ(static_cast<unsigned>(console.wide_cell({2, 16})), unsigned{'?'})
      << "the character the page lacks";
  EXPECT_EQ(static_cast<unsigned>(console.wide_cell({2, 17})), unsigned{'1'});
}

}  // namespace
