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

// How many of the history's last rows a taller window takes back after tmux has rewrapped
// every row to width: its count of rows scrolled off, moved as it moves rows one by one. A
// row it splits adds its new rows to the count when it is no further down than the count
// (a row scrolled off, or the window's first rows, which the split pushes off); a row that
// takes in the rows it wrapped into takes them from the count where they were among the
// rows counted.
std::size_t scrolled_after_rewrap(const std::vector<HostRow>& all, std::size_t width,
                                  std::size_t scrolled) {
  std::vector<std::size_t> used;
  for (const HostRow& row : all) used.push_back(row.used);
  std::vector<bool> taken(all.size(), false);
  std::size_t to = 0;  // rows made so far
  // The rows after yy joined to the row made last, which holds cells cells.
  const auto join = [&](std::size_t yy, std::size_t cells) {
    std::size_t lines = 0;
    bool partial = false;
    for (std::size_t next = yy + 1; next < all.size(); next = yy + 1 + lines) {
      if (used[next] > 0 && cells == width) break;
      const std::size_t take = std::min(used[next], width - cells);
      cells += take;
      ++lines;
      if (take != used[next]) {
        used[next] -= take;
        partial = true;
        break;
      }
      if (!all[next].wrapped || cells == width) break;
    }
    if (partial) --lines;
    for (std::size_t i = yy + 1; i < yy + 1 + lines; ++i) taken[i] = true;
    const std::size_t at = to - 1;
    if (scrolled > at + lines) {
      scrolled -= lines;
    } else if (scrolled > at) {
      scrolled = at;
    }
  };
  for (std::size_t yy = 0; yy < all.size(); ++yy) {
    if (taken[yy]) continue;
    const std::size_t cells = used[yy];
    if (cells == width) {
      ++to;
    } else if (cells > width) {
      const std::size_t lines = (cells + width - 1) / width;
      if (yy <= scrolled) scrolled += lines - 1;
      to += lines;
      if (all[yy].wrapped) join(yy, cells - (lines - 1) * width);
    } else {
      ++to;
      if (all[yy].wrapped) join(yy, cells);
    }
  }
  return scrolled;
}

// Every row, of the history and of the window, split at the new width, the rows the host
// wrapped itself joined first; what is kept of a row is the cells written in it. The window
// shows the last rows, the rest is history.
void rewrap(HostScreen& s, int cols) {
  const auto width = static_cast<std::size_t>(cols);
  std::vector<HostRow> all = std::move(s.history);
  const std::size_t cursor_row = all.size() + static_cast<std::size_t>(s.row);
  for (HostRow& row : s.rows) all.push_back(std::move(row));
  const std::size_t scrolled = scrolled_after_rewrap(all, width, s.pullable);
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
    if (at && s.rewrapper == Rewrapper::tmux) at = std::min(*at, used);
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
  std::size_t top = out.size() > rows ? out.size() - rows : 0;
  if (s.rewrapper == Rewrapper::tmux) {
    if (cursor / width < top) cursor = top * width;
  } else {
    top = std::min(top, cursor / width);
  }
  while (out.size() < top + rows) out.push_back({std::string(width, ' '), false, 0, {}});
  s.history.assign(std::make_move_iterator(out.begin()),
                   std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(top)));
  s.rows.assign(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(top)),
                std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(top + rows)));
  s.pullable = std::min(scrolled, s.history.size());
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
