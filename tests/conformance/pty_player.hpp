#pragma once

// The game in a pseudo-terminal, seen through libvterm: the POSIX console.

#include <optional>
#include <string>

#include "tests/conformance/player.hpp"
#include "tests/e2e/pty_session.hpp"

namespace conformance {

// The bytes an xterm sends for the key; BadCase for a key it has not.
std::string xterm_bytes(Key key);
// Whether the key is an Esc on its own, which a key after it must wait out.
bool is_lone_esc(Key key);
// The prompts the game has written in text (its output without control codes).
int prompts_in(const std::string& printed);

// Waits for the game's stop, seen in /proc: false when it did not come.
bool stopped(pid_t pid);

class PtyPlayer final : public Player {
 public:
  PtyPlayer(const std::string& program, int rows, int cols);
  ~PtyPlayer() override;

  void type(const std::vector<Key>& keys) override;
  Screen settle(const std::function<bool(const Screen&)>& done) override;
  std::optional<int> exit_status() override;
  std::string state() override;
  void expect_prompts(int n) override { prompts_ = n; }
  void act(const Step& step) override;

 private:
  // The prompts drawn again after a resize or a continue are none of the reads' prompts:
  // counted once the keys after it come, from the count when the step began.
  void count_redrawn_prompts();
  Screen now() const;

  e2e::PtySession pty_;
  bool after_lone_esc_ = false;
  int prompts_ = 0;
  int redrawn_prompts_ = 0;
  std::optional<int> prompts_before_step_;
  // The screen the keys typed since the last check found.
  std::optional<Screen> before_keys_;
};

}  // namespace conformance
