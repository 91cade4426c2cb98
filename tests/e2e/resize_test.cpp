// A change of the terminal's size during a game, in a pseudo-terminal read by libvterm, which
// keeps its rows as they are on a resize (cut when narrower, never rewrapped). Each test
// waits for what the game prints or shows before it goes on, never for a time.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tests/case_name.hpp"
#include "tests/e2e/line_resize.hpp"
#include "tests/e2e/pty_session.hpp"

namespace {

using e2e::Cursor;
using e2e::digits;
using e2e::framed;
using e2e::LineResize;
using e2e::lines;
using e2e::PtySession;

const std::string left = "\x1b[D", home = "\x1b[H", end = "\x1b[F";
const char* const guess_prompt = "Enter A Guess: ";

// One run of the game, from its start in a terminal of the given size.
class Game {
 public:
  Game(int rows, int cols) : pty_(GUESS_PROGRAM, rows, cols) {}
  ~Game() {
    std::string sequences;
    for (const auto& s : pty_.unrecognised()) sequences += s + "\n";
    EXPECT_TRUE(sequences.empty()) << "sequences libvterm does not know:\n" << sequences;
  }

  PtySession& pty() { return pty_; }
  void type(std::string_view keys) { pty_.send(keys); }

  // Waits until text is printed, after all that earlier calls found.
  testing::AssertionResult printed(std::string_view text) {
    std::size_t at = std::string::npos;
    const bool ok = pty_.wait_until([&] {
      at = pty_.printed().find(text, seen_);
      return at != std::string::npos;
    });
    if (!ok) {
      return testing::AssertionFailure() << "\"" << text << "\" was not printed; screen:\n"
                                         << lines(framed(pty_.screen()));
    }
    seen_ = at + text.size();
    return testing::AssertionSuccess();
  }

  // From the menu to the first guess prompt of a 1-10 game.
  testing::AssertionResult start_one_to_ten() {
    if (auto menu = printed("Enter Selection: "); !menu) return menu;
    type("a\r");
    return printed(guess_prompt);
  }

  // Waits until the screen holds exactly rows (each with '|' at its right edge) with the
  // cursor at the given cell.
  testing::AssertionResult shows(const std::vector<std::string>& rows, Cursor cursor) {
    const bool ok =
        pty_.wait_until([&] { return framed(pty_.screen()) == rows && pty_.cursor() == cursor; });
    if (ok) return testing::AssertionSuccess();
    const Cursor at = pty_.cursor();
    return testing::AssertionFailure()
           << "screen:\n"
           << lines(framed(pty_.screen())) << "cursor " << at.row << "," << at.col
           << "\nexpected:\n"
           << lines(rows) << "cursor " << cursor.row << "," << cursor.col;
  }

  testing::AssertionResult at(Cursor cursor) {
    if (pty_.wait_until([&] { return pty_.cursor() == cursor; })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "cursor " << pty_.cursor().row << "," << pty_.cursor().col
                                       << ", not " << cursor.row << "," << cursor.col;
  }

 private:
  PtySession pty_;
  std::size_t seen_ = 0;
};

// --- A resize while a line is typed ----------------------------------------------------------

class LineResizes : public testing::TestWithParam<LineResize> {};

TEST_P(LineResizes, TheLineIsDrawnWholeBelowAndEditedThere) {
  const LineResize& r = GetParam();
  Game game(r.rows, r.cols);
  ASSERT_TRUE(game.start_one_to_ten());
  game.type(digits(r.typed));
  ASSERT_TRUE(game.printed(digits(r.typed)));
  for (int i = 0; i < r.back; ++i) game.type(left);
  ASSERT_TRUE(game.at(r.before));
  game.pty().resize(r.new_rows, r.new_cols);
  ASSERT_TRUE(game.shows(r.cut.redrawn, r.cut.redrawn_cursor));
  game.type(home + "X" + end + "\r");
  ASSERT_TRUE(game.printed("Incorrect Input - Please Try Again"));
  ASSERT_TRUE(game.printed(guess_prompt));
  EXPECT_TRUE(game.shows(r.cut.answered, r.cut.answered_cursor));
}

INSTANTIATE_TEST_SUITE_P(E2e, LineResizes, testing::ValuesIn(e2e::line_resizes), ByName());

// --- A resize at a prompt ---------------------------------------------------------------------

struct PromptResize {
  const char* name;
  int rows;
  int cols;
  std::vector<std::string> typed;  // at guess prompts in a 1..10 game; "\r" ends a guess
  int new_rows;
  int new_cols;
  bool answering;  // whether the terminal answers the cursor position request
  std::string then;
  std::vector<std::string> screen;
  Cursor cursor;
};

void PrintTo(const PromptResize& r, std::ostream* os) {
  *os << r.name;
}

class PromptResizes : public testing::TestWithParam<PromptResize> {};

TEST_P(PromptResizes, NextLinesLandWhereTheTerminalsCursorIs) {
  const PromptResize& r = GetParam();
  Game game(r.rows, r.cols);
  PtySession& pty = game.pty();
  ASSERT_TRUE(game.start_one_to_ten());
  for (const std::string& keys : r.typed) {
    game.type(keys);
    ASSERT_TRUE(keys.ends_with("\r") ? game.printed(guess_prompt) : game.printed(keys));
  }
  pty.set_answering(r.answering);
  const std::size_t mark = pty.output().size();
  pty.resize(r.new_rows, r.new_cols);
  ASSERT_TRUE(pty.wait_until([&] {
    return pty.output().find("\x1b[6n", mark) != std::string::npos;
  })) << "no cursor position request after the resize";
  game.type(r.then);
  ASSERT_TRUE(game.printed(guess_prompt));
  EXPECT_TRUE(game.shows(r.screen, r.cursor));
}

const PromptResize prompt_resizes[] = {
    // The emulator keeps the cursor's row by scrolling the top rows away.
    {"FewerRowsThanTheCursorsRow",
     10,
     30,
     {"11\r", "0\r"},
     6,
     20,
     true,
     "12\r",
     {
         "Too Low!            |",
         "                    |",
         "Enter A Guess: 12   |",
         "Too High!           |",
         "                    |",
         "Enter A Guess:      |",
     },
     {5, 15}},
    // A terminal that never answers: the last cursor, kept inside the new size.
    {"FewerRowsNoAnswer",
     10,
     30,
     {"11\r", "0\r"},
     6,
     20,
     false,
     "12\r",
     {
         "Too Low!            |",
         "                    |",
         "Enter A Guess: 12   |",
         "Too High!           |",
         "                    |",
         "Enter A Guess:      |",
     },
     {5, 15}},
    {"Larger",
     4,
     20,
     {"11\r"},
     8,
     30,
     true,
     "12\r",
     {
         "Enter A Guess: 11             |",
         "Too High!                     |",
         "                              |",
         "Enter A Guess: 12             |",
         "Too High!                     |",
         "                              |",
         "Enter A Guess:                |",
         "                              |",
     },
     {6, 15}},
};

INSTANTIATE_TEST_SUITE_P(E2e, PromptResizes, testing::ValuesIn(prompt_resizes), ByName());

}  // namespace
