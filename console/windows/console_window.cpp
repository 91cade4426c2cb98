// The Windows console, through the console API alone:
//
//   GetConsoleScreenBufferInfo   at start: the window (srWindow) and the colours; then before
//                                a key is handed over, and as the call just before each
//                                WriteConsoleOutputW (and before a SetConsoleCursorPosition
//                                that no write precedes): whether the window changed (a
//                                resize) or only the view moved in the buffer (not a resize)
//   ReadConsoleOutputW           at start and after a resize: the window's cells, so that a
//                                rectangle written back around the cells drawn holds what the
//                                console showed in the others
//   WriteConsoleOutputW          each write of what was held: the rectangle around every cell
//                                changed (drawn, cleared, scrolled) in one call, the game's
//                                characters as the ANSI code page has them and in the start
//                                colours; a control code shows as the console's glyph
//   SetConsoleCursorPosition     when the cursor is to stand elsewhere, or is out of the view:
//                                the console moves the view to show it
//   GetConsoleMode, PeekConsoleInputW
//                                after a change, in window-input mode only: the buffer sizes
//                                the console passed through, told by buffer-size events still
//                                queued
//   GetNumberOfConsoleInputEvents
//                                whether a read would wait: what was held is written first
//   ReadConsoleInputW            blocks until an input event comes; a key's character is
//                                taken in the ANSI code page, whatever the input code page
//                                (console_keys.cpp decodes the key)
//
// Cells are written as UTF-16, so the output code page is never switched: it is as found
// whatever ends the game. The input mode, colours, cursor size and title are never set:
// Ctrl+C and Ctrl+Break keep the console's default action, and no window-input events are
// asked for (a WINDOW_BUFFER_SIZE_EVENT that comes anyway is a look at the window, and in
// window-input mode, set by another program, tells a width the buffer passed through).
//
// The console has no write that holds only while the window is as seen: a resize between the
// look and the write sends the write to the old rows, so the look is the call just before it.

#include "console/windows/console_window.hpp"

#include <algorithm>
#include <utility>

#include "console/windows/console_keys.hpp"

namespace console {

namespace {
// For restore_console(), which runs from the fatal report: the window whose output may be
// held.
ConsoleWindow* volatile g_window = nullptr;
volatile LONG g_writing = 0;

bool is_high_surrogate(WCHAR c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(WCHAR c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

bool same_size(const SMALL_RECT& a, const SMALL_RECT& b) {
  return a.Right - a.Left == b.Right - b.Left && a.Bottom - a.Top == b.Bottom - b.Top;
}

bool inside(const SMALL_RECT& window, COORD cell) {
  return cell.X >= window.Left && cell.X <= window.Right && cell.Y >= window.Top &&
         cell.Y <= window.Bottom;
}
}  // namespace

void restore_console() {
  ConsoleWindow* const window = g_window;
  if (window != nullptr && InterlockedExchange(&g_writing, 1) == 0)
    window->write_held(ConsoleWindow::Sending::from_report);
}

bool is_console(HANDLE in, HANDLE out, CONSOLE_SCREEN_BUFFER_INFO& info) {
  DWORD mode = 0;
  return in != nullptr && in != INVALID_HANDLE_VALUE && out != nullptr &&
         out != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) &&
         GetConsoleScreenBufferInfo(out, &info);
}

ConsoleWindow::ConsoleWindow(HANDLE in, HANDLE out, const CONSOLE_SCREEN_BUFFER_INFO& info)
    : in_(in), out_(out), colours_(info.wAttributes) {
  CHAR bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<CHAR>(i);
  // A double-byte code page pairs lead bytes with the next: then byte by byte.
  if (MultiByteToWideChar(CP_ACP, 0, bytes, 256, wide_, 256) != 256) {
    for (int i = 0; i < 256; ++i) {
      if (MultiByteToWideChar(CP_ACP, 0, &bytes[i], 1, &wide_[i], 1) != 1) wide_[i] = L'?';
    }
  }
  // NUL shows as a blank.
  wide_[0] = L' ';

  adopt(info, false);
  resize_.reset();
  g_window = this;
}

ConsoleWindow::~ConsoleWindow() {
  send_held();
  if (g_window == this) g_window = nullptr;
}

void ConsoleWindow::send_held() {
  send(Sending::now);
}

void ConsoleWindow::send(Sending how) {
  // Not while the fatal report writes it.
  if (InterlockedExchange(&g_writing, 1) != 0) return;
  write_held(how);
  InterlockedExchange(&g_writing, 0);
}

std::optional<Resize> ConsoleWindow::take_resize() {
  if (resize_) narrowest_passed_ = fewest_rows_passed_ = most_rows_passed_ = 0;
  return std::exchange(resize_, std::nullopt);
}

void ConsoleWindow::passed_size(int cols, int buffer_rows) {
  const auto fold = [](int& kept, int value, const auto& pick) {
    if (value > 0) kept = kept > 0 ? pick(kept, value) : value;
  };
  fold(narrowest_passed_, cols, [](int a, int b) { return std::min(a, b); });
  fold(fewest_rows_passed_, buffer_rows, [](int a, int b) { return std::min(a, b); });
  fold(most_rows_passed_, buffer_rows, [](int a, int b) { return std::max(a, b); });
}

std::optional<int> ConsoleWindow::narrowest_passed(int cols, int buffer_rows) {
  passed_size(cols, buffer_rows);
  DWORD mode = 0;
  if (!GetConsoleMode(in_, &mode) || (mode & ENABLE_WINDOW_INPUT) == 0) return std::nullopt;
  INPUT_RECORD queued[64];
  DWORD count = 0;
  if (!PeekConsoleInputW(in_, queued, 64, &count)) return std::nullopt;
  DWORD sizes = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (queued[i].EventType != WINDOW_BUFFER_SIZE_EVENT) continue;
    const COORD size = queued[i].Event.WindowBufferSizeEvent.dwSize;
    passed_size(size.X, size.Y);
    ++sizes;
  }
  counted_ahead_ = sizes;
  // A full look may have left sizes unseen behind it.
  if (count == 64) return std::nullopt;
  return narrowest_passed_;
}

// From the copy, which holds what the console showed at the last look, with what is held on it.
std::optional<bool> ConsoleWindow::shows(Position p, std::string_view text) const {
  if (p.row < 0 || p.row >= size_.rows || p.col < 0 || p.col > size_.cols ||
      static_cast<std::size_t>(size_.cols - p.col) < text.size()) {
    return false;
  }
  const CHAR_INFO* const cell = &cells_[static_cast<std::size_t>(p.row * size_.cols + p.col)];
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (cell[i].Char.UnicodeChar != wide_[static_cast<unsigned char>(text[i])]) return false;
  }
  return true;
}

bool ConsoleWindow::resized(const CONSOLE_SCREEN_BUFFER_INFO& info) const {
  return !same_size(info.srWindow, window_) || info.dwSize.X != buffer_.X ||
         info.dwSize.Y != buffer_.Y;
}

bool ConsoleWindow::cursor_moved(const CONSOLE_SCREEN_BUFFER_INFO& info) const {
  return console_cursor_ && (info.dwCursorPosition.X != window_.Left + console_cursor_->col ||
                             info.dwCursorPosition.Y != window_.Top + console_cursor_->row);
}

bool ConsoleWindow::follow_console() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out_, &info)) {
    failed_ = true;
    return true;
  }
  if (resized(info) || cursor_moved(info)) {
    adopt(info, true);
    return true;
  }
  // The view alone has moved (the user scrolling back): the game's rows stay where they are.
  // Setting the cursor there again brings the view back once there is something to show.
  if (!inside(info.srWindow, info.dwCursorPosition)) console_cursor_.reset();
  return false;
}

void ConsoleWindow::adopt(const CONSOLE_SCREEN_BUFFER_INFO& info, bool changed) {
  const Size old_size = size_;
  std::vector<CHAR_INFO> old_cells = std::move(cells_);
  const int top = changed_top_, bottom = changed_bottom_, left = changed_left_,
            right = changed_right_;
  const std::optional<Position> old_console_cursor = console_cursor_;
  const Position old_cursor = cursor_;
  const SHORT old_top = window_.Top;
  if (changed) passed_size(0, buffer_.Y);

  window_ = info.srWindow;
  // A window made shorter at the edge the cursor is on leaves the cursor's row out of it: the
  // game's rows are then the window's size moved to hold that row, and the cursor set there
  // brings the view to them. Sideways the window stays: the view is not scrolled across. At
  // start the window is the game's as it is.
  const SHORT cursor_row = info.dwCursorPosition.Y;
  const SHORT by = !changed                      ? SHORT{0}
                   : cursor_row > window_.Bottom ? static_cast<SHORT>(cursor_row - window_.Bottom)
                   : cursor_row < window_.Top    ? static_cast<SHORT>(cursor_row - window_.Top)
                                                 : SHORT{0};
  window_.Top = static_cast<SHORT>(window_.Top + by);
  window_.Bottom = static_cast<SHORT>(window_.Bottom + by);
  buffer_ = info.dwSize;
  size_ = {window_.Bottom - window_.Top + 1, window_.Right - window_.Left + 1};
  cells_.assign(static_cast<std::size_t>(size_.rows) * static_cast<std::size_t>(size_.cols),
                blank());
  SMALL_RECT region = window_;
  ReadConsoleOutputW(out_, cells_.data(),
                     {static_cast<SHORT>(size_.cols), static_cast<SHORT>(size_.rows)}, {0, 0},
                     &region);
  changed_top_ = 0;
  changed_bottom_ = -1;
  changed_left_ = 0;
  changed_right_ = -1;

  const Position at{info.dwCursorPosition.Y - window_.Top, info.dwCursorPosition.X - window_.Left};
  // Only a column can be outside now.
  const bool in_window = inside(window_, info.dwCursorPosition);
  console_cursor_ =
      in_window && by == 0 ? std::optional<Position>(at) : std::optional<Position>(std::nullopt);
  // The host keeps the rows around its cursor together: what was drawn and not yet written
  // moves with the cursor's row, and the game's cursor with it (on the cursor's own row, by
  // its column too). With nothing held the game's cursor is the console's.
  Position cursor = at;
  int shift = 0;
  if (old_console_cursor) {
    shift = at.row - old_console_cursor->row;
    cursor = {old_cursor.row + shift, old_cursor.row == old_console_cursor->row
                                          ? old_cursor.col + at.col - old_console_cursor->col
                                          : old_cursor.col};
  }
  // A cursor moved below the new bottom scrolls the window up, as writing there would have.
  const int below = std::min(cursor.row - (size_.rows - 1), size_.rows);
  if (below > 0) {
    scroll_rows(below);
    shift -= below;
    cursor.row -= below;
  }
  // Cells drawn for the old window and not yet written: where they still fit.
  for (int row = std::max(top, -shift); row <= bottom && row + shift < size_.rows; ++row) {
    for (int col = left; col <= right && col < size_.cols; ++col) {
      cells_[static_cast<std::size_t>((row + shift) * size_.cols + col)] =
          old_cells[static_cast<std::size_t>(row * old_size.cols + col)];
      mark(row + shift, col);
    }
  }
  cursor_ = {std::clamp(cursor.row, 0, size_.rows - 1), std::clamp(cursor.col, 0, size_.cols - 1)};
  resize_ = Resize{size_, cursor_};
  if (changed) {
    resize_->narrowest_cols = narrowest_passed(size_.cols, buffer_.Y);
    // Told every size, all of one height, and the cursor on its row of the same rows: no host
    // moved a row (a rewrap that split rows above, a cut of a shorter buffer, would move it).
    if (resize_->narrowest_cols && fewest_rows_passed_ == most_rows_passed_ && by == 0 &&
        window_.Top == old_top && old_console_cursor && at.row == old_console_cursor->row) {
      resize_->row_moves = RowMoves{0, 0};
    }
  }
}

CHAR_INFO ConsoleWindow::blank() const {
  CHAR_INFO cell{};
  cell.Char.UnicodeChar = L' ';
  cell.Attributes = colours_;
  return cell;
}

void ConsoleWindow::mark(int row, int col) {
  if (changed_top_ > changed_bottom_) {
    changed_top_ = changed_bottom_ = row;
    changed_left_ = changed_right_ = col;
    return;
  }
  changed_top_ = std::min(changed_top_, row);
  changed_bottom_ = std::max(changed_bottom_, row);
  changed_left_ = std::min(changed_left_, col);
  changed_right_ = std::max(changed_right_, col);
}

void ConsoleWindow::mark_all() {
  mark(0, 0);
  mark(size_.rows - 1, size_.cols - 1);
}

void ConsoleWindow::clear() {
  std::fill(cells_.begin(), cells_.end(), blank());
  mark_all();
  cursor_ = {0, 0};
}

void ConsoleWindow::draw(Position p, unsigned char ch) {
  // Drawn for a window that has since shrunk: that cell is gone.
  if (p.row < 0 || p.row >= size_.rows || p.col < 0 || p.col >= size_.cols) return;
  CHAR_INFO& cell = cells_[static_cast<std::size_t>(p.row * size_.cols + p.col)];
  cell.Char.UnicodeChar = wide_[ch];
  cell.Attributes = colours_;
  mark(p.row, p.col);
}

void ConsoleWindow::scroll_up() {
  scroll_rows(1);
}

void ConsoleWindow::scroll_rows(int rows) {
  const auto cut = static_cast<std::ptrdiff_t>(rows) * size_.cols;
  std::move(cells_.begin() + cut, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cut, cells_.end(), blank());
  mark_all();
}

void ConsoleWindow::set_cursor(Position p) {
  cursor_ = p;
}

ConsoleWindow::Written ConsoleWindow::write_changed(bool looking) {
  bool looked = false;
  // Each write goes where the look just before it found the window.
  const auto look = [&] {
    if (!looking) return false;
    looked = true;
    return follow_console();
  };
  if (changed_top_ <= changed_bottom_) {
    // Before Windows 8 a call's cells travel through a 64 KiB heap shared by the console
    // calls: a large window goes out in bands of rows of at most 32 KiB.
    constexpr int most_cells = 32 * 1024 / static_cast<int>(sizeof(CHAR_INFO));
    const int band = std::max(1, most_cells / (changed_right_ - changed_left_ + 1));
    for (int top = changed_top_; top <= changed_bottom_; top += band) {
      changed_top_ = top;  // what went out is not sent again
      if (look()) return Written::resized;
      const int bottom = std::min(changed_bottom_, top + band - 1);
      SMALL_RECT region{static_cast<SHORT>(window_.Left + changed_left_),
                        static_cast<SHORT>(window_.Top + top),
                        static_cast<SHORT>(window_.Left + changed_right_),
                        static_cast<SHORT>(window_.Top + bottom)};
      if (!WriteConsoleOutputW(
              out_, cells_.data(), {static_cast<SHORT>(size_.cols), static_cast<SHORT>(size_.rows)},
              {static_cast<SHORT>(changed_left_), static_cast<SHORT>(top)}, &region)) {
        return Written::refused;
      }
    }
    changed_top_ = 0;
    changed_bottom_ = -1;
  }
  const Position at{std::clamp(cursor_.row, 0, size_.rows - 1),
                    std::clamp(cursor_.col, 0, size_.cols - 1)};
  if (console_cursor_ == at) return Written::done;
  // Right after a write the cursor is set without looking again, which keeps a key to five
  // calls: a resize between the two leaves it where the old window had it.
  if (!looked && look()) return Written::resized;
  if (!SetConsoleCursorPosition(out_, {static_cast<SHORT>(window_.Left + at.col),
                                       static_cast<SHORT>(window_.Top + at.row)})) {
    return Written::refused;
  }
  console_cursor_ = at;
  return Written::done;
}

void ConsoleWindow::write_held(Sending how) {
  if (failed_) return;
  const bool pending = changed_top_ <= changed_bottom_ || console_cursor_ != cursor_;
  if (!pending) return;
  if (how == Sending::from_report) {
    // Nothing that allocates: held cells of a window that has gone are dropped.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info) || resized(info)) return;
    write_changed(false);
    return;
  }
  // A resize found at a look is taken before anything more is written: before a wait the
  // console layer takes it first and draws for the new window; otherwise what is held goes
  // there. A write also fails when the window changes under it. A window that keeps changing
  // faster than it is written, or that refuses the writes, is given up on: a failure.
  for (int tries = 0; tries < 3; ++tries) {
    const Written written = write_changed(true);
    if (failed_ || written == Written::done) return;
    if (written == Written::resized && how == Sending::before_wait) return;
  }
  failed_ = true;
}

// From the table the cells are drawn from, so a key costs no console call; a second half of
// a surrogate pair has no byte.
char ConsoleWindow::ansi_character(WCHAR typed) const {
  if (typed < 0x80) return static_cast<char>(typed);
  if (is_low_surrogate(typed)) return '?';
  const WCHAR* const found = std::find(wide_ + 0x80, wide_ + 0x100, typed);
  return found != wide_ + 0x100 ? static_cast<char>(found - wide_) : '?';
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
    if (pending == 0) send(Sending::before_wait);
    if (failed_) return key(KeyKind::end_of_input);
    // A resize found by the write's look: the console layer takes it before the wait.
    if (resize_) return key(KeyKind::ignored);
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputW(in_, &record, 1, &count)) {
      failed_ = true;
      return key(KeyKind::end_of_input);
    }
    if (count == 0) continue;
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      if (counted_ahead_ > 0) {
        --counted_ahead_;
      } else {
        passed_size(record.Event.WindowBufferSizeEvent.dwSize.X,
                    record.Event.WindowBufferSizeEvent.dwSize.Y);
      }
      if (follow_console()) return key(KeyKind::ignored);
      continue;
    }
    if (record.EventType == KEY_EVENT) {
      KEY_EVENT_RECORD& event = record.Event.KeyEvent;
      const WCHAR typed = event.uChar.UnicodeChar;
      // A character beyond the first plane comes in two events, one for each half: one
      // character, the one the second half brings.
      if (is_high_surrogate(typed)) continue;
      event.uChar.AsciiChar = ansi_character(typed);
    }
    const KeyPress press = decode_input(record);
    repeated_ = press.key;
    repeats_left_ = press.count;
    // The window as it is now, before the key: the line editor takes a change first.
    if (press.count > 0 && press.key.kind != KeyKind::ignored && follow_console()) {
      return key(KeyKind::ignored);
    }
  }
}

}  // namespace console
