#include "console/console.hpp"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace console {

namespace {

long row_of(long offset, long cols) {
  return offset >= 0 ? offset / cols : -((-offset + cols - 1) / cols);
}

}  // namespace

void Console::write_number(std::int32_t n) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

char Console::read_char() {
  const std::string line = read_line();
  return line.empty() ? '\r' : line.front();
}

// Maps positions of the line being read to cells, from the line's anchor, by the text rules:
// a bell takes no cell, a line feed moves a whole row down, any other character takes one.
class WindowConsole::LineEcho final : public LineEditor::Echo {
 public:
  LineEcho(WindowConsole& console, const LineEditor& editor) : console_(console), editor_(editor) {}

  // How far the characters before index move the cursor, in cells: a row down is cols cells.
  long width(std::size_t index) const { return width(index, console_.size_.cols); }
  long width(std::size_t index, long cols) const {
    long cells = 0;
    for (std::size_t i = 0; i < index; ++i) {
      switch (advance(static_cast<unsigned char>(editor_.text()[i]))) {
        case Advance::none:
          break;
        case Advance::cell:
          ++cells;
          break;
        case Advance::row:
          cells += cols;
          break;
      }
    }
    return cells;
  }

  bool shown(std::size_t index) const { return console_.line_anchor_ + width(index) >= 0; }
  // False also for a cell below the window, where a line may reach after the window shrank.
  bool inside(std::size_t index) const {
    const long offset = console_.line_anchor_ + width(index);
    return offset >= 0 && offset < static_cast<long>(console_.size_.rows) * console_.size_.cols;
  }

  Position cell(std::size_t index) const {
    const long offset = console_.line_anchor_ + width(index);
    const long cols = console_.size_.cols;
    long row = row_of(offset, cols);
    const long col = offset - row * cols;
    // A row that has scrolled away above the window: the nearest we can show is the top.
    if (row < 0) row = 0;
    return {static_cast<int>(row), static_cast<int>(col)};
  }

  // Nothing is drawn for a cell that has left the window: at its clamped place on the top
  // row it would cover another character of the line.
  void draw(std::size_t index) override {
    if (!shown(index)) {
      console_.cursor_ = cell(index + 1);
      return;
    }
    console_.cursor_ = cell(index);
    console_.put(static_cast<unsigned char>(editor_.text()[index]));
  }

  void erase(std::size_t index, unsigned char removed) override {
    const Position p = cell(index);
    if (advance(removed) == Advance::cell && inside(index)) console_.draw_cell(p, ' ');
    console_.cursor_ = p;
  }

  void end_line() override { console_.put_line_end(); }

  // How many rows below the cursor's row the characters from index on may reach once the
  // terminal has changed to new_cols columns and put the cursor in column new_col. The
  // terminal does not say what it did with the rows as laid out now: one that cuts them
  // keeps their number; one that rewraps them splits each into rows of new_cols (it joins
  // only rows it wrapped itself, which fit in the same bound).
  long rows_reached(std::size_t index, int new_col, int new_cols) const {
    const std::string& text = editor_.text();
    const long cols = console_.size_.cols;
    const long first = console_.line_anchor_ + width(index);
    const long first_row = row_of(first, cols);
    const long first_col = first - first_row * cols;
    long rows = 0;
    long row = first_row;
    long used = first_col;  // cells up to the last character on row
    const auto close_row = [&] {
      if (row == first_row) {
        if (used > first_col) rows += (new_col + (used - first_col) - 1) / new_cols;
      } else {
        rows += std::max(1L, (used + new_cols - 1) / new_cols);
      }
    };
    long offset = first;
    for (std::size_t i = index; i < text.size(); ++i) {
      const Advance a = advance(static_cast<unsigned char>(text[i]));
      if (a == Advance::none) continue;
      if (a == Advance::row) {
        offset += cols;
        continue;
      }
      const long r = row_of(offset, cols);
      if (r != row) {
        close_row();
        // Rows a line feed passed over hold none of the line's characters.
        rows += r - row - 1;
        row = r;
        used = 0;
      }
      used = std::max(used, offset - r * cols + 1);
      ++offset;
    }
    close_row();
    return rows;
  }

 private:
  WindowConsole& console_;
  const LineEditor& editor_;
};

WindowConsole::WindowConsole(Window& window)
    : window_(window),
      size_(window.size()),
      row_extents_(static_cast<std::size_t>(size_.rows), -1) {}

std::optional<Resize> WindowConsole::take_resize() {
  auto resize = window_.take_resize();
  if (resize) {
    resize->cursor = {std::clamp(resize->cursor.row, 0, resize->size.rows - 1),
                      std::clamp(resize->cursor.col, 0, resize->size.cols - 1)};
  }
  return resize;
}

void WindowConsole::apply(const Resize& resize) {
  size_ = resize.size;
  cursor_ = resize.cursor;
  // Whatever the rows now hold, the terminal put it there.
  row_start_.reset();
  row_extents_.assign(static_cast<std::size_t>(size_.rows), -1);
}

bool WindowConsole::follow_resize() {
  const auto resize = take_resize();
  if (resize) apply(*resize);
  return resize.has_value();
}

// The rows the line took may now be kept, cut or rewrapped, and the terminal does not say
// which. Where they are sure to be kept, the prompt and the line are drawn again in place;
// elsewhere, whole, from the first column of a row that none of them can reach. The editing
// goes on from that drawing.
void WindowConsole::redraw_line(const Resize& resize, const LineEditor& editor, LineEcho& echo) {
  if (resize.continued) {
    // Nothing was written meanwhile: the screen is as the game left it.
    if (resize.size == size_ && resize.cursor == shown_cursor_) return;
    apply(resize);
    if (cursor_.col != 0) {
      cursor_.col = 0;
      line_feed();
    }
    redraw_from_row_start(editor, echo);
    return;
  }
  const std::size_t length = editor.text().size();
  if (echo.width(length) == 0) {
    // Nothing of the line is on the screen: it goes on from where the terminal's cursor is.
    follow_prompt(resize);
    return;
  }
  if (redraw_in_place(resize, editor, echo)) return;
  const std::size_t from = editor.position();
  const long reached = echo.rows_reached(from, resize.cursor.col, resize.size.cols);
  // A cursor that stays in the first column with nothing of the line at or after it is on
  // a fresh row. One that came there may stand on a cell of the line: a terminal that cuts
  // rows puts a cursor that stood further right in the last column, which in one column is
  // also the first, and keeps it there when the window widens again.
  const bool on_fresh_row =
      cursor_.col == 0 && resize.cursor.col == 0 && echo.width(length) == echo.width(from);
  const long start_row = resize.cursor.row + (on_fresh_row ? 0 : reached + 1);
  apply(resize);
  if (start_row < size_.rows) {
    cursor_ = {static_cast<int>(start_row), 0};
  } else {
    // Below the bottom only a new row is certain to be blank.
    cursor_ = {size_.rows - 1, 0};
    line_feed();
  }
  redraw_from_row_start(editor, echo);
}

// From the cursor, in the first column of a row: the prompt, when the console drew all of
// it, then the line.
void WindowConsole::redraw_from_row_start(const LineEditor& editor, LineEcho& echo) {
  // Without it the line alone starts the row, and is all there is in front of itself.
  if (!prompt_) prompt_.emplace();
  prompt_shown_ = true;
  draw_front_and_line(*prompt_, editor, echo);
}

// From the cursor: what stands in front of the line, then the line, whose start is after it.
void WindowConsole::draw_front_and_line(std::string_view front, const LineEditor& editor,
                                        LineEcho& echo) {
  for (const char c : front) put(static_cast<unsigned char>(c));
  line_anchor_ = cell_offset(cursor_);
  for (std::size_t i = 0; i < editor.text().size(); ++i) echo.draw(i);
}

// A resize with nothing typed: the line starts where the terminal's cursor is.
void WindowConsole::follow_prompt(const Resize& resize) {
  const long cols = size_.cols;
  const long width = line_anchor_ - row_of(line_anchor_, cols) * cols;  // of the prompt's row
  const bool one_row = prompt_shown_ && static_cast<long>(prompt_->size()) == width;
  apply(resize);
  if (width >= size_.cols && cursor_.col == size_.cols - 1) {
    // The prompt's row fills the new width, or is cut by it, and the terminal's cursor stands
    // on its last cell: the next key goes where a window this wide from the start puts it.
    prompt_shown_ = one_row && width == size_.cols;
    cursor_.col = 0;
    line_feed();
  } else if (width < size_.cols && cursor_.col > 0 && cursor_.col < width) {
    // The row fits, yet the cursor stands inside it: a narrower width that was never reported
    // cut the row and left the cursor on its last cell then, or another program moved it. The
    // next key goes to the next row, never over a cell of the prompt.
    prompt_shown_ = false;
    cursor_.col = 0;
    line_feed();
  } else {
    prompt_shown_ = one_row && width < size_.cols && cursor_.col == width;
  }
  line_anchor_ = cell_offset(cursor_);
}

namespace {

// Where the prompt in front of a line and the line's characters that take a cell go, from
// column start_col of the prompt's row at width cols, rows counted from that row; and where
// the editing position goes.
struct Layout {
  std::vector<Position> cells;
  Position at;
};

template <class Echo>
Layout laid_out(std::string_view front, const std::string& text, std::size_t position,
                long start_col, long cols, const Echo& echo) {
  const auto cell = [cols](long offset) {
    return Position{static_cast<int>(offset / cols), static_cast<int>(offset % cols)};
  };
  std::vector<Position> cells;
  const long line_start = start_col + static_cast<long>(front.size());
  for (long j = start_col; j < line_start; ++j) cells.push_back(cell(j));
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (advance(static_cast<unsigned char>(text[i])) == Advance::cell) {
      cells.push_back(cell(line_start + echo.width(i, cols)));
    }
  }
  return {std::move(cells), cell(line_start + echo.width(position, cols))};
}

}  // namespace

// When every row the prompt and the line take, from the prompt row's first column, is
// narrower than the new width (or the width is the same), and the terminal's cursor is in
// the column where the console last left it (the editing position, or after a key taken
// since, the cell it drew), or where a narrower width passed through held it, on a row the
// terminal's own moves explain, the terminal neither rewrapped them nor left any but their
// cells cut: they are where they were, counted from the cursor's row. They are drawn again
// there at the new width (a narrower width passed through may have cut cells), and what is
// left of their old rows is blanked; when every width held every row around them, whole, and
// they lie at the new width as they do now, nothing needs drawing. A cursor in the last column
// may be waiting to wrap: not known.
bool WindowConsole::redraw_in_place(const Resize& resize, const LineEditor& editor,
                                    LineEcho& echo) {
  const std::string& text = editor.text();
  const std::string_view front = prompt_shown_ ? std::string_view(*prompt_) : std::string_view();
  const long cols = size_.cols;
  const long first = line_anchor_ - static_cast<long>(front.size());
  const long first_row = row_of(first, cols);
  const long start_col = first - first_row * cols;
  const int new_cols = resize.size.cols;
  const Layout old_layout = laid_out(front, text, editor.position(), start_col, cols, echo);
  const std::vector<Position>& old_cells = old_layout.cells;
  const long shown_row = shown_cursor_.row - first_row;
  const int last_row = std::max(old_layout.at.row, old_cells.empty() ? 0 : old_cells.back().row);
  if (start_col >= new_cols || shown_row < 0 || shown_row > last_row ||
      shown_cursor_.col + 1 >= new_cols) {
    return false;
  }
  // A terminal that cuts rows, or one that keeps them whole past its width, holds a cursor
  // beyond a narrower width in that width's last column, and leaves it there on widening.
  // 0: not known.
  const int narrowest =
      std::min({resize.narrowest_cols.value_or(0), new_cols, static_cast<int>(cols)});
  const bool where_left = resize.cursor.col == shown_cursor_.col;
  const bool where_held =
      narrowest > 0 && resize.cursor.col == std::min(shown_cursor_.col, narrowest - 1);
  if (!where_left && !where_held) return false;
  if (resize.row_moves) {
    const int moved = resize.cursor.row - shown_cursor_.row;
    if (moved < -resize.row_moves->up || moved > resize.row_moves->down) return false;
  }
  // At the width they were drawn at, no terminal splits or joins rows, full ones included.
  const auto fits = [&](int width) {
    const int fit = width == cols ? width : width - 1;
    return std::all_of(old_cells.begin(), old_cells.end(),
                       [fit](Position p) { return p.col < fit; });
  };
  if (!fits(new_cols)) return false;
  const int top = resize.cursor.row - static_cast<int>(shown_row);
  if (top < 0) return false;
  // On another row at that column: a host moved the rows, or another program's output ended
  // there. Where the window reads its cells back, the prompt's row tells which.
  if (resize.cursor.row != shown_cursor_.row) {
    std::string shown_first(front);
    std::size_t cell = front.size();
    for (const char c : text) {
      if (advance(static_cast<unsigned char>(c)) != Advance::cell) continue;
      if (old_cells[cell++].row == 0) shown_first += c;
    }
    const std::optional<bool> kept = window_.shows({top, static_cast<int>(start_col)}, shown_first);
    if (kept && !*kept) return false;
  }
  const Layout new_layout = laid_out(front, text, editor.position(), start_col, new_cols, echo);
  const std::vector<Position>& new_cells = new_layout.cells;
  // Drawn again, the line ends where its last character leaves the cursor (a full row or a
  // line feed at the end: on the next one); past the bottom it would scroll the window.
  const long end = start_col + static_cast<long>(front.size()) + echo.width(text.size(), new_cols);
  if (top + end / new_cols >= resize.size.rows) return false;

  // Kept, too, only where every row of them stayed in the window at every height passed
  // through: a shorter window pushes rows out at its top or its bottom, and what a taller one
  // brings back may not be them as drawn (cells of a row scrolled away are not drawn at all).
  const bool stayed = resize.row_moves && first_row >= resize.row_moves->up &&
                      first_row + last_row < size_.rows - resize.row_moves->up;
  // And only where no width split a row, which moves the rows after it down and may push
  // rows out at the top: a row may hold more than the line, past a line feed or the line's
  // end. Every row from the one above the prompt's down is one the console knows, and none
  // reaches the narrowest width's last column. Rows a taller window brought back from above
  // are not known and may be split; a terminal may then drop rows below the cursor first,
  // so none of the line is below it.
  const auto rows_fit = [&](int width) {
    const int fit = width == cols ? width : width - 1;
    return std::all_of(row_extents_.begin() + std::max(first_row - 1, 0L), row_extents_.end(),
                       [fit](int extent) { return extent >= 0 && extent <= fit; });
  };
  if (where_left && narrowest > 0 && stayed && fits(narrowest) && shown_row == last_row &&
      rows_fit(narrowest) && new_cells == old_cells && new_layout.at == old_layout.at) {
    keep_in_place(resize, top - static_cast<int>(first_row), first_row);
    return true;
  }
  apply(resize);
  cursor_ = {top, static_cast<int>(start_col)};
  draw_front_and_line(front, editor, echo);
  for (const Position p : old_cells) {
    if (top + p.row >= size_.rows) continue;
    if (std::find(new_cells.begin(), new_cells.end(), p) == new_cells.end()) {
      draw_cell({top + p.row, p.col}, ' ');
    }
  }
  return true;
}

// The cells are as the console drew them, their rows moved by rows: what it knows of them
// is counted at the new width. It still knows the rows from the one above first_row down that
// stayed in the window at every height; rows above them may have been split and pushed out.
void WindowConsole::keep_in_place(const Resize& resize, int rows, long first_row) {
  const long cols = size_.cols;
  const auto moved = [&](long offset) {
    const long row = row_of(offset, cols);
    return (row + rows) * resize.size.cols + (offset - row * cols);
  };
  line_anchor_ = moved(line_anchor_);
  row_start_offset_ = moved(row_start_offset_);
  std::vector<int> extents(static_cast<std::size_t>(resize.size.rows), -1);
  const int up = resize.row_moves->up;
  for (int r = std::max(static_cast<int>(first_row) - 1, up); r < size_.rows - up; ++r) {
    if (r + rows >= 0 && r + rows < resize.size.rows) {
      extents[static_cast<std::size_t>(r + rows)] = row_extents_[static_cast<std::size_t>(r)];
    }
  }
  row_extents_ = std::move(extents);
  size_ = resize.size;
  cursor_ = resize.cursor;
  shown_cursor_ = resize.cursor;
}

void WindowConsole::finish() {
  window_.set_cursor(cursor_);
  window_.flush();
  shown_cursor_ = cursor_;
}

void WindowConsole::line_feed() {
  if (cursor_.row + 1 < size_.rows) {
    ++cursor_.row;
    return;
  }
  window_.set_cursor(cursor_);
  window_.scroll_up();
  row_extents_.erase(row_extents_.begin());
  row_extents_.push_back(0);
  line_anchor_ -= size_.cols;
  row_start_offset_ -= size_.cols;
  shown_cursor_ = {-1, -1};  // wherever the window scrolled from
}

void WindowConsole::draw_cell(Position p, unsigned char c) {
  window_.draw(p, c);
  if (int& extent = row_extents_[static_cast<std::size_t>(p.row)]; extent >= 0) {
    extent = std::max(extent, p.col + 1);
  }
  // After the last column a terminal waits to wrap: no column the cursor can be reported in.
  shown_cursor_ = {p.row, p.col + 1};
  const long row = cell_offset({p.row, 0});
  if (!row_start_ || row_start_offset_ != row) {
    if (p.col != 0) return;
    row_start_.emplace();
    row_start_offset_ = row;
  }
  std::string& cells = *row_start_;
  const auto col = static_cast<std::size_t>(p.col);
  if (col < cells.size()) {
    cells[col] = static_cast<char>(c);
  } else if (col == cells.size()) {
    cells.push_back(static_cast<char>(c));
  }
}

void WindowConsole::put(unsigned char c) {
  switch (c) {
    case '\r':
      cursor_.col = 0;
      return;
    case '\n':
      line_feed();
      return;
    case '\b':
      if (cursor_.col > 0) --cursor_.col;
      return;
    case '\a':
      return;
    default:
      break;
  }
  draw_cell(cursor_, c);
  if (++cursor_.col == size_.cols) {
    cursor_.col = 0;
    line_feed();
  }
}

void WindowConsole::clear_window() {
  follow_resize();
  window_.clear();
  row_extents_.assign(static_cast<std::size_t>(size_.rows), 0);
  cursor_ = {0, 0};
  row_start_.emplace();
  row_start_offset_ = 0;
  finish();
}

void WindowConsole::write(std::string_view text) {
  follow_resize();
  for (const char c : text) put(static_cast<unsigned char>(c));
  finish();
}

void WindowConsole::put_line_end() {
  put('\r');
  put('\n');
}

void WindowConsole::end_line() {
  follow_resize();
  put_line_end();
  finish();
}

std::string WindowConsole::read_line() {
  std::string typed;
  if (left_over_) {
    typed = std::move(*left_over_);
    left_over_.reset();
  } else {
    typed = edit_line();
  }
  const std::size_t line_feed = typed.find('\n');
  if (line_feed != std::string::npos) {
    left_over_ = typed.substr(line_feed + 1);
    typed.resize(line_feed);
  }
  return typed;
}

std::string WindowConsole::edit_line() {
  LineEditor editor;
  LineEcho echo(*this, editor);
  line_anchor_ = cell_offset(cursor_);
  const auto col = static_cast<std::size_t>(cursor_.col);
  prompt_.reset();
  if (col == 0) {
    prompt_.emplace();
  } else if (row_start_ && row_start_offset_ == cell_offset({cursor_.row, 0}) &&
             row_start_->size() >= col) {
    prompt_ = row_start_->substr(0, col);
  }
  prompt_shown_ = prompt_.has_value();
  for (;;) {
    // Only a typed line is drawn again on a resize; with nothing typed a resize is taken
    // as it comes.
    if (!editor.text().empty()) window_.await_settled_size();
    if (const auto resize = take_resize()) redraw_line(*resize, editor, echo);
    cursor_ = echo.cell(editor.position());
    finish();
    const Key key = window_.read_key();
    if (key.kind == KeyKind::end_of_input) break;
    const bool done = editor.feed(key, echo);
    if (done) break;
  }
  finish();
  return editor.text();
}

}  // namespace console
