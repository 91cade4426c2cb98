// The guess conversion against a second reading of its rule, written to be obviously right
// rather than fast: the line is cut at its first NUL, split into its parts in one pass, and
// the digits are evaluated in 64 bits with no early exit. The two must agree on every line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/guess_number.hpp"

namespace {

struct Naive {
  std::int64_t value;
  std::int64_t code;
};

int digit_of(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

Naive naive_convert(std::string_view full) {
  if (full.size() > 255) return {0, 256};
  if (full.empty()) return {0, 1};

  // Nothing from a NUL on is looked at; what is left is read as the whole line.
  std::string line;
  for (const char c : full) {
    if (c == '\0') break;
    line += c;
  }
  const std::size_t n = line.size();

  // The parts, as 0-based indexes: blanks [0, s), sign [s, p), prefix [p, d), digits [d, n).
  std::size_t s = 0;
  while (s < n && (line[s] == ' ' || line[s] == '\t')) ++s;
  std::size_t p = s;
  bool negative = false;
  if (p < n && (line[p] == '+' || line[p] == '-')) {
    negative = line[p] == '-';
    ++p;
  }
  std::size_t d = p;
  std::int64_t base = 10;
  if (d < n) {
    const char c = line[d];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      d += 1;
    } else if (c == '&') {
      base = 8;
      d += 1;
    } else if (c == '%') {
      base = 2;
      d += 1;
    } else if (c == '0' && d + 1 < n && (line[d + 1] == 'x' || line[d + 1] == 'X')) {
      base = 16;
      d += 2;
    }
  }

  // Positions below are 1-based, as the result codes are.
  if (d == n) return {0, static_cast<std::int64_t>(n) + 1};

  const std::uint64_t limit = base != 10 ? 4294967295u : negative ? 2147483648u : 2147483647u;
  std::int64_t first_bad = 0;      // first character that is no digit of the base
  std::int64_t first_too_big = 0;  // first digit at which the number passes the limit
  std::uint64_t number = 0;
  for (std::size_t i = d; i < n; ++i) {
    const int digit = digit_of(static_cast<unsigned char>(line[i]));
    if (digit >= base) {
      if (first_bad == 0) first_bad = static_cast<std::int64_t>(i) + 1;
      continue;
    }
    if (first_bad != 0 || first_too_big != 0) continue;
    // At most 4294967295 * 16 + 15 here: well inside 64 bits.
    const std::uint64_t next =
        number * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (next > limit) {
      first_too_big = static_cast<std::int64_t>(i) + 1;
    } else {
      number = next;
    }
  }
  if (first_bad != 0 || first_too_big != 0) {
    const std::int64_t code = first_bad == 0              ? first_too_big
                              : first_too_big == 0        ? first_bad
                              : first_bad < first_too_big ? first_bad
                                                          : first_too_big;
    return {0, code};
  }

  // The 32-bit pattern of the (possibly negated) magnitude, read as signed.
  std::int64_t signed_number =
      negative ? -static_cast<std::int64_t>(number) : static_cast<std::int64_t>(number);
  signed_number = ((signed_number % 4294967296) + 4294967296) % 4294967296;
  if (signed_number >= 2147483648) signed_number -= 4294967296;
  return {signed_number, 0};
}

void print_line(std::string_view line) {
  std::fprintf(stderr, "line (%zu bytes):", line.size());
  for (const char c : line) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const game::Conversion got = game::convert_guess(line);
  const Naive want = naive_convert(line);
  if (got.value != want.value || got.code != want.code) {
    print_line(line);
    std::fprintf(
        stderr, "convert_guess gave value %d code %d; the rule gives value %lld code %lld\n",
        got.value, got.code, static_cast<long long>(want.value), static_cast<long long>(want.code));
    std::abort();
  }
  return 0;
}
