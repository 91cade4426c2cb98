#pragma once

#include <string_view>

namespace console {

// Writes every byte to fd: retries interrupted calls, waits on a descriptor made
// non-blocking, and gives up on any other error or a write that takes nothing. False then.
// Async-signal-safe: only write(2) and poll(2).
bool write_all(int fd, std::string_view bytes);

}  // namespace console
