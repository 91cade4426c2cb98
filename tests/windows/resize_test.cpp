// A console changed under guess.exe as the hosts change it, while the game waits or while a
// line is typed: the game goes on in the new window, draws nothing outside it, and plays to
// the end. The console hosts are played by this test: the game's own window is the console's
// window, and the test changes it with the console API, moving the text as the host would.
//
//   cut       Windows Terminal and every ConPTY host: the buffer is the window; rows past the
//             new width are cut, and the rows kept are those up to the cursor's
//   rewrap    the console host with "wrap text output on resize": every row of the buffer is
//             split into rows of the new width, the buffer keeps its scroll-back and the window
//             is moved to show the cursor

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/case_name.hpp"
#include "tests/screen.hpp"
#include "tests/windows/console_driver.hpp"
#include "tests/windows/marked_buffer.hpp"

namespace {

using driver::Console;
using driver::Cursor;
using driver::cut;
using driver::eventually;
using driver::Keys;
using driver::listed;
using driver::operator+;
using driver::rewrap;
using driver::typed;
using driver::white_on_black;
using driver::without_trailing_blanks;
using namespace std::chrono_literals;

const char* const guess_prompt = "Enter A Guess: ";
const char* const replay_prompt = "Play Again Y/N: ";

// One step: the host changes the console (when host is set), then keys are typed; then the
// window shows screen, with '|' at each row's right edge, and the cursor.
struct Step {
  std::function<testing::AssertionResult(Console&)> host;
  Keys keys;
  std::vector<std::string> screen;
  Cursor cursor;
};

// How the game is played to its end once the steps are done: by bisection on the answers it
// shows, or, where the window is too small to show them, every number in turn.
enum class Ending { bisection, every_number };

struct ResizeCase {
  const char* name;
  std::vector<Step> steps;
  Ending ending;
  // The guess whose line the steps leave typed and not yet ended (0 for none), and the row
  // that shows it.
  int typed_guess = 0;
  const char* typed_row = "";
  // The buffer's rows above the window once the steps are done, without trailing blanks.
  std::vector<std::string> scroll_back = {};
  // The buffer's height at the start (the window is its top 24 rows); the rows from 40 down
  // are marked, as another program's would be.
  int buffer_rows = 24;
  // The window's first row in the buffer at the start, when not the top: then every row
  // outside it is marked.
  int window_top = 0;
};

void PrintTo(const ResizeCase& c, std::ostream* os) {
  *os << c.name;
}

class Resize : public testing::TestWithParam<ResizeCase> {
 protected:
  void SetUp() override {
    const int buffer_rows = GetParam().buffer_rows;
    const int top = GetParam().window_top;
    std::string found;
    ASSERT_TRUE(console_.set_size(24, 80, buffer_rows, 80, top, 0, found)) << found;
    if (top > 0) {
      driver::mark_rows(console_, 0, top - 1);
      driver::mark_rows(console_, top + 24, buffer_rows - 1);
      SetConsoleCursorPosition(console_.output(), {0, static_cast<SHORT>(top)});
    } else if (buffer_rows > 40) {
      driver::mark_rows(console_, 40, buffer_rows - 1);
    }
  }

  std::string state() const { return shown(console_); }

  // The rows outside the window now that differ from before (the whole buffer, as it was):
  // their numbers.
  std::vector<int> changed_outside(const std::vector<std::string>& before) const {
    const SMALL_RECT window = console_.info().srWindow;
    const std::vector<std::string> now = console_.buffer_rows();
    std::vector<int> changed;
    for (int r = 0; r < static_cast<int>(now.size()); ++r) {
      if ((r < window.Top || r > window.Bottom) &&
          (r >= static_cast<int>(before.size()) ||
           now[static_cast<std::size_t>(r)] != before[static_cast<std::size_t>(r)])) {
        changed.push_back(r);
      }
    }
    return changed;
  }

  testing::AssertionResult shows(const std::vector<std::string>& rows, Cursor cursor) {
    if (eventually([&] {
          return console_.pending_input() == 0 && console_.cursor() == cursor &&
                 framed(console_.rows()) == rows;
        })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << state() << "expected:\n"
           << listed(rows) << "cursor " << cursor.row << "," << cursor.col;
  }

  // The verdict on the line that keys end, once the game asks again; echoed is the row the
  // line shows on, three rows above the next prompt (without its trailing blanks), which
  // tells this answer from the one before.
  std::string answer(const Keys& keys, const std::string& echoed) {
    console_.write_input(keys);
    std::string verdict;
    eventually([&] {
      if (console_.pending_input() != 0) return false;
      const Cursor c = console_.cursor();
      const std::vector<std::string> rows = console_.rows();
      if (c.row < 3 ||
          without_trailing_blanks(rows[static_cast<std::size_t>(c.row - 3)]) != echoed) {
        return false;
      }
      const std::string at = without_trailing_blanks(rows[static_cast<std::size_t>(c.row)]);
      const std::string said = without_trailing_blanks(rows[static_cast<std::size_t>(c.row - 2)]);
      if (at == without_trailing_blanks(guess_prompt) && c.col == 15 &&
          (said == "Too Low!" || said == "Too High!")) {
        verdict = said;
      } else if (at == without_trailing_blanks(replay_prompt) && c.col == 16 &&
                 said.starts_with("You Guessed My Number In ")) {
        verdict = "found";
      }
      return !verdict.empty();
    });
    return verdict;
  }

  Console console_;
};

TEST_P(Resize, GameGoesOnInTheNewWindowToTheEnd) {
  const ResizeCase& c = GetParam();
  driver::Program game(console_, GUESS_PROGRAM);
  std::vector<std::string> marks = console_.buffer_rows();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    if (step.host) {
      // The game is waiting: every key it was given is taken.
      ASSERT_TRUE(eventually([&] { return console_.pending_input() == 0; })) << state();
      ASSERT_TRUE(step.host(console_));
      marks = console_.buffer_rows();
    }
    console_.write_input(step.keys);
    ASSERT_TRUE(shows(step.screen, step.cursor));
    EXPECT_EQ(changed_outside(marks), std::vector<int>{})
        << "buffer rows outside the window changed";
  }

  const int top = console_.info().srWindow.Top;
  std::vector<std::string> above;
  for (int r = 0; r < top; ++r) {
    above.push_back(without_trailing_blanks(console_.buffer_rows()[static_cast<std::size_t>(r)]));
  }
  EXPECT_EQ(above, c.scroll_back);

  if (c.ending == Ending::bisection) {
    int lo = 1, hi = 1000;
    bool line_typed = c.typed_guess != 0;
    for (int guess = line_typed ? c.typed_guess : 500;; guess = (lo + hi) / 2) {
      ASSERT_LE(lo, hi) << "no secret in the range";
      const std::string verdict = line_typed ? answer(typed("\r"), c.typed_row)
                                             : answer(typed(std::to_string(guess) + "\r"),
                                                      guess_prompt + std::to_string(guess));
      line_typed = false;
      ASSERT_FALSE(verdict.empty()) << "no answer to " << guess << "\n" << state();
      if (verdict == "found") break;
      if (verdict == "Too Low!") {
        lo = guess + 1;
      } else {
        hi = guess - 1;
      }
    }
    console_.write_input(typed("n\r"));
  } else {
    // The guesses after the secret are answers to the replay question that are neither Y nor
    // N: it is asked again, until n.
    std::string lines;
    for (int n = 1; n <= 1000; ++n) lines += std::to_string(n) + "\r";
    console_.write_input(typed(lines + "n\r"));
  }
  const std::optional<DWORD> status = game.wait_exit(60s);
  ASSERT_TRUE(status.has_value()) << "still running\n" << state();
  EXPECT_EQ(*status, 0u) << state();
}

// From the menu to the guess prompt of a 1-1000 game, then four refused lines: the prompt
// waits on row 14 of 80x24.
const Keys four_refused = typed("c\rabc\rabc\rabc\rabc\r");
const std::vector<std::string> four_refused_at_80x24 = {
    "Game 1 - 1000                                                                   |",
    "                                                                                |",
    "Enter A Guess: abc                                                              |",
    "Incorrect Input - Please Try Again                                              |",
    "                                                                                |",
    "Enter A Guess: abc                                                              |",
    "Incorrect Input - Please Try Again                                              |",
    "                                                                                |",
    "Enter A Guess: abc                                                              |",
    "Incorrect Input - Please Try Again                                              |",
    "                                                                                |",
    "Enter A Guess: abc                                                              |",
    "Incorrect Input - Please Try Again                                              |",
    "                                                                                |",
    "Enter A Guess:                                                                  |",
    "                                                                                |",
    "                                                                                |",
    "                                                                                |",
    "                                                                                |",
    "                                                                                |",
    "                                                                                |",
    "                                                                                |",
    "                                                                                |",
    "                                                                                |",
};

auto cut_to(int rows, int cols) {
  return [rows, cols](Console& console) { return cut(console, rows, cols); };
}

// A refused line at the bottom of 40x12: the answer scrolls the window three rows.
const std::vector<Step> shrink_to_40x12 = {
    {{}, four_refused, four_refused_at_80x24, {14, 15}},
    {cut_to(12, 40),
     typed("abc"),
     {
         "Incorrect Input - Please Try Again      |",
         "                                        |",
         "Enter A Guess: abc                      |",
         "Incorrect Input - Please Try Again      |",
         "                                        |",
         "Enter A Guess: abc                      |",
         "Incorrect Input - Please Try Again      |",
         "                                        |",
         "Enter A Guess: abc                      |",
         "Incorrect Input - Please Try Again      |",
         "                                        |",
         "Enter A Guess: abc                      |",
     },
     {11, 18}},
    {{},
     typed("\r"),
     {
         "Incorrect Input - Please Try Again      |",
         "                                        |",
         "Enter A Guess: abc                      |",
         "Incorrect Input - Please Try Again      |",
         "                                        |",
         "Enter A Guess: abc                      |",
         "Incorrect Input - Please Try Again      |",
         "                                        |",
         "Enter A Guess: abc                      |",
         "Incorrect Input - Please Try Again      |",
         "                                        |",
         "Enter A Guess:                          |",
     },
     {11, 15}},
};

// A window of rows x cols showing lines from its top, framed as shows() expects.
std::vector<std::string> window_of(int rows, int cols, std::vector<std::string> lines) {
  lines.resize(static_cast<std::size_t>(rows));
  for (std::string& line : lines) line.resize(static_cast<std::size_t>(cols), ' ');
  return framed(lines);
}

// "$1" typed at the first guess prompt of a 1-1000 game in 80x24, then the window changed on
// one edge alone, then "F4": the row still fits, so the line is drawn again in place and goes
// on there.
std::vector<Step> one_edge_in_a_line(int rows, int cols) {
  return {
      {{}, typed("c\r$1"), window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess: $1"}), {2, 17}},
      {cut_to(rows, cols),
       typed("F4"),
       window_of(rows, cols, {"Game 1 - 1000", "", "Enter A Guess: $1F4"}),
       {2, 19}}};
}

// The window alone becomes rows x cols at the buffer's top-left cell, the buffer kept.
auto window_to(int rows, int cols) {
  return [rows, cols](Console& console) -> testing::AssertionResult {
    const COORD buffer = console.info().dwSize;
    std::string found;
    if (console.set_size(rows, cols, buffer.Y, buffer.X, 0, 0, found)) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the console would not take it: " << found;
  };
}

// The window made one row shorter, its top row kept.
testing::AssertionResult one_row_shorter_at_the_bottom(Console& console) {
  SMALL_RECT window = console.info().srWindow;
  --window.Bottom;
  if (SetConsoleWindowInfo(console.output(), TRUE, &window)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the console would not make the window shorter";
}

// The buffer alone becomes rows high, the window kept.
auto buffer_rows_to(int rows) {
  return [rows](Console& console) -> testing::AssertionResult {
    const COORD size{console.info().dwSize.X, static_cast<SHORT>(rows)};
    if (SetConsoleScreenBufferSize(console.output(), size)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the console would not take a buffer of " << rows << " rows";
  };
}

std::vector<Step> then(std::vector<Step> steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

auto rewrap_to(int rows, int cols) {
  return [rows, cols](Console& console) { return rewrap(console, rows, cols, 300); };
}

const Keys home = driver::press(VK_HOME, 0, ENHANCED_KEY);
const Keys end = driver::press(VK_END, 0, ENHANCED_KEY);

// What a window of rows x cols shows from its top, and the cursor.
struct Shown {
  std::vector<std::string> lines;
  Cursor cursor;
};

// A line typed by keys, which leave the window of 80x24 showing before; the console changed by
// host; then Home (the key the game takes the change at), q (over the line's first
// character), End and Enter, the line refused: each key with what it leaves.
std::vector<Step> line_changed(const Keys& keys, const Shown& before,
                               std::function<testing::AssertionResult(Console&)> host, int rows,
                               int cols, const Shown (&after)[4]) {
  std::vector<Step> steps = {{{}, keys, window_of(24, 80, before.lines), before.cursor}};
  const Keys next[4] = {home, typed("q"), end, typed("\r")};
  for (int i = 0; i < 4; ++i) {
    steps.push_back(
        {i == 0 ? host : nullptr, next[i], window_of(rows, cols, after[i].lines), after[i].cursor});
  }
  return steps;
}

const Keys five_hundred = typed("c\r500");
const Shown five_hundred_at_80x24 = {{"Game 1 - 1000", "", "Enter A Guess: 500"}, {2, 18}};

// "500" typed at the first guess prompt, its row kept whole by the change: the line is drawn
// again in place, and looks untouched.
std::vector<Step> five_hundred_kept(std::function<testing::AssertionResult(Console&)> host,
                                    int rows, int cols) {
  return line_changed(five_hundred, five_hundred_at_80x24, std::move(host), rows, cols,
                      {{{"Game 1 - 1000", "", "Enter A Guess: 500"}, {2, 15}},
                       {{"Game 1 - 1000", "", "Enter A Guess: q00"}, {2, 16}},
                       {{"Game 1 - 1000", "", "Enter A Guess: q00"}, {2, 18}},
                       {{"Game 1 - 1000", "", "Enter A Guess: q00",
                         "Incorrect Input - Please Try Again", "", "Enter A Guess:"},
                        {5, 15}}});
}

// "123" typed at the menu, its row kept whole by the change: drawn again in place; the line
// refused, the menu again, then game C.
std::vector<Step> menu_line_kept(std::function<testing::AssertionResult(Console&)> host, int rows,
                                 int cols) {
  const auto menu = [](const char* line) {
    return std::vector<std::string>{
        "Please Select A Game:", "", "A) 10", "B) 100", "C) 1000", "", line};
  };
  std::vector<Step> steps = line_changed(typed("123"), {menu("Enter Selection: 123"), {6, 20}},
                                         std::move(host), rows, cols,
                                         {{menu("Enter Selection: 123"), {6, 17}},
                                          {menu("Enter Selection: q23"), {6, 18}},
                                          {menu("Enter Selection: q23"), {6, 20}},
                                          {menu("Enter Selection:"), {6, 17}}});
  steps.push_back(
      {{}, typed("c\r"), window_of(rows, cols, {"Game 1 - 1000", "", "Enter A Guess:"}), {2, 15}});
  return steps;
}

// The same on row 14, the window made 12 rows high: the rows up to the cursor's are kept.
std::vector<Step> five_hundred_shorter(std::function<testing::AssertionResult(Console&)> host) {
  std::vector<std::string> before = four_refused_at_80x24;
  for (std::string& row : before) row = without_trailing_blanks(row.substr(0, 80));
  before[14] = "Enter A Guess: 500";
  const std::vector<std::string> kept = {
      "Incorrect Input - Please Try Again", "", "Enter A Guess: abc",
      "Incorrect Input - Please Try Again", "", "Enter A Guess: abc",
      "Incorrect Input - Please Try Again", "", "Enter A Guess: abc",
      "Incorrect Input - Please Try Again", ""};
  const auto with = [&](const std::string& line) {
    std::vector<std::string> rows = kept;
    rows.push_back(line);
    return rows;
  };
  return line_changed(four_refused + typed("500"), {before, {14, 18}}, std::move(host), 12, 80,
                      {{with("Enter A Guess: 500"), {11, 15}},
                       {with("Enter A Guess: q00"), {11, 16}},
                       {with("Enter A Guess: q00"), {11, 18}},
                       {{"Incorrect Input - Please Try Again", "", "Enter A Guess: abc",
                         "Incorrect Input - Please Try Again", "", "Enter A Guess: abc",
                         "Incorrect Input - Please Try Again", "", "Enter A Guess: q00",
                         "Incorrect Input - Please Try Again", "", "Enter A Guess:"},
                        {11, 15}}});
}

// 170 digits typed: with the prompt, three rows of 80x24.
const Keys three_rows = typed("c\r" + [] {
  std::string digits;
  for (int i = 0; i < 17; ++i) digits += "1234567890";
  return digits;
}());
const Shown three_rows_at_80x24 = {
    {"Game 1 - 1000", "",
     "Enter A Guess: 12345678901234567890123456789012345678901234567890123456789012345",
     "67890123456789012345678901234567890123456789012345678901234567890123456789012345",
     "6789012345678901234567890"},
    {4, 25}};

// Each row narrower than the new width: the line is drawn again in place, in fewer rows, and
// the rows it no longer needs are blank.
std::vector<Step> three_rows_in_two(std::function<testing::AssertionResult(Console&)> host) {
  const std::vector<std::string> line = {
      "Enter A Guess: "
      "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345",
      "6789012345678901234567890123456789012345678901234567890123456789012345678901234567890"};
  const std::vector<std::string> with_q = {
      "Enter A Guess: "
      "q234567890123456789012345678901234567890123456789012345678901234567890123456789012345",
      "6789012345678901234567890123456789012345678901234567890123456789012345678901234567890"};
  return line_changed(three_rows, three_rows_at_80x24, std::move(host), 24, 100,
                      {{{"Game 1 - 1000", "", line[0], line[1]}, {2, 15}},
                       {{"Game 1 - 1000", "", with_q[0], with_q[1]}, {2, 16}},
                       {{"Game 1 - 1000", "", with_q[0], with_q[1]}, {3, 85}},
                       {{"Game 1 - 1000", "", with_q[0], with_q[1],
                         "Incorrect Input - Please Try Again", "", "Enter A Guess:"},
                        {6, 15}}});
}

std::vector<Step> three_rows_in_one(std::function<testing::AssertionResult(Console&)> host) {
  const std::string line =
      "Enter A Guess: "
      "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
      "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  const std::string with_q =
      "Enter A Guess: "
      "q23456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
      "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  return line_changed(
      three_rows, three_rows_at_80x24, std::move(host), 24, 190,
      {{{"Game 1 - 1000", "", line}, {2, 15}},
       {{"Game 1 - 1000", "", with_q}, {2, 16}},
       {{"Game 1 - 1000", "", with_q}, {2, 185}},
       {{"Game 1 - 1000", "", with_q, "Incorrect Input - Please Try Again", "", "Enter A Guess:"},
        {5, 15}}});
}

// The rows wider than the new width: the line is drawn again below what the host left of its
// old rows (old, with its cursor's row), from a fresh row, prompt first.
std::vector<Step> three_rows_narrowed(std::function<testing::AssertionResult(Console&)> host,
                                      const std::vector<std::string>& old) {
  const std::vector<std::string> line = {
      "Enter A Guess: 123456789012345678901234567890123456789012345",
      "678901234567890123456789012345678901234567890123456789012345",
      "678901234567890123456789012345678901234567890123456789012345", "67890"};
  const std::vector<std::string> with_q = {
      "Enter A Guess: q23456789012345678901234567890123456789012345",
      "678901234567890123456789012345678901234567890123456789012345",
      "678901234567890123456789012345678901234567890123456789012345", "67890"};
  const auto rows = [&](const std::vector<std::string>& drawn, bool answered) {
    std::vector<std::string> all = {"Game 1 - 1000", ""};
    all.insert(all.end(), old.begin(), old.end());
    all.insert(all.end(), drawn.begin(), drawn.end());
    if (answered) {
      for (const char* more : {"Incorrect Input - Please Try Again", "", "Enter A Guess:"}) {
        all.push_back(more);
      }
    }
    return all;
  };
  const int first = 2 + static_cast<int>(old.size());
  return line_changed(three_rows, three_rows_at_80x24, std::move(host), 24, 60,
                      {{rows(line, false), {first, 15}},
                       {rows(with_q, false), {first, 16}},
                       {rows(with_q, false), {first + 3, 5}},
                       {rows(with_q, true), {first + 6, 15}}});
}

// The cursor moved Home in a one-row line, then the window narrowed past the line's end: the
// line is drawn again from a fresh row below every row the old one may take, prompt first.
std::vector<Step> home_then_narrowed(std::function<testing::AssertionResult(Console&)> host,
                                     const char* row_below) {
  const std::vector<std::string> old = {"Game 1 - 1000", "", "Enter A Guess: 12345", row_below};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> rows = old;
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
  };
  return line_changed(typed("c\r123456789") + home,
                      {{"Game 1 - 1000", "", "Enter A Guess: 123456789"}, {2, 15}}, std::move(host),
                      24, 20,
                      {{with({"Enter A Guess: 12345", "6789"}), {4, 15}},
                       {with({"Enter A Guess: q2345", "6789"}), {4, 16}},
                       {with({"Enter A Guess: q2345", "6789"}), {5, 4}},
                       {with({"Enter A Guess: q2345", "6789", "Incorrect Input - Pl",
                              "ease Try Again", "", "Enter A Guess:"}),
                        {9, 15}}});
}

// Cut to 10 columns and back to 80 before the game looks: the size is as it was, the row cut
// and the cursor left in the tenth column. The line is drawn again below, prompt first.
std::vector<Step> cut_and_back_in_a_line() {
  const auto there_and_back = [](Console& console) -> testing::AssertionResult {
    if (testing::AssertionResult done = cut(console, 24, 10); !done) return done;
    return cut(console, 24, 80);
  };
  const std::vector<std::string> cut_rows = {"Game 1 - 1", "", "Enter A Gu"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> rows = cut_rows;
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
  };
  return line_changed(
      five_hundred, five_hundred_at_80x24, there_and_back, 24, 80,
      {{with({"Enter A Guess: 500"}), {3, 15}},
       {with({"Enter A Guess: q00"}), {3, 16}},
       {with({"Enter A Guess: q00"}), {3, 18}},
       {with({"Enter A Guess: q00", "Incorrect Input - Please Try Again", "", "Enter A Guess:"}),
        {6, 15}}});
}

// Another program's output in the game's console while a line is typed, the size kept: the
// line is drawn again below it, prompt first, and nothing is drawn over it.
std::vector<Step> another_programs_output_in_a_line() {
  const auto output = [](Console& console) -> testing::AssertionResult {
    const std::string text = "\r\nanother program\r\n";
    DWORD done = 0;
    if (!WriteConsoleA(console.output(), text.data(), static_cast<DWORD>(text.size()), &done,
                       nullptr)) {
      return testing::AssertionFailure() << "WriteConsoleA failed";
    }
    return testing::AssertionSuccess();
  };
  const std::vector<std::string> written = {"Game 1 - 1000", "", "Enter A Guess: 500",
                                            "another program", ""};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> rows = written;
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
  };
  return line_changed(
      five_hundred, five_hundred_at_80x24, output, 24, 80,
      {{with({"Enter A Guess: 500"}), {5, 15}},
       {with({"Enter A Guess: q00"}), {5, 16}},
       {with({"Enter A Guess: q00"}), {5, 18}},
       {with({"Enter A Guess: q00", "Incorrect Input - Please Try Again", "", "Enter A Guess:"}),
        {8, 15}}});
}

// Another program's output in the game's console, then host's change (when set) before the
// game looks.
auto written_by_another_program(std::string text,
                                std::function<testing::AssertionResult(Console&)> host = nullptr) {
  return [text = std::move(text), host = std::move(host)](Console& console) {
    DWORD done = 0;
    if (!WriteConsoleA(console.output(), text.data(), static_cast<DWORD>(text.size()), &done,
                       nullptr)) {
      return testing::AssertionFailure() << "WriteConsoleA failed";
    }
    return host ? host(console) : testing::AssertionSuccess();
  };
}

// "500" typed, then another program's output ends in the line's column one row down, as it
// would if a host had moved the rows: those cells hold no prompt, so the line is drawn again
// below them, prompt first, never over them. host changes the console after the output.
std::vector<Step> output_ending_in_the_lines_column(
    std::function<testing::AssertionResult(Console&)> host, int rows, int cols) {
  const std::vector<std::string> written = {"Game 1 - 1000", "", "Enter A Guess: 500",
                                            "another program 12"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = written;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  return line_changed(
      five_hundred, five_hundred_at_80x24,
      written_by_another_program("\r\nanother program 12", std::move(host)), rows, cols,
      {{with({"Enter A Guess: 500"}), {4, 15}},
       {with({"Enter A Guess: q00"}), {4, 16}},
       {with({"Enter A Guess: q00"}), {4, 18}},
       {with({"Enter A Guess: q00", "Incorrect Input - Please Try Again", "", "Enter A Guess:"}),
        {7, 15}}});
}

// Four refused lines and "500" typed on row 14, then rewrapped to 30 columns and back before
// the game looks: each "Incorrect Input" row split in two and never joined again, the size as
// it was, the cursor four rows down in its column. The prompt moved with it: the line is drawn
// again in place there.
std::vector<Step> rewrapped_to_30_and_back_in_a_line() {
  const auto there_and_back = [](Console& console) -> testing::AssertionResult {
    if (testing::AssertionResult done = rewrap(console, 24, 30, 300); !done) return done;
    return rewrap(console, 24, 80, 300);
  };
  std::vector<std::string> before = four_refused_at_80x24;
  for (std::string& row : before) row = without_trailing_blanks(row.substr(0, 80));
  before[14] = "Enter A Guess: 500";
  std::vector<std::string> split = {"Game 1 - 1000", ""};
  for (int i = 0; i < 4; ++i) {
    for (const char* row : {"Enter A Guess: abc", "Incorrect Input - Please Try A", "gain", ""}) {
      split.push_back(row);
    }
  }
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> rows = split;
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
  };
  return line_changed(
      four_refused + typed("500"), {before, {14, 18}}, there_and_back, 24, 80,
      {{with({"Enter A Guess: 500"}), {18, 15}},
       {with({"Enter A Guess: q00"}), {18, 16}},
       {with({"Enter A Guess: q00"}), {18, 18}},
       {with({"Enter A Guess: q00", "Incorrect Input - Please Try Again", "", "Enter A Guess:"}),
        {21, 15}}});
}

// The window made shorter at its top, down to row first of the buffer.
auto window_from_row(int first) {
  return [first](Console& console) -> testing::AssertionResult {
    SMALL_RECT window = console.info().srWindow;
    window.Top = static_cast<SHORT>(first);
    if (SetConsoleWindowInfo(console.output(), TRUE, &window)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the console would not make the window shorter";
  };
}

// Buffer rows first to last as marked, for the expected rows.
std::vector<std::string> marks(int first, int last, int cols) {
  std::vector<std::string> rows;
  for (int r = first; r <= last; ++r) rows.push_back(driver::mark(r, cols));
  return rows;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Seven refused lines, then 100 digits at the prompt on the last row: the line takes the two
// bottom rows; then Home, and the window cut to 23 rows, the rows up to the cursor's kept. The
// line's last row is gone, and drawn again in place it would reach below the bottom: it is
// drawn again from a fresh row, the old first row left above it.
std::vector<Step> home_then_bottom_row_cut() {
  std::string digits;
  for (int i = 0; i < 10; ++i) digits += "1234567890";
  const std::string first = guess_prompt + digits.substr(0, 65), second = digits.substr(65);
  std::vector<std::string> refused = {"Game 1 - 1000", ""};
  for (int i = 0; i < 7; ++i) {
    for (const char* row : {"Enter A Guess: abc", "Incorrect Input - Please Try Again", ""}) {
      refused.push_back(row);
    }
  }
  // As the window shows them once the line has scrolled it: from the buffer's row `from` on.
  const auto from = [&](std::size_t row, std::vector<std::string> more) {
    std::vector<std::string> rows(refused.begin() + static_cast<std::ptrdiff_t>(row),
                                  refused.end());
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
  };
  std::string with_q = first;
  with_q[15] = 'q';
  return line_changed(typed("c\rabc\rabc\rabc\rabc\rabc\rabc\rabc\r" + digits) + home,
                      {from(1, {first, second}), {22, 15}}, cut_to(23, 80), 23, 80,
                      {{from(3, {first, first, second}), {21, 15}},
                       {from(3, {first, with_q, second}), {21, 16}},
                       {from(3, {first, with_q, second}), {22, 35}},
                       {from(6, {first, with_q, second, "Incorrect Input - Please Try Again", "",
                                 "Enter A Guess:"}),
                        {22, 15}}});
}

const ResizeCase cases[] = {
    {"CutTo40x12AtTheGuessPrompt", shrink_to_40x12, Ending::bisection},
    // Back to 80x24: the rows stay at the top, the game goes on at the cursor.
    {"CutTo40x12ThenBackTo80x24",
     then(shrink_to_40x12,
          {{cut_to(24, 80),
            typed("abc\r"),
            {
                "Incorrect Input - Please Try Again                                              |",
                "                                                                                |",
                "Enter A Guess: abc                                                              |",
                "Incorrect Input - Please Try Again                                              |",
                "                                                                                |",
                "Enter A Guess: abc                                                              |",
                "Incorrect Input - Please Try Again                                              |",
                "                                                                                |",
                "Enter A Guess: abc                                                              |",
                "Incorrect Input - Please Try Again                                              |",
                "                                                                                |",
                "Enter A Guess: abc                                                              |",
                "Incorrect Input - Please Try Again                                              |",
                "                                                                                |",
                "Enter A Guess:                                                                  |",
                "                                                                                |",
                "                                                                                |",
                "                                                                                |",
                "                                                                                |",
                "                                                                                |",
                "                                                                                |",
                "                                                                                |",
                "                                                                                |",
                "                                                                                |",
            },
            {14, 15}}}),
     Ending::bisection},
    // A line of 65 characters fills a row of 80x24; split into rows of 60 it takes two, and
    // the window of 20 rows shows the buffer's rows 5 to 24, the cursor's at its bottom. The
    // answer scrolls the window's rows alone: the scroll-back above stays as it was.
    {"RewrappedTo60ColumnsWithScrollBack",
     {{{},
       four_refused + typed("abc\rabc\r" + std::string(65, 'x') + "\r"),
       {
           "                                                                                |",
           "Enter A Guess: abc                                                              |",
           "Incorrect Input - Please Try Again                                              |",
           "                                                                                |",
           "Enter A Guess: abc                                                              |",
           "Incorrect Input - Please Try Again                                              |",
           "                                                                                |",
           "Enter A Guess: abc                                                              |",
           "Incorrect Input - Please Try Again                                              |",
           "                                                                                |",
           "Enter A Guess: abc                                                              |",
           "Incorrect Input - Please Try Again                                              |",
           "                                                                                |",
           "Enter A Guess: abc                                                              |",
           "Incorrect Input - Please Try Again                                              |",
           "                                                                                |",
           "Enter A Guess: abc                                                              |",
           "Incorrect Input - Please Try Again                                              |",
           "                                                                                |",
           "Enter A Guess: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx|",
           "                                                                                |",
           "Incorrect Input - Please Try Again                                              |",
           "                                                                                |",
           "Enter A Guess:                                                                  |",
       },
       {23, 15}},
      {[](Console& console) { return rewrap(console, 20, 60, 300); },
       typed("abc\r"),
       {
           "Incorrect Input - Please Try Again                          |",
           "                                                            |",
           "Enter A Guess: abc                                          |",
           "Incorrect Input - Please Try Again                          |",
           "                                                            |",
           "Enter A Guess: abc                                          |",
           "Incorrect Input - Please Try Again                          |",
           "                                                            |",
           "Enter A Guess: abc                                          |",
           "Incorrect Input - Please Try Again                          |",
           "                                                            |",
           "Enter A Guess: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx|",
           "xxxxxxxxxxxxxxxxxxxx                                        |",
           "                                                            |",
           "Incorrect Input - Please Try Again                          |",
           "                                                            |",
           "Enter A Guess: abc                                          |",
           "Incorrect Input - Please Try Again                          |",
           "                                                            |",
           "Enter A Guess:                                              |",
       },
       {19, 15}}},
     Ending::bisection,
     0,
     "",
     {"", "Enter A Guess: abc", "Incorrect Input - Please Try Again", "", "Enter A Guess: abc"}},
    // One cell: each character scrolls the last one away.
    {"CutTo1x1",
     {{{}, four_refused, four_refused_at_80x24, {14, 15}},
      {cut_to(1, 1), typed("ab"), {" |"}, {0, 0}},
      {{}, typed("c\r"), {" |"}, {0, 0}}},
     Ending::every_number},
    // While a line is typed: its row fits the new window and is kept, so the line is drawn again
    // in place and goes on there; the game takes the whole line ($1F4 is 500: a verdict, not a
    // refusal).
    {"CutTo40x12InTheMiddleOfALine",
     {{{},
       typed("c\r$1"),
       {
           "Game 1 - 1000                                                                   |",
           "                                                                                |",
           "Enter A Guess: $1                                                               |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
           "                                                                                |",
       },
       {2, 17}},
      {cut_to(12, 40),
       typed("F4"),
       {
           "Game 1 - 1000                           |",
           "                                        |",
           "Enter A Guess: $1F4                     |",
           "                                        |",
           "                                        |",
           "                                        |",
           "                                        |",
           "                                        |",
           "                                        |",
           "                                        |",
           "                                        |",
           "                                        |",
       },
       {2, 19}}},
     Ending::bisection,
     500,
     "Enter A Guess: $1F4"},
    // The width alone, the rows kept; the height alone, the columns kept.
    {"WidthAloneTo40InTheMiddleOfALine", one_edge_in_a_line(24, 40), Ending::bisection, 500,
     "Enter A Guess: $1F4"},
    {"HeightAloneTo12InTheMiddleOfALine", one_edge_in_a_line(12, 80), Ending::bisection, 500,
     "Enter A Guess: $1F4"},
    // A line typed when the console changes: in place when its rows are as they were, else
    // from a fresh row, prompt first. Every row outside the window stays as the host left it.
    {"CutTo50ColumnsOneRowInPlace", five_hundred_kept(cut_to(24, 50), 24, 50), Ending::bisection},
    {"RewrappedTo50ColumnsOneRowInPlace",
     five_hundred_kept(rewrap_to(24, 50), 24, 50),
     Ending::bisection,
     0,
     "",
     {},
     300},
    {"CutTo100ColumnsOneRowInPlace", five_hundred_kept(cut_to(24, 100), 24, 100),
     Ending::bisection},
    {"RewrappedTo100ColumnsOneRowInPlace",
     five_hundred_kept(rewrap_to(24, 100), 24, 100),
     Ending::bisection,
     0,
     "",
     {},
     300},
    {"CutTo40ColumnsAtTheMenuOneRowInPlace", menu_line_kept(cut_to(24, 40), 24, 40),
     Ending::bisection},
    {"RewrappedTo100ColumnsAtTheMenuOneRowInPlace",
     menu_line_kept(rewrap_to(24, 100), 24, 100),
     Ending::bisection,
     0,
     "",
     {},
     300},
    {"CutTo12RowsOneRowInPlace", five_hundred_shorter(cut_to(12, 80)), Ending::bisection},
    {"RewrappedTo12RowsOneRowInPlace",
     five_hundred_shorter(rewrap_to(12, 80)),
     Ending::bisection,
     0,
     "",
     {"Game 1 - 1000", "", "Enter A Guess: abc"},
     300},
    {"CutTo30RowsOneRowInPlace", five_hundred_kept(cut_to(30, 80), 30, 80), Ending::bisection},
    {"RewrappedTo30RowsOneRowInPlace",
     five_hundred_kept(rewrap_to(30, 80), 30, 80),
     Ending::bisection,
     0,
     "",
     {},
     300},
    {"CutTo100ColumnsThreeRowsInTwo", three_rows_in_two(cut_to(24, 100)), Ending::bisection},
    {"RewrappedTo100ColumnsThreeRowsInTwo",
     three_rows_in_two(rewrap_to(24, 100)),
     Ending::bisection,
     0,
     "",
     {},
     300},
    {"CutTo190ColumnsThreeRowsInOne", three_rows_in_one(cut_to(24, 190)), Ending::bisection},
    {"RewrappedTo190ColumnsThreeRowsInOne",
     three_rows_in_one(rewrap_to(24, 190)),
     Ending::bisection,
     0,
     "",
     {},
     300},
    {"CutTo60ColumnsThreeRowsFromAFreshRow",
     three_rows_narrowed(cut_to(24, 60),
                         {"Enter A Guess: 123456789012345678901234567890123456789012345",
                          "678901234567890123456789012345678901234567890123456789012345",
                          "6789012345678901234567890"}),
     Ending::bisection},
    {"RewrappedTo60ColumnsThreeRowsFromAFreshRow",
     three_rows_narrowed(
         rewrap_to(24, 60),
         {"Enter A Guess: 123456789012345678901234567890123456789012345", "67890123456789012345",
          "678901234567890123456789012345678901234567890123456789012345", "67890123456789012345",
          "6789012345678901234567890"}),
     Ending::bisection,
     0,
     "",
     {},
     300},
    // Nothing typed, the prompt's row as wide as the new window: the next key goes to the next
    // row's first column, as in a window that wide from the start.
    {"CutTo15ColumnsAtTheGuessPrompt",
     {{{}, typed("c\r"), window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess:"}), {2, 15}},
      {cut_to(24, 15),
       typed("5"),
       window_of(24, 15, {"Game 1 - 1000", "", "Enter A Guess:", "5"}),
       {3, 1}},
      {{}, typed("\b"), window_of(24, 15, {"Game 1 - 1000", "", "Enter A Guess:"}), {3, 0}}},
     Ending::every_number},
    {"RewrappedTo15ColumnsAtTheGuessPrompt",
     {{{}, typed("c\r"), window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess:"}), {2, 15}},
      {rewrap_to(24, 15),
       typed("5"),
       window_of(24, 15, {"Game 1 - 1000", "", "Enter A Guess:", "5"}),
       {3, 1}},
      {{}, typed("\b"), window_of(24, 15, {"Game 1 - 1000", "", "Enter A Guess:"}), {3, 0}}},
     Ending::every_number,
     0,
     "",
     {},
     300},
    // Nothing typed, the prompt cut by the new width and the cursor on its last cell left: the
    // next key goes to the next row's first column, not over the prompt.
    {"CutTo16ColumnsAtTheMenuPrompt",
     {{{},
       {},
       window_of(
           24, 80,
           {"Please Select A Game:", "", "A) 10", "B) 100", "C) 1000", "", "Enter Selection:"}),
       {6, 17}},
      {cut_to(24, 16),
       typed("c"),
       window_of(
           24, 16,
           {"Please Select A", "", "A) 10", "B) 100", "C) 1000", "", "Enter Selection:", "c"}),
       {7, 1}},
      {{}, typed("\r"), window_of(24, 16, {"Game 1 - 1000", "", "Enter A Guess:"}), {2, 15}}},
     Ending::every_number},
    // Nothing typed, cut to 10 columns and back before the game looks: the prompt's row cut,
    // the cursor on its tenth cell. The next key goes to the next row, not over the prompt.
    {"CutTo10ColumnsAndBackAtTheGuessPrompt",
     {{{}, typed("c\r"), window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess:"}), {2, 15}},
      {[](Console& console) -> testing::AssertionResult {
         if (testing::AssertionResult done = cut(console, 24, 10); !done) return done;
         return cut(console, 24, 80);
       },
       typed("5"),
       window_of(24, 80, {"Game 1 - 1", "", "Enter A Gu", "5"}),
       {3, 1}},
      {{}, typed("\b"), window_of(24, 80, {"Game 1 - 1", "", "Enter A Gu"}), {3, 0}}},
     Ending::every_number},
    {"CutTo10ColumnsAndBackInALineFromAFreshRow", cut_and_back_in_a_line(), Ending::bisection},
    {"AnotherProgramsOutputInALine", another_programs_output_in_a_line(), Ending::bisection},
    {"CutTo20ColumnsAfterHomeFromAFreshRow", home_then_narrowed(cut_to(24, 20), ""),
     Ending::every_number},
    {"RewrappedTo20ColumnsAfterHomeFromAFreshRow",
     home_then_narrowed(rewrap_to(24, 20), "6789"),
     Ending::every_number,
     0,
     "",
     {},
     300},
    // The prompt on the window's last row, the window made a row shorter at its bottom: the
    // game's rows are the window's size down to the prompt's, and the digit follows the
    // prompt, in view.
    {"OneRowShorterAtTheBottomWithThePromptOnTheLastRow",
     {{{},
       four_refused + typed("abc\rabc\rabc\r"),
       window_of(24, 80,
                 {"Game 1 - 1000",
                  "",
                  "Enter A Guess: abc",
                  "Incorrect Input - Please Try Again",
                  "",
                  "Enter A Guess: abc",
                  "Incorrect Input - Please Try Again",
                  "",
                  "Enter A Guess: abc",
                  "Incorrect Input - Please Try Again",
                  "",
                  "Enter A Guess: abc",
                  "Incorrect Input - Please Try Again",
                  "",
                  "Enter A Guess: abc",
                  "Incorrect Input - Please Try Again",
                  "",
                  "Enter A Guess: abc",
                  "Incorrect Input - Please Try Again",
                  "",
                  "Enter A Guess: abc",
                  "Incorrect Input - Please Try Again",
                  "",
                  "Enter A Guess:"}),
       {23, 15}},
      {one_row_shorter_at_the_bottom,
       typed("5"),
       window_of(23, 80, {"", "Enter A Guess: abc", "Incorrect Input - Please Try Again",
                          "", "Enter A Guess: abc", "Incorrect Input - Please Try Again",
                          "", "Enter A Guess: abc", "Incorrect Input - Please Try Again",
                          "", "Enter A Guess: abc", "Incorrect Input - Please Try Again",
                          "", "Enter A Guess: abc", "Incorrect Input - Please Try Again",
                          "", "Enter A Guess: abc", "Incorrect Input - Please Try Again",
                          "", "Enter A Guess: abc", "Incorrect Input - Please Try Again",
                          "", "Enter A Guess: 5"}),
       {22, 16}}},
     Ending::bisection,
     5,
     "Enter A Guess: 5",
     {"Game 1 - 1000"}},
    // The window alone narrowed to 40 columns with the cursor beyond them: the line is drawn
    // again below, prompt first, and breaks at column 40 of the window; the view stays at the
    // buffer's left edge. (41 zeros and 500: the guess 500.)
    {"WindowAloneTo40ColumnsInAnEightyColumnBuffer",
     {{{},
       typed("c\r" + std::string(28, '0')),
       window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess: " + std::string(28, '0')}),
       {2, 43}},
      {window_to(24, 40),
       typed(std::string(13, '0') + "500"),
       window_of(24, 40,
                 {"Game 1 - 1000", "", "Enter A Guess: " + std::string(25, '0'),
                  "Enter A Guess: " + std::string(25, '0'), std::string(16, '0') + "500"}),
       {4, 19}}},
     Ending::bisection,
     500,
     "0000000000000000500"},
    // The buffer grown to 300 rows, then cut to 200 below the game's rows: the window and the
    // game's rows stay.
    {"BufferAloneCutFrom300To200Rows",
     {{{}, typed("c\r"), window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess:"}), {2, 15}},
      {buffer_rows_to(300),
       typed("abc\r"),
       window_of(24, 80,
                 {"Game 1 - 1000", "", "Enter A Guess: abc", "Incorrect Input - Please Try Again",
                  "", "Enter A Guess:"}),
       {5, 15}},
      {buffer_rows_to(200),
       typed("5"),
       window_of(24, 80,
                 {"Game 1 - 1000", "", "Enter A Guess: abc", "Incorrect Input - Please Try Again",
                  "", "Enter A Guess: 5"}),
       {5, 16}}},
     Ending::bisection,
     5,
     "Enter A Guess: 5"},
    // Rewrapped to 10 columns at the prompt with nothing typed: the prompt takes two rows and
    // the digit goes where the console put the cursor, after the prompt's second row.
    {"RewrappedTo10ColumnsAtThePrompt",
     {{{}, typed("c\r"), window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess:"}), {2, 15}},
      {[](Console& console) { return rewrap(console, 12, 10, 300); },
       typed("5"),
       window_of(12, 10, {"Game 1 - 1", "000", "", "Enter A Gu", "ess: 5"}),
       {4, 6}},
      {{},
       typed("\b"),
       window_of(12, 10, {"Game 1 - 1", "000", "", "Enter A Gu", "ess:"}),
       {4, 5}}},
     Ending::every_number},
    // The window at rows 180-203 of a 300-row buffer, the buffer cut to 200 rows: the console
    // moves the window into what is left of the buffer, the cursor's row now below it. The
    // game follows the buffer's size, its rows moved down to the cursor's, and plays on there.
    {"BufferCutTo200RowsUnderTheWindow",
     {{{}, typed("c\r"), window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess:"}), {2, 15}},
      {buffer_rows_to(200),
       typed("5"),
       window_of(24, 80, joined(marks(159, 179, 80), {"Game 1 - 1000", "", "Enter A Guess: 5"})),
       {23, 16}}},
     Ending::bisection,
     5,
     "Enter A Guess: 5",
     [] {
       std::vector<std::string> rows;
       for (const std::string& row : marks(0, 158, 80))
         rows.push_back(without_trailing_blanks(row));
       return rows;
     }(),
     300,
     180},
    // Four refused lines and "500", rewrapped to 30 columns and back: the same size, the cursor
    // on another row at the same column.
    {"RewrappedTo30ColumnsAndBackInALineInPlace",
     rewrapped_to_30_and_back_in_a_line(),
     Ending::bisection,
     0,
     "",
     {},
     300},
    // The prompt on row 2, the window made to start at row 3: the game's rows are the window's
    // size up from the prompt's, and the digit follows the prompt, in view.
    {"ShorterAtTheTopWithThePromptAboveIt",
     {{{}, typed("c\r"), window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess:"}), {2, 15}},
      {window_from_row(3), typed("5"), window_of(21, 80, {"Enter A Guess: 5"}), {0, 16}}},
     Ending::bisection,
     5,
     "Enter A Guess: 5",
     {"Game 1 - 1000", ""}},
    // The line's last row cut off below the window: drawn again from a fresh row.
    {"CutTo23RowsBelowALineOnTheBottomRows", home_then_bottom_row_cut(), Ending::bisection},
    // Nothing typed, another program's output ending with a line end: the cursor in the first
    // column of a fresh row, outside the prompt's row; the digit goes there.
    {"AnotherProgramsLineAtThePrompt",
     {{{}, typed("c\r"), window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess:"}), {2, 15}},
      {written_by_another_program("\r\nanother program\r\n"),
       typed("5"),
       window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess:", "another program", "5"}),
       {4, 1}}},
     Ending::bisection,
     5,
     "5"},
    // Nothing typed, cut to 10 columns and back: the digit on the next row, without the prompt
    // in front of it. Cut to 60 columns, that row fits: drawn again in place, alone.
    {"CutTo10ColumnsAndBackAtThePromptThenTo60",
     {{{}, typed("c\r"), window_of(24, 80, {"Game 1 - 1000", "", "Enter A Guess:"}), {2, 15}},
      {[](Console& console) -> testing::AssertionResult {
         if (testing::AssertionResult done = cut(console, 24, 10); !done) return done;
         return cut(console, 24, 80);
       },
       typed("5"),
       window_of(24, 80, {"Game 1 - 1", "", "Enter A Gu", "5"}),
       {3, 1}},
      {cut_to(24, 60),
       typed("6"),
       window_of(24, 60, {"Game 1 - 1", "", "Enter A Gu", "56"}),
       {3, 2}}},
     Ending::bisection,
     56,
     "56"},
    // Another program's output ending in the line's column one row down: no prompt there, so
    // the line is drawn again below it; also when a host then cuts or rewraps the window.
    {"AnotherProgramsOutputEndingInTheLinesColumn",
     output_ending_in_the_lines_column(nullptr, 24, 80), Ending::bisection},
    {"AnotherProgramsOutputEndingInTheLinesColumnThenCutTo50Columns",
     output_ending_in_the_lines_column(cut_to(24, 50), 24, 50), Ending::bisection},
    {"AnotherProgramsOutputEndingInTheLinesColumnThenRewrappedTo50Columns",
     output_ending_in_the_lines_column(rewrap_to(24, 50), 24, 50),
     Ending::bisection,
     0,
     "",
     {},
     300},
};

INSTANTIATE_TEST_SUITE_P(Console, Resize, testing::ValuesIn(cases), ByName());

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
