// Key events of the console, and the keys they are here:
//
//   VK_RETURN, also keypad Enter (ENHANCED_KEY)   Enter; with character 10 (Ctrl+Enter)
//                                                 the typed line feed
//   VK_BACK                                       Backspace
//   VK_ESCAPE                                     Esc
//   VK_LEFT, VK_RIGHT, VK_HOME, VK_END            Left, Right, Home, End: the grey keys
//                                                 (ENHANCED_KEY) and the keypad with NumLock
//                                                 off alike; with Ctrl or Alt, ignored
//   VK_DIVIDE                                     keypad /
//   VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT, VK_INSERT,  ignored
//   VK_DELETE, VK_F1 to VK_F24
//   Alt held without Ctrl                         ignored: Alt+letter, and the keypad digits
//                                                 of an Alt+keypad character
//   release of Alt (VK_MENU) with a character     that character: how an Alt+keypad
//                                                 character arrives
//   character 27, however typed (Ctrl+[)          Esc
//   Ctrl with the key that types @, no character  NUL (Ctrl+@; VK '2' on a US layout)
//   any other key-down with a character           that character, control codes included
//                                                 (Ctrl+S, Ctrl+Y, Ctrl+Z mean their keys
//                                                 to the line editor)
//   any other key-down                            ignored
//   any other release                             no key
//
// Ctrl with a letter that yields no character and AltGr (reported as Ctrl+Alt) giving a
// character both follow from the last rules. A key-down's repeat count is how many times it
// was pressed.

#include "console/windows/console_keys.hpp"

namespace console {

namespace {

constexpr DWORD alt_keys = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD ctrl_keys = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
constexpr unsigned char esc = 0x1B;

// The key that types @ in the keyboard layout (with Shift or without), or 0 where @ takes
// Ctrl or Alt (AltGr) and so has no Ctrl+@ of its own.
WORD at_sign_key() {
  static const WORD vk = [] {
    const SHORT scan = VkKeyScanW(L'@');
    if (scan == -1 || (scan & 0x0600) != 0) return WORD{0};
    return static_cast<WORD>(scan & 0xFF);
  }();
  return vk;
}

// The character's key: that of Esc for its code, as Backspace's and Enter's codes are theirs
// to the line editor.
Key typed(unsigned char ch) {
  return ch == esc ? key(KeyKind::escape) : character(ch);
}

Key by_virtual_key(const KEY_EVENT_RECORD& event, unsigned char ch) {
  const DWORD state = event.dwControlKeyState;
  const bool moves = (state & (alt_keys | ctrl_keys)) == 0;
  switch (event.wVirtualKeyCode) {
    case VK_RETURN:
      return ch == '\n' ? character('\n') : key(KeyKind::enter);
    case VK_BACK:
      return key(KeyKind::backspace);
    case VK_ESCAPE:
      return key(KeyKind::escape);
    case VK_LEFT:
      return key(moves ? KeyKind::left : KeyKind::ignored);
    case VK_RIGHT:
      return key(moves ? KeyKind::right : KeyKind::ignored);
    case VK_HOME:
      return key(moves ? KeyKind::home : KeyKind::ignored);
    case VK_END:
      return key(moves ? KeyKind::end : KeyKind::ignored);
    case VK_DIVIDE:
      return key(KeyKind::keypad_slash);
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_INSERT:
    case VK_DELETE:
      return key(KeyKind::ignored);
    default:
      if (event.wVirtualKeyCode >= VK_F1 && event.wVirtualKeyCode <= VK_F24) {
        return key(KeyKind::ignored);
      }
      if (ch != 0) return typed(ch);
      if ((state & ctrl_keys) != 0 && (state & alt_keys) == 0 && at_sign_key() != 0 &&
          event.wVirtualKeyCode == at_sign_key()) {
        return character(0);
      }
      return key(KeyKind::ignored);
  }
}

}  // namespace

KeyPress decode_input(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return {key(KeyKind::ignored), 0};
  const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
  const auto ch = static_cast<unsigned char>(event.uChar.AsciiChar);
  if (!event.bKeyDown) {
    if (event.wVirtualKeyCode == VK_MENU && ch != 0) return {typed(ch), 1};
    return {key(KeyKind::ignored), 0};
  }
  // A key-down event stands for at least the one press.
  const int count = event.wRepeatCount > 0 ? event.wRepeatCount : 1;
  const DWORD state = event.dwControlKeyState;
  if ((state & alt_keys) != 0 && (state & ctrl_keys) == 0) return {key(KeyKind::ignored), count};
  return {by_virtual_key(event, ch), count};
}

}  // namespace console
