// The differential on the POSIX terminal: a few fixed seeds in the suite;
// differential.sh runs more.

#include <gtest/gtest.h>

#include "tests/conformance/differential.hpp"
#include "tests/conformance/pty_player.hpp"

namespace conformance {
namespace {

class Differential : public testing::TestWithParam<std::uint32_t> {};

TEST_P(Differential, TerminalShowsWhatTheReferenceShows) {
  const Session s = make_session(GetParam(), Console::posix);
  PtyPlayer terminal(GUESS_PROGRAM, s.rows, s.cols);
  differ(s, terminal);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, testing::ValuesIn(seeds()), SeedName());

}  // namespace
}  // namespace conformance

int main(int argc, char** argv) {
  return conformance::run_seeded_tests(argc, argv);
}
