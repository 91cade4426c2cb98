#include "game/secret.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(Scale, UpperHalfOfTheProductNeverARemainder) {
  const struct {
    std::uint32_t u, n, draw;
  } cases[] = {
      {0u, 10u, 0u},
      {0u, 1000u, 0u},
      {0xFFFFFFFFu, 10u, 9u},
      {0xFFFFFFFFu, 1000u, 999u},
      {0x80000000u, 10u, 5u},
      {0x80000000u, 1000u, 500u},
      {3499211612u, 100u, 81u},
  };
  for (const auto& c : cases) EXPECT_EQ(game::scale(c.u, c.n), c.draw) << c.u << " x " << c.n;
}

// MT19937 seeded with 5489 gives 3499211612, 581869302, 3890346734 first: out of 1000,
// 814, 135 and 905.
TEST(SecretDraw, AFreshSeedStartsAFreshSequence) {
  game::SecretDraw secret;
  secret.set_seed(5489);
  EXPECT_EQ(secret.draw(1000), 814);
  secret.set_seed(5489);
  EXPECT_EQ(secret.draw(1000), 814);
}

TEST(SecretDraw, ASeedEqualToTheRecordedComplementCarriesTheSequenceOn) {
  game::SecretDraw secret;
  secret.set_seed(5489);
  EXPECT_EQ(secret.draw(1000), 814);
  EXPECT_EQ(secret.seed, ~5489u);
  secret.set_seed(~5489u);
  EXPECT_EQ(secret.draw(1000), 135);
  EXPECT_EQ(secret.draw(1000), 905);
  secret.set_seed(7);
  secret.set_seed(5489);
  EXPECT_EQ(secret.draw(1000), 814);
}

TEST(SecretDraw, TheSecretOfEachRangeStaysInOneToN) {
  game::SecretDraw secret;
  for (const std::int32_t range : {10, 100, 1000}) {
    for (std::uint32_t tick = 0; tick < 2000; ++tick) {
      secret.set_seed(tick);
      const std::int32_t value = secret.draw(range) + 1;
      ASSERT_GE(value, 1);
      ASSERT_LE(value, range);
    }
  }
}

// The ticks counted across a pause match the milliseconds a steady clock measures around them
// and within them, to the coarse tick of some systems (about 16 ms) at each end: a tick in
// seconds, centiseconds or microseconds misses on every run.
TEST(TickCount, CountsMilliseconds) {
  using clock = std::chrono::steady_clock;
  const auto outer_start = clock::now();
  const std::uint32_t first = game::tick_count();
  const auto inner_start = clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto inner_end = clock::now();
  const std::uint32_t last = game::tick_count();
  const auto outer_end = clock::now();
  const auto ms = [](clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  const long long ticks = static_cast<std::uint32_t>(last - first);
  constexpr long long coarse = 2 * 16 + 2;
  EXPECT_GE(ticks, ms(inner_end - inner_start) - coarse);
  EXPECT_LE(ticks, ms(outer_end - outer_start) + coarse);
}

}  // namespace
