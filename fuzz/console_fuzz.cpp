// The console layer and the game over the in-memory window, driven by any key stream on any
// window size from 1x1 to 300x100, with the window resized as terminals do it.
//
// Input:
//   bytes 0-2  the window size: rows - 1 is byte 0 modulo 100; cols - 1 is byte 1, with bit
//              0 of byte 2 as its bit 8, modulo 300
//   byte 2     bit 1: 0 console operations, 1 the game; bits 2-7: the first tick count
//   the rest   console mode: operations, each one byte (below), and the keys the reads take;
//              game mode: keys only.
// Keys: 0xF0 c is the character c (any code); 0xF1 to 0xFB are Enter, Backspace, Esc, Left,
// Right, Home, End, keypad /, an ignored key, a cursor report (two bytes follow: row and
// column, signed) and the end of input; 0xFC is a change of window size (below); any other
// byte is the character it is. When the input runs out the window reports the end of
// input, as MemoryWindow does.
// A change of size: three bytes of size as above, then how the terminal plays it:
//   bits 0-1   0: the window is left blank, the cursor anywhere (two more bytes: its row
//              and column, each modulo the new size); 1: rows are cut or padded to the new
//              width, the cursor's column kept inside; 2 and 3: rows are rewrapped: each is
//              split at the new width (trailing blanks are no content, the cursor's cell
//              is) and rows the terminal split itself join again, the cursor going with its
//              cell
//   bit 2      rows that no longer fit go from the top first (else from the bottom first);
//              the cursor's row always stays
//   bit 3      rows a taller window adds are old ones pulled back from above (else blank
//              ones at the bottom)
//   bit 4      the size changes again before it settles: another change follows (its
//              bytes, without 0xFC), played by the same terminal, and the window reports
//              the two as one, as a terminal backend that waits for the size to settle does,
//              with the narrowest width it passed through and the rows its height let move
//              (none of either once a change left the window blank)
// Operations (byte modulo 8): 0-2 read a line; 3 read one character; 4 write text (a length
// byte, then that many bytes); 5 end the line; 6 clear the window; 7 write a number (4 bytes).
//
// Checked: no draw and no cursor outside the window, the window's rows keep their size,
// read_line never gives more than 254 characters and gives the line the key table makes of
// the keys, before each key of a read the cursor is at the editing position, writes follow
// the text rules cell by cell, and the game ends only by the reply "n" or at the end of the
// keys. After a resize in a read that has something of the line on screen, the line is
// drawn again whole, each character in order at its cell, in one of two ways. In place:
// every row the prompt and the line took was narrower than the new width (or the width
// stayed) and the cursor
// kept its column (not the last), or went to the narrowest width's last column, and the drawing is
// the prompt and the line laid out at the new width from the prompt's row, counted from the
// cursor's, with every other cell of their old rows blanked. Or from a fresh row: the prompt the
// read started after (or nothing) then the line, from the first column of a row at or below the
// cursor's (below it when the cursor is not in the first column); with nothing of the line at or
// after the cursor, from the first fresh row. With nothing of the line on screen, it goes on from
// the cursor, or from the next row when the cursor stands in the last column or inside the row of a
// prompt that fits the new width. Or nothing at all: then the cursor kept its column, and the
// window as the terminal left it shows every cell of the line where the line laid out at the new
// width puts it, counted from the cursor's row. At the end of a read, the line's last drawing shows
// its text where it is still on screen. For a read
// that started with every cell from the cursor on blank, as at the game's prompts, a
// drawing made again from a fresh row also covers only cells the terminal left blank, and
// at the end every other cell from its start on is blank.

#include <algorithm>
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

// The line the key table makes of the keys: overwrite, Backspace only at the end, Esc
// erases all, moves within the line, nothing typed past 254. A typed line feed is stored.
class LineModel {
 public:
  // False once the key has ended the line.
  bool feed(Key k) {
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
        return false;
      case KeyKind::backspace:
        if (!text_.empty() && at_ == text_.size()) at_ = (text_.pop_back(), text_.size());
        break;
      case KeyKind::escape:
        text_.clear();
        at_ = 0;
        break;
      case KeyKind::left:
        if (at_ > 0) --at_;
        break;
      case KeyKind::right:
        if (at_ < text_.size()) ++at_;
        break;
      case KeyKind::home:
        at_ = 0;
        break;
      case KeyKind::end:
        at_ = text_.size();
        break;
      case KeyKind::character:
        if (at_ == max_line) break;
        if (at_ == text_.size()) {
          text_ += static_cast<char>(k.ch);
        } else {
          text_[at_] = static_cast<char>(k.ch);
        }
        ++at_;
        break;
      default:
        break;
    }
    return true;
  }
  const std::string& text() const { return text_; }
  std::size_t at() const { return at_; }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

std::string typed_line(const std::vector<Key>& keys) {
  LineModel line;
  for (const Key k : keys) {
    if (!line.feed(k)) return line.text();
  }
  fail("a read ended without Enter or the end of input");
}

bool takes_cell(char c) {
  return c != '\a' && c != '\n';
}

// How far a character of a typed line moves the cursor by the text rules, in cells: a bell
// not at all, a line feed a whole row.
long cells_of(char c, long cols) {
  return c == '\a' ? 0 : c == '\n' ? cols : 1;
}

// How far the characters of text before index move it.
long cells_before(const std::string& text, std::size_t index, long cols) {
  long cells = 0;
  for (std::size_t i = 0; i < index; ++i) cells += cells_of(text[i], cols);
  return cells;
}

// Whether every cell from offset on is blank.
bool blank_from(const std::vector<std::string>& rows, long offset) {
  const auto cols = rows.front().size();
  for (auto r = static_cast<std::size_t>(offset) / cols; r < rows.size(); ++r) {
    const std::size_t from =
        r == static_cast<std::size_t>(offset) / cols ? static_cast<std::size_t>(offset) % cols : 0;
    if (rows[r].find_first_not_of(' ', from) != std::string::npos) return false;
  }
  return true;
}

// What a terminal shows: its rows, which of them it wrapped into the next itself, the cursor.
struct Screen {
  std::vector<std::string> rows;
  std::vector<bool> wrapped;
  Position cursor;
};

Screen cut(const Screen& old, int cols) {
  Screen out{old.rows, std::vector<bool>(old.rows.size(), false), old.cursor};
  for (std::string& row : out.rows) row.resize(static_cast<std::size_t>(cols), ' ');
  out.cursor.col = std::min(out.cursor.col, cols - 1);
  return out;
}

Screen rewrap(const Screen& old, int cols) {
  Screen out{{}, {}, {0, 0}};
  const auto width = static_cast<std::size_t>(cols);
  for (std::size_t r = 0; r < old.rows.size();) {
    // One row as the terminal holds it: the rows it wrapped, joined.
    std::string line;
    std::optional<std::size_t> cursor;
    bool more = true;
    while (more && r < old.rows.size()) {
      if (static_cast<int>(r) == old.cursor.row) {
        cursor = line.size() + static_cast<std::size_t>(old.cursor.col);
      }
      line += old.rows[r];
      more = old.wrapped[r++];
    }
    std::size_t length = line.find_last_not_of(' ') + 1;
    if (cursor) length = std::max(length, *cursor + 1);
    const std::size_t pieces = std::max<std::size_t>(1, (length + width - 1) / width);
    if (cursor) {
      out.cursor = {static_cast<int>(out.rows.size() + *cursor / width),
                    static_cast<int>(*cursor % width)};
    }
    for (std::size_t p = 0; p < pieces; ++p) {
      std::string piece = p * width < line.size() ? line.substr(p * width, width) : "";
      piece.resize(width, ' ');
      out.rows.push_back(std::move(piece));
      out.wrapped.push_back(p + 1 < pieces);
    }
  }
  return out;
}

// Takes rows off or adds them for the new height.
void fit(Screen& s, int rows, bool top_first, bool pull_back) {
  const int have = static_cast<int>(s.rows.size());
  const auto cols = s.rows.front().size();
  if (have > rows) {
    const int extra = have - rows;
    const int below = have - 1 - s.cursor.row;
    const int top = top_first ? std::min(extra, s.cursor.row) : std::max(0, extra - below);
    s.rows.erase(s.rows.begin(), s.rows.begin() + top);
    s.wrapped.erase(s.wrapped.begin(), s.wrapped.begin() + top);
    s.rows.resize(static_cast<std::size_t>(rows));
    s.wrapped.resize(static_cast<std::size_t>(rows));
    s.cursor.row -= top;
  } else if (have < rows) {
    const auto added = static_cast<std::size_t>(rows - have);
    if (pull_back) {
      s.rows.insert(s.rows.begin(), added, std::string(cols, '~'));
      s.wrapped.insert(s.wrapped.begin(), added, false);
      s.cursor.row += rows - have;
    } else {
      s.rows.resize(static_cast<std::size_t>(rows), std::string(cols, ' '));
      s.wrapped.resize(static_cast<std::size_t>(rows), false);
    }
  }
}

// A MemoryWindow, seen through a window that checks every call before passing it on and
// hands out the fuzzer's keys. (MemoryWindow's own queue keeps a copy of the screen at each
// read, which would make long key streams on big windows slow; only a change of size goes
// through it, with the rows the terminal made of the old ones.)
//
// During a read of a typed line it follows the line key by key: where its latest drawing
// starts, and whether that drawing was made again after a resize. When the read starts with
// every cell from the cursor on blank, as after each of the game's prompts, nothing but the
// line can be there later: no old drawing of the line may be where the new one goes.
class CheckedWindow final : public console::Window {
 public:
  struct Line {
    LineModel typed;
    // The cell offset of the drawing's start, negative once scrolled away; unknown only
    // between a resize and the check of what the console drew for it.
    std::optional<long> start;
    bool redrawn = false;
    bool blank_after = false;  // when the read started
    // The cells in front of the line on its row when the read started: the prompt, drawn
    // again in front of the line.
    std::string prompt;
  };

  CheckedWindow(Size size, Input& input)
      : memory_(size), wrapped_(static_cast<std::size_t>(size.rows), false), input_(input) {}

  Size size() const override { return memory_.size(); }
  void clear() override {
    memory_.clear();
    wrapped_.assign(wrapped_.size(), false);
  }
  void draw(Position p, unsigned char ch) override {
    if (!inside(p)) {
      std::fprintf(stderr, "draw at row %d col %d\n", p.row, p.col);
      fail("a draw outside the window");
    }
    if (redraw_) redraw_->draws.push_back({offset(p), ch});
    // The console goes on from a row it filled with CR LF, never by the terminal's wrap, and
    // a line feed from a row ends the terminal's wrap of it.
    if (p.col + 1 == memory_.size().cols) wrapped_[static_cast<std::size_t>(p.row)] = false;
    memory_.draw(p, ch);
  }
  void scroll_up() override {
    const long cols = memory_.size().cols;
    if (line_ && line_->start) *line_->start -= cols;
    if (redraw_) {
      ++redraw_->scrolls;
      for (Drawn& d : redraw_->draws) d.offset -= cols;
    }
    wrapped_.erase(wrapped_.begin());
    wrapped_.push_back(false);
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
    if (line_) {
      if (redraw_) check_redraw(*std::exchange(redraw_, std::nullopt));
      check_editing_position();
    }
    Key k = console::key(KeyKind::end_of_input);
    if (!failed_ && input_.more()) {
      const std::uint8_t b = input_.next();
      // A change of size wakes the reader as a key that means nothing, as the terminal's does.
      k = b == resize_key ? resize() : next_key(b, input_);
    }
    if (k.kind == KeyKind::end_of_input) failed_ = true;
    keys_.push_back(k);
    if (line_) line_->typed.feed(k);
    return k;
  }
  bool failed() const override { return failed_; }
  std::optional<console::Resize> take_resize() override { return std::exchange(resize_, {}); }

  const MemoryWindow& memory() const { return memory_; }

  bool inside(Position p) const {
    const Size s = memory_.size();
    return p.row >= 0 && p.row < s.rows && p.col >= 0 && p.col < s.cols;
  }
  // Keys read since the last call.
  std::vector<Key> take_keys() { return std::exchange(keys_, {}); }
  void playing_game() { game_ = true; }

  // A read of a typed line, its echo starting at the cursor.
  void begin_line(Position at) {
    const std::vector<std::string> rows = memory_.rows();
    const std::string& row = rows[static_cast<std::size_t>(at.row)];
    line_ = Line{{},
                 offset(at),
                 false,
                 blank_from(rows, offset(at)),
                 row.substr(0, static_cast<std::size_t>(at.col))};
  }
  Line end_line() {
    if (redraw_) fail("a read ended before drawing its line again after a resize");
    return *std::exchange(line_, std::nullopt);
  }

 private:
  struct Drawn {
    long offset;
    unsigned char ch;
  };
  // From a resize to the next wait for a key: the window as the terminal left it, its
  // cursor, and what was drawn.
  struct Redraw {
    std::vector<std::string> rows;
    Position cursor;
    int old_col;  // the cursor's before the change
    long scrolls = 0;
    std::vector<Drawn> draws;
    // Before the change: the window, its cursor and width, and the line's start.
    std::vector<std::string> before;
    Position old_cursor{0, 0};
    long old_cols = 1;
    std::optional<long> old_start;
    std::optional<int> narrowest;
  };

  long offset(Position p) const { return static_cast<long>(p.row) * memory_.size().cols + p.col; }

  Key resize() {
    old_rows_ = memory_.size().rows;
    const int old_col = memory_.cursor().col;
    const Position old_cursor = memory_.cursor();
    const long old_cols = memory_.size().cols;
    std::vector<std::string> before = memory_.rows();
    Screen now{memory_.rows(), wrapped_, memory_.cursor()};
    Size size = memory_.size();
    std::optional<bool> cuts;  // a terminal cuts or rewraps, not both
    int narrowest = memory_.size().cols;
    int fewest = memory_.size().rows;
    bool blanked = false;
    // Rows a taller window brings back are shown as unknown cells. They are the line's own
    // rows where the line began above the window, or rows went off the top on the way: then
    // nothing is known of the cells after the line any more.
    bool line_went_up = line_ && !(line_->start && *line_->start >= 0);
    for (bool more = true; more;) {
      const std::uint8_t rows = input_.next();
      const std::uint8_t cols_low = input_.next();
      const std::uint8_t cols_high = input_.next();
      size = size_from(rows, cols_low, cols_high);
      const std::uint8_t how = input_.next();
      more = (how & 16) != 0;
      narrowest = std::min(narrowest, size.cols);
      fewest = std::min(fewest, size.rows);
      if (how % 4 == 0) {
        blanked = true;
        const auto width = static_cast<std::size_t>(size.cols);
        const auto height = static_cast<std::size_t>(size.rows);
        const int row = input_.next() % size.rows;
        now = Screen{std::vector<std::string>(height, std::string(width, ' ')),
                     std::vector<bool>(height, false),
                     {row, input_.next() % size.cols}};
        continue;
      }
      if (!cuts) cuts = how % 4 == 1;
      now = *cuts ? cut(now, size.cols) : rewrap(now, size.cols);
      const int had_rows = static_cast<int>(now.rows.size());
      const int cursor_row = now.cursor.row;
      fit(now, size.rows, (how & 4) != 0, (how & 8) != 0);
      if (now.cursor.row < cursor_row) line_went_up = true;
      if (line_ && line_went_up && had_rows < size.rows && (how & 8) != 0) {
        line_->blank_after = false;
      }
    }
    memory_.resize(now.rows, now.cursor);
    memory_.read_key();
    wrapped_ = std::move(now.wrapped);
    const std::optional<int> told =
        blanked ? std::nullopt : std::optional<int>(std::min(narrowest, size.cols));
    resize_ = console::Resize{size, now.cursor, false, told,
                              blanked ? std::nullopt
                                      : std::optional<console::RowMoves>(console::RowMoves{
                                            old_rows_ - fewest, size.rows - fewest})};
    if (line_) {
      redraw_ = Redraw{std::move(now.rows), now.cursor, old_col,      0,   {}, std::move(before),
                       old_cursor,          old_cols,   line_->start, told};
      line_->start.reset();
    }
    return console::key(KeyKind::ignored);
  }

  // Whether draws front on are the line's cells in order, then blanks; start is where the
  // line's first cell goes, by the text rules from its start.
  bool drawn_from(const Redraw& r, const std::string& text, const std::vector<std::size_t>& shown,
                  std::size_t front, long& start) const {
    const long cols = memory_.size().cols;
    start = r.draws[front].offset - cells_before(text, shown.front(), cols);
    if (front > 0 && start != r.draws.front().offset + static_cast<long>(front)) return false;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const Drawn& d = r.draws[front + k];
      if (d.ch != static_cast<unsigned char>(text[shown[k]]) ||
          d.offset != start + cells_before(text, shown[k], cols)) {
        return false;
      }
    }
    for (std::size_t k = front + shown.size(); k < r.draws.size(); ++k) {
      if (r.draws[k].ch != ' ') return false;
    }
    return true;
  }

  // Whether the first front draws are the prompt the read started after.
  bool drawn_prompt(const Redraw& r, std::size_t front) const {
    const std::string& prompt = line_->prompt;
    if (front != prompt.size()) return false;
    for (std::size_t k = 0; k < front; ++k) {
      if (r.draws[k].ch != static_cast<unsigned char>(prompt[k])) return false;
    }
    return true;
  }

  // In place: every row the prompt and the line took, from the prompt's first cell, was
  // narrower than the new width (or the width stayed), the cursor stayed in its column (not the
  // last), and the drawing is the old one laid out at the new width from the prompt's row, counted
  // from the cursor's, with the rest of the old rows blanked.
  bool in_place(const Redraw& r, const std::string& text, std::size_t front, long start) const {
    if (!r.old_start || r.scrolls != 0) return false;
    const long cols = memory_.size().cols;
    const long old_cols = r.old_cols;
    const long first = *r.old_start - static_cast<long>(front);
    const auto row_of = [](long offset, long width) {
      return offset >= 0 ? offset / width : -((-offset + width - 1) / width);
    };
    const long first_row = row_of(first, old_cols);
    const long start_col = first - first_row * old_cols;
    const bool held = r.narrowest && r.cursor.col == std::min(r.old_cursor.col, *r.narrowest - 1);
    if (start_col >= cols || (r.old_cursor.col != r.cursor.col && !held) ||
        r.old_cursor.col + 1 >= cols) {
      return false;
    }
    // The old cells, by row from the prompt's and column. The prompt drawn again is the one
    // the read started after (the window may have lost its cells since: they are restored).
    if (front != 0 && !drawn_prompt(r, front)) return false;
    std::vector<Position> old_cells;
    for (long o = first; o < *r.old_start; ++o) {
      const long row = row_of(o, old_cols);
      old_cells.push_back(
          {static_cast<int>(row - first_row), static_cast<int>(o - row * old_cols)});
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!takes_cell(text[i])) continue;
      const long o = *r.old_start + cells_before(text, i, old_cols);
      old_cells.push_back({static_cast<int>(row_of(o, old_cols) - first_row),
                           static_cast<int>(o - row_of(o, old_cols) * old_cols)});
    }
    const long fit = cols == old_cols ? cols : cols - 1;
    for (const Position p : old_cells) {
      if (p.col >= fit) return false;
    }
    const long cursor_row = r.old_cursor.row - first_row;
    const long top = r.cursor.row - cursor_row;
    if (cursor_row < 0 || top < 0 || start != top * cols + start_col + static_cast<long>(front)) {
      return false;
    }
    // What is left of the old rows is blank now, inside the window.
    const std::vector<std::string> rows = memory_.rows();
    std::vector<bool> drawn(static_cast<std::size_t>(memory_.size().rows * cols), false);
    for (const Drawn& d : r.draws) {
      if (d.ch != ' ' || &d - r.draws.data() < static_cast<long>(front)) {
        drawn[static_cast<std::size_t>(d.offset)] = true;
      }
    }
    for (const Position p : old_cells) {
      const long row = top + p.row;
      if (row >= memory_.size().rows) continue;
      const auto at = static_cast<std::size_t>(row * cols + p.col);
      if (!drawn[at] &&
          rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(p.col)] != ' ') {
        fail("a line drawn again in place left a cell of its old rows");
      }
    }
    return true;
  }

  // Nothing drawn: the cursor kept its column, and the window shows each cell of the line
  // where its old rows, moved with the cursor's, put it, which is also where it lies at the
  // new width. The line's start at the new width.
  long kept(const Redraw& r, const std::string& text, const std::vector<std::size_t>& shown) const {
    if (!r.old_start || r.scrolls != 0 || !r.narrowest)
      fail("a resize that was not told drew nothing");
    if (r.old_cursor.col != r.cursor.col) fail("a resize drew nothing for a cursor that moved");
    const long cols = memory_.size().cols;
    const long old_cols = r.old_cols;
    const auto row_of = [](long offset, long width) {
      return offset >= 0 ? offset / width : -((-offset + width - 1) / width);
    };
    const long shift = r.cursor.row - r.old_cursor.row;
    const long start_row = row_of(*r.old_start, old_cols) + shift;
    const long start =
        start_row * cols + (*r.old_start - row_of(*r.old_start, old_cols) * old_cols);
    for (const std::size_t i : shown) {
      const long o = *r.old_start + cells_before(text, i, old_cols);
      const long row = row_of(o, old_cols) + shift;
      const long col = o - row_of(o, old_cols) * old_cols;
      if (start + cells_before(text, i, cols) != row * cols + col) {
        fail("a resize drew nothing where the line lies otherwise at the new width");
      }
      if (row < 0 || row >= memory_.size().rows || col >= cols ||
          r.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] != text[i]) {
        fail("a resize drew nothing where the window does not show the line");
      }
    }
    return start;
  }

  // The console has taken the resize and waits for the next key: what it drew meanwhile
  // must be the line, whole, in place or on fresh cells.
  void check_redraw(const Redraw& r) {
    Line& line = *line_;
    const std::string& text = line.typed.text();
    const long cols = memory_.size().cols;
    const long cells = static_cast<long>(memory_.size().rows) * cols;
    const Position c = r.cursor;
    const long whole = cells_before(text, text.size(), cols);
    if (whole == 0) {
      // Nothing of the line was on the screen: it goes on from the terminal's cursor, or from
      // the next row when that stands in the last column on a prompt as wide as the window,
      // or inside a prompt's row that fits the new width.
      if (!r.draws.empty()) fail("a resize drew a line that had nothing on the screen");
      const long here = offset(memory_.cursor());
      const long at_cursor = offset(c) - r.scrolls * cols;
      bool inside_prompt = false;
      if (r.old_start) {
        const long width = (*r.old_start % r.old_cols + r.old_cols) % r.old_cols;
        inside_prompt = width < cols && c.col > 0 && c.col < width;
      }
      const bool next_row =
          (c.col == cols - 1 || inside_prompt) && here == (c.row + 1) * cols - r.scrolls * cols;
      if (here != at_cursor && !next_row) fail("a line with nothing shown moved off the cursor");
      line.start = here;
      line.redrawn = false;
      return;
    }
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (takes_cell(text[i])) shown.push_back(i);
    }
    if (shown.empty()) {
      // Only line feeds: nothing drawn tells where the line went, but the cursor does. Without
      // a scroll it stands at the editing position; after one, the line was drawn whole on
      // fresh rows, so it ends on the bottom row, in its start's column. The editing position
      // may then lie above the window, where the cursor cannot show it; where it does not, the
      // next key's check holds the cursor to it.
      line.start = r.scrolls == 0
                       ? offset(memory_.cursor()) - cells_before(text, line.typed.at(), cols)
                       : (memory_.size().rows - 1) * cols + memory_.cursor().col - whole;
      return;
    }
    if (r.draws.empty()) {
      line.start = kept(r, text, shown);
      line.redrawn = false;
      line.blank_after = false;
      return;
    }
    // The drawing: the cells in front of the line (its prompt), the line, then blanks over
    // what is left of the old rows when drawn in place.
    if (r.draws.size() < shown.size()) fail("after a resize the line was not drawn whole");
    // Where the prompt may be taken for blanks or the line (blanks in both), the prompt the
    // read started after is tried first.
    std::size_t front = line.prompt.size();
    long start = 0;
    bool found = front + shown.size() <= r.draws.size() && drawn_prompt(r, front) &&
                 drawn_from(r, text, shown, front, start);
    for (std::size_t f = 0; !found && f + shown.size() <= r.draws.size(); ++f) {
      found = drawn_from(r, text, shown, f, start);
      if (found) front = f;
    }
    if (!found) fail("after a resize the line was drawn again with another character or cell");
    const std::size_t blanks = r.draws.size() - front - shown.size();
    for (std::size_t k = 0; k < front; ++k) {
      if (r.draws[k].offset != r.draws.front().offset + static_cast<long>(k)) {
        fail("the prompt drawn again out of order");
      }
    }
    const long drawing = start - static_cast<long>(front) + r.scrolls * cols;
    if (in_place(r, text, front, start)) {
      // On the rows it had: what the terminal shows around them is not known to be blank.
      line.start = start;
      line.redrawn = false;
      line.blank_after = false;
      return;
    }
    if (blanks != 0) fail("blanks drawn after a line drawn again from a fresh row");
    // The prompt in front of the line, or the line alone, from a row's first column.
    if (front != 0 && !drawn_prompt(r, front)) fail("a line drawn again behind another prompt");
    // Where the drawing starts, on the window as the terminal left it.
    const long from = drawing;
    if (from < 0 || from % cols != 0) fail("a line drawn again not from a row's first column");
    const long row = from / cols;
    if (row < c.row || (row == c.row && c.col > 0)) {
      fail("a line drawn again over the cursor's row or above it");
    }
    if (from > cells) fail("a line drawn again past the row below the window");
    if (line.blank_after && !blank_from(r.rows, from)) {
      fail("a line drawn again over a cell that was not blank");
    }
    // With nothing of the line at or after the cursor, no row below the cursor's can hold it.
    const std::size_t at = line.typed.at();
    if (whole == cells_before(text, at, cols)) {
      // Unless it stays in the first column, a cut may have moved the cursor there onto a
      // cell of the line: through one column, where the first column is also the last.
      const bool fresh_here = c.col == 0 && r.old_col == 0;
      const long fresh = std::min<long>(c.row + (fresh_here ? 0 : 1), memory_.size().rows);
      if (row != fresh) fail("a line drawn again elsewhere than on the first fresh row");
    }
    line.start = start;
    line.redrawn = true;
  }

  void check_editing_position() const {
    const Line& line = *line_;
    if (!line.start) return;
    const long cols = memory_.size().cols;
    const long at = *line.start + cells_before(line.typed.text(), line.typed.at(), cols);
    if (at < 0) return;  // scrolled away: the console shows it on the top row
    if (at >= static_cast<long>(memory_.size().rows) * cols) {
      fail("the editing position below the window");
    }
    const Position p{static_cast<int>(at / cols), static_cast<int>(at % cols)};
    if (!(memory_.cursor() == p)) fail("waiting for a key off the editing position");
  }

  MemoryWindow memory_;
  std::vector<bool> wrapped_;
  Input& input_;
  std::optional<console::Resize> resize_;
  std::optional<Line> line_;
  std::optional<Redraw> redraw_;
  bool failed_ = false;
  bool game_ = false;
  int old_rows_ = 1;  // the height before the change being played
  std::vector<Key> keys_;
};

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
// text (a bell takes no cell, a line feed moves a row down). After a drawing made again
// from a fresh row, every other cell from its start on is blank.
void check_line_on_screen(const std::vector<std::string>& rows, long start, const std::string& text,
                          bool fresh) {
  const long cols = static_cast<long>(rows.front().size());
  const long cells = static_cast<long>(rows.size()) * cols;
  std::vector<bool> taken(fresh ? static_cast<std::size_t>(cells) : 0, false);
  long cell = start;
  for (const char c : text) {
    if (takes_cell(c)) {
      if (cell >= cells) fail("a line runs past the bottom without scrolling");
      if (cell >= 0) {
        const auto at = static_cast<std::size_t>(cell);
        if (rows[at / static_cast<std::size_t>(cols)][at % static_cast<std::size_t>(cols)] != c) {
          fail("the screen does not show the line that was read");
        }
        if (fresh) taken[at] = true;
      }
    }
    cell += cells_of(c, cols);
  }
  if (!fresh) return;
  for (long o = std::max(start, 0L); o < cells; ++o) {
    const auto at = static_cast<std::size_t>(o);
    if (!taken[at] &&
        rows[at / static_cast<std::size_t>(cols)][at % static_cast<std::size_t>(cols)] != ' ') {
      fail("a cell after the line drawn again is not blank");
    }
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
      window.take_keys();
      window.begin_line(console.cursor());
      const auto before = model.rows;
      char c = 0;
      std::string line;
      if (op == 3) {
        c = console.read_char();
      } else {
        line = console.read_line();
        if (line.size() > max_line) fail("read_line gave more than 254 characters");
      }
      const CheckedWindow::Line drawn = window.end_line();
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
      if (edited && drawn.start) {
        check_line_on_screen(model.rows, *drawn.start, typed, drawn.redrawn && drawn.blank_after);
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
