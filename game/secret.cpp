#include "game/secret.hpp"

namespace game {

std::uint32_t scale(std::uint32_t u, std::uint32_t n) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(u) * n) >> 32);
}

std::int32_t SecretDraw::draw(std::int32_t n) {
  if (!initialised || seed != recorded) {
    generator.seed(seed);
    initialised = true;
    seed = ~seed;
    recorded = seed;
  }
  return static_cast<std::int32_t>(
      scale(static_cast<std::uint32_t>(generator()), static_cast<std::uint32_t>(n)));
}

}  // namespace game
