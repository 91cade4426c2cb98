#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

// A pipe in packet mode, non-blocking: every write(2) to it arrives as one read, so a test
// can count the writes a program made. False where the kernel has no such pipes.
inline bool open_packet_pipe(int (&fds)[2]) {
  return pipe2(fds, O_DIRECT | O_NONBLOCK) == 0;
}

// The writes made to the pipe since the last call, one string each.
inline std::vector<std::string> packets(int read_end) {
  std::vector<std::string> got;
  char packet[4096];
  ssize_t n;
  while ((n = read(read_end, packet, sizeof packet)) > 0) {
    got.emplace_back(packet, static_cast<std::size_t>(n));
  }
  return got;
}
