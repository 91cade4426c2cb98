#pragma once

#include <cstdint>
#include <string>

#include "console/console.hpp"
#include "game/secret.hpp"

namespace game {

// The game's whole state; it lives for the run.
extern std::int32_t ANSWER;
extern std::int32_t GUESS;
extern std::int32_t CNT;
extern std::int32_t ERROR;
extern char GAME;
extern std::string UI;

// One more accepted guess. Past 2^31-1 the count wraps to negative rather than overflow.
constexpr std::int32_t count_up(std::int32_t count) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
}

using TickSource = std::uint32_t (*)();

// Plays games until the player declines another; returns then. A console whose error
// state is set ends it by throwing console::Failure.
void play(console::Console& console, TickSource tick = &tick_count);

}  // namespace game
