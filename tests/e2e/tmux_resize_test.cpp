// A change of size while a line is typed, in tmux, which rewraps its rows on a resize as
// kitty, VTE and alacritty do: a row it wrapped itself is joined again when wider, every
// row is split when narrower, and its cursor moves with the character it was on. The game
// runs in a detached session of a tmux server of its own; capture-pane reads the screen,
// resize-window resizes it. Each step waits for what the screen shows, never for a time;
// only the resizes of a stream are paced by the clock, as a drag paces them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/case_name.hpp"
#include "tests/e2e/resize_stream.hpp"
#include "tests/e2e/tmux_session.hpp"

namespace {

using e2e::Cursor;
using e2e::digits;
using e2e::first_child;
using e2e::lines;
using e2e::play_sizes;
using namespace std::chrono_literals;

// One run of the game in a tmux window of the given size, on a server of its own.
class TmuxGame : public e2e::TmuxSession {
 public:
  TmuxGame(int rows, int cols, Start start = Start::game)
      : TmuxSession(GUESS_PROGRAM, rows, cols, start, TMUX_PROGRAM, BASH_PROGRAM) {}
};

// Keys typed while the sizes still change end the wait for them to settle: each is taken, in
// the order typed, after the resize that came before it.
TEST(TmuxResizeStreamWithKeys, EveryKeyIsTakenInOrder) {
  TmuxGame game(10, 30);
  ASSERT_TRUE(game.start_one_to_ten());
  game.type(digits(40));
  ASSERT_TRUE(game.at({3, 25}));
  play_sizes(game, e2e::sizes_around_keys, std::chrono::milliseconds(30), 4,
             e2e::keys_between_sizes);
  std::vector<std::string> rows;
  EXPECT_TRUE(game.wait_until([&] {
    rows = game.screen();
    return e2e::last_drawing_is_the_line(rows);
  })) << lines(framed(rows));
}

// --- A key pressed in the moments after a resize -------------------------------------------

// At the guess prompt with 12 typed, the window is made narrower; a moment later one key,
// then 3. Until the size settles the key ends the wait; after it the cursor's answer may
// come next to it. Whatever the moment, the line is what the keys make it, the cursor at the
// editing position: on a row of its own (a fresh copy of the line) or after the prompt. The 3
// comes after the decoder's wait, so that an Esc before it is not Alt with it.
struct KeyAfterResize {
  const char* name;
  const char* key;  // by tmux's name
  std::string line;
  int back;  // the cursor this many cells before the line's end
};

const KeyAfterResize keys_after_resize[] = {
    {"Esc", "Escape", "3", 0},
    {"Backspace", "BSpace", "13", 0},
    {"Letter", "x", "12x3", 0},
    {"Left", "Left", "13", 0},
};

void PrintTo(const KeyAfterResize& k, std::ostream* os) {
  *os << k.name;
}

class TmuxKeyAfterResize
    : public testing::TestWithParam<std::tuple<KeyAfterResize, std::chrono::milliseconds>> {};

TEST_P(TmuxKeyAfterResize, TakesEffectOnTheLine) {
  // Not a structured binding: clang 14 cannot capture one in the lambdas below.
  const KeyAfterResize& k = std::get<0>(GetParam());
  const std::chrono::milliseconds moment = std::get<1>(GetParam());
  TmuxGame game(10, 40);
  ASSERT_TRUE(game.start_one_to_ten());
  game.type("12");
  ASSERT_TRUE(game.shows_text("Enter A Guess: 12"));
  game.resize(10, 30);
  TmuxGame::idle_until(std::chrono::steady_clock::now() + moment);
  game.press(k.key);
  TmuxGame::idle_until(std::chrono::steady_clock::now() + 100ms);
  game.type("3");
  const auto trimmed = [](std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  };
  std::string row;
  Cursor cursor{};
  EXPECT_TRUE(game.wait_until([&] {
    cursor = game.cursor();
    const auto rows = game.screen();
    if (cursor.row < 0 || cursor.row >= static_cast<int>(rows.size())) return false;
    row = trimmed(rows[static_cast<std::size_t>(cursor.row)]);
    return (row == k.line || row == "Enter A Guess: " + k.line) &&
           cursor.col == static_cast<int>(row.size()) - k.back;
  })) << "cursor's row \""
      << row << "\", cursor at column " << cursor.col << "; screen:\n"
      << lines(framed(game.screen()));
}

INSTANTIATE_TEST_SUITE_P(E2e, TmuxKeyAfterResize,
                         testing::Combine(testing::ValuesIn(keys_after_resize),
                                          testing::Values(0ms, 150ms, 300ms, 500ms)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "After" +
                                  std::to_string(std::get<1>(info.param).count()) + "ms";
                         });

// --- A resize at a prompt --------------------------------------------------------------------

// Nothing typed yet: tmux splits the prompt's row (and moves the rows above it to its
// history), and the line goes where its cursor went.
TEST(TmuxPromptResize, TheLineStartsWhereTheCursorWent) {
  TmuxGame game(8, 30);
  ASSERT_TRUE(game.shows_text("Enter Selection: "));
  game.type("a");
  game.press("Enter");
  ASSERT_TRUE(game.at({2, 15}));
  const std::size_t mark = game.output().size();
  game.resize(8, 10);
  ASSERT_TRUE(game.asked(mark));
  game.type("12");
  game.press("Enter");
  EXPECT_TRUE(game.shows(
      {
          "          |",
          "Enter A Gu|",
          "ess: 12   |",
          "Too High! |",
          "          |",
          "Enter A Gu|",
          "ess:      |",
          "          |",
      },
      {6, 5}));
}

// --- A stop and a continue under a shell -----------------------------------------------------

// The game started from bash in a window of 12x40 and stopped from outside (kill -TSTP) at
// its first guess prompt, then taken back with fg: the shell's lines stay as the shell wrote
// them, and the game draws its prompt and its line again on the row after them. There it
// plays on, with 0 typed, to the end.
struct StopUnderShell {
  const char* name;
  std::string typed;  // before the stop, then 0 after it
  std::vector<std::string> stopped;
  std::vector<std::string> taken_back;
  Cursor taken_back_cursor;
  std::vector<std::string> answered;
};

void PrintTo(const StopUnderShell& s, std::ostream* os) {
  *os << s.name;
}

class TmuxStopsUnderAShell : public testing::TestWithParam<StopUnderShell> {};

TEST_P(TmuxStopsUnderAShell, TheGameGoesOnBelowTheShellsLines) {
  const StopUnderShell& s = GetParam();
  TmuxGame game(12, 40, TmuxGame::Start::shell);
  ASSERT_TRUE(game.shows_text("$ "));
  game.type("./guess");
  game.press("Enter");
  ASSERT_TRUE(game.start_one_to_ten());
  game.type(s.typed);
  ASSERT_TRUE(game.at({2, 15 + static_cast<int>(s.typed.size())}));
  pid_t job = -1;
  ASSERT_TRUE(game.wait_until([&] { return (job = first_child(game.pane_pid())) > 0; }));
  ASSERT_EQ(kill(job, SIGTSTP), 0);
  ASSERT_TRUE(game.shows(s.stopped, {4, 2}));
  game.type("fg");
  game.press("Enter");
  ASSERT_TRUE(game.shows(s.taken_back, s.taken_back_cursor));
  game.type("0");
  game.press("Enter");
  ASSERT_TRUE(game.shows(s.answered, {9, 15}));
  for (int n = 1; game.count("Play Again Y/N: ") == 0; ++n) {
    ASSERT_LE(n, 10) << "no number of 1 to 10 was the secret";
    ASSERT_TRUE(game.answer(std::to_string(n)));
  }
  const std::size_t prompts = game.count("$ ");
  game.type("n");
  game.press("Enter");
  ASSERT_TRUE(game.wait_until([&] { return game.count("$ ") > prompts; }))
      << lines(framed(game.screen()));
  game.type("echo status $?");
  game.press("Enter");
  EXPECT_TRUE(game.shows_text("status 0"));
}

const StopUnderShell stops_under_shell[] = {
    {"EmptyLine",
     "",
     {
         "Game 1 - 10                             |",
         "                                        |",
         "Enter A Guess:                          |",
         "[1]+  Stopped                 ./guess   |",
         "$                                       |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
     },
     {
         "Game 1 - 10                             |",
         "                                        |",
         "Enter A Guess:                          |",
         "[1]+  Stopped                 ./guess   |",
         "$ fg                                    |",
         "./guess                                 |",
         "Enter A Guess:                          |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
     },
     {6, 15},
     {
         "Game 1 - 10                             |",
         "                                        |",
         "Enter A Guess:                          |",
         "[1]+  Stopped                 ./guess   |",
         "$ fg                                    |",
         "./guess                                 |",
         "Enter A Guess: 0                        |",
         "Too Low!                                |",
         "                                        |",
         "Enter A Guess:                          |",
         "                                        |",
         "                                        |",
     }},
    {"LineTyped",
     "50",
     {
         "Game 1 - 10                             |",
         "                                        |",
         "Enter A Guess: 50                       |",
         "[1]+  Stopped                 ./guess   |",
         "$                                       |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
     },
     {
         "Game 1 - 10                             |",
         "                                        |",
         "Enter A Guess: 50                       |",
         "[1]+  Stopped                 ./guess   |",
         "$ fg                                    |",
         "./guess                                 |",
         "Enter A Guess: 50                       |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
     },
     {6, 17},
     {
         "Game 1 - 10                             |",
         "                                        |",
         "Enter A Guess: 50                       |",
         "[1]+  Stopped                 ./guess   |",
         "$ fg                                    |",
         "./guess                                 |",
         "Enter A Guess: 500                      |",
         "Too High!                               |",
         "                                        |",
         "Enter A Guess:                          |",
         "                                        |",
         "                                        |",
     }},
};

INSTANTIATE_TEST_SUITE_P(E2e, TmuxStopsUnderAShell, testing::ValuesIn(stops_under_shell), ByName());

}  // namespace
