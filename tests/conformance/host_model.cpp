#include "tests/conformance/host_model.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace conformance {

namespace {

// Nothing written in it: a blank written is a cell too.
bool blank(const HostRow& row) {
  return row.used == 0;
}

void push_top(HostScreen& s, Host host) {
  if (host == Host::rewraps) {
    s.history.push_back(std::move(s.rows.front()));
    ++s.pullable;
  }
  s.rows.erase(s.rows.begin());
  --s.row;
}

// The height first, as both hosts do: rows go from the bottom while they are below the
// cursor (blank ones only, where the host cuts), then from the top; a taller window takes
// rows back from the history.
void fit_height(HostScreen& s, Host host, int rows) {
  const std::size_t cols = s.rows.front().cells.size();
  while (static_cast<int>(s.rows.size()) > rows && static_cast<int>(s.rows.size()) - 1 > s.row &&
         (host == Host::rewraps || s.windows || blank(s.rows.back()))) {
    s.rows.pop_back();
  }
  while (static_cast<int>(s.rows.size()) > rows) push_top(s, host);
  while (static_cast<int>(s.rows.size()) < rows) {
    if (host == Host::rewraps && s.pullable > 0 && !s.history.empty()) {
      HostRow row = std::move(s.history.back());
      s.history.pop_back();
      --s.pullable;
      row.cells.resize(cols, ' ');
      row.used = std::min(row.used, cols);
      s.rows.insert(s.rows.begin(), std::move(row));
      ++s.row;
    } else {
      s.rows.push_back({std::string(cols, ' '), false, 0, {}});
    }
  }
}

void cut(HostScreen& s, int cols) {
  const auto width = static_cast<std::size_t>(cols);
  for (HostRow& row : s.rows) {
    row.cells.resize(width, ' ');
    row.wrapped = false;
    row.used = std::min(row.used, width);
  }
  s.col = std::min(s.col, cols - 1);
}

// Every row, of the history and of the window, split at the new width, the rows the host
// wrapped itself joined first; what is kept of a row is the cells written in it. The window
// shows the last rows, the rest is history.
void rewrap(HostScreen& s, int cols) {
  const auto width = static_cast<std::size_t>(cols);
  std::vector<HostRow> all = std::move(s.history);
  const std::size_t cursor_row = all.size() + static_cast<std::size_t>(s.row);
  for (HostRow& row : s.rows) all.push_back(std::move(row));
  std::vector<HostRow> out;
  std::size_t cursor = 0;  // in out, as row * width + col
  for (std::size_t r = 0; r < all.size();) {
    std::string line;
    std::size_t used = 0;
    std::optional<std::size_t> at;
    bool more = true;
    while (more && r < all.size()) {
      if (r == cursor_row) at = line.size() + static_cast<std::size_t>(s.col);
      used = line.size() + all[r].used;
      line += all[r].cells;
      more = all[r++].wrapped;
    }
    const std::size_t pieces = std::max<std::size_t>(1, (used + width - 1) / width);
    // A cursor past what was written stays on its last row, at most in the last column.
    if (at) {
      const std::size_t on = std::min(*at / width, pieces - 1);
      cursor = (out.size() + on) * width + std::min(*at - on * width, width - 1);
    }
    for (std::size_t p = 0; p < pieces; ++p) {
      std::string piece = p * width < line.size() ? line.substr(p * width, width) : "";
      piece.resize(width, ' ');
      const std::size_t piece_used = p + 1 < pieces ? width : used - std::min(used, p * width);
      out.push_back({std::move(piece), p + 1 < pieces, piece_used, {}});
    }
  }
  const std::size_t rows = s.rows.size();
  // The window ends at the last row, but never leaves the cursor's row above it.
  std::size_t top = out.size() > rows ? out.size() - rows : 0;
  top = std::min(top, cursor / width);
  while (out.size() < top + rows) out.push_back({std::string(width, ' '), false, 0, {}});
  s.history.assign(std::make_move_iterator(out.begin()),
                   std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(top)));
  s.rows.assign(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(top)),
                std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(top + rows)));
  s.pullable = std::min(s.pullable, s.history.size());
  s.row = static_cast<int>(cursor / width - top);
  s.col = static_cast<int>(cursor % width);
}

std::string without_trailing_blanks(std::string row) {
  // A NUL is written to the console as a blank.
  row.erase(row.find_last_not_of(std::string_view(" \0", 2)) + 1);
  return row;
}

// The Windows console host that wraps text output on resize. The height first: a shorter
// window gives up its rows below the cursor's (they stay in the buffer), then its top rows;
// a taller one takes rows back from above. A new width splits each logical line of the
// buffer into rows of it, and the window ends where the line of its last row now ends, never
// below the cursor's row.
void console_host_resize(HostScreen& s, Size size) {
  constexpr int buffer_rows = 300;
  std::vector<HostRow> old = std::move(s.history);
  const int cursor_row = static_cast<int>(old.size()) + s.row;
  int top = static_cast<int>(old.size());
  int bottom = top + static_cast<int>(s.rows.size()) - 1;
  for (HostRow& row : s.rows) old.push_back(std::move(row));
  for (HostRow& row : s.below) old.push_back(std::move(row));
  const auto old_cols = static_cast<int>(old.front().cells.size());
  while (bottom - top + 1 > size.rows && bottom > cursor_row) --bottom;
  top = std::min(std::max(0, bottom - size.rows + 1), cursor_row);
  bottom = top + size.rows - 1;
  // A window taller than the buffer was: its rows below the old ones are blank rows too.
  while (static_cast<int>(old.size()) <= bottom) {
    old.push_back({std::string(static_cast<std::size_t>(old_cols), ' '), false, 0, {}});
  }
  int row = cursor_row;
  int col = s.col;
  std::vector<HostRow> out;
  if (size.cols == old_cols) {
    out = std::move(old);
  } else {
    const int window_bottom = bottom;
    const auto width = static_cast<std::size_t>(size.cols);
    const auto n = static_cast<int>(old.size());
    for (int r = 0; r < n; ++r) {
      const auto at_row = [&](int i) -> const HostRow& { return old[static_cast<std::size_t>(i)]; };
      std::string line;
      const int first = r;
      while (r + 1 < n && at_row(r).wrapped && at_row(r).cells == at_row(r).left &&
             at_row(r + 1).cells == at_row(r + 1).left) {
        line += at_row(r++).cells;
      }
      line += without_trailing_blanks(at_row(r).cells);
      const bool has_cursor = cursor_row >= first && cursor_row <= r;
      std::size_t at = 0;
      if (has_cursor) {
        at = static_cast<std::size_t>((cursor_row - first) * old_cols + s.col);
        line.resize(std::max(line.size(), at), ' ');
      }
      const std::size_t pieces = std::max<std::size_t>(1, (line.size() + width - 1) / width);
      const auto placed = static_cast<int>(out.size());
      if (has_cursor) {
        const std::size_t on = std::min(at / width, pieces - 1);
        row = placed + static_cast<int>(on);
        col = static_cast<int>(std::min(at - on * width, width - 1));
      }
      for (std::size_t p = 0; p < pieces; ++p) {
        std::string piece = p * width < line.size() ? line.substr(p * width, width) : "";
        piece.resize(width, ' ');
        out.push_back({std::move(piece), p + 1 < pieces, 0, {}});
      }
      if (first <= window_bottom && window_bottom <= r) bottom = static_cast<int>(out.size()) - 1;
    }
    // Past the buffer's height the rows below the window go, and the oldest ones only as far
    // as the window's own rows need.
    if (const int over = std::max(bottom, row) + 1 - buffer_rows; over > 0) {
      out.erase(out.begin(), out.begin() + over);
      row -= over;
      bottom -= over;
    }
    out.resize(std::min<std::size_t>(out.size(), buffer_rows));
    top = std::min(std::max(0, bottom - size.rows + 1), row);
  }
  top = std::min(top, buffer_rows - size.rows);
  const std::string blank_row(static_cast<std::size_t>(size.cols), ' ');
  while (out.size() < static_cast<std::size_t>(buffer_rows))
    out.push_back({blank_row, false, 0, {}});
  for (HostRow& r : out) r.left = r.cells;
  const auto cut = [&](int from, int to) {
    return std::vector<HostRow>(std::make_move_iterator(out.begin() + from),
                                std::make_move_iterator(out.begin() + to));
  };
  s.history = cut(0, top);
  s.rows = cut(top, top + size.rows);
  s.below = cut(top + size.rows, buffer_rows);
  s.row = row - top;
  s.col = col;
}

}  // namespace

void resize(HostScreen& s, Host host, Size size) {
  if (s.windows && host == Host::rewraps) {
    console_host_resize(s, size);
    s.row = std::clamp(s.row, 0, size.rows - 1);
    return;
  }
  fit_height(s, host, size.rows);
  if (size.cols != static_cast<int>(s.rows.front().cells.size())) {
    if (host == Host::cuts) {
      cut(s, size.cols);
    } else {
      rewrap(s, size.cols);
    }
  }
  if (s.row < 0 && host == Host::cuts) s.cursor_lost = true;
  s.row = std::clamp(s.row, 0, size.rows - 1);
}

}  // namespace conformance
