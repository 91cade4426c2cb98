// The view of the console host's scroll-back moved while guess.exe plays (the user scrolling
// back to read earlier rows): a window of the same size at another place in the same buffer.
// That is no resize: the game keeps to its own rows, draws nothing into the rows in view and
// reads nothing back from them, and the cursor it sets on its rows brings the view back.
//
// The buffer is 80x300 and the game's rows are 150 to 173 throughout; every other row is
// marked with its own number before the game starts and must be unchanged to the end.
//
// Wine's console moves the view to show the cursor when SetConsoleCursorPosition puts it
// outside, as the console host does, so the test leaves the view to the console once it has
// moved it.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/case_name.hpp"
#include "tests/windows/console_driver.hpp"
#include "tests/windows/marked_buffer.hpp"

namespace {

using driver::Console;
using driver::Cursor;
using driver::GameView;
using driver::Keys;
using driver::operator+;
using driver::typed;
using driver::without_trailing_blanks;

constexpr int buffer_rows = 300, game_top = 150, rows = 24, cols = 80;

struct ViewCase {
  const char* name;
  // Typed at the guess prompt before the view moves, and the prompt's row with the cursor then.
  Keys before;
  const char* line_before;
  int col_before;
  // The top row of the view once moved: 100 rows above the game's or below them.
  int view_top;
  // Typed once the view has moved, and the prompt's row with the cursor then.
  Keys after;
  const char* line;
  int cursor_col;
};

void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << c.name;
}

const Keys left = driver::press(VK_LEFT, 0, ENHANCED_KEY);

const ViewCase cases[] = {
    // The cursor below the view.
    {"AtTheGuessPrompt",
     {},
     "Enter A Guess:",
     15,
     game_top - 100,
     typed("5"),
     "Enter A Guess: 5",
     16},
    // A character typed there takes the place of the one at the cursor.
    {"InTheMiddleOfATypedLine", typed("123") + left + left, "Enter A Guess: 123", 16,
     game_top - 100, typed("5"), "Enter A Guess: 153", 17},
    // The view past the game's rows: the cursor above it.
    {"NothingTypedCursorAboveTheView",
     {},
     "Enter A Guess:",
     15,
     game_top + 100,
     typed("7"),
     "Enter A Guess: 7",
     16},
};

class ViewScroll : public testing::TestWithParam<ViewCase> {
 protected:
  void SetUp() override {
    std::string found;
    ASSERT_TRUE(console_.set_size(rows, cols, buffer_rows, cols, game_top, 0, found)) << found;
    driver::mark_rows(console_, 0, buffer_rows - 1);
  }

  // The game's rows, wherever the view is.
  GameView game_view() const {
    const std::vector<std::string> all = console_.buffer_rows();
    const COORD at = console_.info().dwCursorPosition;
    return {{all.begin() + game_top, all.begin() + game_top + rows}, {at.Y - game_top, at.X}};
  }

  // Every buffer row but the game's.
  std::vector<std::string> outside() const {
    std::vector<std::string> all = console_.buffer_rows();
    all.erase(all.begin() + game_top, all.begin() + game_top + rows);
    return all;
  }

  // The game's rows show the heading, a blank row and line, blank below, the cursor at col of
  // the line's row, and every key is taken.
  testing::AssertionResult shows_line(const std::string& line, int col) {
    std::vector<std::string> expected(rows);
    expected[0] = "Game 1 - 1000";
    expected[2] = line;
    GameView v;
    const bool ok = driver::eventually([&] {
      if (console_.pending_input() != 0) return false;
      v = game_view();
      for (auto& row : v.rows) row = without_trailing_blanks(row);
      return v.rows == expected && v.cursor == Cursor{2, col};
    });
    if (ok) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the game's rows:\n"
                                       << driver::listed(v.rows) << "cursor " << v.cursor.row << ","
                                       << v.cursor.col << "\nexpected:\n"
                                       << driver::listed(expected) << "cursor 2," << col;
  }

  Console console_;
};

TEST_P(ViewScroll, GameKeepsToItsRowsAndPlaysToTheEnd) {
  const ViewCase& c = GetParam();
  driver::Program game(console_, GUESS_PROGRAM);
  console_.write_input(typed("c\r") + c.before);
  ASSERT_TRUE(shows_line(c.line_before, c.col_before));
  const std::vector<std::string> marks = outside();

  const SMALL_RECT view{0, static_cast<SHORT>(c.view_top), cols - 1,
                        static_cast<SHORT>(c.view_top + rows - 1)};
  ASSERT_TRUE(SetConsoleWindowInfo(console_.output(), TRUE, &view));
  ASSERT_EQ(console_.info().srWindow.Top, c.view_top);

  console_.write_input(c.after);
  ASSERT_TRUE(shows_line(c.line, c.cursor_col));
  EXPECT_EQ(outside(), marks) << "a row outside the game's was changed";
  // The cursor the game set on its rows brought the view back to it.
  const CONSOLE_SCREEN_BUFFER_INFO info = console_.info();
  EXPECT_GE(info.dwCursorPosition.Y, info.srWindow.Top);
  EXPECT_LE(info.dwCursorPosition.Y, info.srWindow.Bottom);

  // The answer to the line, then the game to its end.
  console_.write_input(typed("\r"));
  std::string next;
  ASSERT_TRUE(driver::eventually([&] {
    const GameView v = game_view();
    if (console_.pending_input() != 0 || v.cursor.row < 3) return false;
    next = without_trailing_blanks(v.rows[static_cast<std::size_t>(v.cursor.row)]);
    return without_trailing_blanks(v.rows[static_cast<std::size_t>(v.cursor.row - 3)]) == c.line &&
           (next == "Enter A Guess:" || next == "Play Again Y/N:");
  })) << driver::shown(console_);
  if (next == "Enter A Guess:") {
    EXPECT_EQ(driver::play_to_the_end(console_, game, [&] { return game_view(); }), "");
  } else {
    // The line was the secret.
    console_.write_input(typed("n\r"));
    EXPECT_EQ(game.wait_exit(), DWORD{0});
  }
  EXPECT_EQ(outside(), marks) << "a row outside the game's was changed";
}

INSTANTIATE_TEST_SUITE_P(Console, ViewScroll, testing::ValuesIn(cases), ByName());

}  // namespace
