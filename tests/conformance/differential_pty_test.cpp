// The differential on the POSIX terminal, libvterm cutting its rows and tmux rewrapping
// them: a few fixed seeds in the suite; differential.sh runs more.

#include <gtest/gtest.h>

#include "tests/conformance/differential.hpp"
#include "tests/conformance/pty_player.hpp"
#include "tests/conformance/tmux_player.hpp"

namespace conformance {
namespace {

class Differential : public testing::TestWithParam<std::uint32_t> {};

TEST_P(Differential, TerminalShowsWhatTheReferenceShows) {
  const Session s = make_session(GetParam(), Console::posix);
  PtyPlayer terminal(GUESS_PROGRAM, s.rows, s.cols);
  differ(s, terminal);
}

// tmux passes a drag's first size on at once and the rest 250 ms later, whatever came
// between: not the reference's to foretell. Its changes come one at a time.
TEST_P(Differential, TmuxShowsWhatTheReferenceShows) {
  const Session s = make_session(GetParam(), Console::posix, false);
  TmuxPlayer tmux({GUESS_PROGRAM, TMUX_PROGRAM, BASH_PROGRAM}, s.rows, s.cols, false);
  differ(s, tmux);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, testing::ValuesIn(seeds()), SeedName());

}  // namespace
}  // namespace conformance

int main(int argc, char** argv) {
  return conformance::run_seeded_tests(argc, argv);
}
