#pragma once

// A stream of resizes while a line is typed, shared by the terminals that play it: the sizes
// paced as a drag paces them, and keys typed among them. (The resize cases themselves, the
// screens they leave, are conformance cases: tests/conformance/cases/resize*.case.)

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/rows.hpp"

namespace e2e {

// Plays each size in turn, gap apart; between_keys are typed after the size at keys_after.
// The game offers resize(rows, cols), type(keys) and idle_until(time): whatever its terminal
// needs done meanwhile, until then.
template <class Game>
void play_sizes(Game& game, const std::vector<Cursor>& sizes, std::chrono::milliseconds gap,
                std::size_t keys_after = 0, const std::string& between_keys = "") {
  auto next = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    game.resize(sizes[i].row, sizes[i].col);
    if (i + 1 == keys_after) game.type(between_keys);
    next += gap;
    game.idle_until(next);
  }
}

inline std::string digits(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>('1' + i % 9);
  return out;
}

// Keys typed while the sizes still change: in a 1-10 game in a window of 10x30, 40 digits
// typed at the first guess prompt, then these sizes 30 ms apart, with the keys typed after
// the fourth.
inline const std::vector<Cursor> sizes_around_keys = {{10, 40}, {10, 50}, {10, 45}, {10, 60},
                                                      {10, 55}, {10, 35}, {10, 42}, {10, 38}};
inline const std::string keys_between_sizes = "ab\x1b[Dcd";  // Left, then c in place of b

// Whether the last drawing of the prompt and the line, from the first column of a row of the
// last width, is the whole line.
inline bool last_drawing_is_the_line(const std::vector<std::string>& screen) {
  const std::string line = "Enter A Guess: " + digits(40) + "acd";
  std::string shown;
  for (const std::string& row : screen) shown += row;
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown.ends_with(line) && (shown.size() - line.size()) % 38 == 0;
}

}  // namespace e2e
