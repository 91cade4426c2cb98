#include "console/windows/console_keys.hpp"

#include <gtest/gtest.h>

#include "case_name.hpp"

using console::character;
using console::KeyKind;
using console::KeyPress;

namespace {

constexpr DWORD enhanced = ENHANCED_KEY;
constexpr DWORD left_ctrl = LEFT_CTRL_PRESSED;
constexpr DWORD right_ctrl = RIGHT_CTRL_PRESSED;
constexpr DWORD left_alt = LEFT_ALT_PRESSED;
constexpr DWORD right_alt = RIGHT_ALT_PRESSED;
constexpr DWORD shift = SHIFT_PRESSED;
constexpr DWORD num_lock = NUMLOCK_ON;

// One console key event, as a keyboard sends it, and what it is to the line editor.
struct EventCase {
  const char* name;
  bool down;
  WORD repeat;
  WORD vk;
  unsigned char ch;
  DWORD state;
  KeyPress expected;
};

class KeyEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(KeyEvents, Decode) {
  const EventCase& c = GetParam();
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& event = record.Event.KeyEvent;
  event.bKeyDown = c.down;
  event.wRepeatCount = c.repeat;
  event.wVirtualKeyCode = c.vk;
  event.uChar.AsciiChar = static_cast<CHAR>(c.ch);
  event.dwControlKeyState = c.state;
  EXPECT_EQ(console::decode_input(record), c.expected);
}

KeyPress once(console::Key k) {
  return {k, 1};
}
KeyPress once(KeyKind kind) {
  return once(console::key(kind));
}
const KeyPress no_key{console::key(KeyKind::ignored), 0};

INSTANTIATE_TEST_SUITE_P(
    Table, KeyEvents,
    ::testing::Values(
        EventCase{"Letter", true, 1, 'A', 'a', 0, once(character('a'))},
        EventCase{"ShiftedLetter", true, 1, 'A', 'A', shift, once(character('A'))},
        EventCase{"Digit", true, 1, '5', '5', 0, once(character('5'))},
        EventCase{"Blank", true, 1, VK_SPACE, ' ', 0, once(character(' '))},
        EventCase{"Tab", true, 1, VK_TAB, '\t', 0, once(character('\t'))},
        EventCase{"KeypadDigitWithNumLock", true, 1, VK_NUMPAD7, '7', num_lock,
                  once(character('7'))},
        EventCase{"KeypadMinus", true, 1, VK_SUBTRACT, '-', 0, once(character('-'))},
        EventCase{"EightBitCharacter", true, 1, 0, 0xE9, 0, once(character(0xE9))},
        EventCase{"RepeatCountIsHonoured", true, 3, 'X', 'x', 0, KeyPress{character('x'), 3}},
        EventCase{"ZeroRepeatIsOnePress", true, 0, 'X', 'x', 0, once(character('x'))},
        EventCase{"ReleaseIsNoKey", false, 1, 'A', 'a', 0, no_key},
        EventCase{"Enter", true, 1, VK_RETURN, '\r', 0, once(KeyKind::enter)},
        EventCase{"KeypadEnter", true, 1, VK_RETURN, '\r', enhanced, once(KeyKind::enter)},
        EventCase{"RepeatedEnter", true, 2, VK_RETURN, '\r', 0,
                  KeyPress{console::key(KeyKind::enter), 2}},
        EventCase{"CtrlEnterTypesALineFeed", true, 1, VK_RETURN, '\n', left_ctrl,
                  once(character('\n'))},
        EventCase{"CtrlKeypadEnterTypesALineFeed", true, 1, VK_RETURN, '\n', left_ctrl | enhanced,
                  once(character('\n'))},
        EventCase{"CtrlJTypesALineFeed", true, 1, 'J', '\n', left_ctrl, once(character('\n'))},
        EventCase{"Backspace", true, 1, VK_BACK, '\b', 0, once(KeyKind::backspace)},
        EventCase{"CtrlBackspace", true, 1, VK_BACK, 127, left_ctrl, once(KeyKind::backspace)},
        EventCase{"CtrlSIsItsCode", true, 1, 'S', 19, left_ctrl, once(character(19))},
        EventCase{"CtrlYIsItsCode", true, 1, 'Y', 25, left_ctrl, once(character(25))},
        EventCase{"CtrlZIsItsCode", true, 1, 'Z', 26, left_ctrl, once(character(26))},
        EventCase{"Escape", true, 1, VK_ESCAPE, 27, 0, once(KeyKind::escape)},
        EventCase{"GreyLeft", true, 1, VK_LEFT, 0, enhanced, once(KeyKind::left)},
        EventCase{"KeypadLeft", true, 1, VK_LEFT, 0, 0, once(KeyKind::left)},
        EventCase{"GreyRight", true, 1, VK_RIGHT, 0, enhanced, once(KeyKind::right)},
        EventCase{"KeypadRight", true, 1, VK_RIGHT, 0, 0, once(KeyKind::right)},
        EventCase{"GreyHome", true, 1, VK_HOME, 0, enhanced, once(KeyKind::home)},
        EventCase{"KeypadHome", true, 1, VK_HOME, 0, 0, once(KeyKind::home)},
        EventCase{"GreyEnd", true, 1, VK_END, 0, enhanced, once(KeyKind::end)},
        EventCase{"KeypadEnd", true, 1, VK_END, 0, 0, once(KeyKind::end)},
        EventCase{"ShiftLeftIsLeft", true, 1, VK_LEFT, 0, enhanced | shift, once(KeyKind::left)},
        EventCase{"CtrlLeftIsIgnored", true, 1, VK_LEFT, 0, enhanced | left_ctrl,
                  once(KeyKind::ignored)},
        EventCase{"CtrlEndIsIgnored", true, 1, VK_END, 0, enhanced | left_ctrl,
                  once(KeyKind::ignored)},
        EventCase{"RightCtrlHomeIsIgnored", true, 1, VK_HOME, 0, enhanced | right_ctrl,
                  once(KeyKind::ignored)},
        EventCase{"KeypadSlash", true, 1, VK_DIVIDE, '/', enhanced, once(KeyKind::keypad_slash)},
        EventCase{"Up", true, 1, VK_UP, 0, enhanced, once(KeyKind::ignored)},
        EventCase{"Down", true, 1, VK_DOWN, 0, enhanced, once(KeyKind::ignored)},
        EventCase{"PageUp", true, 1, VK_PRIOR, 0, enhanced, once(KeyKind::ignored)},
        EventCase{"PageDown", true, 1, VK_NEXT, 0, enhanced, once(KeyKind::ignored)},
        EventCase{"Insert", true, 1, VK_INSERT, 0, enhanced, once(KeyKind::ignored)},
        EventCase{"Delete", true, 1, VK_DELETE, 0, enhanced, once(KeyKind::ignored)},
        // Some consoles give Delete the DEL code: still no character.
        EventCase{"DeleteWithACode", true, 1, VK_DELETE, 127, enhanced, once(KeyKind::ignored)},
        EventCase{"F1", true, 1, VK_F1, 0, 0, once(KeyKind::ignored)},
        EventCase{"F24", true, 1, VK_F24, 0, 0, once(KeyKind::ignored)},
        EventCase{"ShiftAlone", true, 1, VK_SHIFT, 0, shift, once(KeyKind::ignored)},
        // The key that types @ on the US layout wine and the tests' consoles have.
        EventCase{"CtrlAtTypesNul", true, 1, '2', 0, left_ctrl | shift, once(character(0))},
        EventCase{"CtrlTwoTypesNul", true, 1, '2', 0, left_ctrl, once(character(0))},
        EventCase{"RightCtrlAtTypesNul", true, 1, '2', 0, right_ctrl | shift, once(character(0))},
        EventCase{"CtrlAltAtIsIgnored", true, 1, '2', 0, left_ctrl | right_alt,
                  once(KeyKind::ignored)},
        EventCase{"CtrlDigitWithoutCharacter", true, 1, '3', 0, left_ctrl, once(KeyKind::ignored)},
        EventCase{"CtrlBracketIsEscape", true, 1, VK_OEM_4, 27, left_ctrl, once(KeyKind::escape)},
        EventCase{"AltKeypadEscapeIsEscape", false, 1, VK_MENU, 27, 0, once(KeyKind::escape)},
        EventCase{"AltLetterIsIgnored", true, 1, 'X', 'x', left_alt, once(KeyKind::ignored)},
        EventCase{"AltEnterIsIgnored", true, 1, VK_RETURN, '\r', left_alt, once(KeyKind::ignored)},
        EventCase{"AltGrCharacterIsTyped", true, 1, 'Q', '@', right_alt | left_ctrl,
                  once(character('@'))},
        // Alt held, keypad 2, 3, 3 (NumLock off: the digits come as moves), Alt released
        // with the character: 233 in the input code page.
        EventCase{"AltKeypadDigitIsIgnored", true, 1, VK_DOWN, 0, left_alt, once(KeyKind::ignored)},
        EventCase{"AltKeypadDigitWithNumLockIsIgnored", true, 1, VK_NUMPAD3, 0, left_alt | num_lock,
                  once(KeyKind::ignored)},
        EventCase{"AltReleaseBringsTheCharacter", false, 1, VK_MENU, 0xE9, 0,
                  once(character(0xE9))},
        EventCase{"AltReleaseWithoutCharacterIsNoKey", false, 1, VK_MENU, 0, 0, no_key}),
    ByName());

TEST(OtherEvents, AreNoKeyPress) {
  for (const WORD type : {MOUSE_EVENT, FOCUS_EVENT, MENU_EVENT, WINDOW_BUFFER_SIZE_EVENT}) {
    INPUT_RECORD record{};
    record.EventType = type;
    // Whatever the other members hold, as the key event's would.
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.uChar.AsciiChar = 'a';
    EXPECT_EQ(console::decode_input(record), no_key) << "event type " << type;
  }
}

}  // namespace
