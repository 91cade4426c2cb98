#pragma once

#include <cstdint>
#include <string_view>

namespace game {

// A typed guess line read as a number. code 0: accepted, value is the number. Any other
// code: rejected, value is 0 and code is the 1-based position where the line stopped
// being acceptable (length + 1 when it ended early, 256 when it was too long).
struct Conversion {
  std::int32_t value;
  std::int32_t code;
  friend bool operator==(const Conversion&, const Conversion&) = default;
};

Conversion convert_guess(std::string_view line);

}  // namespace game
