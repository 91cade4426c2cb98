#pragma once

#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/window.hpp"

namespace console {

// A window in memory for tests: a grid of 8-bit cells, the cursor, and a queue of keys.
class MemoryWindow final : public Window {
 public:
  explicit MemoryWindow(Size size);

  Size size() const override { return size_; }
  void clear() override;
  void draw(Position p, unsigned char ch) override;
  void scroll_up() override;
  void set_cursor(Position p) override { cursor_ = p; }
  void flush() override { ++flushes_; }
  Key read_key() override;
  bool failed() const override { return failed_; }
  std::optional<Resize> take_resize() override { return std::exchange(resize_, {}); }

  // Queues keys; plain text queues one character key per byte, '\r' as Enter ('\n' stays
  // a character: the typed line feed).
  void type(std::string_view text);
  void press(Key key) { keys_.push_back({key, {}}); }
  // Queues a change of size, played as a terminal does it: when the read reaches it, the
  // window shows rows (their number and width are the new size) with its cursor at cursor,
  // as the terminal left them, and the read returns a key that means nothing. It tells the
  // narrowest width it passed through when given one, and that its rows moved only as far as
  // its height changed.
  void resize(std::vector<std::string> rows, Position cursor,
              std::optional<int> narrowest_cols = std::nullopt);
  // Queues a stop and a continue: when the read reaches it, the window shows rows, as other
  // programs left them meanwhile, with its cursor at cursor.
  void stop_and_continue(std::vector<std::string> rows, Position cursor);

  // The rows as text, one string of cols 8-bit characters per row.
  std::vector<std::string> rows() const;
  Position cursor() const { return cursor_; }
  int flushes() const { return flushes_; }
  // The screen as it was each time a key was read: shows what was visible at each wait.
  const std::vector<std::vector<std::string>>& screens_at_reads() const { return at_reads_; }
  const std::vector<Position>& cursors_at_reads() const { return cursors_at_reads_; }
  // How many cells had been drawn each time a key was read.
  const std::vector<int>& draws_at_reads() const { return draws_at_reads_; }

 private:
  Size size_;
  std::vector<std::string> cells_;
  Position cursor_{0, 0};
  struct Shown {
    std::vector<std::string> rows;
    Position cursor;
  };
  struct Queued {
    Key key;
    std::optional<Shown> resize;
    bool continued = false;
    std::optional<int> narrowest_cols = std::nullopt;
  };
  std::deque<Queued> keys_;
  std::optional<Resize> resize_;
  bool failed_ = false;
  int flushes_ = 0;
  std::vector<std::vector<std::string>> at_reads_;
  std::vector<Position> cursors_at_reads_;
  int draws_ = 0;
  std::vector<int> draws_at_reads_;
};

}  // namespace console
