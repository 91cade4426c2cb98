#pragma once

#include <cstddef>
#include <string>

#include "console/key.hpp"

namespace console {

// How a character held in a line moves the cursor by the text rules: a bell not at all, a
// line feed a whole row down, any other one a cell. (CR and BS never stay in a line: they
// are Enter and Backspace to the editor.)
enum class Advance { none, cell, row };
constexpr Advance advance(unsigned char c) {
  if (c == '\a') return Advance::none;
  if (c == '\n') return Advance::row;
  return Advance::cell;
}

// Line editing by the console's key table: overwrite (no insertion), Backspace only at the
// end, Esc/Ctrl+Y erase the line, Left/Right/Home/End move, at most max_length characters.
// A typed line feed is a character like any other here; the console's reads end at it.
class LineEditor {
 public:
  static constexpr std::size_t max_length = 254;

  // What the editor asks of the screen. Indexes are positions in the line.
  class Echo {
   public:
    virtual ~Echo() = default;
    // Shows character index of the line at its cell, by the text rules; the cursor ends
    // after it.
    virtual void draw(std::size_t index) = 0;
    // Blanks the cell of the character at index, which has just been removed or is about to
    // move; the cursor goes there.
    virtual void erase(std::size_t index, unsigned char removed) = 0;
    // Enter: carriage return and line feed at the cursor.
    virtual void end_line() = 0;
  };

  // Handles one key; true when it ended the line.
  bool feed(const Key& key, Echo& echo);

  const std::string& text() const { return text_; }
  std::size_t position() const { return position_; }

 private:
  void back_space(Echo& echo);
  void overwrite(unsigned char c, Echo& echo);

  std::string text_;
  std::size_t position_ = 0;
};

}  // namespace console
