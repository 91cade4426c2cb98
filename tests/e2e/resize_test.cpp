// A change of the terminal's size during a game, in a pseudo-terminal read by libvterm, which
// keeps its rows as they are on a resize (cut when narrower, never rewrapped). Each test
// waits for what the game prints or shows before it goes on, never for a time; only the
// resizes of a stream are paced by the clock, as a drag paces them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/case_name.hpp"
#include "tests/e2e/game.hpp"
#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/resize_stream.hpp"

namespace {

using e2e::Cursor;
using e2e::digits;
using e2e::Game;
using e2e::guess_prompt;
using e2e::play_sizes;
using e2e::PtySession;

// Resizes the terminal and waits for the game to ask where its cursor went.
testing::AssertionResult resized_and_asked(PtySession& pty, int rows, int cols) {
  const std::size_t mark = pty.output().size();
  pty.resize(rows, cols);
  if (pty.wait_until([&] { return pty.output().find("\x1b[6n", mark) != std::string::npos; })) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no cursor position request after the resize";
}

// A 1-10 game with 500 typed at the guess prompt.
testing::AssertionResult typed_500(Game& game) {
  if (auto started = game.start_one_to_ten(); !started) return started;
  game.type("500");
  return game.printed("500");
}

// --- A stream of resizes while a line is typed ------------------------------------------------

// Keys typed while the sizes still change end the wait for them to settle: each is taken, in
// the order typed, after the resize that came before it.
TEST(ResizeStreamWithKeys, EveryKeyIsTakenInOrder) {
  Game game(10, 30);
  PtySession& pty = game.pty();
  ASSERT_TRUE(game.start_one_to_ten());
  game.type(digits(40));
  ASSERT_TRUE(game.printed(digits(40)));
  play_sizes(game, e2e::sizes_around_keys, std::chrono::milliseconds(30), 4,
             e2e::keys_between_sizes);
  ASSERT_TRUE(pty.wait_until([&] { return e2e::last_drawing_is_the_line(pty.screen()); }))
      << e2e::lines(framed(pty.screen()));
  game.type("\r");
  EXPECT_TRUE(game.printed(e2e::incorrect));
}

// --- A drag in a terminal that keeps its rows whole ----------------------------------------------

// As konsole and qterminal do: narrower than the row, the terminal keeps all of it and holds
// its cursor in the narrow width's last column, where it stays when the window widens again.
// The game draws the prompt and the line once more, in place, and the next digit follows.
TEST(DragInATerminalThatKeepsItsRows, LeavesOneLineInPlace) {
  Game game(8, 40);
  PtySession& pty = game.pty();
  ASSERT_TRUE(typed_500(game));
  ASSERT_TRUE(game.at({2, 18}));
  pty.set_answering(false);
  const std::size_t mark = pty.output().size();
  for (const int cols : {30, 20, 14, 20, 30, 40}) {
    pty.resize_pty(8, cols);
    pty.pump_for(std::chrono::milliseconds(12));
  }
  ASSERT_TRUE(
      pty.wait_until([&] { return pty.output().find("\x1b[6n", mark) != std::string::npos; }));
  pty.send("\x1b[3;14R");
  pty.set_answering(true);
  game.type("7");
  ASSERT_TRUE(game.printed("7"));
  EXPECT_TRUE(game.shows(
      {
          "Game 1 - 10                             |",
          "                                        |",
          "Enter A Guess: 5007                     |",
          "                                        |",
          "                                        |",
          "                                        |",
          "                                        |",
          "                                        |",
      },
      {2, 19}));
  EXPECT_EQ(e2e::cursor_requests(pty.output(), mark), 1u);
}

// Another program's output left the cursor one row down, in the line's own column. The
// height is the same, so the terminal moved no row: the line is drawn again below that output,
// never over it.
TEST(ResizeAfterAnotherProgramsOutput, EndingInTheLinesColumnDrawsTheLineBelowIt) {
  Game game(8, 40);
  PtySession& pty = game.pty();
  ASSERT_TRUE(typed_500(game));
  pty.write_as_another_program("\r\nanother program 12");
  ASSERT_TRUE(game.at({3, 18}));
  ASSERT_TRUE(resized_and_asked(pty, 8, 50));
  game.type("7");
  EXPECT_TRUE(game.shows(
      {
          "Game 1 - 10                                       |",
          "                                                  |",
          "Enter A Guess: 500                                |",
          "another program 12                                |",
          "Enter A Guess: 5007                               |",
          "                                                  |",
          "                                                  |",
          "                                                  |",
      },
      {4, 19}));
}

// --- A resize that cut nothing ----------------------------------------------------------------

// Every width since the line was drawn held every row of it: after the question the game
// sends nothing, and the next key is echoed in its one byte.
struct CutNothing {
  const char* name;
  std::vector<Cursor> sizes;
};

void PrintTo(const CutNothing& c, std::ostream* os) {
  *os << c.name;
}

class ResizesThatCutNothing : public testing::TestWithParam<CutNothing> {};

TEST_P(ResizesThatCutNothing, SendOnlyTheCursorRequest) {
  Game game(8, 40);
  PtySession& pty = game.pty();
  ASSERT_TRUE(typed_500(game));
  ASSERT_TRUE(game.at({2, 18}));
  const std::size_t mark = pty.output().size();
  play_sizes(game, GetParam().sizes, std::chrono::milliseconds(12));
  const auto asked = [&] { return pty.output().find("\x1b[6n", mark); };
  ASSERT_TRUE(pty.wait_until([&] { return asked() != std::string::npos; }));
  game.type("7");
  ASSERT_TRUE(game.printed("7"));
  EXPECT_EQ(e2e::visible(pty.output().substr(asked())), e2e::visible("\x1b[6n7"));
  EXPECT_EQ(pty.row(2).substr(0, 20), "Enter A Guess: 5007 ");
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ResizesThatCutNothing,
    testing::Values(CutNothing{"Narrower", {{8, 30}}}, CutNothing{"Wider", {{8, 60}}},
                    CutNothing{"Taller", {{10, 40}}}, CutNothing{"Shorter", {{6, 40}}},
                    CutNothing{"DragThereAndBack", {{8, 30}, {8, 20}, {8, 40}}}),
    ByName());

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
  ASSERT_TRUE(resized_and_asked(pty, r.new_rows, r.new_cols));
  game.type(r.then);
  ASSERT_TRUE(game.printed(guess_prompt));
  EXPECT_TRUE(game.shows(r.screen, r.cursor));
}

// Answered or not, the next lines land on the same rows.
const std::vector<std::string> fewer_rows_screen = {
    "Too Low!            |", "                    |", "Enter A Guess: 12   |",
    "Too High!           |", "                    |", "Enter A Guess:      |",
};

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
     fewer_rows_screen,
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
     fewer_rows_screen,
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
