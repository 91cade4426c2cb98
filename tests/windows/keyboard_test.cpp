// Key events of a real keyboard that only the Windows console sends, typed into a guess line of
// guess.exe: what the line shows. Characters outside the ANSI code page are '?', one for each
// character, also for one beyond the first plane (two UTF-16 units, two events).

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/case_name.hpp"
#include "tests/screen.hpp"
#include "tests/windows/console_driver.hpp"

namespace {

using driver::Console;
using driver::Cursor;
using driver::holding;
using driver::Keys;
using driver::operator+;
using driver::packets;
using driver::press;
using driver::typed;

struct Typing {
  const char* name;
  Keys keys;
  bool wide;          // written as UTF-16 records
  const char* shown;  // the guess prompt's row, without its trailing blanks
  int col = -1;       // of the cursor on that row; -1 for the end of what it shows
};

void PrintTo(const Typing& t, std::ostream* os) {
  *os << t.name;
}

class Keyboard : public testing::TestWithParam<Typing> {
 protected:
  Console console_;
};

TEST_P(Keyboard, LineShows) {
  const Typing& t = GetParam();
  std::string found;
  ASSERT_TRUE(console_.set_size(10, 40, 10, 40, 0, 0, found)) << found;
  driver::Program game(console_, GUESS_PROGRAM);
  console_.write_input(typed("a\r"));
  const auto at_prompt = [&](const std::string& row, int col) {
    return driver::eventually([&] {
      return console_.pending_input() == 0 && console_.cursor() == Cursor{2, col} &&
             console_.rows()[2] == row + std::string(40 - row.size(), ' ');
    });
  };
  ASSERT_TRUE(at_prompt("Enter A Guess: ", 15)) << "no guess prompt";
  if (t.wide) {
    console_.write_wide_input(t.keys);
  } else {
    console_.write_input(t.keys);
  }
  const std::string shown = t.shown;
  const int col = t.col >= 0 ? t.col : static_cast<int>(shown.size());
  EXPECT_TRUE(at_prompt(shown, col))
      << "expected \"" << shown << "\", cursor at " << col << ", shown:\n"
      << driver::listed(framed(console_.rows())) << "cursor at " << console_.cursor().col;
}

// The right Ctrl key held around keys, as the keyboard reports it: a grey key (ENHANCED_KEY)
// of its own flag.
Keys holding_right_ctrl(const Keys& keys) {
  Keys out{driver::key_event(true, VK_CONTROL, 0, RIGHT_CTRL_PRESSED | ENHANCED_KEY)};
  for (INPUT_RECORD r : keys) {
    r.Event.KeyEvent.dwControlKeyState |= RIGHT_CTRL_PRESSED;
    out.push_back(r);
  }
  out.push_back(driver::key_event(false, VK_CONTROL, 0, ENHANCED_KEY));
  return out;
}

// The grey keys.
const Keys left = press(VK_LEFT, 0, ENHANCED_KEY);
const Keys right = press(VK_RIGHT, 0, ENHANCED_KEY);
const Keys home = press(VK_HOME, 0, ENHANCED_KEY);
const Keys end = press(VK_END, 0, ENHANCED_KEY);

const Keys ctrl_bracket = holding(VK_CONTROL, press(VK_OEM_4, 0x1B));
// Ctrl+@ on a US layout: Ctrl and Shift with the key 2, no character.
const Keys ctrl_at = holding(VK_CONTROL, holding(VK_SHIFT, press('2')));
const Keys right_ctrl_at = holding_right_ctrl(holding(VK_SHIFT, press('2')));

const Typing typings[] = {
    {"CtrlBracketErasesTheLineAsEscDoes", typed("99") + ctrl_bracket + typed("4"), false,
     "Enter A Guess: 4"},
    {"CtrlAtTypesANulShownAsABlank", typed("1") + ctrl_at + typed("2"), false,
     "Enter A Guess: 1 2"},
    // Right Ctrl is Ctrl as the left one is: it keeps a move key from moving, and types NUL
    // with @.
    {"RightCtrlAtTypesANul", typed("1") + right_ctrl_at + typed("2"), false, "Enter A Guess: 1 2"},
    {"RightCtrlLeftIgnored", typed("12") + holding_right_ctrl(left) + typed("5"), false,
     "Enter A Guess: 125"},
    {"RightCtrlRightIgnored", typed("12") + left + holding_right_ctrl(right) + typed("5"), false,
     "Enter A Guess: 15"},
    {"RightCtrlHomeIgnored", typed("12") + holding_right_ctrl(home) + typed("5"), false,
     "Enter A Guess: 125"},
    {"RightCtrlEndIgnored", typed("12") + home + holding_right_ctrl(end) + typed("5"), false,
     "Enter A Guess: 52", 16},
    {"PacketInTheAnsiCodePage", packets(L"\u00E9\u20AC"), true, "Enter A Guess: \xE9\x80"},
    {"PacketOutsideTheAnsiCodePage", packets(L"\u4E2D"), true, "Enter A Guess: ?"},
    {"SurrogatePairIsOneCharacter", packets(L"1\U0001F6002"), true, "Enter A Guess: 1?2"},
    // The ends of the surrogate range: high halves U+D800 and U+DBFF, low halves U+DC00 and
    // U+DFFF.
    {"FirstCharacterBeyondThePlaneIsOne", packets(L"1\U000100002"), true, "Enter A Guess: 1?2"},
    {"HighSurrogateDBFFWithDC00IsOne", packets(L"1\U0010FC002"), true, "Enter A Guess: 1?2"},
    {"LastCharacterIsOne", packets(L"1\U0010FFFF2"), true, "Enter A Guess: 1?2"},
};

INSTANTIATE_TEST_SUITE_P(Console, Keyboard, testing::ValuesIn(typings), ByName());

}  // namespace
