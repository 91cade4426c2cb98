#pragma once

#include <string>

#include "console/console.hpp"
#include "console/stream_io.hpp"

namespace console {

// The game on plain text streams, for input or output that is not a terminal: lines are
// read up to LF (a CR before it dropped, at most LineEditor::max_length kept), output is
// the bare text with the platform's line ends (stream_line_end), and clearing the window
// writes nothing.
class StreamConsole final : public Console {
 public:
  StreamConsole(StreamHandle in, StreamHandle out) : in_(in), out_(out) {}

  void clear_window() override {}
  void write(std::string_view text) override;
  void end_line() override { write(stream_line_end); }
  std::string read_line() override;
  bool error() const override { return failed_; }
  const char* error_text() const override {
    return io_failed_ ? "Input/output error" : "End of input";
  }

 private:
  bool fill();

  StreamHandle in_;
  StreamHandle out_;
  bool failed_ = false;
  bool at_end_ = false;
  bool io_failed_ = false;  // a read or write failed, rather than the input ending
  std::string buffer_;
  std::size_t next_ = 0;
};

}  // namespace console
