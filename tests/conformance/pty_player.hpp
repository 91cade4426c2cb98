#pragma once

// The game in a pseudo-terminal, seen through libvterm: the POSIX console.

#include <string>

#include "tests/conformance/player.hpp"
#include "tests/e2e/pty_session.hpp"

namespace conformance {

class PtyPlayer final : public Player {
 public:
  PtyPlayer(const std::string& program, int rows, int cols);
  ~PtyPlayer() override;

  void type(const std::vector<Key>& keys) override;
  Screen settle(const std::function<bool(const Screen&)>& done) override;
  std::optional<int> exit_status() override;
  std::string state() override;
  void expect_prompts(int n) override { prompts_ = n; }

 private:
  e2e::PtySession pty_;
  bool after_lone_esc_ = false;
  int prompts_ = 0;
};

}  // namespace conformance
