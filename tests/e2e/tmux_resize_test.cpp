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

// A drag whose every width held the line, and one narrower than the line and back, which
// tmux rewrapped and joined: after the question the first sends nothing, the other the
// prompt and the line in place; the next digit follows the line in both.
TEST(TmuxDragsThereAndBack, SendNothingWhereNothingWasCut) {
  for (const int narrowest : {30, 14}) {
    SCOPED_TRACE(narrowest);
    TmuxGame game(8, 40);
    ASSERT_TRUE(game.start_one_to_ten());
    game.type("500");
    ASSERT_TRUE(game.at({2, 18}));
    const std::size_t mark = game.output().size();
    // Slowly enough that tmux passes each size on.
    play_sizes(game, {{8, narrowest}, {8, 40}}, 260ms);
    ASSERT_TRUE(game.asked(mark));
    game.type("7");
    ASSERT_TRUE(game.shows(
        {"Game 1 - 10                             |", "                                        |",
         "Enter A Guess: 5007                     |", "                                        |",
         "                                        |", "                                        |",
         "                                        |", "                                        |"},
        {2, 19}));
    // The pane shows the 7 before tmux's copy of the output has it: that holds all the game
    // wrote once the game waits for a key again, or, where that cannot be told, the 7.
    if (!game.wait_until_idle(e2e::first_child(game.pane_pid()))) {
      ASSERT_TRUE(game.wait_until([&] { return game.output().ends_with('7'); }));
    }
    const std::string output = game.output();
    const std::string after = output.substr(output.find("\x1b[6n", mark));
    if (narrowest == 30) {
      EXPECT_EQ(after, "\x1b[6n7");
    } else {
      EXPECT_NE(after.find("Enter A Guess: 500"), std::string::npos);
    }
  }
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
    const auto [rows, at] = game.view();
    cursor = at;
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

}  // namespace
