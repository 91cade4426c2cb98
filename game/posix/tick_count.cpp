#include <time.h>

#include "game/secret.hpp"

namespace game {

std::uint32_t tick_count() {
  timespec now{};
  // Boot time counts suspend too, as a tick counter since system start should.
  clock_gettime(CLOCK_BOOTTIME, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

}  // namespace game
