#include "console/held_output.hpp"

#include <algorithm>
#include <cstring>

namespace console {

namespace {

// More than one wake-up of the game usually writes (a menu is about 90 bytes).
constexpr std::size_t first_capacity = 512;

std::atomic<HeldOutput*> g_live{nullptr};

}  // namespace

HeldOutput::HeldOutput(StreamHandle out) : out_(out) {
  g_live.store(this);
}

HeldOutput::~HeldOutput() {
  HeldOutput* self = this;
  g_live.compare_exchange_strong(self, nullptr);
  delete[] data_.load();
}

// The new buffer is published only once it holds every byte, and the old one is freed only
// after that: a handler reads one or the other, whole, at the same offsets.
void HeldOutput::grow(std::size_t needed) {
  const std::size_t capacity = std::max({needed, 2 * capacity_, first_capacity});
  char* const bigger = new char[capacity];
  char* const old = data_.load();
  if (old != nullptr) std::memcpy(bigger, old, end_.load());
  data_.store(bigger);
  capacity_ = capacity;
  delete[] old;
}

void HeldOutput::append(std::string_view bytes) {
  const std::size_t end = end_.load();
  if (end + bytes.size() > capacity_) grow(end + bytes.size());
  std::memcpy(data_.load() + end, bytes.data(), bytes.size());
  // The bytes first, then the end that makes them count.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  end_.store(end + bytes.size());
}

void HeldOutput::write_range(std::size_t start, std::size_t end) {
  if (end > start && !write_stream(out_, {data_.load() + start, end - start})) failed_.store(1);
}

bool HeldOutput::send() {
  writing_.store(1);
  write_range(start_.load(), end_.load());
  start_.store(0);
  end_.store(0);
  writing_.store(0);
  return failed_.load() == 0;
}

void write_held_output() {
  HeldOutput* const held = g_live.load();
  if (held == nullptr || held->writing_.exchange(1) != 0) return;
  const std::size_t end = held->end_.load();
  held->write_range(held->start_.load(), end);
  // For a stop: the run goes on afterwards and must not write these bytes again.
  held->start_.store(end);
  held->writing_.store(0);
}

}  // namespace console
