#pragma once

// The seeded random differential: random key lines played on the in-memory window, the
// reference, and on a real console; after every Enter the whole window and the cursor must
// be the same, and every answer the one the conversion gives for the line typed.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/conformance/case.hpp"
#include "tests/conformance/player.hpp"

namespace conformance {

struct Session {
  std::uint32_t seed;
  int rows;
  int cols;
  std::uint32_t tick;                   // of the reference game: its secrets
  std::vector<std::vector<Key>> lines;  // each ends with Enter
  int menu_lines;                       // the first ones answer the menu, the rest are guesses
  // Changes of the window's size among the keys: before key `at` of line `line`, a resize
  // or a drag (sizes gap_ms apart), in order.
  struct Change {
    std::size_t line;
    std::size_t at;
    std::vector<Size> sizes;
    int gap_ms;
  };
  std::vector<Change> changes;
};

// The session a seed makes. Guess lines whose answer would depend on the secret (accepted,
// within 1 to 1000) are drawn again: every console draws its own secret. Its changes of size
// come from a random source of their own, so that a seed's keys stay what they were.
// drags: also changes of several sizes in turn, where the reference knows what the console's
// game is told of them.
Session make_session(std::uint32_t seed, Console console, bool drags = true);

// The seeds a run covers: the command line's --seeds=<count> and --first=<seed>, taken out
// of argv before GoogleTest sees it (run_seeded_tests); a few fixed ones without them.
std::vector<std::uint32_t> seeds();

// The main of a test program over seeds: the seed arguments, then GoogleTest.
int run_seeded_tests(int argc, char** argv);

// Names each case of a test over seeds by its seed.
struct SeedName {
  std::string operator()(const testing::TestParamInfo<std::uint32_t>& info) const {
    return "Seed" + std::to_string(info.param);
  }
};

// Plays the session on the reference, as the console's kind of host, and on the console under
// test: after every Enter, and after every change of size where the console draws by itself,
// both show the same.
void differ(const Session& session, Player& console);

}  // namespace conformance
