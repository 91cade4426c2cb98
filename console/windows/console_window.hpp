#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "console/window.hpp"

namespace console {

// True when in is console input and out a console screen buffer: the game can have its
// window there.
bool is_console(HANDLE in, HANDLE out);

// The visible window of a Windows console screen buffer, drawn through the console API.
// Construction records the window (srWindow: the part of the buffer on the screen, not the
// whole buffer) and the colours then in force; nothing on the console is changed but the
// output code page, which is the ANSI code page while a write or a line read runs and is
// put back after it. Cells are offsets from the window's top-left cell in the buffer.
class ConsoleWindow final : public Window {
 public:
  ConsoleWindow(HANDLE in, HANDLE out);
  ~ConsoleWindow() override;
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  Size size() const override { return size_; }
  void clear() override;
  void draw(Position p, unsigned char ch) override;
  void scroll_up() override;
  void set_cursor(Position p) override;
  void flush() override { write_held(); }
  Key read_key() override;
  bool failed() const override { return failed_; }
  void start_line_read() override;
  void finish_line_read() override;

 private:
  // What an operation has asked for and not yet written, in order. A run of cells is
  // adjacent cells of one row, written with one call.
  struct Held {
    enum class Kind : unsigned char { clear, scroll, cells } kind;
    Position at;
    std::string cells;
  };

  // Writes everything held, then puts the console's cursor where the operation left it:
  // the one place that writes to the screen buffer.
  void write_held();
  void write_cells(Position at, const std::string& cells);
  void blank_row(int row);
  COORD cell(Position p) const;
  void check(BOOL done);
  UINT enter_ansi_code_page();
  void leave_ansi_code_page(UINT found);

  HANDLE in_;
  HANDLE out_;
  SMALL_RECT window_{};
  WORD colours_ = 0;
  Size size_{1, 1};
  bool failed_ = false;
  std::vector<Held> held_;
  Position cursor_{0, 0};
  bool cursor_moved_ = false;
  bool in_line_read_ = false;
  UINT code_page_found_ = 0;  // during a line read: the output code page to put back
  Key repeated_{};
  int repeats_left_ = 0;
};

// Puts back the output code page found, when a write or line read has it switched at this
// moment; does nothing otherwise. For the fatal report, which ends the run from anywhere.
void restore_console();

}  // namespace console
