#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "console/stream_io.hpp"

namespace console {

// Output collected while the game runs and written in one write when it is about to wait
// for input. The last HeldOutput made is the one that write_held_output() writes.
//
// Signal handlers may interrupt any step here. What they see is always whole: bytes count
// once their append has finished, the buffer they are in stays where it is until a copy
// holds them, and bytes already handed to the system are never written twice.
class HeldOutput {
 public:
  explicit HeldOutput(StreamHandle out);
  ~HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  void append(std::string_view bytes);
  bool empty() const { return end_.load() == start_.load(); }
  // Writes what is held and empties the buffer; no write when nothing is held. False
  // when this write or one from a signal handler failed (and ever after).
  bool send();
  // A write of held bytes failed, here or in a signal handler.
  bool failed() const { return failed_.load() != 0; }

 private:
  friend void write_held_output();

  void grow(std::size_t needed);
  // Writes the held bytes from start to end; a failure is kept in failed_.
  void write_range(std::size_t start, std::size_t end);

  StreamHandle out_;
  std::size_t capacity_ = 0;
  std::atomic<char*> data_{nullptr};
  std::atomic<std::size_t> start_{0};  // moved on by a handler that wrote what was held
  std::atomic<std::size_t> end_{0};    // the end of the last whole append
  // Word-sized flags: a processor without byte-wide atomics (riscv64) has no lock-free
  // atomic<bool>, and a signal handler may only touch lock-free atomics.
  std::atomic<int> writing_{0};
  std::atomic<int> failed_{0};

  static_assert(std::atomic<char*>::is_always_lock_free);
  static_assert(std::atomic<std::size_t>::is_always_lock_free);
  static_assert(std::atomic<int>::is_always_lock_free);
};

// Writes what the last HeldOutput made holds, for a way out that ends or stops the run
// before it waits for input. Async-signal-safe on POSIX. Writes nothing while that
// HeldOutput is itself being written: those bytes are already on their way, and an ending signal or
// a fault during that write loses the part the kernel has not taken.
void write_held_output();

}  // namespace console
