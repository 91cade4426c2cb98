// Every way the game's run can end, tried on the built program: through a pseudo-terminal
// for the terminal's window, through pipes for plain streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>

#include "tests/emulator.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int timeout_ms = 5000;

// Appends what fd has to text until wanted is in it (after from), the fd ends, or the
// timeout passes. True when wanted came.
bool read_until(int fd, std::string& text, std::string_view wanted, std::size_t from = 0) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (text.find(wanted, from) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return text.find(wanted, from) != std::string::npos;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// Everything fd still gives until it ends (or the timeout passes).
std::string drain(int fd) {
  std::string text;
  read_until(fd, text, std::string_view("\xff\xfe never", 8));
  return text;
}

void send(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Waits for the child's end; the status, or -1 after the timeout.
int wait_for(pid_t pid, rusage* usage = nullptr) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  rusage unused{};
  while (Clock::now() < deadline) {
    const pid_t r = wait4(pid, &status, WNOHANG, usage ? usage : &unused);
    if (r == pid) return status;
    usleep(2000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// A test that stopped early leaves no game running.
void end_child(pid_t pid) {
  if (pid > 0 && kill(pid, 0) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// In a forked child: becomes the game.
const Command game(GUESS_PROGRAM);

[[noreturn]] void exec_game() {
  execvp(game.argv()[0], game.argv());
  _exit(127);
}

// Plays the game shown on fd by bisection over 1..100 until it is won; the text so far.
std::string win(int in, int out, std::string text, std::string_view line_end) {
  int lo = 1, hi = 100;
  for (int tries = 0; tries < 10; ++tries) {
    const std::size_t from = text.size();
    const int guess = (lo + hi) / 2;
    send(in, std::to_string(guess) + std::string(line_end));
    EXPECT_TRUE(read_until(out, text, ": ", from + 1));
    const std::string_view answer = std::string_view(text).substr(from);
    if (answer.find("Too Low!") != std::string_view::npos) {
      lo = guess + 1;
    } else if (answer.find("Too High!") != std::string_view::npos) {
      hi = guess - 1;
    } else {
      EXPECT_TRUE(read_until(out, text, "Play Again Y/N: ", from));
      return text;
    }
  }
  ADD_FAILURE() << "bisection did not end: " << text;
  return text;
}

// The game in a pseudo-terminal of 80x24, its modes as the terminal had them before.
class InTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{24, 80, 0, 0};
    pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      exec_game();
    }
    ASSERT_TRUE(read_until(master, screen, "Enter Selection: ")) << screen;
    ASSERT_EQ(tcgetattr(master, &game_modes), 0);
  }
  void TearDown() override {
    end_child(pid);
    if (master >= 0) close(master);
  }

  // The modes a fresh pseudo-terminal has, which the game found at start.
  static termios found_modes() {
    int m = -1, s = -1;
    termios t{};
    if (openpty(&m, &s, nullptr, nullptr, nullptr) == 0) {
      tcgetattr(s, &t);
      close(m);
      close(s);
    }
    return t;
  }

  void expect_modes_as_found() {
    termios now{};
    ASSERT_EQ(tcgetattr(master, &now), 0);
    const termios before = found_modes();
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(now.c_cflag, before.c_cflag);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(0, std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc));
  }

  pid_t pid = -1;
  int master = -1;
  std::string screen;
  termios game_modes{};
};

TEST_F(InTerminal, GameModeIsNonCanonicalWithSignalsKept) {
  EXPECT_EQ(game_modes.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(game_modes.c_lflag & ISIG, 0u);
  EXPECT_EQ(game_modes.c_iflag & IXON, 0u);
  EXPECT_EQ(game_modes.c_oflag & OPOST, 0u);
}

TEST_F(InTerminal, NoAtTheReplayQuestionEndsWithStatusZeroAndNothingAfterTheEcho) {
  send(master, "b\r");
  ASSERT_TRUE(read_until(master, screen, "Enter A Guess: ", screen.size()));
  screen = win(master, master, screen, "\r");
  send(master, "n\r");
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(drain(master), "n\r\n");
  expect_modes_as_found();
}

// Where the game is when the interrupt key comes.
enum class At { menu, mid_line, replay };

class Interrupt : public InTerminal, public ::testing::WithParamInterface<At> {};

TEST_P(Interrupt, CtrlCKillsBySigintWritesNothingAndRestoresTheModes) {
  if (GetParam() == At::mid_line) {
    send(master, "a\r12");
    ASSERT_TRUE(read_until(master, screen, "Enter A Guess: 12"));
  } else if (GetParam() == At::replay) {
    send(master, "b\r");
    ASSERT_TRUE(read_until(master, screen, "Enter A Guess: "));
    screen = win(master, master, screen, "\r");
  }
  send(master, "\x03");
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(drain(master), "");
  expect_modes_as_found();
}

INSTANTIATE_TEST_SUITE_P(Places, Interrupt, ::testing::Values(At::menu, At::mid_line, At::replay),
                         [](const auto& info) {
                           return std::string(info.param == At::menu       ? "menu"
                                              : info.param == At::mid_line ? "mid_line"
                                                                           : "replay");
                         });

class Signal : public InTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(Signal, EndsByTheDefaultActionWithTheModesRestored) {
  ASSERT_EQ(kill(pid, GetParam()), 0);
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());
  expect_modes_as_found();
}

INSTANTIATE_TEST_SUITE_P(Kinds, Signal, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(InTerminal, CtrlBackslashKillsBySigquit) {
  send(master, "\x1c");
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  expect_modes_as_found();
}

TEST_F(InTerminal, HangUpEndsTheRunAtOnceWithoutSpinning) {
  close(master);
  master = -1;
  rusage usage{};
  const int status = wait_for(pid, &usage);
  ASSERT_NE(status, -1) << "still running after the terminal went away";
  // The hang-up reaches the game as SIGHUP, or as a failed read: both end it.
  EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGHUP : WEXITSTATUS(status) == 217)
      << status;
  const double cpu_seconds =
      static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  EXPECT_LT(cpu_seconds, 0.5);
}

// The game as a shell runs it: as a job in a process group of its own, with the shell in
// the same session. Only then can a stop signal stop it (the kernel ignores them in an
// orphaned process group, as the group forkpty makes would be).
class AsJob : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{24, 80, 0, 0};
    shell = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(shell, 0);
    if (shell == 0) run_job();
    ASSERT_TRUE(read_until(master, screen, "Enter Selection: ")) << screen;
    ASSERT_EQ(tcgetattr(master, &game_modes), 0);
    ASSERT_EQ(read(job_pipe[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
  }
  void TearDown() override {
    if (job > 0) kill(job, SIGKILL);
    if (shell > 0) {
      kill(shell, SIGKILL);
      waitpid(shell, nullptr, 0);
    }
    if (master >= 0) close(master);
  }

  // In the pseudo-terminal's session leader: start the game as the foreground job, tell
  // the test its pid, and wait for it as a shell would. When the job stops, the shell takes
  // the terminal back; a byte from the test is "fg": the job gets it again and continues.
  [[noreturn]] void run_job() {
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      exec_game();
    }
    setpgid(pid, pid);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, pid);
    (void)!write(job_pipe[1], &pid, sizeof pid);
    int status = 0;
    while (waitpid(pid, &status, WUNTRACED) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
      if (!WIFSTOPPED(status)) continue;
      tcsetpgrp(STDIN_FILENO, getpgrp());
      char fg = 0;
      if (read(fg_pipe[0], &fg, 1) != 1) _exit(1);
      tcsetpgrp(STDIN_FILENO, pid);
      kill(pid, SIGCONT);
    }
    _exit(0);
  }

  void fg() { ASSERT_EQ(write(fg_pipe[1], "f", 1), 1); }

  char state() const {
    char buffer[512] = {};
    const int fd = open(("/proc/" + std::to_string(job) + "/stat").c_str(), O_RDONLY);
    if (fd < 0) return '?';
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    const char* close_paren = n > 0 ? std::strrchr(buffer, ')') : nullptr;
    return close_paren ? close_paren[2] : '?';
  }

  bool wait_for_state(char wanted) const {
    for (int i = 0; i < timeout_ms / 5; ++i) {
      if (state() == wanted) return true;
      usleep(5000);
    }
    return false;
  }

  int job_pipe[2] = {-1, -1};
  int fg_pipe[2] = {-1, -1};
  bool piped = pipe(job_pipe) == 0 && pipe(fg_pipe) == 0;
  pid_t shell = -1;
  pid_t job = -1;
  int master = -1;
  std::string screen;
  termios game_modes{};
};

TEST_F(AsJob, StoppedFromOutsideRestoresTheModesAndContinuesWhereItWas) {
  ASSERT_EQ(kill(job, SIGTSTP), 0);
  ASSERT_TRUE(wait_for_state('T')) << state();
  termios now{};
  ASSERT_EQ(tcgetattr(master, &now), 0);
  EXPECT_NE(now.c_lflag & ICANON, 0u);
  EXPECT_NE(now.c_lflag & ECHO, 0u);

  fg();
  ASSERT_TRUE(wait_for_state('S')) << state();
  ASSERT_EQ(tcgetattr(master, &now), 0);
  EXPECT_EQ(now.c_lflag, game_modes.c_lflag);
  EXPECT_EQ(now.c_iflag, game_modes.c_iflag);
  send(master, "a\r");
  EXPECT_TRUE(read_until(master, screen, "Game 1 - 10", screen.size())) << screen;
}

TEST_F(AsJob, ASizeChangedWhileStoppedIsTakenOnContinuingWithThePromptDrawnAgain) {
  send(master, "a\r");
  ASSERT_TRUE(read_until(master, screen, "Enter A Guess: ", screen.size()));
  ASSERT_EQ(kill(job, SIGTSTP), 0);
  ASSERT_TRUE(wait_for_state('T')) << state();
  // The resize signal goes to the shell's group, in the foreground now, not to the game.
  winsize smaller{10, 30, 0, 0};
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &smaller), 0);
  fg();
  // The game asks where the cursor is before anything else; this terminal answers: row 3,
  // column 1. Others may have written meanwhile: the prompt is drawn again there.
  const std::size_t from = screen.size();
  ASSERT_TRUE(read_until(master, screen, "\x1b[6n", from)) << screen.substr(from);
  send(master, "\x1b[3;1R7");
  ASSERT_TRUE(read_until(master, screen, "7", screen.find("\x1b[6n", from) + 4));
  EXPECT_EQ(screen.substr(screen.find("\x1b[6n", from) + 4), "\x1b[3HEnter A Guess: 7");
}

// The game on pipes: standard input, output and error each a pipe of the test's.
class OnPipes : public ::testing::Test {
 protected:
  void SetUp() override {
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      exec_game();
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    to_game = in[1];
    from_game = out[0];
    errors = err[0];
  }
  void TearDown() override {
    for (int fd : {to_game, from_game, errors}) {
      if (fd >= 0) close(fd);
    }
    end_child(pid);
  }
  void end_input() {
    close(to_game);
    to_game = -1;
  }

  pid_t pid = -1;
  int to_game = -1;
  int from_game = -1;
  int errors = -1;
  std::string text;
};

TEST_F(OnPipes, PlaysAGameToNoInPlainText) {
  send(to_game, "B\n");
  ASSERT_TRUE(read_until(from_game, text, "Enter A Guess: "));
  text = win(to_game, from_game, text, "\r\n");
  send(to_game, "maybe\nn\n");
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  text += drain(from_game);
  EXPECT_EQ(text.rfind("Please Select A Game: \n\nA) 10\nB) 100\nC) 1000\n\nEnter Selection: "
                       "Game 1 - 100\n\nEnter A Guess: ",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.substr(text.size() - 34), "\n\nPlay Again Y/N: Play Again Y/N: ");
  EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos);
  EXPECT_EQ(drain(errors), "");
}

TEST_F(OnPipes, InputEndingMidGameGivesTheReportAndStatus217) {
  send(to_game, "a\n1\n");
  end_input();
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 217);
  text = drain(from_game);
  const std::size_t report = text.find("An unhandled exception occurred at $");
  ASSERT_NE(report, std::string::npos) << text;
  // Found in the game flow itself: exactly four lines, with no caller, on every processor.
  // Its lines end in LF alone, as the game's other lines on plain streams do.
  const std::regex four_lines(R"(An unhandled exception occurred at \$([0-9A-F]{8}) :\n)"
                              R"(EInOutError : End of input\n  \$\1\n\n)");
  EXPECT_TRUE(std::regex_match(text.substr(report), four_lines)) << text;
  EXPECT_EQ(drain(errors), "");
}

TEST_F(OnPipes, AClosedOutputIsAFailureNotASilentDeath) {
  close(from_game);
  from_game = -1;
  send(to_game, "a\n");
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 217);
  EXPECT_EQ(drain(errors), "");
}

// The whole game comes in one read, so all it writes after the menu is held to the end; the
// write that fails then is still a console error.
TEST_F(OnPipes, OutputClosedWhileTheLastAnswersWereHeldIsAFailure) {
  ASSERT_TRUE(read_until(from_game, text, "Enter Selection: "));
  close(from_game);
  from_game = -1;
  std::string game = "b\n";
  for (int guess = 1; guess <= 100; ++guess) game += std::to_string(guess) + "\n";
  send(to_game, game + "n\n");
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 217);
  EXPECT_EQ(drain(errors), "");
}

}  // namespace
