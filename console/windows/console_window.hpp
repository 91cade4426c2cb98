#pragma once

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
// output code page, which is the ANSI code page while held output is written and is put back
// after it. Cells are offsets from the window's top-left cell in the buffer. What is drawn is
// held until the window would wait for a key (or send_held(), the destructor, the fatal
// report), then written with one call per run of cells.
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
  void flush() override {}
  void send_held() override;
  Key read_key() override;
  bool failed() const override { return failed_; }

 private:
  // What an operation has asked for and not yet written, in order. A run of cells is
  // adjacent cells of one row, written with one call.
  struct Held {
    enum class Kind : unsigned char { clear, scroll, cells } kind;
    Position at;
    std::string cells;
  };

  friend void restore_console();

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
  Key repeated_{};
  int repeats_left_ = 0;
};

// For the fatal report, which ends the run from anywhere: writes what the window holds
// (unless it is being written at this moment), then puts back the output code page found
// when a write has it switched.
void restore_console();

}  // namespace console
