/*
 * Runs a program as the foreground job of a pseudo-terminal and plays the terminal's side of it
 * with libvterm. Output read from the master goes through take, which keeps the raw bytes, a copy
 * stripped of escape sequences, and the emulated screen; libvterm's replies go back as input. The
 * waiting methods are loops around drain, reap and read_once, ending on a condition, the program's
 * end or a deadline. Nothing is read in the background, so the screen, the output and the exit
 * status move on just while one of these methods or send runs.
 */
#include "tests/e2e/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "tests/emulator.hpp"

namespace e2e {

std::size_t cursor_requests(std::string_view output, std::size_t from) {
  std::size_t n = 0;
  // Searching on from at + 1 is enough, since the sequence cannot overlap itself; a from beyond
  // the end finds nothing and gives 0.
  for (std::size_t at = output.find("\x1b[6n", from); at != std::string_view::npos;
       at = output.find("\x1b[6n", at + 1)) {
    ++n;
  }
  return n;
}

// Tells from the kernel's record of the process's current system call whether it is blocked in a
// poll without a time limit. No value means that this cannot be found out here, which callers must
// keep apart from false, "not at the moment".
std::optional<bool> waits_for_input(pid_t pid) {
  if (under_emulator()) return std::nullopt;
  const int fd = open(("/proc/" + std::to_string(pid) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[256];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  // "running", or the call's number and its arguments in hex.
  long number = -1;
  unsigned long long args[6] = {};
  // Four conversions are the call's number and three arguments; "running" converts none and so
  // gives false. The third argument is the time limit of poll and the timespec pointer of ppoll.
  if (std::sscanf(text, "%ld %llx %llx %llx", &number, &args[0], &args[1], &args[2]) != 4) {
    return false;
  }
#ifdef SYS_poll
  // The time limit is an int: -1 for none.
  if (number == SYS_poll) return static_cast<int>(static_cast<unsigned>(args[2])) < 0;
#endif
#ifdef SYS_ppoll
  if (number == SYS_ppoll) return args[2] == 0;  // no timespec: no limit
#endif
  return false;
}

namespace {

using Clock = std::chrono::steady_clock;

// Takes the reason from errno, so it has to be called before anything else can change errno.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

int ms_until(Clock::time_point deadline) {
  // Rounded up: with 0.4 ms left, rounding down would give poll a limit of 0 and make the caller
  // spin until the deadline. A deadline already past gives 0, as a negative limit would make poll
  // wait forever. The cap of a minute is harmless to callers that loop on their own deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Encodes one code point in one to four bytes. For example 0xE9 takes the second branch: 0xC0 | 3
// is 0xC3, and 0x80 | 0x29 is 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The user pointer is the unrecognised_ vector that the constructor registers together with these
// callbacks.
std::vector<std::string>& found(void* self) {
  return *static_cast<std::vector<std::string>*>(self);
}

// What libvterm's screen could not make sense of.
int unknown_control(unsigned char control, void* self) {
  found(self).push_back("control " + std::to_string(control));
  return 1;
}

int unknown_csi(const char* leader, const long args[], int argcount, const char* intermed,
                char command, void* self) {
  std::string s = "CSI ";
  if (leader) s += leader;
  for (int i = 0; i < argcount; ++i) {
    if (i > 0) s += ';';
    // A parameter left out stays empty between its semicolons, so the text shows the sequence as
    // it was sent: leader "?", argument 25 and command 'h' give "CSI ?25h".
    if (!CSI_ARG_IS_MISSING(args[i])) s += std::to_string(CSI_ARG(args[i]));
  }
  if (intermed) s += intermed;
  s += command;
  found(self).push_back(s);
  return 1;
}

int unknown_osc(const char* command, std::size_t len, void* self) {
  found(self).push_back("OSC " + std::string(command, len));
  return 1;
}

int unknown_dcs(const char* command, std::size_t len, void* self) {
  found(self).push_back("DCS " + std::string(command, len));
  return 1;
}

const VTermParserCallbacks unknown_sequences = {
    .text = nullptr,
    .control = unknown_control,
    .escape = nullptr,
    .csi = unknown_csi,
    .osc = unknown_osc,
    .dcs = unknown_dcs,
    .resize = nullptr,
};

// In the child, between fork and exec: what a shell does for a foreground job.
[[noreturn]] void start_program(const Command& command, int slave) {
  // Starts a new session with the slave as its controlling terminal and as standard input, output
  // and error. Failures leave through _exit, so that the child does not run the parent's exit
  // handlers or flush its copied stdio buffers.
  if (login_tty(slave) != 0) _exit(126);
  // Ignored signals and the signal mask survive exec, so the program would otherwise inherit the
  // test runner's.
  for (int signo = 1; signo < NSIG; ++signo) signal(signo, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const rlimit no_core{0, 0};  // Ctrl+\ kills with a core dump otherwise
  setrlimit(RLIMIT_CORE, &no_core);
  execvp(command.argv()[0], command.argv());
  _exit(127);
}

}  // namespace

PtySession::PtySession(const std::string& program, int rows, int cols, SizeSet size_set)
    : rows_(rows), cols_(cols) {
  // Without SizeSet::yes the terminal reports 0 rows and 0 columns, while the emulator still gets
  // the real size.
  winsize ws{};
  if (size_set == SizeSet::yes) {
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
  }
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) fail("openpty");
  if (tcgetattr(slave_, &initial_modes_) != 0) fail("tcgetattr");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // The parent keeps its slave open for the whole session: unread and write_as_another_program use
  // it, and with it open a read of the master reports EAGAIN, not a hang-up, once the program has
  // gone.
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // drain reads until nothing is left, which would block on a master in blocking mode.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps this pointer and the one to unrecognised_, so the object must stay at its
  // address while vt_ lives.
  vterm_output_set_callback(vt_, on_reply, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_unrecognised_fallbacks(screen_, &unknown_sequences, &unrecognised_);
  vterm_screen_reset(screen_, 1);

  const Command command(program);
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) start_program(command, slave_);
  // Lets poll wait for the program's end together with its output.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

PtySession::~PtySession() {
  // After a reap the pid may belong to another process, so the kill is tied to running(). The
  // waitpid then collects the child, so that no zombie stays behind.
  if (running()) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidfd_ >= 0) close(pidfd_);
  close(master_);
  close(slave_);
  vterm_free(vt_);
}

// Runs inside vterm_input_write, so it just queues the reply; take sends it once libvterm has
// returned.
void PtySession::on_reply(const char* s, std::size_t len, void* self) {
  static_cast<PtySession*>(self)->replies_.append(s, len);
}

// The state in strip_ outlives the call, so a sequence split between two reads is still left out
// of printed_. For example ESC [ 3 1 m followed by "Too" adds just "Too": 'm' lies in 0x40 to 0x7E
// and ends the sequence. Control bytes such as CR and LF are dropped too, so texts of neighbouring
// lines join up.
void PtySession::take(const char* bytes, std::size_t n) {
  output_.append(bytes, n);
  bytes_read_ += n;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (strip_) {
      case Strip::text:
        if (b == 0x1B) {
          strip_ = Strip::escape;
        } else if (b >= 0x20 && b != 0x7F) {
          printed_ += static_cast<char>(b);
        }
        break;
      case Strip::escape:
        if (b == '[') {
          strip_ = Strip::csi;
        } else if (b == 'O' || (b >= 0x20 && b <= 0x2F)) {
          strip_ = Strip::one_more;
        } else {
          strip_ = Strip::text;
        }
        break;
      case Strip::csi:
        if (b >= 0x40 && b <= 0x7E) strip_ = Strip::text;
        break;
      case Strip::one_more:
        strip_ = Strip::text;
        break;
    }
  }
  vterm_input_write(vt_, bytes, n);
  std::string replies;
  // Emptied before sending, because send may drain and so enter take again; replies still queued
  // would then go out twice.
  replies.swap(replies_);
  if (answering_ && !replies.empty()) send(replies);
}

void PtySession::drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      take(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // EAGAIN: nothing more for now
    }
  }
}

// Once the status is stored the pid is not waited for again, as the kernel has released it.
void PtySession::reap() {
  if (status_) return;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) status_ = status;
}

void PtySession::read_once(int timeout_ms) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
  // After its end the program's pidfd stays readable, and poll would return at once each time; so
  // it is left out then.
  const nfds_t count = pidfd_ >= 0 && running() ? 2 : 1;
  // Without a pidfd, the program's end is looked for every few milliseconds.
  if (pidfd_ < 0 && running()) timeout_ms = std::min(timeout_ms, 10);
  const int ready = poll(fds, count, timeout_ms);
  if (ready < 0 && errno != EINTR) fail("poll");
  // Reaping comes before draining: when the end is seen here, the program's last output is already
  // in the pty and the drain below picks it up.
  reap();
  drain();
}

void PtySession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) fail("write to the pty");
    // The program is not reading: keep taking its output so that it can go on.
    pollfd fd{master_, POLLOUT | POLLIN, 0};
    if (poll(&fd, 1, 100) < 0 && errno != EINTR) fail("poll");
    if (fd.revents & POLLIN) drain();
  }
}

void PtySession::pump_for(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  // Does at least one round, also for a zero or negative duration, as Game::idle_until passes when
  // it is late.
  do {
    read_once(ms_until(deadline));
  } while (Clock::now() < deadline);
}

bool PtySession::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  drain();
  for (;;) {
    if (done()) return true;
    if (!running()) {
      // Output written just before the end may still be unread, so the condition gets one last
      // look after it.
      drain();
      return done();
    }
    if (Clock::now() >= deadline) return false;
    read_once(ms_until(deadline));
  }
}

bool PtySession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        // Looks at each row by itself, so text wrapped over two rows is not found.
        for (int r = 0; r < rows_; ++r) {
          if (row(r).find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

std::optional<int> PtySession::wait_exit(std::chrono::milliseconds timeout) {
  wait_until([&] { return !running(); }, timeout);
  drain();
  return status_;
}

bool PtySession::wait_until_idle(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    drain();
    reap();
    if (!running()) return false;
    const std::optional<bool> waits = waits_for_input(pid_);
    if (!waits) return false;
    // The program may be waiting while its last output is still unread, hence the catch-up before
    // reporting it idle.
    if (*waits) return catch_up();
    if (Clock::now() >= deadline) return false;
    // No event tells when it comes to its wait: looked for every millisecond.
    read_once(std::min(1, ms_until(deadline)));
  }
}

int PtySession::unread() const {
  // A look for input hands the terminal's side the bytes still on their way to it.
  pollfd fd{slave_, POLLIN, 0};
  if (poll(&fd, 1, 0) < 0 && errno != EINTR) fail("poll");
  int n = 0;
  if (ioctl(slave_, FIONREAD, &n) != 0) fail("FIONREAD");
  return n;
}

void PtySession::pump_until_taken(std::chrono::milliseconds at_most) {
  const auto deadline = Clock::now() + at_most;
  for (;;) {
    drain();
    reap();
    if (!running()) break;
    // Its wait without a limit, once it has read them all, comes after it took them.
    if (unread() == 0) {
      const std::optional<bool> waits = waits_for_input(pid_);
      if (!waits) break;
      if (*waits) return;
    }
    if (Clock::now() >= deadline) return;
    read_once(std::min(1, ms_until(deadline)));
  }
  // Reached when the program has ended or its state cannot be told; the rest of the time is then
  // spent reading.
  pump_for(std::chrono::ceil<std::chrono::milliseconds>(
      std::max(deadline - Clock::now(), Clock::duration::zero())));
}

// Sends a mark through the slave behind what the program has written; once the mark comes out of
// the master, that output has been read. This reads the master itself instead of calling drain, so
// that the mark can be cut out before take passes the bytes to the emulator.
bool PtySession::catch_up() {
  write_as_another_program(caught_up_mark);
  const auto deadline = Clock::now() + default_timeout;
  std::string got;
  for (;;) {
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      // Searched in what has been gathered so far, as the mark may arrive split over two reads.
      if (const std::size_t at = got.find(caught_up_mark); at != std::string::npos) {
        got.erase(at, caught_up_mark.size());
        take(got.data(), got.size());
        return true;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (Clock::now() >= deadline) {
      take(got.data(), got.size());
      return false;
    }
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, ms_until(deadline)) < 0 && errno != EINTR) fail("poll");
  }
}

void PtySession::write_as_another_program(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(slave_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      fail("write to the terminal");
    }
  }
}

void PtySession::resize(int rows, int cols) {
  // The emulator changes first: the pty's new size sends SIGWINCH, and what the program draws in
  // answer must meet a screen of that size.
  vterm_set_size(vt_, rows, cols);
  rows_ = rows;
  cols_ = cols;
  resize_pty(rows, cols);
}

void PtySession::resize_pty(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(master_, TIOCSWINSZ, &ws) != 0) fail("TIOCSWINSZ");
}

// Blanks at the right edge are kept, so "ab" in a row of 10 columns comes back with 8 blanks. A
// wide character fills two cells but is added once.
std::string PtySession::row(int r) const {
  std::string text;
  for (int c = 0; c < cols_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide one
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      append_utf8(text, cell.chars[i]);
    }
  }
  return text;
}

std::vector<std::string> PtySession::screen() const {
  std::vector<std::string> rows;
  for (int r = 0; r < rows_; ++r) rows.push_back(row(r));
  return rows;
}

Cursor PtySession::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row, pos.col};
}

// strip_ and bytes_read_ are left as they are, so a sequence in progress is still stripped.
// Offsets into printed() that a caller holds, such as Game's seen_, no longer fit afterwards.
void PtySession::clear_output() {
  output_.clear();
  printed_.clear();
}

termios PtySession::modes() const {
  termios t{};
  // On Linux, asking the master gives the modes of the slave, which are those the program has set.
  if (tcgetattr(master_, &t) != 0) fail("tcgetattr");
  return t;
}

}  // namespace e2e
