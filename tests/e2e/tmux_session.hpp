#pragma once

// A program in a detached tmux session of a tmux server of its own: tmux rewraps its rows on
// a resize, as kitty, VTE and alacritty do. capture-pane reads the screen, resize-window
// resizes it. tmux tells nothing when a screen changes: the waits look again and again.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/pty_session.hpp"

namespace e2e {

// What a command printed on its standard output; throws when it did not end with status 0.
std::string run(const std::vector<std::string>& args);

class TmuxSession {
 public:
  // The program alone in the window, or an interactive bash with job control, from which the
  // player starts the program with ./guess, a script in a folder of its own that runs it.
  enum class Start { game, shell };

  TmuxSession(const std::string& program, int rows, int cols, Start start,
              const std::string& tmux_program, const std::string& bash_program);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux's names (Home, Left, Enter), or literal text.
  void press(const std::string& key) { tmux({"send-keys", key}); }
  void type(const std::string& text) { tmux({"send-keys", "-l", text}); }
  // Bytes as a terminal sends them for keys, as they are, in one write to the pane.
  void send(const std::string& bytes);
  void resize(int rows, int cols) {
    tmux({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  }
  // tmux runs the program and keeps its screen on its own: only the time passes.
  static void idle_until(std::chrono::steady_clock::time_point then) {
    std::this_thread::sleep_until(then);
  }
  // Sends bytes, then waits until the program (its process id) has read them and waits for
  // input without a time limit again, for at most the given time: a lone Esc sent last is
  // then the Esc key to it, and a key after it comes on its own. Where that cannot be told
  // (waits_for_input), the whole time.
  void send_until_taken(pid_t program, const std::string& bytes, std::chrono::milliseconds at_most);
  // Writes bytes to the pane's terminal, as another program on it would.
  void write_to_terminal(const std::string& bytes) const;

  // Every row of the pane, blanks up to its right edge (UTF-8, one character a cell).
  std::vector<std::string> screen() const { return view().rows; }
  // The rows and the cursor as one look, which tmux takes between two reads from the pane.
  struct View {
    std::vector<std::string> rows;
    Cursor cursor;
  };
  View view() const;
  // The rows above the pane's window, without trailing blanks.
  std::vector<std::string> history() const;
  // The pane's first process: the shell, or the one that runs the program (its first child).
  pid_t pane_pid() const { return number("#{pane_pid}"); }
  Cursor cursor() const;
  // The program's exit status (128 and the signal's number, for one that ended it), once it
  // has ended; started from the shell, the shell tells it.
  std::optional<int> exit_status() const;

  // Every byte the program wrote since the start.
  std::string output() const;

  // Until the program (its process id) waits for input without a time limit, and tmux has
  // taken all it wrote before. False where that cannot be told (waits_for_input), or on
  // timeout.
  bool wait_until_idle(pid_t program,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

  // Waits for the program's cursor position request after mark (a count of output()): tmux
  // has answered it then, before any key sent after.
  testing::AssertionResult asked(std::size_t mark);

  // How often text shows on a row of the pane or of its history. The rows keep their
  // trailing blanks (-N), or a prompt with nothing typed after it would not count.
  std::size_t count(const std::string& text) const;

  // From the menu to the first guess prompt of a 1-10 game.
  testing::AssertionResult start_one_to_ten();
  // Types line and Enter at a prompt, and waits for the next one (of any kind).
  testing::AssertionResult answer(const std::string& line);
  testing::AssertionResult shows_text(const std::string& text);
  testing::AssertionResult at(Cursor cursor);
  // Waits until the pane holds exactly rows (each with '|' at its right edge) with the
  // cursor at the given cell.
  testing::AssertionResult shows(const std::vector<std::string>& rows, Cursor cursor);

  template <class Done>
  static bool wait_until(Done done,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  // A command list, as a command line would give it (";" between commands); by the client
  // in control mode once there is one, which saves each a client's start.
  std::string tmux(std::vector<std::string> args) const;
  // Starts the client in control mode that takes the commands after the first.
  void start_control();
  // The control client's next line of output.
  std::string control_line() const;
  // What tmux gives for a format that is a number.
  int number(const std::string& format) const;
  // The pane's terminal, as a program in it opens it.
  std::string tty() const;
  // What the pane's terminal passed on, caught_up_mark and all.
  std::string passed_on() const;
  std::string output_path() const { return dir_ + "/output"; }
  std::string keys_path() const { return dir_ + "/keys"; }
  std::string script_path() const { return dir_ + "/guess"; }
  std::string status_path() const { return dir_ + "/status"; }

  std::string tmux_program_;
  std::string dir_;
  std::string socket_;
  pid_t control_pid_ = -1;
  int control_in_ = -1;
  int control_out_ = -1;
  mutable std::string control_read_;
};

// The first child of a process: a shell's job.
pid_t first_child(pid_t parent);

}  // namespace e2e
