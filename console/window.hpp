#pragma once

#include <optional>

#include "console/key.hpp"

namespace console {

struct Size {
  int rows;
  int cols;
  friend bool operator==(const Size&, const Size&) = default;
};

// A cell position in the window, 0-based.
struct Position {
  int row;
  int col;
  friend bool operator==(const Position&, const Position&) = default;
};

// After a resize: the new size and where the terminal's cursor now stands.
struct Resize {
  Size size;
  Position cursor;
};

// The surface the console layer draws on. It only draws: where text goes, wrapping and
// scrolling are decided by the console layer, which owns the cursor.
class Window {
 public:
  virtual ~Window() = default;

  virtual Size size() const = 0;
  // Every cell blank, cursor at the top-left cell.
  virtual void clear() = 0;
  // Shows 8-bit character ch in the cell at p. Does not move the window's cursor.
  virtual void draw(Position p, unsigned char ch) = 0;
  // Contents move up one row; the top row is lost, the bottom row becomes blank.
  virtual void scroll_up() = 0;
  // Where the cursor is to be shown once the current operation ends.
  virtual void set_cursor(Position p) = 0;
  // Ends one console operation: everything drawn since the last flush becomes visible.
  virtual void flush() = 0;
  // Blocks until a key comes. end_of_input when the input is gone (failed() then holds).
  virtual Key read_key() = 0;
  // Set by a write or read that could not be done; never cleared.
  virtual bool failed() const = 0;
  // A line read begins and ends (everything of it flushed): what the console is to be for
  // the whole of a read, such as its code page, lasts from one to the other.
  virtual void start_line_read() {}
  virtual void finish_line_read() {}
  // Reports a change of size since the last call, at most once per change.
  virtual std::optional<Resize> take_resize() { return std::nullopt; }
};

}  // namespace console
