// The console changed while guess.exe is paused (its process suspended by the driver) in the
// middle of taking keys: the game takes the change as a resize, writes nothing outside the new
// window (but where the pause falls between the look at the window and the write, a gap of one
// call that no console call closes), and plays to the end.
//
//   PausedWhileKeysAreTaken  keys queued, the game let run until it has taken some of them
//                            (and, holding its output until the queue is empty, written none),
//                            paused, the console changed, the game let go on: the cells it drew
//                            for the old window go to the new one where they fit
//   PausedAtAnyMoment        a key written while the game is paused, the game let run for a
//                            delay spread from 0.1 to 3 ms (log-uniform), paused again wherever
//                            it is, the console changed: a write that went to the old window
//                            would change a cell outside the new one; after Enter, the cursor
//                            must stand after the last prompt once the screen has settled. The
//                            counts of tries that miss either are printed.
//   AnswerHeldAtTheBottom    Enter and Lefts queued at a prompt on the window's last row, the
//                            game paused once it has drawn the answer and held it, the window
//                            made a row shorter at its bottom: the answer and the prompt come
//                            into view, none of them lost
//
// Arguments after GoogleTest's: --tries=N tries of each change for PausedAtAnyMoment (60 by
// default, one or two minutes under wine; 200 for a measurement), --guess=PATH another build
// of the game to play.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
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
using driver::white_on_black;
using driver::without_trailing_blanks;

int tries = 60;
std::string guess_program = GUESS_PROGRAM;

// The console's window, its buffer and the rows outside the window that must not change.
struct Layout {
  int rows, cols, buffer_rows, top;
};

Layout layout(const Console& console) {
  const CONSOLE_SCREEN_BUFFER_INFO info = console.info();
  return {info.srWindow.Bottom - info.srWindow.Top + 1,
          info.srWindow.Right - info.srWindow.Left + 1, info.dwSize.Y, info.srWindow.Top};
}

// Every buffer row outside the window as it is now.
std::vector<std::string> outside(const Console& console) {
  const Layout l = layout(console);
  std::vector<std::string> all = console.buffer_rows();
  all.erase(all.begin() + l.top, all.begin() + l.top + l.rows);
  return all;
}

// A console of rows x cols at row top of a buffer of buffer_rows, blank, every row outside the
// window marked.
testing::AssertionResult start_console(Console& console, const Layout& l) {
  std::string found;
  if (!console.set_size(l.rows, l.cols, l.buffer_rows, l.cols, l.top, 0, found)) {
    return testing::AssertionFailure() << "the console would not take it: " << found;
  }
  console.fill(' ', white_on_black);
  driver::mark_rows(console, 0, l.top - 1);
  driver::mark_rows(console, l.top + l.rows, l.buffer_rows - 1);
  SetConsoleCursorPosition(console.output(), {0, static_cast<SHORT>(l.top)});
  return testing::AssertionSuccess();
}

// The console host's resize (driver::rewrap), the rows below the new window marked.
testing::AssertionResult rewrap_marking_below(Console& console, int window_rows, int cols,
                                              int buffer_rows) {
  testing::AssertionResult done = driver::rewrap(console, window_rows, cols, buffer_rows);
  if (!done) return done;
  driver::mark_rows(console, console.info().srWindow.Bottom + 1, buffer_rows - 1);
  return done;
}

// The window made `by` rows shorter, its bottom row kept.
testing::AssertionResult shorter(Console& console, int by) {
  SMALL_RECT window = console.info().srWindow;
  window.Top = static_cast<SHORT>(window.Top + by);
  if (!SetConsoleWindowInfo(console.output(), TRUE, &window)) {
    return testing::AssertionFailure() << "the console would not make the window shorter";
  }
  return testing::AssertionSuccess();
}

// Windows Terminal's resize (driver::cut), where the rows it keeps are those from the top.
testing::AssertionResult cut_from_top(Console& console, int rows, int cols) {
  if (console.info().dwCursorPosition.Y >= rows) {
    return testing::AssertionFailure() << "the cursor's row is not kept";
  }
  return driver::cut(console, rows, cols);
}

// The game waits at the guess prompt, the cursor after what is typed (typed_cols more).
testing::AssertionResult waits_at_prompt(const Console& console, int typed_cols = 0) {
  const bool ok = driver::eventually([&] {
    if (console.pending_input() != 0) return false;
    const GameView v = driver::window_view(console);
    const int cols = layout(console).cols;
    const int prompt_row = v.cursor.row - (15 + typed_cols) / cols;
    if (prompt_row < 0 || prompt_row >= static_cast<int>(v.rows.size()) ||
        v.cursor.col != (15 + typed_cols) % cols) {
      return false;
    }
    return without_trailing_blanks(v.rows[static_cast<std::size_t>(prompt_row)])
               .rfind("Enter A Guess:", 0) == 0;
  });
  if (ok) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "not waiting at the prompt\n" << driver::shown(console);
}

// --- Paused while keys are taken ------------------------------------------------------------

struct QueuedCase {
  const char* name;
  Layout start;
  // Lines typed before the pause, and the start of the line typed then, written before it.
  Keys lines;
  std::string typed_before;
  // The rest of the line, typed while the game is paused and let run.
  std::string line;
  std::function<testing::AssertionResult(Console&)> change;
  // Once the game has taken every key: the window's rows without trailing blanks, where the
  // prompt's row is to hold "Enter A Guess: ", what was typed before, and then the part of
  // the line drawn before the change that fits (cells carried, up to carried_cols of them);
  // and the cursor.
  std::vector<std::string> rows;
  int prompt_row;
  int carried_cols;
  Cursor cursor;
  // Where the carried cells are instead, when the line drawn before the change went on to the
  // row below: that row, with the line's characters from carried_from on. The game is paused
  // once it has drawn `drawn` keys of the line.
  int carried_row = -1;
  std::size_t carried_from = 0;
  int drawn = 1;
  // Played again when the game has drawn more keys than this before the pause.
  int most_drawn = 20;
};

void PrintTo(const QueuedCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string fifty_digits = "12345678901234567890123456789012345678901234567890";
const Keys four_refused = typed("abc\rabc\rabc\rabc\r");

const QueuedCase queued_cases[] = {
    // The rows from the top kept, the prompt's row still narrower than the new width with the
    // cells the game drew: the line is drawn again in place, at the new width, and the rest of
    // it follows there. (A fourth key drawn would make the row as wide as the window.)
    {"CutTo40x12",
     {24, 80, 24, 0},
     {},
     "98765432109876543210",
     fifty_digits,
     [](Console& c) { return cut_from_top(c, 12, 40); },
     {"Game 1 - 1000", "", "", "6789012345678901234567890123456789012345", "67890"},
     2,
     5,
     {4, 5},
     -1,
     0,
     1,
     3},
    // Its bottom row kept: the prompt's row is now the window's third, and what the game drew
    // there goes with it; the line is drawn again there, in place.
    {"TwelveRowsShorterIn600",
     {24, 80, 600, 288},
     four_refused,
     "",
     fifty_digits,
     [](Console& c) { return shorter(c, 12); },
     {"Incorrect Input - Please Try Again", "", ""},
     2,
     50,
     {2, 65}},
    // The rows up to the cursor's kept, the cursor past the new width put in the last column:
    // the cursor's row is still the prompt's, and the cells drawn on the row below it go with
    // it, the window scrolled up to show them. The prompt's row was wider than the window: the
    // line is drawn again below, prompt first.
    {"CutTo40x12CursorInTheLastColumn",
     {24, 80, 24, 0},
     four_refused,
     "1234567890123456789012345678901234567890123456789012345678901234",
     fifty_digits,
     [](Console& c) { return driver::cut(c, 12, 40); },
     {"Enter A Guess: abc", "Incorrect Input - Please Try Again", "", "Enter A Guess: abc",
      "Incorrect Input - Please Try Again", "", "Enter A Guess: 1234567890123456789012345", "",
      "Enter A Guess: 1234567890123456789012345", "6789012345678901234567890123456789012341",
      "2345678901234567890123456789012345678901", "234567890"},
     6,
     19,
     {11, 9},
     7,
     1,
     2},
};

class PausedWhileKeysAreTaken : public testing::TestWithParam<QueuedCase> {
 protected:
  Console console_;
};

TEST_P(PausedWhileKeysAreTaken, DrawnCellsGoToTheNewWindow) {
  const QueuedCase& c = GetParam();
  const Keys line = typed(c.line);
  const auto all = static_cast<DWORD>(line.size());
  // The game may take every key before it is paused: then it is played again.
  for (int attempt = 1;; ++attempt) {
    ASSERT_TRUE(start_console(console_, c.start));
    driver::Program game(console_, guess_program);
    console_.write_input(typed("c\r") + c.lines + typed(c.typed_before));
    ASSERT_TRUE(waits_at_prompt(console_, static_cast<int>(c.typed_before.size())));
    ASSERT_TRUE(game.suspend());
    console_.write_input(line);
    ASSERT_TRUE(game.resume());
    // Paused once it has taken the key after the last it is to have drawn.
    while (console_.pending_input() > all - static_cast<DWORD>(2 * c.drawn + 1)) {
    }
    ASSERT_TRUE(game.suspend());
    Sleep(20);
    // Paused with keys still queued: none written. At most most_drawn keys taken: what the
    // game drew fits the prompt's row.
    const DWORD taken = all - console_.pending_input();
    if (taken == all || taken > 2 * static_cast<DWORD>(c.most_drawn)) {
      ASSERT_LT(attempt, 10) << "the game took too many keys before it was paused, 10 times";
      continue;
    }
    ASSERT_TRUE(c.change(console_));
    const std::vector<std::string> marks = outside(console_);
    ASSERT_TRUE(game.resume());

    ASSERT_TRUE(driver::eventually([&] {
      return console_.pending_input() == 0 && console_.cursor() == c.cursor;
    })) << driver::shown(console_);
    driver::settle(console_);
    std::vector<std::string> rows = console_.rows();
    for (auto& row : rows) row = without_trailing_blanks(row);
    rows.resize(c.rows.size() + 1);
    // What the prompt's row holds after what was typed before, or the row below it alone: the
    // part of the line drawn before the change, as much as was carried.
    const bool below = c.carried_row >= 0;
    const std::size_t carried_row = static_cast<std::size_t>(below ? c.carried_row : c.prompt_row);
    const std::string before = below ? "" : "Enter A Guess: " + c.typed_before;
    const std::string& row = rows[carried_row];
    const std::string carried = row.rfind(before, 0) == 0 ? row.substr(before.size()) : "?";
    EXPECT_TRUE(!carried.empty() && static_cast<int>(carried.size()) <= c.carried_cols &&
                c.line.compare(c.carried_from, carried.size(), carried) == 0)
        << "on the row of the cells carried: \"" << row << "\"";
    std::vector<std::string> expected = c.rows;
    expected[carried_row] = before + carried;
    expected.push_back("");
    EXPECT_EQ(rows, expected) << driver::shown(console_);
    EXPECT_EQ(outside(console_), marks) << "a row outside the new window was changed";

    // The line is refused; then the game to its end.
    console_.write_input(typed("\r"));
    ASSERT_TRUE(waits_at_prompt(console_));
    EXPECT_EQ(driver::play_to_the_end(console_, game), "");
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Console, PausedWhileKeysAreTaken, testing::ValuesIn(queued_cases),
                         ByName());

// --- The answer held when the window loses its bottom row -------------------------------------

TEST(AnswerHeldAtTheBottom, VerdictAndPromptComeIntoView) {
  Console console;
  // Enter, then keys that leave the empty line as it is: nothing typed draws the prompt
  // again, so a prompt lost stays lost.
  Keys queued = typed("\r");
  for (int i = 0; i < 20; ++i) queued = queued + driver::press(VK_LEFT, 0, ENHANCED_KEY);
  const auto all = static_cast<DWORD>(queued.size());
  for (int attempt = 1;; ++attempt) {
    // Rows below the window marked: the game's rows are the window's, moved down a row.
    ASSERT_TRUE(start_console(console, {24, 80, 48, 0}));
    driver::Program game(console, guess_program);
    console.write_input(typed("c\r") + four_refused + typed("abc\rabc\rabc\rabc"));
    ASSERT_TRUE(waits_at_prompt(console, 3));
    ASSERT_EQ(console.cursor(), (Cursor{23, 18}));
    ASSERT_TRUE(game.suspend());
    console.write_input(queued);
    ASSERT_TRUE(game.resume());
    // Enter and its release taken, and the first Left: the answer and the prompt drawn, held.
    while (console.pending_input() > all - 3) {
    }
    ASSERT_TRUE(game.suspend());
    Sleep(20);
    const DWORD taken = all - console.pending_input();
    if (taken == all || taken > 2 * 20) {
      ASSERT_LT(attempt, 10) << "the game took too many keys before it was paused, 10 times";
      continue;
    }
    SMALL_RECT window = console.info().srWindow;
    --window.Bottom;
    ASSERT_TRUE(SetConsoleWindowInfo(console.output(), TRUE, &window));
    std::vector<std::string> below = console.buffer_rows();
    below.erase(below.begin(), below.begin() + 24);
    ASSERT_TRUE(game.resume());

    // The answer and the prompt in view, the cursor after the prompt.
    ASSERT_TRUE(driver::eventually([&] {
      return console.pending_input() == 0 && console.cursor() == Cursor{22, 15};
    })) << driver::shown(console);
    driver::settle(console);
    std::vector<std::string> rows = console.rows();
    for (auto& row : rows) row = without_trailing_blanks(row);
    std::vector<std::string> expected = {""};
    for (int i = 0; i < 7; ++i) {
      for (const char* row : {"Enter A Guess: abc", "Incorrect Input - Please Try Again", ""}) {
        expected.push_back(row);
      }
    }
    expected.push_back("Enter A Guess:");
    EXPECT_EQ(rows, expected) << driver::shown(console);
    std::vector<std::string> now = console.buffer_rows();
    now.erase(now.begin(), now.begin() + 24);
    EXPECT_EQ(now, below) << "a row below the game's was changed";

    EXPECT_EQ(driver::play_to_the_end(console, game), "");
    break;
  }
}

// --- Paused at any moment -------------------------------------------------------------------

struct RaceCase {
  const char* name;
  Layout start;
  std::function<testing::AssertionResult(Console&)> change;
};

void PrintTo(const RaceCase& c, std::ostream* os) {
  *os << c.name;
}

const RaceCase race_cases[] = {
    // The console host's resize: every cell of the scroll-back moves.
    {"RewrapTo40ColumnsIn300Rows",
     {24, 80, 24, 0},
     [](Console& c) { return rewrap_marking_below(c, 20, 40, 300); }},
    {"TwelveRowsShorterIn600", {24, 80, 600, 288}, [](Console& c) { return shorter(c, 12); }},
};

class PausedAtAnyMoment : public testing::TestWithParam<RaceCase> {
 protected:
  Console console_;
};

// Spins for the delay: a sleep would be a timer tick or more.
void spin(std::chrono::duration<double, std::micro> delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < until) {
  }
}

TEST_P(PausedAtAnyMoment, NothingWrittenOutsideTheNewWindow) {
  const RaceCase& c = GetParam();
  std::mt19937 random(20261225);
  std::uniform_real_distribution<double> exponent(std::log(100.0), std::log(3000.0));
  const Keys lines = typed("c\r") + four_refused + typed("abc\rabc\r" + std::string(200, '9'));
  int changed = 0, misplaced = 0;
  std::string which, where;
  for (int t = 0; t < tries; ++t) {
    const double delay_us = std::exp(exponent(random));
    const bool enter = t % 2 == 0;
    SCOPED_TRACE("try " + std::to_string(t + 1) + ", " + (enter ? "Enter" : "Esc") + " and " +
                 std::to_string(delay_us) + " us");
    ASSERT_TRUE(start_console(console_, c.start));
    driver::Program game(console_, guess_program);
    console_.write_input(lines);
    ASSERT_TRUE(waits_at_prompt(console_, 200));
    ASSERT_TRUE(game.suspend());
    console_.write_input(enter ? driver::press(VK_RETURN, '\r') : driver::press(VK_ESCAPE, 0x1B));
    ASSERT_TRUE(game.resume());
    spin(std::chrono::duration<double, std::micro>(delay_us));
    ASSERT_TRUE(game.suspend());
    ASSERT_TRUE(c.change(console_));
    const std::vector<std::string> marks = outside(console_);
    ASSERT_TRUE(game.resume());

    // The game has taken the key and waits: where, depends on when it was paused.
    ASSERT_TRUE(driver::eventually([&] { return console_.pending_input() == 0; }))
        << driver::shown(console_);
    driver::settle(console_);
    if (const std::vector<std::string> now = outside(console_); now != marks) {
      ++changed;
      std::size_t row = 0;
      while (now[row] == marks[row]) ++row;
      which += "\n  try " + std::to_string(t + 1) + (enter ? " (Enter, " : " (Esc, ") +
               std::to_string(static_cast<int>(delay_us)) + " us), first at row " +
               std::to_string(row) + " of those outside: \"" + without_trailing_blanks(marks[row]) +
               "\" became \"" + without_trailing_blanks(now[row]) + "\"";
    }
    // After Enter the answer and the next prompt are written at once, and the cursor stands
    // after that prompt, the last in the window: the next digits are echoed there. (After Esc
    // the cursor may stand where the line was drawn again, below the prompt.)
    if (enter) {
      const GameView v = driver::window_view(console_);
      int last = static_cast<int>(v.rows.size()) - 1;
      while (last >= 0 && v.rows[static_cast<std::size_t>(last)].rfind("Enter A Guess: ", 0) != 0) {
        --last;
      }
      if (v.cursor != Cursor{last, 15}) {
        ++misplaced;
        where += "\n  try " + std::to_string(t + 1) + " (" +
                 std::to_string(static_cast<int>(delay_us)) + " us): the last prompt on row " +
                 std::to_string(last) + ", the cursor at " + std::to_string(v.cursor.row) + "," +
                 std::to_string(v.cursor.col) + "\n" + driver::shown(console_);
      }
    }
    ASSERT_EQ(driver::play_to_the_end(console_, game), "");
  }
  std::printf("%s: %d of %d tries changed a cell outside the new window%s\n", c.name, changed,
              tries, which.c_str());
  std::printf("%s: %d of %d Enter tries left the cursor elsewhere than after the last prompt%s\n",
              c.name, misplaced, (tries + 1) / 2, where.c_str());
  RecordProperty("changed", changed);
  RecordProperty("misplaced", misplaced);
  // The target, at most 1 in 100, is a measurement's (200 tries: the count bench/README.md
  // reports; under wine a gap of one call is wide enough for 1 to 5 in 100). A shorter run
  // holds to 1 in 6, which the look before the key alone misses (about 1 in 4).
  // The cursor is misplaced only where a write went to the old window: held to the same
  // bounds, of the Enter tries (a fault in what a resize does with held output misplaces it
  // in about half of them).
  const int enter_tries = (tries + 1) / 2;
  if (tries >= 200) {
    EXPECT_LE(changed * 100, tries) << which;
    EXPECT_LE(misplaced * 100, tries) << where;
  } else {
    EXPECT_LE(changed * 6, tries) << which;
    EXPECT_LE(misplaced * 6, enter_tries) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(Console, PausedAtAnyMoment, testing::ValuesIn(race_cases), ByName());

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--tries=", 8) == 0) tries = std::atoi(argv[i] + 8);
    if (std::strncmp(argv[i], "--guess=", 8) == 0) guess_program = argv[i] + 8;
  }
  return RUN_ALL_TESTS();
}
