#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "game/guess_number.hpp"

namespace {

// Time per call on a few typical lines: the common short guess, the longest accepted line,
// the hex path with its overflow checks, and early and late rejections.
void convert(benchmark::State& state, const std::string& line) {
  const std::string_view view = line;
  for (auto _ : state) {
    benchmark::DoNotOptimize(view);
    game::Conversion result = game::convert_guess(view);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(convert, short_decimal, std::string("42"));
BENCHMARK_CAPTURE(convert, int32_max, std::string("2147483647"));
BENCHMARK_CAPTURE(convert, leading_blanks_254, std::string(254, ' ') + "7");
BENCHMARK_CAPTURE(convert, leading_zeros, std::string("0000000000002147483647"));
BENCHMARK_CAPTURE(convert, hex_negated, std::string("-$FFFFFFFF"));
BENCHMARK_CAPTURE(convert, base2_32_digits, "%" + std::string(32, '1'));
BENCHMARK_CAPTURE(convert, rejected_letter, std::string("a"));
BENCHMARK_CAPTURE(convert, rejected_overflow, std::string("4294967295"));
BENCHMARK_CAPTURE(convert, rejected_too_long, std::string(300, '0'));

}  // namespace

BENCHMARK_MAIN();
