// A console changed under guess.exe by a host that also recolours the window: what the game
// draws afterwards is in its own colours. The resize cases themselves (each kind of host,
// every screen, no buffer row outside the window changed) are data, played by the
// conformance runner: tests/conformance/cases/resize*.case.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/windows/console_driver.hpp"
#include "tests/windows/marked_buffer.hpp"

namespace {

using driver::Console;
using driver::Cursor;
using driver::cut;
using driver::eventually;
using driver::typed;
using driver::white_on_black;
using driver::without_trailing_blanks;

// A host that fills the cells of the changed window in colours of its own: what the game
// draws there after the change is in the colours it started with, as everything it draws.
TEST(ResizeColours, CellsDrawnOverTheHostsColoursInTheStartColours) {
  Console console;
  std::string found;
  ASSERT_TRUE(console.set_size(24, 80, 24, 80, 0, 0, found)) << found;
  driver::Program game(console, GUESS_PROGRAM);
  console.write_input(typed("c\r"));
  ASSERT_TRUE(eventually([&] {
    return console.pending_input() == 0 && console.cursor() == Cursor{2, 15};
  })) << shown(console);
  ASSERT_TRUE(cut(console, 12, 40));
  constexpr WORD host_colours = FOREGROUND_GREEN | BACKGROUND_RED;
  DWORD done = 0;
  ASSERT_TRUE(FillConsoleOutputAttribute(console.output(), host_colours, 12 * 40, {0, 0}, &done));
  console.write_input(typed("abc\r"));
  ASSERT_TRUE(eventually([&] {
    const std::vector<std::string> rows = console.rows();
    return console.pending_input() == 0 && console.cursor() == Cursor{5, 15} &&
           without_trailing_blanks(rows[3]) == "Incorrect Input - Please Try Again";
  })) << shown(console);
  const std::vector<std::vector<WORD>> colours = console.attributes();
  // The cells of the echo, the verdict and the next prompt: row, first column, last column.
  const struct { int row, first, last; } drawn[] = {{2, 15, 17}, {3, 0, 33}, {5, 0, 14}};
  for (const auto& d : drawn) {
    for (int col = d.first; col <= d.last; ++col) {
      EXPECT_EQ(colours[static_cast<std::size_t>(d.row)][static_cast<std::size_t>(col)],
                white_on_black)
          << "cell " << d.row << "," << col;
    }
  }
  // Cells the game has not drawn keep the host's colours.
  EXPECT_EQ(colours[0][0], host_colours);
}

}  // namespace
