// Every conformance case on the POSIX terminal: the built game in a pseudo-terminal, its
// screen as libvterm shows it.

#include <gtest/gtest.h>

#include "tests/case_name.hpp"
#include "tests/conformance/case.hpp"
#include "tests/conformance/pty_player.hpp"

namespace conformance {
namespace {

class OnTerminal : public testing::TestWithParam<Case> {};

TEST_P(OnTerminal, Plays) {
  const Case& c = GetParam();
  PtyPlayer player(GUESS_PROGRAM, c.rows, c.cols);
  play(c, player);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnTerminal,
                         testing::ValuesIn(cases_for(Console::posix, Host::cuts)), ByName());

}  // namespace
}  // namespace conformance
