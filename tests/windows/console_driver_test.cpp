// Whole runs of guess.exe in the real console: keys go in as the keyboard's input records,
// the screen is read back cell by cell from the console's buffer. Each test waits until the
// game has taken every key and the screen shows what is expected, up to a deadline; nothing
// depends on a fixed pause.

#include "tests/windows/console_driver.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/case_name.hpp"
#include "tests/screen.hpp"

namespace {

using driver::alt_keypad;
using driver::Console;
using driver::Cursor;
using driver::eventually;
using driver::holding;
using driver::Keys;
using driver::listed;
using driver::operator+;
using driver::press;
using driver::Program;
using driver::typed;
using driver::white_on_black;
using namespace std::chrono_literals;

constexpr DWORD status_control_c_exit = 0xC000013A;

const char* const too_low = "Too Low!";
const char* const too_high = "Too High!";
const char* const incorrect = "Incorrect Input - Please Try Again";
const char* const found_it = "You Guessed My Number In ";
const char* const guess_prompt = "Enter A Guess: ";
const char* const menu_prompt = "Enter Selection: ";
const char* const replay_prompt = "Play Again Y/N: ";

// Keys beyond plain typing. Grey keys are ENHANCED_KEY; their keypad twins (NumLock off) not.
const Keys enter = press(VK_RETURN, '\r');
const Keys left = press(VK_LEFT, 0, ENHANCED_KEY), keypad_left = press(VK_LEFT);
const Keys right = press(VK_RIGHT, 0, ENHANCED_KEY), keypad_right = press(VK_RIGHT);
const Keys home = press(VK_HOME, 0, ENHANCED_KEY), keypad_home = press(VK_HOME);
const Keys end = press(VK_END, 0, ENHANCED_KEY), keypad_end = press(VK_END);

bool is_blank(std::string_view row) {
  return row.find_first_not_of(' ') == std::string_view::npos;
}

// text padded with blanks to the window's width.
std::string padded(const Console& console, std::string text) {
  const SMALL_RECT w = console.info().srWindow;
  text.resize(static_cast<std::size_t>(w.Right - w.Left + 1), ' ');
  return text;
}

// Each test starts from a known console of its own size.
class ConsoleTest : public testing::Test {
 protected:
  // A window of rows x cols at the top of a buffer just as large.
  void size(int rows, int cols) { size(rows, cols, rows, cols, 0, 0); }
  void size(int rows, int cols, int buffer_rows, int buffer_cols, int top, int left) {
    ASSERT_EQ(refused(rows, cols, buffer_rows, buffer_cols, top, left), "");
  }
  // Why the console would not take that window, or "" when it took it.
  std::string refused(int rows, int cols, int buffer_rows, int buffer_cols, int top, int left) {
    std::string found;
    if (console_.set_size(rows, cols, buffer_rows, buffer_cols, top, left, found)) return "";
    std::ostringstream why;
    why << "the console would not take a window of " << cols << "x" << rows << " at " << left << ","
        << top << " of a buffer of " << buffer_cols << "x" << buffer_rows << ": " << found;
    return why.str();
  }

  Console console_;
};

// One run of the game in the test's console.
class Game {
 public:
  explicit Game(Console& console) : console_(console), program_(console, GUESS_PROGRAM) {}

  Console& console() { return console_; }
  Program& program() { return program_; }
  void type(const Keys& keys) { console_.write_input(keys); }
  void type(std::string_view text) { type(typed(text)); }

  // Every key taken, and the window shows rows (each with '|' at its right edge) with the
  // cursor at the given cell.
  testing::AssertionResult shows(const std::vector<std::string>& rows, Cursor cursor) {
    const bool ok = eventually([&] {
      return driver::taken(console_, program_) && console_.cursor() == cursor &&
             framed(console_.rows()) == rows;
    });
    if (ok) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << state() << "expected:\n"
           << listed(rows) << "cursor " << cursor.row << "," << cursor.col;
  }

  // Every key taken, the cursor right after prompt at the end of its row.
  testing::AssertionResult waits_at(std::string_view prompt) {
    const bool ok = eventually([&] {
      if (console_.pending_input() != 0) return false;
      const Cursor c = console_.cursor();
      const std::vector<std::string> rows = console_.rows();
      const auto n = static_cast<int>(prompt.size());
      if (c.row < 0 || c.row >= static_cast<int>(rows.size()) || c.col < n) return false;
      const std::string& row = rows[static_cast<std::size_t>(c.row)];
      return row.substr(static_cast<std::size_t>(c.col - n), prompt.size()) == prompt &&
             is_blank(row.substr(static_cast<std::size_t>(c.col)));
    });
    if (ok) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not waiting at \"" << prompt << "\"\n" << state();
  }

  // From the menu to the first guess prompt of a 1-10 game.
  testing::AssertionResult start_one_to_ten() {
    if (auto menu = waits_at(menu_prompt); !menu) return menu;
    type("a\r");
    return waits_at(guess_prompt);
  }

  // Types line and Enter at the guess prompt; the game's answer, once it waits again. The
  // answer shows as the prompt with the line, the verdict, an empty row and the next prompt.
  std::string answer(std::string_view line) {
    type(std::string(line) + "\r");
    std::string verdict;
    const bool ok = eventually([&] {
      if (console_.pending_input() != 0) return false;
      const Cursor c = console_.cursor();
      const std::vector<std::string> rows = console_.rows();
      if (c.row < 3) return false;
      const auto at = [&](int r) -> const std::string& {
        return rows[static_cast<std::size_t>(r)];
      };
      if (at(c.row - 3) != pad(guess_prompt + std::string(line)) || !is_blank(at(c.row - 1))) {
        return false;
      }
      for (const char* v : {too_low, too_high, incorrect}) {
        if (at(c.row - 2) == pad(v) && at(c.row) == pad(guess_prompt) && c.col == 15) {
          verdict = v;
        }
      }
      if (at(c.row - 2).starts_with(found_it) && at(c.row) == pad(replay_prompt) && c.col == 16) {
        verdict = found_it;
      }
      return !verdict.empty();
    });
    if (!ok) {
      ADD_FAILURE() << "no answer to \"" << line << "\"\n" << state();
      return "(no answer)";
    }
    return verdict;
  }

  std::string state() const {
    std::string out = shown(console_);
    if (const auto status = program_.wait_exit(0ms)) {
      std::ostringstream ended;
      ended << "the game has ended, exit status 0x" << std::hex << *status << "\n";
      out += ended.str();
    }
    return out;
  }

  std::string pad(std::string text) const { return padded(console_, std::move(text)); }

 private:
  Console& console_;
  Program program_;
};

struct Guess {
  std::string typed;
  std::string verdict;
};

// Finds the secret in lo..hi by bisection, from the guess prompt to the replay prompt.
std::vector<Guess> bisect(Game& game, int lo, int hi) {
  std::vector<Guess> log;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const std::string verdict = game.answer(std::to_string(mid));
    log.push_back({std::to_string(mid), verdict});
    if (verdict == too_low) {
      lo = mid + 1;
    } else if (verdict == too_high) {
      hi = mid - 1;
    } else {
      break;
    }
  }
  EXPECT_TRUE(!log.empty() && log.back().verdict == found_it) << "secret not found in range";
  return log;
}

testing::AssertionResult exited_with(std::optional<DWORD> status, DWORD code) {
  if (!status) return testing::AssertionFailure() << "still running";
  if (*status != code) {
    return testing::AssertionFailure()
           << "exit status 0x" << std::hex << *status << ", not 0x" << code;
  }
  return testing::AssertionSuccess();
}

// Every cell of the window in the given attributes.
testing::AssertionResult all_in(const std::vector<std::vector<WORD>>& cells, WORD attributes) {
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      if (cells[r][c] != attributes) {
        return testing::AssertionFailure() << "cell " << r << "," << c << " has attributes 0x"
                                           << std::hex << cells[r][c] << ", not 0x" << attributes;
      }
    }
  }
  return testing::AssertionSuccess();
}

// --- Keys of the line editor in the forms only a PC keyboard sends --------------------------
// (the keys themselves are conformance cases, run on every console)

const char* const heading_row = "Game 1 - 10                             |";
const char* const blank_row = "                                        |";
const char* const prompt_row = "Enter A Guess:                          |";
const char* const high_row = "Too High!                               |";
const char* const incorrect_row = "Incorrect Input - Please Try Again      |";

struct Typing {
  const char* name;
  Keys keys;
  std::string echo_row;     // the prompt's row once the keys are in
  int col;                  // of the cursor on that row
  const char* verdict_row;  // what the game makes of the line; secret-proof in 1..10
  Keys enter = ::enter;     // the key that ends the line
};

void PrintTo(const Typing& c, std::ostream* os) {
  *os << c.name;
}

class LineKeys : public ConsoleTest, public testing::WithParamInterface<Typing> {};

TEST_P(LineKeys, EchoThenTheLineTheGameGets) {
  const Typing& t = GetParam();
  ASSERT_NO_FATAL_FAILURE(size(6, 40));
  Game game(console_);
  ASSERT_TRUE(game.start_one_to_ten());
  game.type(t.keys);
  ASSERT_TRUE(game.shows({heading_row, blank_row, t.echo_row, blank_row, blank_row, blank_row},
                         {2, t.col}));
  game.type(t.enter);
  EXPECT_TRUE(game.shows({heading_row, blank_row, t.echo_row, t.verdict_row, blank_row, prompt_row},
                         {5, 15}));
}

// The key with the repeat count of a held key.
Keys repeated(char ch, WORD count) {
  const auto vk = static_cast<WORD>(VkKeyScanA(ch) & 0xFF);
  return {driver::key_event(true, vk, ch, 0, count), driver::key_event(false, vk, ch, 0)};
}

// AltGr, as Windows reports it: left Ctrl with right Alt.
Keys altgr(WORD vk, char ch) {
  constexpr DWORD both = LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED;
  return {driver::key_event(true, VK_CONTROL, 0, LEFT_CTRL_PRESSED),
          driver::key_event(true, VK_MENU, 0, both | ENHANCED_KEY),
          driver::key_event(true, vk, ch, both),
          driver::key_event(false, vk, ch, both),
          driver::key_event(false, VK_MENU, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY),
          driver::key_event(false, VK_CONTROL, 0, 0)};
}

const Typing typings[] = {
    {"KeypadLeft", typed("12") + keypad_left + typed("5"),
     "Enter A Guess: 15                       |", 17, high_row},
    {"KeypadRight", typed("12") + left + left + keypad_right + typed("5"),
     "Enter A Guess: 15                       |", 17, high_row},
    {"KeypadHome", typed("12") + keypad_home + typed("5"),
     "Enter A Guess: 52                       |", 16, high_row},
    {"KeypadEnd", typed("12") + home + keypad_end + typed("5"),
     "Enter A Guess: 125                      |", 18, high_row},
    {"KeypadDeleteIgnored", typed("12") + left + press(VK_DELETE),
     "Enter A Guess: 12                       |", 16, high_row},
    {"F24Ignored", typed("1") + press(VK_F24) + typed("2"),
     "Enter A Guess: 12                       |", 17, high_row},
    {"ModifiersAloneIgnored",
     typed("1") + press(VK_SHIFT, 0, SHIFT_PRESSED) + press(VK_CAPITAL, 0, CAPSLOCK_ON) +
         typed("2"),
     "Enter A Guess: 12                       |", 17, high_row},
    {"NoKeyEventsIgnored", typed("1") + driver::not_keys() + typed("2"),
     "Enter A Guess: 12                       |", 17, high_row},
    {"RepeatCount", repeated('1', 3), "Enter A Guess: 111                      |", 18, high_row},
    {"AltKeypadDigit", typed("1") + alt_keypad('2'), "Enter A Guess: 12                       |",
     17, high_row},
    {"KeypadDigits", press(VK_NUMPAD1, '1', NUMLOCK_ON) + press(VK_NUMPAD2, '2', NUMLOCK_ON),
     "Enter A Guess: 12                       |", 17, high_row},
    {"AltGrCharacter", typed("1") + altgr('Q', '@'), "Enter A Guess: 1@                       |",
     17, incorrect_row},
};

INSTANTIATE_TEST_SUITE_P(Console, LineKeys, testing::ValuesIn(typings), ByName());

// --- 8-bit text through the code page -------------------------------------------------------

struct EightBit {
  const char* name;
  Keys keys;
};

void PrintTo(const EightBit& c, std::ostream* os) {
  *os << c.name;
}

class EightBitText : public ConsoleTest, public testing::WithParamInterface<EightBit> {};

// Typed in the console's input code page and written in the ANSI code page, while the
// console's own code pages are the OEM ones: the cell shows the character typed.
TEST_P(EightBitText, ShownAsTheAnsiCodePagesCharacter) {
  wchar_t ansi = 0;
  wchar_t oem = 0;
  MultiByteToWideChar(GetACP(), 0, "\xE9", 1, &ansi, 1);
  MultiByteToWideChar(GetOEMCP(), 0, "\xE9", 1, &oem, 1);
  if (ansi == oem) GTEST_SKIP() << "byte 0xE9 is the same character in both code pages";
  ASSERT_NO_FATAL_FAILURE(size(6, 40));
  Game game(console_);
  ASSERT_TRUE(game.start_one_to_ten());
  game.type(typed("1") + GetParam().keys);
  const char* const echo_row = "Enter A Guess: 1\xE9                       |";
  ASSERT_TRUE(
      game.shows({heading_row, blank_row, echo_row, blank_row, blank_row, blank_row}, {2, 17}));
  // The game never changes the output code page: as found while it waits, where Ctrl+C may
  // end it.
  EXPECT_EQ(GetConsoleOutputCP(), GetOEMCP()) << "while the game waits";
  EXPECT_EQ(static_cast<unsigned>(console_.wide_cell({2, 16})), static_cast<unsigned>(ansi));
  game.type(enter);
  EXPECT_TRUE(game.shows({heading_row, blank_row, echo_row, incorrect_row, blank_row, prompt_row},
                         {5, 15}));
}

const EightBit eight_bit[] = {
    // Alt with 0, 2, 3, 3 on the keypad: a leading 0 picks the ANSI code page.
    {"AltKeypad", alt_keypad(0xE9)},
    // A key of its own, as on a French keyboard.
    {"KeyOfItsOwn", press('2', '\xE9')},
};

INSTANTIATE_TEST_SUITE_P(Console, EightBitText, testing::ValuesIn(eight_bit), ByName());

// --- The console as found: colours, and the buffer outside the window -----------------------

// The screen after "a", "0" and "abc" in an 8 x 40 window: the last prompt has scrolled the
// heading away.
const std::vector<std::string> after_abc_at_40x8 = {
    "                                        |", "Enter A Guess: 0                        |",
    "Too Low!                                |", "                                        |",
    "Enter A Guess: abc                      |", "Incorrect Input - Please Try Again      |",
    "                                        |", "Enter A Guess:                          |",
};

TEST_F(ConsoleTest, StartColoursOnEveryCellTheGameTouches) {
  ASSERT_NO_FATAL_FAILURE(size(8, 40));
  constexpr WORD yellow_on_blue =
      FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_BLUE;
  console_.set_colours(yellow_on_blue);
  Game game(console_);
  ASSERT_TRUE(game.start_one_to_ten());
  game.type("0\rabc\r");
  ASSERT_TRUE(game.shows(after_abc_at_40x8, {7, 15}));
  EXPECT_TRUE(all_in(console_.attributes(), yellow_on_blue));
  EXPECT_EQ(console_.info().wAttributes, yellow_on_blue);
}

TEST_F(ConsoleTest, CellsOutsideTheWindowUntouched) {
  // A window of 40 x 8 with its top-left at cell (10, 10) of a buffer of 60 x 30.
  ASSERT_NO_FATAL_FAILURE(size(8, 40, 30, 60, 10, 10));
  constexpr WORD green = FOREGROUND_GREEN | BACKGROUND_RED;
  console_.fill('.', green);
  Game game(console_);
  ASSERT_TRUE(game.start_one_to_ten());
  game.type("0\rabc\r");
  ASSERT_TRUE(game.shows(after_abc_at_40x8, {7, 15}));
  const std::vector<std::string> rows = console_.buffer_rows();
  const std::vector<std::vector<WORD>> colours = console_.buffer_attributes();
  ASSERT_EQ(rows.size(), 30u);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("buffer row " + std::to_string(r));
    ASSERT_EQ(rows[r].size(), 60u);
    const bool in_window = r >= 10 && r < 18;
    const std::vector<WORD>& a = colours[r];
    if (in_window) {
      EXPECT_EQ(rows[r].substr(0, 10) + rows[r].substr(50), std::string(20, '.'));
      EXPECT_TRUE(all_in({std::vector<WORD>(a.begin(), a.begin() + 10),
                          std::vector<WORD>(a.begin() + 50, a.end())},
                         green));
    } else {
      EXPECT_EQ(rows[r], std::string(60, '.'));
      EXPECT_TRUE(all_in({a}, green));
    }
  }
  EXPECT_TRUE(all_in(console_.attributes(), white_on_black));
  const CONSOLE_SCREEN_BUFFER_INFO now = console_.info();
  EXPECT_EQ(now.srWindow.Left, 10);
  EXPECT_EQ(now.srWindow.Top, 10);
  EXPECT_EQ(now.dwCursorPosition.X, 25);
  EXPECT_EQ(now.dwCursorPosition.Y, 17);
}

// A window too big for one write of its cells on Windows before 8 (300 x 100 is 30,000
// cells, 120,000 bytes): the clear goes out in bands of rows and must leave no row behind.
TEST_F(ConsoleTest, LargeWindowClearedWhole) {
  if (const std::string why = refused(100, 300, 100, 300, 0, 0); !why.empty()) GTEST_SKIP() << why;
  console_.fill('.', white_on_black);
  Game game(console_);
  ASSERT_TRUE(game.start_one_to_ten());
  const std::vector<std::string> rows = console_.rows();
  ASSERT_EQ(rows.size(), 100u);
  const std::string blank(300, ' ');
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    switch (r) {
      case 0:
        EXPECT_EQ(rows[r], std::string("Game 1 - 10").append(blank, 11));
        break;
      case 2:
        EXPECT_EQ(rows[r], std::string("Enter A Guess: ").append(blank, 15));
        break;
      default:
        EXPECT_EQ(rows[r], blank);
    }
  }
  EXPECT_EQ(console_.cursor(), (Cursor{2, 15}));
}

// Cursor size, title, input and output modes: as found while the game runs and after it.
TEST_F(ConsoleTest, CursorSizeTitleAndModesStayAsFound) {
  ASSERT_NO_FATAL_FAILURE(size(16, 40));
  const CONSOLE_CURSOR_INFO cursor_found{50, TRUE};
  ASSERT_TRUE(SetConsoleCursorInfo(console_.output(), &cursor_found));
  const std::string title_found = "guess under the driver";
  ASSERT_TRUE(SetConsoleTitleA(title_found.c_str()));
  DWORD in_mode_found = 0;
  DWORD out_mode_found = 0;
  ASSERT_TRUE(GetConsoleMode(console_.input(), &in_mode_found));
  ASSERT_TRUE(GetConsoleMode(console_.output(), &out_mode_found));
  const UINT code_page_found = GetConsoleOutputCP();
  const auto as_found = [&](const char* when) {
    SCOPED_TRACE(when);
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleCursorInfo(console_.output(), &cursor);
    EXPECT_EQ(cursor.dwSize, cursor_found.dwSize);
    EXPECT_EQ(cursor.bVisible, cursor_found.bVisible);
    char title[256] = {};
    GetConsoleTitleA(title, sizeof title);
    EXPECT_EQ(std::string(title), title_found);
    DWORD mode = 0;
    GetConsoleMode(console_.input(), &mode);
    EXPECT_EQ(mode, in_mode_found);
    GetConsoleMode(console_.output(), &mode);
    EXPECT_EQ(mode, out_mode_found);
  };
  Game game(console_);
  ASSERT_TRUE(game.start_one_to_ten());
  as_found("at the guess prompt");
  bisect(game, 1, 10);
  ASSERT_FALSE(testing::Test::HasFailure());
  game.type("n\r");
  EXPECT_TRUE(exited_with(game.program().wait_exit(), 0));
  as_found("after the end");
  EXPECT_EQ(GetConsoleOutputCP(), code_page_found);
}

// --- A fault -------------------------------------------------------------------------------

// A processor fault in the running game: the report on its standard output, the console, from
// the cursor on; then exit status 217. The addresses are the run's own.
TEST_F(ConsoleTest, FaultEndsWithTheReportAnd217) {
  ASSERT_NO_FATAL_FAILURE(size(10, 80));
  Game game(console_);
  ASSERT_TRUE(game.start_one_to_ten());
  ASSERT_TRUE(game.program().fault()) << "CreateRemoteThread failed, error " << GetLastError();
  EXPECT_TRUE(exited_with(game.program().wait_exit(), 217));
  const std::vector<std::string> rows = console_.rows();
  const Cursor c = console_.cursor();
  EXPECT_EQ(rows[0], game.pad("Game 1 - 10"));
  EXPECT_EQ(rows[1], game.pad(""));
  EXPECT_EQ(rows[2], game.pad("Enter A Guess: An unhandled exception occurred at $00000010 :"));
  EXPECT_TRUE(std::regex_match(rows[3], std::regex("[A-Za-z]+ : Access violation +"))) << rows[3];
  // The fault's address, then at most 16 callers; an empty line ends the report.
  std::size_t r = 4;
  EXPECT_EQ(rows[r].substr(0, 11), "  $00000010") << game.state();
  while (r < rows.size() && std::regex_match(rows[r], std::regex("  \\$[0-9A-F]{8}.*"))) ++r;
  EXPECT_GE(r, 5u);
  EXPECT_LE(r, 4u + 17u);
  ASSERT_LT(r, rows.size()) << game.state();
  EXPECT_EQ(rows[r], game.pad(""));
  EXPECT_EQ(c, (Cursor{static_cast<int>(r) + 1, 0})) << game.state();
}

#ifdef FAULT_PROGRAM
// A fault after drawing and before the next wait: the cells drawn (a clear, two rows) and the
// cursor set reach the screen first, then the report goes on from that cursor.
TEST_F(ConsoleTest, FaultAfterDrawingShowsWhatWasDrawnThenTheReport) {
  ASSERT_NO_FATAL_FAILURE(size(10, 80));
  console_.fill('.', white_on_black);
  Program program(console_, FAULT_PROGRAM, "", "drawn");
  EXPECT_TRUE(exited_with(program.wait_exit(), 217)) << shown(console_);
  const std::vector<std::string> rows = console_.rows();
  EXPECT_EQ(rows[0], padded(console_, "Game 1 - 10")) << shown(console_);
  EXPECT_EQ(rows[1], padded(console_, ""));
  EXPECT_TRUE(std::regex_match(
      rows[2], std::regex("Enter A Guess: An unhandled exception occurred at \\$[0-9A-F]{8} : *")))
      << rows[2];
  EXPECT_EQ(rows[3], padded(console_, "EAccessViolation : Access violation"));
  // The fault is in the routine the boundary calls: its address alone, then an empty line.
  EXPECT_TRUE(std::regex_match(rows[4], std::regex("  \\$[0-9A-F]{8} *"))) << rows[4];
  EXPECT_EQ(console_.cursor(), (Cursor{6, 0})) << shown(console_);
  for (std::size_t r = 5; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r], padded(console_, "")) << "row " << r;
  }
}
#endif

// --- Standard input from a file, output to the console ------------------------------------

// `guess < answers.txt` in a console window: the answers are read as a stream, the text goes
// to the console, and the game ends as the answers say.
TEST_F(ConsoleTest, AnswersFromAFilePlayedToTheEnd) {
  // Room for the whole run in the buffer, scrolled up as the console scrolls it.
  ASSERT_NO_FATAL_FAILURE(size(24, 80, 300, 80, 0, 0));
  char folder[MAX_PATH];
  ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
  const std::string path =
      std::string(folder) + "guess-answers-" + std::to_string(GetCurrentProcessId()) + ".txt";
  // A refused menu answer, 1 to 10 upwards: the guesses after the secret are refused answers
  // to the replay question; then n.
  std::string answers = "x\r\na\r\n";
  for (int n = 1; n <= 10; ++n) answers += std::to_string(n) + "\r\n";
  answers += "n\r\n";
  {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD put = 0;
    const BOOL wrote =
        WriteFile(file, answers.data(), static_cast<DWORD>(answers.size()), &put, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(wrote && put == answers.size());
  }
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  std::optional<DWORD> status;
  {
    Program program(console_, GUESS_PROGRAM, "", "", file);
    status = program.wait_exit();
  }
  CloseHandle(file);
  DeleteFileA(path.c_str());
  EXPECT_TRUE(exited_with(status, 0)) << shown(console_);
  std::string text;
  for (const std::string& row : console_.buffer_rows()) text += row + "\n";
  EXPECT_NE(text.find("Game 1 - 10"), std::string::npos) << text;
  EXPECT_NE(text.find(found_it), std::string::npos) << text;
  EXPECT_EQ(text.find("An unhandled exception"), std::string::npos) << text;
}

// --- Interrupts -------------------------------------------------------------------------------

struct Interrupt {
  const char* name;
  std::string keys;  // to reach the prompt
  const char* prompt;
  DWORD event;
};

void PrintTo(const Interrupt& c, std::ostream* os) {
  *os << c.name;
}

class Interrupts : public ConsoleTest, public testing::WithParamInterface<Interrupt> {};

TEST_P(Interrupts, EndTheGameAtOnceAsInterrupted) {
  const Interrupt& i = GetParam();
  ASSERT_NO_FATAL_FAILURE(size(8, 40));
  Game game(console_);
  ASSERT_TRUE(game.waits_at(menu_prompt));
  if (!i.keys.empty()) {
    game.type(i.keys);
    ASSERT_TRUE(game.waits_at(i.prompt));
  }
  const std::vector<std::string> before = console_.rows();
  const Cursor at = console_.cursor();
  const UINT code_page_found = GetConsoleOutputCP();
  if (!GenerateConsoleCtrlEvent(i.event, 0)) {
    const DWORD error = GetLastError();
    if (driver::under_wine()) {
      GTEST_SKIP() << "wine refuses GenerateConsoleCtrlEvent(" << i.event << ", 0), error " << error
                   << "; Windows sends the event to every process "
                   << "of the console";
    }
    FAIL() << "GenerateConsoleCtrlEvent failed, error " << error;
  }
  const auto status = game.program().wait_exit();
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(console_.rows(), before);
  EXPECT_EQ(console_.cursor(), at);
  // Ended while it waited: the output code page, which the game never changes, is as found.
  EXPECT_EQ(GetConsoleOutputCP(), code_page_found);
  if (driver::under_wine() && *status != status_control_c_exit) {
    GTEST_SKIP() << "wine's default handler for the console's control events ends the "
                    "process with status 0x"
                 << std::hex << *status << "; Windows ends it with 0x" << status_control_c_exit;
  }
  EXPECT_TRUE(exited_with(status, status_control_c_exit));
}

const Interrupt interrupts[] = {
    {"CtrlCAtTheMenu", "", menu_prompt, CTRL_C_EVENT},
    {"CtrlCAtTheGuessPrompt", "a\r", guess_prompt, CTRL_C_EVENT},
    {"CtrlBreakAtTheGuessPrompt", "a\r", guess_prompt, CTRL_BREAK_EVENT},
};

INSTANTIATE_TEST_SUITE_P(Console, Interrupts, testing::ValuesIn(interrupts), ByName());

}  // namespace
