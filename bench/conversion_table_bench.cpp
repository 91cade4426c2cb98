/*
 * Times game::convert_guess on a fixed mix of accepted and awkward inputs, and reports throughput
 * through Google Benchmark, whose macros register the function and supply main.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "game/guess_number.hpp"

namespace {

using namespace std::string_literals;

// Every typed line of the conversion's table of edge cases, each converted once per
// iteration; the rate is lines.
std::vector<std::string> table_lines() {
  // The s suffix keeps embedded NULs: "5\0abc"s is five characters long, where a plain literal
  // would stop at "5".
  return {
      ""s,
      " "s,
      "   "s,
      "42"s,
      "  42"s,
      "\t42"s,
      "42 "s,
      "+7"s,
      "-0"s,
      "007"s,
      "0123"s,
      "$1F"s,
      "$ff"s,
      "x1F"s,
      "0x1F"s,
      "-0X10"s,
      "%101"s,
      "&17"s,
      "2147483647"s,
      "2147483648"s,
      "+2147483648"s,
      "-2147483648"s,
      "-2147483649"s,
      "4294967295"s,
      "0000000000002147483647"s,
      "$FFFFFFFF"s,
      "$80000000"s,
      "-$FFFFFFFF"s,
      "$100000000"s,
      "&37777777777"s,
      "&40000000000"s,
      "%1"s + std::string(32, '0'),
      "12a"s,
      "1.5"s,
      "5-"s,
      "a"s,
      "&8"s,
      "%2"s,
      "-"s,
      "+"s,
      "$"s,
      "0x"s,
      "- 5"s,
      "--5"s,
      "$-5"s,
      "00x1F"s,
      std::string(255, '1'),
      std::string(254, ' ') + "7",
      std::string(255, ' '),
      std::string(300, '0'),
      "5\0abc"s,
      "0\0"s,
      "-\0"s,
      "\0"s,
  };
}

void convert_table(benchmark::State& state) {
  // Built before the timed loop, so allocating the strings stays out of the figure.
  const std::vector<std::string> lines = table_lines();
  for (auto _ : state) {
    for (const std::string& line : lines) {
      game::Conversion result = game::convert_guess(line);
      // Without this the compiler could drop the conversion, as its result is unused.
      benchmark::DoNotOptimize(result);
    }
  }
  // With 54 lines, 1000 iterations count as 54000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<long>(lines.size()));
}
BENCHMARK(convert_table);

}  // namespace

BENCHMARK_MAIN();
