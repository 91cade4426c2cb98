#include "console/memory_window.hpp"

#include <algorithm>

namespace console {

MemoryWindow::MemoryWindow(Size size)
    : size_(size), cells_(static_cast<std::size_t>(size.rows), std::string(size.cols, ' ')) {}

void MemoryWindow::clear() {
  for (auto& row : cells_) row.assign(static_cast<std::size_t>(size_.cols), ' ');
  cursor_ = {0, 0};
}

void MemoryWindow::draw(Position p, unsigned char ch) {
  ++draws_;
  cells_.at(static_cast<std::size_t>(p.row)).at(static_cast<std::size_t>(p.col)) =
      static_cast<char>(ch);
}

void MemoryWindow::scroll_up() {
  cells_.erase(cells_.begin());
  cells_.emplace_back(static_cast<std::size_t>(size_.cols), ' ');
}

Key MemoryWindow::read_key() {
  at_reads_.push_back(rows());
  cursors_at_reads_.push_back(cursor_);
  draws_at_reads_.push_back(draws_);
  if (keys_.empty()) {
    failed_ = true;
    return key(KeyKind::end_of_input);
  }
  Queued& next = keys_.front();
  const Key read = next.key;
  if (next.resize) {
    const Size before = size_;
    cells_ = std::move(next.resize->rows);
    size_ = {static_cast<int>(cells_.size()), static_cast<int>(cells_.front().size())};
    cursor_ = next.resize->cursor;
    const int taller = size_.rows - before.rows;
    resize_ = Resize{size_, cursor_, next.continued, next.narrowest_cols,
                     RowMoves{std::max(0, -taller), std::max(0, taller)}};
  }
  keys_.pop_front();
  return read;
}

void MemoryWindow::type(std::string_view text) {
  for (const char c : text) {
    press(c == '\r' ? key(KeyKind::enter) : character(static_cast<unsigned char>(c)));
  }
}

void MemoryWindow::resize(std::vector<std::string> rows, Position cursor,
                          std::optional<int> narrowest_cols) {
  keys_.push_back({key(KeyKind::ignored), Shown{std::move(rows), cursor}, false, narrowest_cols});
}

void MemoryWindow::stop_and_continue(std::vector<std::string> rows, Position cursor) {
  keys_.push_back({key(KeyKind::ignored), Shown{std::move(rows), cursor}, true});
}

std::vector<std::string> MemoryWindow::rows() const {
  return cells_;
}

}  // namespace console
