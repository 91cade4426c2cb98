// A change of size while a line is typed, in tmux, which rewraps its rows on a resize as
// kitty, VTE and alacritty do: a row it wrapped itself is joined again when wider, every
// row is split when narrower, and its cursor moves with the character it was on. The game
// runs in a detached session of a tmux server of its own; capture-pane reads the screen,
// resize-window resizes it. Each step waits for what the screen shows, never for a time;
// only the resizes of a stream are paced by the clock, as a drag paces them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/case_name.hpp"
#include "tests/e2e/line_resize.hpp"
#include "tests/emulator.hpp"
#include "tests/run_program.hpp"

namespace {

using e2e::Cursor;
using e2e::digits;
using e2e::LineResize;
using e2e::lines;
using e2e::play_sizes;
using namespace std::chrono_literals;

// What a command printed on its standard output; throws when it did not end with status 0.
std::string run(const std::vector<std::string>& args) {
  const Outcome outcome = run_program(args);
  if (!outcome.started) throw std::runtime_error(args[0] + " did not start");
  if (!WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0) {
    std::string command;
    for (const auto& a : args) command.append(a).append(" ");
    throw std::runtime_error(command.append("failed, wait status ")
                                 .append(std::to_string(outcome.status))
                                 .append(": ")
                                 .append(outcome.err));
  }
  return outcome.out;
}

// One run of the game in a tmux window of the given size, on a server of its own.
class TmuxGame {
 public:
  TmuxGame(int rows, int cols) {
    std::string dir = std::filesystem::temp_directory_path() / "guess-tmux-XXXXXX";
    if (!mkdtemp(dir.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    dir_ = dir;
    socket_ = dir_ + "/socket";
    // In a cross build the game runs through the emulator, as every program a test starts.
    std::vector<std::string> args{"-f", "/dev/null",          "new-session", "-d",
                                  "-x", std::to_string(cols), "-y",          std::to_string(rows)};
    const Command game(GUESS_PROGRAM);
    args.insert(args.end(), game.words().begin(), game.words().end());
    tmux(std::move(args));
  }
  ~TmuxGame() {
    try {
      tmux({"kill-server"});
    } catch (const std::exception&) {
    }
    unlink(socket_.c_str());
    rmdir(dir_.c_str());
  }
  TmuxGame(const TmuxGame&) = delete;
  TmuxGame& operator=(const TmuxGame&) = delete;

  // Keys by tmux's names (Home, Left, Enter), or literal text.
  void press(const std::string& key) { tmux({"send-keys", key}); }
  void type(const std::string& text) { tmux({"send-keys", "-l", text}); }
  void resize(int rows, int cols) {
    tmux({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  }
  // tmux runs the game and keeps its screen on its own: only the time passes.
  static void idle_until(std::chrono::steady_clock::time_point then) {
    std::this_thread::sleep_until(then);
  }

  // Every row of the pane, blanks up to its right edge.
  std::vector<std::string> screen() const {
    const int cols = std::stoi(tmux({"display-message", "-p", "#{pane_width}"}));
    std::istringstream text(tmux({"capture-pane", "-p"}));
    std::vector<std::string> rows;
    for (std::string row; std::getline(text, row);) {
      row.resize(static_cast<std::size_t>(cols), ' ');
      rows.push_back(row);
    }
    return rows;
  }
  Cursor cursor() const {
    const std::string at = tmux({"display-message", "-p", "#{cursor_y} #{cursor_x}"});
    Cursor c{};
    std::istringstream(at) >> c.row >> c.col;
    return c;
  }

  // How often text shows on a row of the pane or of its history. The rows keep their
  // trailing blanks (-N), or a prompt with nothing typed after it would not count.
  std::size_t count(const std::string& text) const {
    std::istringstream all(tmux({"capture-pane", "-p", "-N", "-S", "-"}));
    std::size_t n = 0;
    for (std::string row; std::getline(all, row);) {
      if (row.find(text) != std::string::npos) ++n;
    }
    return n;
  }

  // From the menu to the first guess prompt of a 1-10 game.
  testing::AssertionResult start_one_to_ten() {
    if (auto menu = shows_text("Enter Selection: "); !menu) return menu;
    type("a");
    press("Enter");
    return shows_text("Enter A Guess: ");
  }

  // Types line and Enter at a prompt, and waits for the next one (of any kind).
  testing::AssertionResult answer(const std::string& line) {
    const auto prompts = [&] {
      return count("Enter A Guess: ") + count("Play Again Y/N: ") + count("Enter Selection: ");
    };
    const std::size_t before = prompts();
    type(line);
    press("Enter");
    if (wait_until([&] { return prompts() > before; })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no prompt after " << line << "; screen:\n"
                                       << lines(framed(screen()));
  }

  testing::AssertionResult shows_text(const std::string& text) {
    if (wait_until([&] {
          for (const auto& row : screen()) {
            if (row.find(text) != std::string::npos) return true;
          }
          return false;
        })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "\"" << text << "\" not shown; screen:\n"
                                       << lines(framed(screen()));
  }

  testing::AssertionResult at(Cursor cursor) {
    if (wait_until([&] { return this->cursor() == cursor; })) return testing::AssertionSuccess();
    return e2e::other_cursor(this->cursor(), cursor);
  }

  // Waits until the pane holds exactly rows (each with '|' at its right edge) with the
  // cursor at the given cell.
  testing::AssertionResult shows(const std::vector<std::string>& rows, Cursor cursor) {
    if (wait_until([&] { return framed(screen()) == rows && this->cursor() == cursor; })) {
      return testing::AssertionSuccess();
    }
    return e2e::other_screen(screen(), this->cursor(), rows, cursor);
  }

  // tmux tells nothing when a screen changes: it is looked at again until it is as expected.
  template <class Done>
  static bool wait_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  }

 private:
  std::string tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {TMUX_PROGRAM, "-S", socket_});
    return run(args);
  }

  std::string dir_;
  std::string socket_;
};

// Once the line is drawn again: Home, X, End and Enter, then the answer and the next prompt.
testing::AssertionResult x_at_home_then_enter(TmuxGame& game, const e2e::Screens& expected) {
  game.press("Home");
  game.type("X");
  game.press("End");
  game.press("Enter");
  return game.shows(expected.answered, expected.answered_cursor);
}

class TmuxLineResizes : public testing::TestWithParam<LineResize> {};

TEST_P(TmuxLineResizes, TheLineIsDrawnAgainAndEditedThere) {
  const LineResize& r = GetParam();
  const e2e::Screens& expected = r.rewrapped.value_or(r.cut);
  TmuxGame game(r.rows, r.cols);
  ASSERT_TRUE(game.start_one_to_ten());
  game.type(digits(r.typed));
  for (int i = 0; i < r.back; ++i) game.press("Left");
  ASSERT_TRUE(game.at(r.before));
  game.resize(r.new_rows, r.new_cols);
  ASSERT_TRUE(game.shows(expected.before_enter, expected.before_enter_cursor));
  EXPECT_TRUE(x_at_home_then_enter(game, expected));
}

INSTANTIATE_TEST_SUITE_P(E2e, TmuxLineResizes, testing::ValuesIn(e2e::line_resizes), ByName());

class TmuxResizeStreams : public testing::TestWithParam<e2e::ResizeStream> {};

TEST_P(TmuxResizeStreams, TheLineIsDrawnAgainOnceTheSizeHasSettled) {
  const e2e::ResizeStream& r = GetParam();
  const e2e::Screens& expected = r.rewrapped.value_or(r.cut);
  TmuxGame game(r.rows, r.cols);
  ASSERT_TRUE(game.start_one_to_ten());
  game.type(digits(r.typed));
  ASSERT_TRUE(game.shows_text(digits(r.typed).substr(static_cast<std::size_t>(r.typed) - 5)));
  play_sizes(game, r.sizes, std::chrono::milliseconds(r.gap_ms));
  ASSERT_TRUE(game.shows(expected.before_enter, expected.before_enter_cursor));
  EXPECT_TRUE(x_at_home_then_enter(game, expected));
}

INSTANTIATE_TEST_SUITE_P(E2e, TmuxResizeStreams, testing::ValuesIn(e2e::resize_streams), ByName());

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
  const auto& [k, moment] = GetParam();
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

// --- A prompt resized to exactly its own width ------------------------------------------------

// From the start to the prompt, in a window of the case's size. At the replay prompt, refused
// answers then fill the window with its rows, whatever the secret took.
testing::AssertionResult to_prompt(TmuxGame& game, const e2e::PromptAtItsWidth& p) {
  if (auto menu = game.shows_text("Enter Selection: "); !menu || p.prompt == e2e::Prompt::menu) {
    return menu;
  }
  if (auto guess = game.answer("a"); !guess || p.prompt == e2e::Prompt::guess) return guess;
  for (int n = 1; game.count("Play Again Y/N: ") == 0; ++n) {
    if (n > 10) return testing::AssertionFailure() << "no number of 1 to 10 was the secret";
    if (auto next = game.answer(std::to_string(n)); !next) return next;
  }
  for (int i = 0; i + 1 < p.rows; ++i) {
    if (auto replay = game.answer("x"); !replay) return replay;
  }
  return testing::AssertionSuccess();
}

class TmuxPromptsAtTheirWidth : public testing::TestWithParam<e2e::PromptAtItsWidth> {};

TEST_P(TmuxPromptsAtTheirWidth, EveryKeyLandsWhereTheGameDrawsIt) {
  const e2e::PromptAtItsWidth& p = GetParam();
  const e2e::Screens& expected = p.rewrapped.value_or(p.cut);
  TmuxGame game(p.rows, p.cols);
  ASSERT_TRUE(to_prompt(game, p));
  game.resize(p.rows, p.new_cols);
  game.type("123");
  game.press("BSpace");
  game.type("9");
  game.press("Home");
  game.type(std::string(1, p.key));
  ASSERT_TRUE(game.shows(expected.before_enter, expected.before_enter_cursor));
  game.press("Enter");
  EXPECT_TRUE(game.shows(expected.answered, expected.answered_cursor));
}

INSTANTIATE_TEST_SUITE_P(E2e, TmuxPromptsAtTheirWidth,
                         testing::ValuesIn(e2e::prompts_at_their_width), ByName());

// Nothing typed yet: tmux splits the prompt's row (and moves the rows above it to its
// history), and the line goes where its cursor went.
TEST(TmuxPromptResize, TheLineStartsWhereTheCursorWent) {
  TmuxGame game(8, 30);
  ASSERT_TRUE(game.shows_text("Enter Selection: "));
  game.type("a");
  game.press("Enter");
  ASSERT_TRUE(game.at({2, 15}));
  game.resize(8, 10);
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
