// Every conformance case on the POSIX terminal that rewraps its rows: the built game in
// tmux, its screen as capture-pane shows it.

#include <gtest/gtest.h>

#include "tests/case_name.hpp"
#include "tests/conformance/case.hpp"
#include "tests/conformance/tmux_player.hpp"

namespace conformance {
namespace {

class OnTmux : public testing::TestWithParam<Case> {};

TEST_P(OnTmux, Plays) {
  const Case& c = GetParam();
  TmuxPlayer player({GUESS_PROGRAM, TMUX_PROGRAM, BASH_PROGRAM}, c.rows, c.cols, c.stops());
  play(c, player);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnTmux, testing::ValuesIn(cases_for(Console::posix, Host::rewraps)),
                         ByName());

}  // namespace
}  // namespace conformance
