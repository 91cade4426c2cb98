#pragma once

// The game in tmux, which rewraps its rows on a resize: the POSIX console as the rewrapping
// host. A case with a stop plays the game under bash, stopped and taken back by its job
// control.

#include <string>

#include "tests/conformance/player.hpp"
#include "tests/e2e/tmux_session.hpp"

namespace conformance {

struct TmuxPrograms {
  std::string game;
  std::string tmux;
  std::string bash;
};

class TmuxPlayer final : public Player {
 public:
  TmuxPlayer(const TmuxPrograms& programs, int rows, int cols, bool under_shell);

  void type(const std::vector<Key>& keys) override;
  Screen settle(const std::function<bool(const Screen&)>& done) override;
  std::optional<int> exit_status() override;
  std::string state() override;
  void expect_prompts(int n) override { prompts_ = n; }
  Host host() const override { return Host::rewraps; }
  Told told_of_drag() const override { return Told::first_and_last; }
  Rewrapper rewrapper() const override { return Rewrapper::tmux; }
  void act(const Step& step) override;
  std::optional<std::vector<std::string>> history() override { return tmux_.history(); }

 private:
  Screen now() const;
  pid_t game_pid() const;

  e2e::TmuxSession tmux_;
  bool under_shell_;
  int prompts_ = 0;
  std::optional<Screen> before_keys_;  // the screen the step's keys found
};

}  // namespace conformance
