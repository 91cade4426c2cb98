#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "console/window.hpp"

namespace console {

// True when in is console input and out a console screen buffer, whose information goes to
// info: the game can have its window there.
bool is_console(HANDLE in, HANDLE out, CONSOLE_SCREEN_BUFFER_INFO& info);

// The visible window of a Windows console screen buffer, drawn through the console API.
// The window is the part of the buffer on the screen (srWindow), not the whole buffer; cells
// are offsets from its top-left cell. Construction records it and the colours then in force;
// nothing on the console is changed but the window's cells and the cursor: no mode, no
// colour, no code page.
//
// The window keeps a copy of its cells (read from the console at start and after a resize,
// then as drawn). What is drawn is held until the window would wait for a key (or
// send_held(), the destructor, the fatal report), then written in one call: the rectangle
// around every cell changed since the last write.
//
// The window follows the console: before it hands over a key, and as the call just before each
// write of what it holds, it looks at the buffer's information. A window of another size, or a
// buffer of another size, becomes its window, reported once by take_resize(); so does the
// window when the console's cursor has moved without the game. A window of the same size at
// another place in the same buffer, the cursor where it was, is the view scrolled (through the
// console host's scroll-back): the window stays on its own rows, and setting the cursor there
// brings the view back.
class ConsoleWindow final : public Window {
 public:
  // With out's information as is_console() found it just now.
  ConsoleWindow(HANDLE in, HANDLE out, const CONSOLE_SCREEN_BUFFER_INFO& info);
  ~ConsoleWindow() override;
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  Size size() const override { return size_; }
  void clear() override;
  void draw(Position p, unsigned char ch) override;
  void scroll_up() override;
  void set_cursor(Position p) override;
  void flush() override {}
  void send_held() override;
  Key read_key() override;
  bool failed() const override { return failed_; }
  std::optional<Resize> take_resize() override;
  std::optional<bool> shows(Position p, std::string_view text) const override;

 private:
  friend void restore_console();

  enum class Sending { now, before_wait, from_report };

  // Takes the console's window when its size or the buffer's is not the one held: its size,
  // its cells, where the console's cursor stands in it, and what is held moved with that
  // cursor. True when it changed (or the look failed: failed_); a view moved alone is not.
  bool follow_console();
  // The window's or the buffer's size is not the one held.
  bool resized(const CONSOLE_SCREEN_BUFFER_INFO& info) const;
  // The console's cursor is not where the window last put it: the console changed the game's
  // rows under it with no change of size left to show for it (a resize there and back between
  // two looks: a cutting host keeps its rows cut and its cursor where the cut put it), or
  // another program wrote there. A change as a resize is: the cells are read again.
  bool cursor_moved(const CONSOLE_SCREEN_BUFFER_INFO& info) const;
  // changed: after a change, not at start.
  void adopt(const CONSOLE_SCREEN_BUFFER_INFO& info, bool changed);
  // The narrowest width the console passed through since the last resize told, where it tells
  // every buffer size it passes through (window-input mode): the buffer-size events still
  // queued are counted now, and skipped when read.
  std::optional<int> narrowest_passed(int cols, int buffer_rows);
  // A width (0: none) and a buffer height passed through.
  void passed_size(int cols, int buffer_rows);
  void mark(int row, int col);
  void mark_all();
  // The window's cells up by rows (at most its height), blank rows below.
  void scroll_rows(int rows);
  CHAR_INFO blank() const;
  // A typed character as the game's 8-bit text has it: the ANSI code page's byte, '?' where
  // that page has none.
  char ansi_character(WCHAR typed) const;
  void send(Sending how);
  // Writes the changed cells, then puts the console's cursor where the operation left it:
  // the one place that writes to the screen buffer. before_wait: a resize found first is left
  // for the console layer to take. from_report: no look at the console that could allocate;
  // held cells for a window that has gone are dropped.
  void write_held(Sending how);
  enum class Written { done, resized, refused };
  // looking: each call that writes is preceded by a look at the window, and a resize found
  // there ends the write (resized).
  Written write_changed(bool looking);

  HANDLE in_;
  HANDLE out_;
  // The game's rows in the buffer, which the view may have scrolled away from.
  SMALL_RECT window_{};
  COORD buffer_{};
  WORD colours_ = 0;
  Size size_{1, 1};
  bool failed_ = false;
  // The window's cells, row by row, as the console shows them once what is held is written.
  std::vector<CHAR_INFO> cells_;
  // Rows and columns changed since the last write, inclusive; none when top > bottom.
  int changed_top_ = 0, changed_bottom_ = -1, changed_left_ = 0, changed_right_ = -1;
  Position cursor_{0, 0};
  // Where the console's cursor is, as far as this window knows.
  std::optional<Position> console_cursor_;
  std::optional<Resize> resize_;
  // The sizes passed through since the last resize told, as far as the console told them (0:
  // none yet), and how many buffer-size events still queued were counted already.
  int narrowest_passed_ = 0;
  int fewest_rows_passed_ = 0;
  int most_rows_passed_ = 0;
  DWORD counted_ahead_ = 0;
  // The game's 8-bit characters as the console's cells hold them (the ANSI code page).
  WCHAR wide_[256]{};
  Key repeated_{};
  int repeats_left_ = 0;
};

// For the fatal report, which ends the run from anywhere: writes what the window holds
// (unless it is being written at this moment).
void restore_console();

}  // namespace console
