#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "console/held_output.hpp"
#include "console/posix/key_decoder.hpp"
#include "console/window.hpp"

namespace console {

// The window of a POSIX terminal, drawn with VT/xterm sequences. Construction records the
// terminal's modes and size and puts it in the game's non-canonical mode; the modes found
// are restored by restore_terminal(), on every way out.
//
// What the console draws is held and written in one write(2) when the window is about to
// wait: in read_key(), once no decoded key is left and no byte is readable (the last read
// took every byte there was, or a poll says so), before it waits for the answer to a cursor
// position request, and before it waits for the size to settle. Also by send_held(), by the
// destructor, and from the handlers of the ending and stop signals and the fatal report
// (write_held_output()).
class TerminalWindow final : public Window {
 public:
  // What the wait for the size to settle tells the time by: a test gives its own.
  using Clock = std::chrono::steady_clock::time_point (*)();

  TerminalWindow(int in_fd, int out_fd, Clock settle_clock = std::chrono::steady_clock::now);
  ~TerminalWindow() override;
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  Size size() const override { return size_; }
  void clear() override;
  void draw(Position p, unsigned char ch) override;
  void scroll_up() override;
  void set_cursor(Position p) override;
  void flush() override;
  void send_held() override { out_.send(); }
  Key read_key() override;
  bool failed() const override { return input_gone_ || out_.failed(); }
  std::optional<Resize> take_resize() override;
  void await_settled_size() override;

 private:
  // Where the terminal's own cursor is, as far as the bytes sent so far tell.
  struct TerminalCursor {
    Position at{0, 0};
    bool known = false;
    // A glyph went into the last column: the cursor still shows there, and the terminal
    // wraps before the next glyph.
    bool wrap_pending = false;
  };
  enum class Input { bytes, timeout, interrupted, gone };

  void forget_cursor_after_stop();
  void move_to(Position to);
  bool readable_now() const;
  Input receive(int timeout_ms);
  bool next_pending(Key& key);
  bool key_is_there() const;
  std::optional<Position> await_cursor_report();
  void passed(Size size);

  int in_fd_;
  int out_fd_;
  Clock settle_clock_;
  Size size_{24, 80};
  bool input_gone_ = false;
  HeldOutput out_;
  // The last read filled its buffer: more bytes may be there already.
  bool read_was_full_ = false;
  TerminalCursor cursor_;
  std::optional<Position> target_;
  KeyDecoder decoder_;
  std::vector<Key> pending_;
  std::size_t pending_next_ = 0;
  int resizes_announced_ = 0;  // resize signals already told to read_key's caller
  // Since the last resize told: a size other than size_ was seen, and the narrowest width and
  // fewest rows of those seen (size_'s own when none).
  bool passed_another_size_ = false;
  int narrowest_cols_;
  int fewest_rows_;
};

// Puts back the terminal modes found when the TerminalWindow was made. Async-signal-safe;
// does nothing when there is no TerminalWindow or the modes are already back.
void restore_terminal();

}  // namespace console
