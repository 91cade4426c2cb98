#include "console/stream_io.hpp"

#include <errno.h>
#include <unistd.h>

#include "console/posix/write_all.hpp"

namespace console {

long read_stream(StreamHandle in, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(in, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

bool write_stream(StreamHandle out, std::string_view bytes) {
  return write_all(out, bytes);
}

const std::string_view stream_line_end = "\n";

}  // namespace console
