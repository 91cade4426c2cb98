// The console layer and the game over the in-memory window, driven by any key stream on any
// window size from 1x1 to 300x100.
//
// Input:
//   bytes 0-2  the window size: rows - 1 is byte 0 modulo 100; cols - 1 is byte 1, with bit
//              0 of byte 2 as its bit 8, modulo 300
//   byte 2     bit 1: 0 console operations, 1 the game; bits 2-7: the first tick count
//   the rest   console mode: operations, each one byte (below), and the keys the reads take;
//              game mode: keys only.
// Keys: 0xF0 c is the character c (any code); 0xF1 to 0xFB are Enter, Backspace, Esc, Left,
// Right, Home, End, keypad /, an ignored key, a cursor report (two bytes follow: row and
// column, signed) and the end of input; 0xFC is a change of window size (three bytes of
// size as above, then the cursor's new row and column, each modulo the new size) after
// which the window is blank, as a terminal may leave it; any other byte is the character
// it is. When the input runs out the window reports the end of input, as MemoryWindow does.
// Operations (byte modulo 8): 0-2 read a line; 3 read one character; 4 write text (a length
// byte, then that many bytes); 5 end the line; 6 clear the window; 7 write a number (4 bytes).
//
// Checked: no draw and no cursor outside the window, the window's rows keep their size,
// read_line never gives more than 254 characters and gives the line the key table makes of
// the keys, a line still on screen after its read shows its text (unless the size changed
// meanwhile), writes follow the text rules cell by cell, and the game ends only by the
// reply "n" or at the end of the keys.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "console/memory_window.hpp"
#include "game/game.hpp"

namespace {

using console::Key;
using console::KeyKind;
using console::MemoryWindow;
using console::Position;
using console::Size;

constexpr std::size_t max_line = 254;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "console_fuzz: %s\n", what);
  std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  std::uint8_t next() { return more() ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr std::uint8_t resize_key = 0xFC;

Size size_from(std::uint8_t rows, std::uint8_t cols_low, std::uint8_t cols_high) {
  return {1 + rows % 100, 1 + (cols_low | (cols_high & 1) << 8) % 300};
}

// Any key but a change of size.
Key next_key(std::uint8_t b, Input& in) {
  if (b < 0xF0 || b > 0xFB) return console::character(b);
  if (b == 0xF0) return console::character(in.next());
  const auto kind = static_cast<KeyKind>(b - 0xF0);
  if (kind == KeyKind::cursor_report) {
    const int row = static_cast<std::int8_t>(in.next());
    const int col = static_cast<std::int8_t>(in.next());
    return Key{kind, 0, row, col};
  }
  return console::key(kind);
}

// A MemoryWindow, seen through a window that checks every call before passing it on and
// hands out the fuzzer's keys. (MemoryWindow's own queue keeps a copy of the screen at each
// read, which would make long key streams on big windows slow.) A change of size puts a
// new MemoryWindow in its place.
class CheckedWindow final : public console::Window {
 public:
  CheckedWindow(Size size, Input& input) : memory_(size), input_(input) {}

  Size size() const override { return memory_.size(); }
  void clear() override { memory_.clear(); }
  void draw(Position p, unsigned char ch) override {
    if (!inside(p)) {
      std::fprintf(stderr, "draw at row %d col %d\n", p.row, p.col);
      fail("a draw outside the window");
    }
    memory_.draw(p, ch);
  }
  void scroll_up() override {
    ++scrolls_;
    memory_.scroll_up();
  }
  void set_cursor(Position p) override {
    if (!inside(p)) {
      std::fprintf(stderr, "cursor at row %d col %d\n", p.row, p.col);
      fail("the cursor set outside the window");
    }
    memory_.set_cursor(p);
  }
  void flush() override { memory_.flush(); }
  Key read_key() override {
    if (!inside(memory_.cursor())) fail("waiting for a key with the cursor outside the window");
    if (game_ && game::UI.size() > max_line) fail("the game holds a guess line over 254");
    Key k = console::key(KeyKind::end_of_input);
    if (!failed_ && input_.more()) {
      const std::uint8_t b = input_.next();
      // A change of size wakes the reader as a key that means nothing, as the terminal's does.
      k = b == resize_key ? resize() : next_key(b, input_);
    }
    if (k.kind == KeyKind::end_of_input) failed_ = true;
    keys_.push_back(k);
    return k;
  }
  bool failed() const override { return failed_; }
  std::optional<console::Resize> take_resize() override { return std::exchange(resize_, {}); }

  const MemoryWindow& memory() const { return memory_; }

  bool inside(Position p) const {
    const Size s = memory_.size();
    return p.row >= 0 && p.row < s.rows && p.col >= 0 && p.col < s.cols;
  }
  // Keys read and scrolls made since the last call.
  std::vector<Key> take_keys() { return std::exchange(keys_, {}); }
  long take_scrolls() { return std::exchange(scrolls_, 0); }
  bool take_resized() { return std::exchange(resized_, false); }
  void playing_game() { game_ = true; }

 private:
  Key resize() {
    const std::uint8_t r = input_.next();
    const std::uint8_t c_low = input_.next();
    const std::uint8_t c_high = input_.next();
    const Size size = size_from(r, c_low, c_high);
    const Position cursor{input_.next() % size.rows, input_.next() % size.cols};
    memory_ = MemoryWindow(size);
    resize_ = console::Resize{size, cursor};
    resized_ = true;
    return console::key(KeyKind::ignored);
  }

  MemoryWindow memory_;
  Input& input_;
  std::optional<console::Resize> resize_;
  bool resized_ = false;
  bool failed_ = false;
  bool game_ = false;
  long scrolls_ = 0;
  std::vector<Key> keys_;
};

// The line the key table makes of the keys: overwrite, Backspace only at the end, Esc
// erases all, moves within the line, nothing typed past 254. A typed line feed is stored.
std::string typed_line(const std::vector<Key>& keys) {
  std::string text;
  std::size_t at = 0;
  for (Key k : keys) {
    if (k.kind == KeyKind::keypad_slash) k = console::character('/');
    if (k.kind == KeyKind::character) {
      switch (k.ch) {
        case '\r':
          k = console::key(KeyKind::enter);
          break;
        case 8:
        case 19:
        case 127:
          k = console::key(KeyKind::backspace);
          break;
        case 25:
          k = console::key(KeyKind::escape);
          break;
        case 26:
          k = console::key(KeyKind::ignored);
          break;
        default:
          break;
      }
    }
    switch (k.kind) {
      case KeyKind::enter:
      case KeyKind::end_of_input:
        return text;
      case KeyKind::backspace:
        if (!text.empty() && at == text.size()) at = (text.pop_back(), text.size());
        break;
      case KeyKind::escape:
        text.clear();
        at = 0;
        break;
      case KeyKind::left:
        if (at > 0) --at;
        break;
      case KeyKind::right:
        if (at < text.size()) ++at;
        break;
      case KeyKind::home:
        at = 0;
        break;
      case KeyKind::end:
        at = text.size();
        break;
      case KeyKind::character:
        if (at == max_line) break;
        if (at == text.size()) {
          text += static_cast<char>(k.ch);
        } else {
          text[at] = static_cast<char>(k.ch);
        }
        ++at;
        break;
      default:
        break;
    }
  }
  fail("a read ended without Enter or the end of input");
}

// The window as the text rules say it must be: rows of cells and the cursor.
struct Model {
  std::vector<std::string> rows;
  Position cursor;

  void line_feed() {
    if (cursor.row + 1 < static_cast<int>(rows.size())) {
      ++cursor.row;
    } else {
      rows.erase(rows.begin());
      rows.emplace_back(rows.front().size(), ' ');
    }
  }
  void write(std::string_view text) {
    const int cols = static_cast<int>(rows.front().size());
    for (const char c : text) {
      if (c == '\r') {
        cursor.col = 0;
      } else if (c == '\n') {
        line_feed();
      } else if (c == '\b') {
        cursor.col = cursor.col > 0 ? cursor.col - 1 : 0;
      } else if (c != '\a') {
        rows[static_cast<std::size_t>(cursor.row)][static_cast<std::size_t>(cursor.col)] = c;
        if (++cursor.col == cols) {
          cursor.col = 0;
          line_feed();
        }
      }
    }
  }
};

// The window's cells after an operation, checked for shape, and its cursor.
std::vector<std::string> check_window(const MemoryWindow& memory,
                                      const console::WindowConsole& console) {
  const Size s = memory.size();
  std::vector<std::string> rows = memory.rows();
  if (rows.size() != static_cast<std::size_t>(s.rows)) fail("the window lost or gained rows");
  for (const std::string& row : rows) {
    if (row.size() != static_cast<std::size_t>(s.cols)) fail("a row changed its width");
  }
  const Position c = memory.cursor();
  if (c.row < 0 || c.row >= s.rows || c.col < 0 || c.col >= s.cols) {
    fail("the cursor outside the window after an operation");
  }
  if (!(console.cursor() == c)) fail("the console's cursor is not the window's");
  return rows;
}

// After a read that took keys: where the typed line is still on screen, its cells show its
// text (a bell takes no cell, a line feed moves a row down).
void check_line_on_screen(const std::vector<std::string>& rows, long start,
                          const std::string& text) {
  if (start < 0) return;  // its first row has scrolled away
  const long cols = static_cast<long>(rows.front().size());
  long cell = start;
  for (const char c : text) {
    if (c == '\a') continue;
    if (c == '\n') {
      cell += cols;
      continue;
    }
    const auto row = static_cast<std::size_t>(cell / cols);
    const auto col = static_cast<std::size_t>(cell % cols);
    if (row >= rows.size()) fail("a line runs past the bottom without scrolling");
    if (rows[row][col] != c) fail("the screen does not show the line that was read");
    ++cell;
  }
}

void run_console(CheckedWindow& window, Input& in) {
  const MemoryWindow& memory = window.memory();
  console::WindowConsole console(window);
  // What the window must show after each write; taken over from the window after a read.
  Model model{memory.rows(), {0, 0}};
  // The rest of a typed line after its first line feed: the next read's line, taken unechoed.
  std::optional<std::string> left_over;
  while (in.more()) {
    const std::uint8_t op = in.next() % 8;
    if (op <= 3) {
      const Position at = console.cursor();
      window.take_keys();
      window.take_scrolls();
      window.take_resized();
      const auto before = model.rows;
      char c = 0;
      std::string line;
      if (op == 3) {
        c = console.read_char();
      } else {
        line = console.read_line();
        if (line.size() > max_line) fail("read_line gave more than 254 characters");
      }
      const std::vector<Key> keys = window.take_keys();
      const bool edited = !left_over;
      std::string typed;
      if (left_over) {
        if (!keys.empty()) fail("a read with a line left over waited for keys");
        typed = *std::exchange(left_over, std::nullopt);
      } else {
        typed = typed_line(keys);
      }
      std::string expected = typed;
      if (const auto lf = typed.find('\n'); lf != std::string::npos) {
        left_over = typed.substr(lf + 1);
        expected.resize(lf);
      }
      if (op == 3) {
        if (c != (expected.empty() ? '\r' : expected.front())) {
          fail("read_char gave another character");
        }
      } else if (line != expected) {
        fail("read_line gave another line");
      }
      model.rows = check_window(memory, console);
      if (!edited && (model.rows != before || !(console.cursor() == model.cursor))) {
        fail("a read of the line left over changed the window");
      }
      model.cursor = console.cursor();
      if (!window.take_resized() && edited) {
        const long cols = memory.size().cols;
        const long start = at.row * cols + at.col - window.take_scrolls() * cols;
        check_line_on_screen(model.rows, start, typed);
      }
      continue;
    }
    if (op == 4) {
      std::string text;
      for (std::uint8_t n = in.next(); n > 0 && in.more(); --n) {
        text += static_cast<char>(in.next());
      }
      console.write(text);
      model.write(text);
    } else if (op == 5) {
      console.end_line();
      model.write("\r\n");
    } else if (op == 6) {
      console.clear_window();
      for (auto& row : model.rows) row.assign(row.size(), ' ');
      model.cursor = {0, 0};
    } else {
      std::uint32_t bits = 0;
      for (int i = 0; i < 4; ++i) bits = bits << 8 | in.next();
      const auto n = static_cast<std::int32_t>(bits);
      console.write_number(n);
      model.write(std::to_string(n));
    }
    if (check_window(memory, console) != model.rows) {
      fail("a write left other cells than the text rules");
    }
    if (!(console.cursor() == model.cursor)) fail("a write left the cursor elsewhere");
  }
}

std::uint32_t g_tick = 0;
// Small counts only: their complements, which the draw records, never come up as a seed,
// so no game depends on what an earlier input played.
std::uint32_t fuzz_tick() {
  return g_tick++ % 1000000u;
}

void run_game(CheckedWindow& window) {
  console::WindowConsole console(window);
  window.playing_game();
  try {
    game::play(console, &fuzz_tick);
  } catch (const console::Failure&) {
    if (!window.failed()) fail("the game failed while keys were left");
    check_window(window.memory(), console);
    return;
  }
  if (game::GAME != 'n' && game::GAME != 'N') fail("the game ended without the reply n");
  check_window(window.memory(), console);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool game_mode = (data[2] & 2) != 0;
  g_tick = static_cast<std::uint32_t>(data[2] >> 2) * 1000u;

  Input in(data + 3, size - 3);
  CheckedWindow window(size_from(data[0], data[1], data[2]), in);
  if (game_mode) {
    run_game(window);
  } else {
    run_console(window, in);
  }
  return 0;
}
