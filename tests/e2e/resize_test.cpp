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
