#include <windows.h>

#include "game/secret.hpp"

namespace game {

std::uint32_t tick_count() {
  return GetTickCount();
}

}  // namespace game
