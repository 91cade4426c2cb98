#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_editor.hpp"
#include "console/window.hpp"

namespace console {

// The game found the console's error state set. The run cannot go on.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the game asks of its console. Every operation starts at the cursor and leaves the
// cursor where its output ended. Its output may be held, but only until the console waits
// for input: all that the game writes between two waits reaches the screen at once, before
// the wait. A write that fails shows in error() once it has been tried.
class Console {
 public:
  virtual ~Console() = default;

  virtual void clear_window() = 0;
  virtual void write(std::string_view text) = 0;
  virtual void end_line() = 0;
  // The line typed up to Enter, without its line end; at most LineEditor::max_length.
  // A line feed typed into the line ends it too: the rest, up to Enter, is the next line.
  virtual std::string read_line() = 0;
  // Writes what is held, now; for the end of the run, before its last test of error().
  virtual void send_held() = 0;
  virtual bool error() const = 0;
  // What went wrong, once error() holds.
  virtual const char* error_text() const { return "Input/output error"; }

  // Decimal, "-" only when negative.
  void write_number(std::int32_t n);
  // The first character of the next line, the rest of it dropped; carriage return for an
  // empty line.
  char read_char();
};

// The console over a window: applies the text rules (one cell per character, wrap at the
// last column, scroll at the bottom, CR, LF, BS, BEL) and runs the line editor.
class WindowConsole final : public Console {
 public:
  explicit WindowConsole(Window& window);

  void clear_window() override;
  void write(std::string_view text) override;
  void end_line() override;
  std::string read_line() override;
  void send_held() override { window_.send_held(); }
  bool error() const override { return window_.failed(); }

  Position cursor() const { return cursor_; }

 private:
  class LineEcho;

  std::string edit_line();
  void put(unsigned char c);
  void draw_cell(Position p, unsigned char c);
  void put_line_end();
  long cell_offset(Position p) const { return static_cast<long>(p.row) * size_.cols + p.col; }
  void line_feed();
  void finish();
  std::optional<Resize> take_resize();
  void apply(const Resize& resize);
  bool follow_resize();
  void redraw_line(const Resize& resize, const LineEditor& editor, LineEcho& echo);
  void follow_prompt(const Resize& resize);
  bool redraw_in_place(const Resize& resize, const LineEditor& editor, LineEcho& echo);
  void keep_in_place(const Resize& resize, int rows, long first_row);
  void redraw_from_row_start(const LineEditor& editor, LineEcho& echo);
  void draw_front_and_line(std::string_view front, const LineEditor& editor, LineEcho& echo);

  Window& window_;
  Size size_;
  Position cursor_{0, 0};
  // cell_offset() of the start of the line being read; goes
  // negative as the window scrolls the line's start away.
  long line_anchor_ = 0;
  // What the console drew on one row, from its first column on with no cell left out: the
  // prompt of a read that starts there. The row is at row_start_offset_ (cell_offset() of
  // its first column), which follows the scrolls.
  std::optional<std::string> row_start_;
  long row_start_offset_ = 0;
  // For each row of the window, where the console knows it: how many columns from the first
  // may hold anything (past them the row is blank). Known from a clear or a row scrolled in,
  // through what the console drew since; -1 where the terminal may have put anything, as it
  // may on a resize. A known row that fits a width is neither split nor joined at it.
  std::vector<int> row_extents_;
  // What the console drew in front of the line being read, on its row from the first column,
  // when it drew all of it; drawn again with the line when the line must move.
  std::optional<std::string> prompt_;
  // prompt_ is on the screen as the console lays it out at the window's width: from the
  // first column of a row up to the line's start.
  bool prompt_shown_ = false;
  // Where the window's cursor is, as far as the console's calls tell: after the last cell it
  // drew, or where the last operation left it. Keys taken since the last wait may have moved
  // the editing position without it.
  Position shown_cursor_{0, 0};
  // What a typed line feed left of the last line typed: the next read takes it, unechoed.
  std::optional<std::string> left_over_;
};

}  // namespace console
