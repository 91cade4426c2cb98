#include "game/guess_number.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace game {
namespace {

// Lines longer than the conversion buffer are refused outright, never cut short.
constexpr std::size_t max_line = 255;
constexpr std::int32_t too_long_code = 256;

constexpr std::uint32_t max_u32 = std::numeric_limits<std::uint32_t>::max();

// Only space and tab: CR, LF, VT, FF and no-break space must stay offending characters.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// 16 means "no digit in any base", so a single comparison with the base rejects it.
constexpr std::uint32_t digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  return 16;
}

constexpr bool is_x(char c) {
  return c == 'x' || c == 'X';
}

// Indexes below are 0-based; the codes handed back are 1-based positions, hence the + 1.
Conversion reject_at(std::size_t index) {
  return {0, static_cast<std::int32_t>(index + 1)};
}

}  // namespace

Conversion convert_guess(std::string_view line) {
  const std::size_t length = line.size();
  if (length > max_line) return {0, too_long_code};
  if (length == 0) return {0, 1};

  std::size_t i = 0;
  bool negative = false;
  std::uint32_t base = 10;

  while (i < length && is_blank(line[i])) ++i;

  if (i < length) {
    if (line[i] == '-') {
      negative = true;
      ++i;
    } else if (line[i] == '+') {
      ++i;
    }
  }

  if (i < length) {
    const char c = line[i];
    if (c == '$' || is_x(c)) {
      base = 16;
      ++i;
    } else if (c == '%') {
      base = 2;
      ++i;
    } else if (c == '&') {
      base = 8;
      ++i;
    } else if (c == '0' && i + 1 < length && is_x(line[i + 1])) {
      base = 16;
      i += 2;
    }
  }

  // Strictly before the last character, so a lone "0" keeps its digit.
  while (i + 1 < length && line[i] == '0') ++i;

  if (i >= length) return reject_at(i);

  if (line[i] == '\0') {
    // A NUL right after skipped zeros still ends a valid number: zero.
    if (i > 0 && line[i - 1] == '0') return {0, 0};
    return reject_at(i);
  }

  // A negated decimal may reach 2^31, whose negation is still representable.
  const std::uint32_t limit = base != 10 ? max_u32 : negative ? 2147483648u : 2147483647u;
  const std::uint32_t max_multiplicand = max_u32 / base;
  std::uint32_t magnitude = 0;

  for (; i < length; ++i) {
    const char c = line[i];
    if (c == '\0') break;
    const std::uint32_t d = digit_value(c);
    if (d >= base) return reject_at(i);
    // Two steps so that nothing wraps: magnitude × base + d > limit, all within 32 bits.
    if (magnitude > max_multiplicand) return reject_at(i);
    const std::uint32_t product = magnitude * base;
    if (product > limit - d) return reject_at(i);
    magnitude = product + d;
  }

  // Unsigned negation wraps by definition; the signed reading of the pattern is the value.
  const std::uint32_t pattern = negative ? 0u - magnitude : magnitude;
  return {static_cast<std::int32_t>(pattern), 0};
}

}  // namespace game
