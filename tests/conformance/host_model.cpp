#include "tests/conformance/host_model.hpp"

#include <algorithm>
#include <optional>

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
         (host == Host::rewraps || blank(s.rows.back()))) {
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
      s.rows.push_back({std::string(cols, ' '), false, 0});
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
      out.push_back({std::move(piece), p + 1 < pieces, piece_used});
    }
  }
  const std::size_t rows = s.rows.size();
  // The window ends at the last row, but never leaves the cursor's row above it.
  std::size_t top = out.size() > rows ? out.size() - rows : 0;
  top = std::min(top, cursor / width);
  while (out.size() < top + rows) out.push_back({std::string(width, ' '), false, 0});
  s.history.assign(std::make_move_iterator(out.begin()),
                   std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(top)));
  s.rows.assign(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(top)),
                std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(top + rows)));
  s.pullable = std::min(s.pullable, s.history.size());
  s.row = static_cast<int>(cursor / width - top);
  s.col = static_cast<int>(cursor % width);
}

}  // namespace

void resize(HostScreen& s, Host host, Size size) {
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
