#include "game/guess_number.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

struct GuessCase {
  std::string line;
  std::int32_t value;
  std::int32_t code;
};

// Readable form of a line for test names: alphanumerics as they are, other characters as
// words, long runs of one character as count x token.
std::string token_for(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (std::isalnum(u)) return std::string(1, c);
  switch (c) {
    case ' ':
      return "sp";
    case '\t':
      return "tab";
    case '\0':
      return "nul";
    case '\r':
      return "cr";
    case '\v':
      return "vt";
    case '$':
      return "dollar";
    case '+':
      return "plus";
    case '-':
      return "minus";
    case '&':
      return "amp";
    case '%':
      return "pct";
    case '.':
      return "dot";
    default: {
      // Appended, not "c" + to_string(u): GCC 12 at -O3 reports that form's insert at the
      // front as an overlapping memcpy (a false -Wrestrict inside libstdc++).
      std::string name(1, 'c');
      name += std::to_string(u);
      return name;
    }
  }
}

std::string label_for(const std::string& line) {
  if (line.empty()) return "empty";
  std::string label;
  bool previous_alnum = false;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t run = 1;
    while (i + run < line.size() && line[i + run] == line[i]) ++run;
    const bool alnum = std::isalnum(static_cast<unsigned char>(line[i])) != 0;
    std::string piece;
    if (run >= 4) {
      piece = std::to_string(run) + "x" + token_for(line[i]);
      i += run;
    } else {
      piece = token_for(line[i]);
      i += 1;
    }
    const bool piece_alnum = alnum && run < 4;
    if (!label.empty() && !(previous_alnum && piece_alnum)) label += '_';
    label += piece;
    previous_alnum = piece_alnum;
  }
  return label;
}

// Shown when a case fails, so the offending line is identifiable even with NULs in it.
void PrintTo(const GuessCase& c, std::ostream* os) {
  *os << '"' << label_for(c.line) << "\" -> {" << c.value << ", " << c.code << '}';
}

class ConvertGuessTest : public testing::TestWithParam<GuessCase> {};

TEST_P(ConvertGuessTest, GivesValueAndCode) {
  const GuessCase& c = GetParam();
  const game::Conversion got = game::convert_guess(c.line);
  EXPECT_EQ(got.value, c.value);
  EXPECT_EQ(got.code, c.code);
}

const GuessCase cases[] = {
    {"", 0, 1},
    {" ", 0, 2},
    {"   ", 0, 4},
    {"42", 42, 0},
    {"  42", 42, 0},
    {"\t42", 42, 0},
    {"42 ", 0, 3},
    {"+7", 7, 0},
    {"-0", 0, 0},
    {"007", 7, 0},
    {"0123", 123, 0},
    {"$1F", 31, 0},
    {"$ff", 255, 0},
    {"x1F", 31, 0},
    {"0x1F", 31, 0},
    {"-0X10", -16, 0},
    {"%101", 5, 0},
    {"&17", 15, 0},
    {"2147483647", 2147483647, 0},
    {"2147483648", 0, 10},
    {"+2147483648", 0, 11},
    {"-2147483648", -2147483647 - 1, 0},
    {"-2147483649", 0, 11},
    {"4294967295", 0, 10},
    {"0000000000002147483647", 2147483647, 0},
    {"$FFFFFFFF", -1, 0},
    {"$80000000", -2147483647 - 1, 0},
    {"-$FFFFFFFF", 1, 0},
    {"$100000000", 0, 10},
    {"&37777777777", -1, 0},
    {"&40000000000", 0, 12},
    {"%1" + std::string(32, '0'), 0, 34},
    {"12a", 0, 3},
    {"1.5", 0, 2},
    {"5-", 0, 2},
    {"a", 0, 1},
    {"&8", 0, 2},
    {"%2", 0, 2},
    {"-", 0, 2},
    {"+", 0, 2},
    {"$", 0, 2},
    {"0x", 0, 3},
    {"- 5", 0, 2},
    {"--5", 0, 2},
    {"$-5", 0, 2},
    {"00x1F", 0, 3},
    {std::string(255, '1'), 0, 11},
    {std::string(254, ' ') + "7", 7, 0},
    {std::string(255, ' '), 0, 256},
    {std::string(255, ' ') + "7", 0, 256},
    {std::string(300, '0'), 0, 256},
    {"5\0abc"s, 5, 0},
    {"0\0"s, 0, 0},
    {"-\0"s, 0, 2},
    {"\0"s, 0, 1},

    // Negating the pattern 2^31 must not trap or saturate.
    {"-$80000000", -2147483647 - 1, 0},
    {"$7FFFFFFF", 2147483647, 0},
    {"x", 0, 2},
    {"X1f", 31, 0},
    {"-\t5", 0, 2},
    {"0xG", 0, 3},
    {"$1G", 0, 3},
    // Only space and tab are blanks.
    {"\r42", 0, 1},
    {"\v42", 0, 1},
    {std::string("\xA0") + "42", 0, 1},
    // magnitude × base leaves 32 bits: only the first comparison can see it.
    {"4294967300", 0, 10},
    {"$FFFFFFFF0", 0, 10},
    {"%" + std::string(33, '1'), 0, 34},
    // Zeros skipped before a NUL still make a number.
    {"  -000\0x"s, 0, 0},
    // Hex leading zeros never count towards the limit either.
    {"$0000000000FFFFFFFF", -1, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, ConvertGuessTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<GuessCase>& info) {
                           return std::to_string(info.index) + "_" + label_for(info.param.line);
                         });

// Callers may hand over part of a longer buffer: nothing past the view may be looked at.
TEST(ConvertGuessView, IgnoresCharactersPastTheView) {
  const std::string buffer = "0x1F 9";
  EXPECT_EQ(game::convert_guess(std::string_view(buffer).substr(0, 1)), (game::Conversion{0, 0}));
  EXPECT_EQ(game::convert_guess(std::string_view(buffer).substr(0, 4)), (game::Conversion{31, 0}));
}

}  // namespace
