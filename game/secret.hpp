#pragma once

#include <cstdint>
#include <random>

namespace game {

// floor(u * n / 2^32): spreads a 32-bit output evenly over 0 .. n-1 without a remainder.
std::uint32_t scale(std::uint32_t u, std::uint32_t n);

// The generator behind each game's secret. A draw reinitialises it only when the seed has
// changed since the last initialisation, and then stores the seed's complement as the seed,
// so a later seed equal to that complement continues the old sequence.
struct SecretDraw {
  void set_seed(std::uint32_t value) { seed = value; }
  // 0 .. n-1
  std::int32_t draw(std::int32_t n);

  std::mt19937 generator;
  std::uint32_t seed = 0;
  std::uint32_t recorded = 0;
  bool initialised = false;
};

// Milliseconds since the system started, truncated to 32 bits: GetTickCount on Windows,
// the boot clock (suspend included) on POSIX.
std::uint32_t tick_count();

}  // namespace game
