#pragma once

namespace console {

enum class KeyKind : unsigned char {
  character,  // ch holds the 8-bit character, control codes included
  enter,
  backspace,
  escape,
  left,
  right,
  home,
  end,
  keypad_slash,
  ignored,        // a key that yields no character: Up, F5, Delete, Alt+x ...
  cursor_report,  // the terminal's answer to a cursor position request (1-based)
  end_of_input,   // the input is gone; the window's error state is set
};

struct Key {
  KeyKind kind = KeyKind::ignored;
  unsigned char ch = 0;
  int row = 0;
  int col = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

constexpr Key character(unsigned char c) {
  return {KeyKind::character, c, 0, 0};
}
constexpr Key key(KeyKind kind) {
  return {kind, 0, 0, 0};
}

}  // namespace console
