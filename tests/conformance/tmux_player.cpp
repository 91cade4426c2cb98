#include "tests/conformance/tmux_player.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "tests/conformance/pty_player.hpp"

namespace conformance {

namespace {

// The text the game wrote, its control codes and escape sequences left out.
std::string printed(const std::string& output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto c = static_cast<unsigned char>(output[i]);
    if (c == 0x1B && i + 1 < output.size()) {
      if (output[i + 1] == '[') {
        i += 2;
        while (i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7E)) ++i;
      } else {
        ++i;
      }
    } else if (c >= 0x20) {
      text += static_cast<char>(c);
    }
  }
  return text;
}

}  // namespace

TmuxPlayer::TmuxPlayer(const TmuxPrograms& programs, int rows, int cols, bool under_shell)
    : tmux_(programs.game, rows, cols,
            under_shell ? e2e::TmuxSession::Start::shell : e2e::TmuxSession::Start::game,
            programs.tmux, programs.bash),
      under_shell_(under_shell) {
  if (under_shell) {
    EXPECT_TRUE(tmux_.shows_text("$ "));
    tmux_.type("./guess");
    tmux_.press("Enter");
  }
  // Keys typed before the game has set the terminal's modes would meet the kernel's line
  // editing instead: a user types once the menu is up.
  EXPECT_TRUE(tmux_.wait_until([&] {
    return printed(tmux_.output()).find("Enter Selection: ") != std::string::npos;
  })) << "the menu did not come up";
}

void TmuxPlayer::type(const std::vector<Key>& keys) {
  if (!keys.empty() && !before_keys_) before_keys_ = now();
  send_as_xterm(keys, [&](const std::string& bytes, bool wait) {
    if (wait) {
      tmux_.send_until_taken(game_pid(), bytes, e2e::PtySession::lone_esc_pause);
    } else {
      tmux_.send(bytes);
    }
  });
}

Screen TmuxPlayer::now() const {
  e2e::TmuxSession::View v = tmux_.view();
  Screen s{std::move(v.rows), v.cursor.row, v.cursor.col};
  // Waiting to wrap, tmux tells the column past the last; the cursor shows on the last.
  if (!s.rows.empty()) s.col = std::min(s.col, static_cast<int>(columns(s.rows.front())) - 1);
  return s;
}

Screen TmuxPlayer::settle(const std::function<bool(const Screen&)>& done) {
  // The look that satisfied done: another would cost as much again.
  std::optional<Screen> seen;
  const auto settled = [&] {
    return tmux_.wait_until([&] {
      if (prompts_in(printed(tmux_.output())) < prompts_) return false;
      seen = now();
      return done(*seen);
    });
  };
  bool ok = settled();
  // As on the terminal: keys that come back to the screen they found match it before the
  // game has taken them, so its answer is waited for until it has been quiet a while.
  if (ok && before_keys_ && done(*before_keys_)) {
    until_quiet([&] { return tmux_.output().size(); },
                [](std::chrono::milliseconds d) {
                  e2e::TmuxSession::idle_until(std::chrono::steady_clock::now() + d);
                });
    ok = settled();
  }
  before_keys_.reset();
  return ok ? *seen : now();
}

pid_t TmuxPlayer::game_pid() const {
  return e2e::first_child(tmux_.pane_pid());
}

void TmuxPlayer::act(const Step& step) {
  before_keys_.reset();
  const std::size_t mark = tmux_.output().size();
  switch (step.kind) {
    case Step::Kind::resize: {
      // To the size it has: tmux changes nothing and tells the game nothing.
      const std::vector<std::string> rows = tmux_.screen();
      const Size was{static_cast<int>(columns(rows.front())), static_cast<int>(rows.size())};
      if (std::all_of(step.sizes.begin(), step.sizes.end(), [&](Size z) { return z == was; })) {
        return;
      }
      auto next = std::chrono::steady_clock::now();
      for (const Size& size : step.sizes) {
        tmux_.resize(size.rows, size.cols);
        next += std::chrono::milliseconds(step.gap_ms);
        e2e::TmuxSession::idle_until(next);
      }
      break;
    }
    case Step::Kind::stop: {
      pid_t game = -1;
      ASSERT_TRUE(tmux_.wait_until([&] { return (game = game_pid()) > 0; }));
      ASSERT_EQ(kill(game, SIGTSTP), 0);
      ASSERT_TRUE(stopped(game)) << "the game did not stop";
      if (under_shell_) {
        ASSERT_TRUE(tmux_.shows_text("Stopped"));
      }
      return;
    }
    case Step::Kind::resume:
      if (under_shell_) {
        tmux_.type("fg");
        tmux_.press("Enter");
      } else {
        ASSERT_EQ(kill(game_pid(), SIGCONT), 0);
      }
      break;
    case Step::Kind::output:
      tmux_.write_to_terminal(step.text);
      tmux_.wait_until([&] { return tmux_.output().size() >= mark + step.text.size(); });
      return;
    default:
      throw BadCase("tmux cannot play \"" + step.notation + "\"");
  }
  // tmux answers the game's question before it takes any key sent after it.
  ASSERT_TRUE(tmux_.asked(mark)) << "after \"" << step.notation << "\"";
  if (!step.redrawn) {
    // Whatever the game draws once answered: until it waits for a key again, or, where that
    // cannot be told, until it has been quiet for a while.
    if (const pid_t game = game_pid(); game > 0 && tmux_.wait_until_idle(game)) return;
    for (std::size_t before = 0; before != tmux_.output().size();) {
      before = tmux_.output().size();
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  } else {
    // Or, where nothing was cut and the game draws nothing, the screen as the step wants it.
    const std::size_t drawn = tmux_.output().find("\x1b[6n", mark) + 4;
    const Expected* want = step.wanted(host());
    ASSERT_TRUE(tmux_.wait_until([&] {
      return tmux_.output().size() > drawn || (want != nullptr && want->matches(now()));
    })) << "nothing drawn after the cursor position request";
  }
}

std::optional<int> TmuxPlayer::exit_status() {
  if (under_shell_) {
    // The shell says it, once its prompt is back.
    if (!tmux_.wait_until([&] { return tmux_.cursor().col == 2 && game_pid() <= 0; })) {
      return std::nullopt;
    }
    tmux_.type("echo status $?");
    tmux_.press("Enter");
    int status = -1;
    tmux_.wait_until([&] {
      for (const std::string& row : tmux_.screen()) {
        if (row.starts_with("status ")) {
          status = std::stoi(row.substr(7));
          return true;
        }
      }
      return false;
    });
    if (status < 0) return std::nullopt;
    return status;
  }
  std::optional<int> status;
  tmux_.wait_until([&] { return (status = tmux_.exit_status()).has_value(); });
  return status;
}

std::string TmuxPlayer::state() {
  const auto status = under_shell_ ? std::nullopt : tmux_.exit_status();
  return status ? "the game has ended, status " + std::to_string(*status) + "\n" : "";
}

}  // namespace conformance
