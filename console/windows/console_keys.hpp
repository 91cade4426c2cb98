#pragma once

#include <windows.h>

#include "console/key.hpp"

namespace console {

// What one console input event means to the line editor: key, count times (count is 0 when
// the event is no key press at all, such as the release of a key or a mouse event).
struct KeyPress {
  Key key;
  int count = 0;
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// Decodes a key event by virtual-key code first, then by the character it carries in
// uChar.AsciiChar (in the ANSI code page: the console window puts it there). Mouse, focus, menu and
// buffer-size events are no key press.
KeyPress decode_input(const INPUT_RECORD& record);

}  // namespace console
