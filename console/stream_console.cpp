#include "console/stream_console.hpp"

#include <algorithm>

namespace console {

void StreamConsole::write(std::string_view text) {
  if (!failed_ && !write_stream(out_, text)) failed_ = io_failed_ = true;
}

// Reads more input into the buffer; false at the end of input or on an error.
bool StreamConsole::fill() {
  if (at_end_) return false;
  buffer_.erase(0, next_);
  next_ = 0;
  char chunk[4096];
  const long n = read_stream(in_, chunk, sizeof chunk);
  if (n > 0) {
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  at_end_ = true;
  if (n < 0) io_failed_ = true;
  return false;
}

std::string StreamConsole::read_line() {
  std::string line;
  for (;;) {
    if (failed_) return line;
    const std::size_t lf = buffer_.find('\n', next_);
    const std::size_t stop = lf == std::string::npos ? buffer_.size() : lf;
    // Only the first characters count; the rest of a long line is dropped unread.
    const std::size_t room =
        LineEditor::max_length + 1 - std::min(line.size(), LineEditor::max_length + 1);
    line.append(buffer_, next_, std::min(stop - next_, room));
    next_ = stop;
    if (lf != std::string::npos) {
      ++next_;
      break;
    }
    if (!fill()) {
      // A last line without its LF is still a line; nothing at all is the end of input.
      if (line.empty()) failed_ = true;
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > LineEditor::max_length) line.resize(LineEditor::max_length);
  return line;
}

}  // namespace console
