#pragma once

// The game in a pseudo-terminal, seen through libvterm: the POSIX console.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/conformance/player.hpp"
#include "tests/e2e/pty_session.hpp"

namespace conformance {

// The bytes an xterm sends for the key; BadCase for a key it has not.
std::string xterm_bytes(Key key);
// Whether the key is an Esc on its own, which a key after it must wait out.
bool is_lone_esc(Key key);
// The keys as an xterm sends them, in the runs a lone Esc splits them into. send(bytes, wait)
// writes each; wait: until the game has taken them, as after a lone Esc, and for the last run
// where a pause came before it (those keys may bring back the screen they found, and a check
// would pass before the game took them) or it ends in a lone Esc (taken before a resize as
// before a key), so no pause is owed to the next call's keys.
void send_as_xterm(const std::vector<Key>& keys,
                   const std::function<void(const std::string& bytes, bool wait)>& send);
// Until the game's output, counted by output_size, has not grown for 60 ms, pause(duration)
// passing the time.
void until_quiet(const std::function<std::size_t()>& output_size,
                 const std::function<void(std::chrono::milliseconds)>& pause);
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
  int prompts_ = 0;
  int redrawn_prompts_ = 0;
  std::optional<int> prompts_before_step_;
  // The screen the keys typed since the last check found.
  std::optional<Screen> before_keys_;
};

}  // namespace conformance
