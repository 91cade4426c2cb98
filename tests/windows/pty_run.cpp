// pty_run ROWS COLS PROGRAM [ARG...]: runs PROGRAM with a new pseudo-terminal of ROWS x COLS
// as its controlling terminal and standard input, for wine, whose console works only inside a
// terminal. Standard output and error stay this program's own, so what the program prints
// reaches the caller apart from the console's drawing, which is read from the pty and dropped.
// Exits with the program's status (128 + the signal when a signal ended it).
//
// A program that exits with status 75 (EX_TEMPFAIL: the console driver's wine_failed_to_start)
// found that wine made no working console or no process of the game, which has not run: it is
// started again in a new pseudo-terminal, up to three times in all. So is one that failed
// having written nothing at all to its standard output: a test program always writes its
// first line before anything can fail, so wine never started it. Any other status, a failure
// of the test included, is final.
//
// A host (POSIX) program: it runs the Windows tests under wine where no terminal exists.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Also in the child, after fork: standard error is unbuffered and this program has one
// thread, and _exit leaves the parent's stdio alone.
[[noreturn]] void die(const char* what, int status = 125) {
  std::fprintf(stderr, "pty_run: %s: %s\n", what, std::strerror(errno));
  _exit(status);
}

// In the child: a session of its own with the pty as its terminal and its input.
[[noreturn]] void start(int slave, char** argv) {
  if (setsid() < 0) die("setsid", 126);
  if (ioctl(slave, TIOCSCTTY, 0) != 0) die("TIOCSCTTY", 126);
  if (dup2(slave, STDIN_FILENO) < 0) die("dup2", 126);
  if (slave != STDIN_FILENO) close(slave);
  execvp(argv[0], argv);
  die(argv[0], 127);
}

// The exit status of this program for the program's status.
int code(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void write_all(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("write");
    data += n;
    size -= n;
  }
}

struct Run {
  int status;
  bool wrote;  // anything on the program's standard output
};

}  // namespace

constexpr int no_console = 75;

Run run(char** argv) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(std::atoi(argv[1]));
  size.ws_col = static_cast<unsigned short>(std::atoi(argv[2]));
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) die("openpty");
  fcntl(master, F_SETFD, FD_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);
  // The program's output passes through here, to be told apart from no output at all.
  int output[2];
  if (pipe(output) != 0) die("pipe");
  fcntl(output[0], F_SETFD, FD_CLOEXEC);

  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    close(master);
    if (dup2(output[1], STDOUT_FILENO) < 0) die("dup2", 126);
    close(output[1]);
    start(slave, argv + 3);
  }
  close(slave);
  close(output[1]);
  bool wrote = false;
  bool output_open = true;
  char buffer_for_output[4096];
  // Wine's own processes may hold the pipe after the program has gone, so at the end only
  // what is already in it is taken.
  auto pass_output = [&](int timeout) {
    while (output_open) {
      pollfd o = {output[0], POLLIN, 0};
      const int ready = poll(&o, 1, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      const ssize_t n = read(output[0], buffer_for_output, sizeof buffer_for_output);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        output_open = false;
        return;
      }
      wrote = true;
      write_all(STDOUT_FILENO, buffer_for_output, n);
      if (timeout != 0) return;
    }
  };
  auto finish = [&](int status) {
    pass_output(0);
    close(output[0]);
    close(master);
    return Run{code(status), wrote};
  };

  // The drawing must be read, or the console stalls once the pty's buffer is full. The pty
  // reports EIO when the last holder of its slave side has gone, which may outlive the
  // program (wine's server), so the program's own end is waited for too: on a pidfd, or
  // looked for every 100 ms where there is none.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  char buffer[4096];
  for (;;) {
    pollfd p[3] = {
        {master, POLLIN, 0}, {output_open ? output[0] : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int ready = poll(p, pidfd >= 0 ? 3 : 2, pidfd >= 0 ? -1 : 100);
    if (ready < 0 && errno != EINTR) die("poll");
    if (ready > 0 && p[1].revents != 0) pass_output(-1);
    if (ready > 0 && p[0].revents != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n < 0 && errno != EINTR && errno != EAGAIN) break;
      if (n == 0) break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return finish(status);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) die("waitpid");
  }
  return finish(status);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pty_run ROWS COLS PROGRAM [ARG...]\n");
    return 125;
  }
  constexpr int tries = 3;
  for (int attempt = 1;; ++attempt) {
    const Run ran = run(argv);
    const bool not_started = ran.status == no_console || (ran.status != 0 && !ran.wrote);
    if (!not_started || attempt == tries) return ran.status;
    std::fprintf(stderr,
                 "pty_run: wine did not start what %s needs (status %d%s); starting it again "
                 "(%d of %d)\n",
                 argv[3], ran.status, ran.wrote ? "" : ", nothing written", attempt + 1, tries);
  }
}
