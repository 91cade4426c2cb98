// The Windows console, through the console API alone:
//
//   GetConsoleScreenBufferInfo   at start: the window (srWindow) and the colours
//   FillConsoleOutputCharacterA, FillConsoleOutputAttribute
//                                clear: blanks in the start colours, row by row over the
//                                window, so buffer cells beside or below it stay as they are
//   WriteConsoleOutputCharacterA, WriteConsoleOutputAttribute
//                                draw: one call of each per run of adjacent cells; a control
//                                code goes in as its byte and shows as the console's glyph
//   ScrollConsoleScreenBufferA   scroll: rows 2 to the bottom of the window moved up to its
//                                first row, clipped to the window, the bottom row filled with
//                                blanks in the start colours; nothing goes to the scroll-back
//                                (moving the window's own rows keeps the destination inside
//                                the buffer, which Windows and wine both accept)
//   SetConsoleCursorPosition     once for each write of what was held
//   GetConsoleOutputCP, GetACP, SetConsoleOutputCP
//                                the ANSI code page for each write, the one found put back
//                                after it, so that it is never left switched while the game
//                                waits (where Ctrl+C may end it)
//   GetNumberOfConsoleInputEvents
//                                whether a read would wait: what was held is written first
//   ReadConsoleInputW            blocks until an input event comes; a key's character is
//                                taken in the ANSI code page, whatever the input code page
//                                (console_keys.cpp decodes the key)
//
// The input mode, colours, cursor size and title are never set: Ctrl+C and Ctrl+Break keep
// the console's default action.

#include "console/windows/console_window.hpp"

#include "console/windows/console_keys.hpp"

namespace console {

namespace {
// For restore_console(), which runs from the fatal report: the output code page to put back
// while a write has it switched (0 otherwise), and the window whose output may be held.
volatile UINT g_code_page_found = 0;
ConsoleWindow* volatile g_window = nullptr;
volatile LONG g_writing = 0;

// The character of a key as the game's 8-bit text has it: the ANSI code page's byte, '?'
// where that page has none.
char ansi_character(WCHAR typed) {
  if (typed < 0x80) return static_cast<char>(typed);
  char ansi = '?';
  BOOL defaulted = FALSE;
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &typed, 1, &ansi, 1, "?", &defaulted) !=
      1) {
    return '?';
  }
  return ansi;
}
}  // namespace

void restore_console() {
  ConsoleWindow* const window = g_window;
  if (window != nullptr && InterlockedExchange(&g_writing, 1) == 0) window->write_held();
  const UINT found = g_code_page_found;
  if (found != 0) SetConsoleOutputCP(found);
  g_code_page_found = 0;
}

bool is_console(HANDLE in, HANDLE out) {
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return in != nullptr && in != INVALID_HANDLE_VALUE && out != nullptr &&
         out != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) &&
         GetConsoleScreenBufferInfo(out, &info);
}

ConsoleWindow::ConsoleWindow(HANDLE in, HANDLE out) : in_(in), out_(out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out_, &info)) {
    failed_ = true;
    return;
  }
  window_ = info.srWindow;
  colours_ = info.wAttributes;
  size_ = {window_.Bottom - window_.Top + 1, window_.Right - window_.Left + 1};
  g_window = this;
}

ConsoleWindow::~ConsoleWindow() {
  send_held();
  if (g_window == this) g_window = nullptr;
}

void ConsoleWindow::send_held() {
  // Not while the fatal report writes it.
  if (InterlockedExchange(&g_writing, 1) != 0) return;
  write_held();
  InterlockedExchange(&g_writing, 0);
}

COORD ConsoleWindow::cell(Position p) const {
  return {static_cast<SHORT>(window_.Left + p.col), static_cast<SHORT>(window_.Top + p.row)};
}

void ConsoleWindow::check(BOOL done) {
  if (!done) failed_ = true;
}

void ConsoleWindow::clear() {
  // What was held is covered by the blanks.
  held_.clear();
  held_.push_back({Held::Kind::clear, {0, 0}, {}});
  cursor_ = {0, 0};
  cursor_moved_ = true;
}

void ConsoleWindow::draw(Position p, unsigned char ch) {
  if (!held_.empty()) {
    Held& last = held_.back();
    if (last.kind == Held::Kind::cells && last.at.row == p.row &&
        last.at.col + static_cast<int>(last.cells.size()) == p.col) {
      last.cells.push_back(static_cast<char>(ch));
      return;
    }
  }
  held_.push_back({Held::Kind::cells, p, std::string(1, static_cast<char>(ch))});
}

void ConsoleWindow::scroll_up() {
  held_.push_back({Held::Kind::scroll, {0, 0}, {}});
}

void ConsoleWindow::set_cursor(Position p) {
  cursor_ = p;
  cursor_moved_ = true;
}

UINT ConsoleWindow::enter_ansi_code_page() {
  const UINT found = GetConsoleOutputCP();
  const UINT ansi = GetACP();
  if (found == 0 || found == ansi) return 0;
  g_code_page_found = found;
  check(SetConsoleOutputCP(ansi));
  return found;
}

void ConsoleWindow::leave_ansi_code_page(UINT found) {
  if (found == 0) return;
  check(SetConsoleOutputCP(found));
  g_code_page_found = 0;
}

void ConsoleWindow::blank_row(int row) {
  DWORD done = 0;
  const auto cols = static_cast<DWORD>(size_.cols);
  check(FillConsoleOutputCharacterA(out_, ' ', cols, cell({row, 0}), &done));
  check(FillConsoleOutputAttribute(out_, colours_, cols, cell({row, 0}), &done));
}

void ConsoleWindow::write_cells(Position at, const std::string& cells) {
  const auto length = static_cast<DWORD>(cells.size());
  const std::vector<WORD> colours(cells.size(), colours_);
  DWORD done = 0;
  check(WriteConsoleOutputCharacterA(out_, cells.data(), length, cell(at), &done));
  check(WriteConsoleOutputAttribute(out_, colours.data(), length, cell(at), &done));
}

void ConsoleWindow::write_held() {
  if (held_.empty() && !cursor_moved_) return;
  const UINT found = enter_ansi_code_page();
  for (const Held& h : held_) {
    switch (h.kind) {
      case Held::Kind::clear:
        for (int row = 0; row < size_.rows; ++row) blank_row(row);
        break;
      case Held::Kind::cells:
        write_cells(h.at, h.cells);
        break;
      case Held::Kind::scroll:
        if (size_.rows == 1) {
          blank_row(0);
          break;
        }
        {
          const SMALL_RECT moved{window_.Left, static_cast<SHORT>(window_.Top + 1), window_.Right,
                                 window_.Bottom};
          CHAR_INFO blank{};
          blank.Char.AsciiChar = ' ';
          blank.Attributes = colours_;
          check(ScrollConsoleScreenBufferA(out_, &moved, &window_, cell({0, 0}), &blank));
        }
        break;
    }
  }
  held_.clear();
  check(SetConsoleCursorPosition(out_, cell(cursor_)));
  cursor_moved_ = false;
  leave_ansi_code_page(found);
}

Key ConsoleWindow::read_key() {
  for (;;) {
    if (repeats_left_ > 0) {
      --repeats_left_;
      return repeated_;
    }
    if (failed_) return key(KeyKind::end_of_input);
    // What was held is on the screen before the read waits; while events are pending (keys
    // typed ahead, a paste) they are echoed together.
    DWORD pending = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &pending)) pending = 0;
    if (pending == 0) send_held();
    if (failed_) return key(KeyKind::end_of_input);
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputW(in_, &record, 1, &count)) {
      failed_ = true;
      return key(KeyKind::end_of_input);
    }
    if (count == 0) continue;
    if (record.EventType == KEY_EVENT) {
      KEY_EVENT_RECORD& event = record.Event.KeyEvent;
      const char ch = ansi_character(event.uChar.UnicodeChar);
      event.uChar.AsciiChar = ch;
    }
    const KeyPress press = decode_input(record);
    repeated_ = press.key;
    repeats_left_ = press.count;
  }
}

}  // namespace console
