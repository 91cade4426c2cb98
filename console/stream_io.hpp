#pragma once

#include <cstddef>
#include <string_view>

// The platform's plain byte streams, under the plain-stream console.
namespace console {

#ifdef _WIN32
using StreamHandle = void*;  // a HANDLE
#else
using StreamHandle = int;  // a file descriptor
#endif

// Reads up to size bytes into buffer: how many came, 0 at the end of the input, -1 on an
// error.
long read_stream(StreamHandle in, char* buffer, std::size_t size);
// Writes every byte; false when that could not be done.
bool write_stream(StreamHandle out, std::string_view bytes);
// How a line of output ends on this platform.
extern const std::string_view stream_line_end;

}  // namespace console
