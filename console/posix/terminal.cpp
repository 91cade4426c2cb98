// The POSIX terminal. Every byte this file sends, and what it does on a VT100-like terminal
// (xterm, tmux, screen, the Linux console and their kin):
//
//   ESC [ H ESC [ 2 J   cursor to the top-left cell, then every cell blank: the clear
//   ESC [ r ; c H       cursor to row r, column c (1-based); a 1 is left out:
//                       ESC [ H, ESC [ r H, ESC [ ; c H
//   ESC [ n A, ESC [ n B   cursor up, down n rows (ESC [ A: one row)
//   ESC [ n C, ESC [ n D   cursor right, left n columns (ESC [ C: one column)
//   ESC [ 6 n           asks where the cursor is; the terminal answers ESC [ r ; c R
//   CR                  cursor to the first column
//   LF                  cursor down one row in the same column (output processing is off,
//                       so no carriage return is added); on the bottom row the screen
//                       scrolls up one row instead
//   BS                  cursor left one column
//   UTF-8 glyphs        one cell each (charset.hpp)
//
// No colour, attribute, mode, title or cursor-shape sequence is ever sent.
//
// After a glyph in the last column the terminal leaves its cursor on that column and wraps
// only before the next glyph. What BS, LF and the relative moves do in that state differs
// between terminals, so from there only CR or an absolute move is sent; and the cursor is
// never left in that state, where a widening terminal may move it on (libvterm and tmux do).

#include "console/posix/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <iterator>
#include <utility>

#include "console/charset.hpp"

namespace console {

namespace {

// What the signal handlers reach. One TerminalWindow holds the terminal at a time.
termios g_found{};  // the modes found at start
termios g_game{};   // the game's mode
int g_tty_fd = -1;
volatile sig_atomic_t g_owned = 0;             // a TerminalWindow holds g_tty_fd
volatile sig_atomic_t g_game_mode = 0;         // the game's mode may be in force
volatile sig_atomic_t g_resized = 0;           // for take_resize
volatile sig_atomic_t g_resize_signals = 0;    // for read_key
volatile sig_atomic_t g_continued = 0;         // stopped and continued: the screen may have changed
volatile sig_atomic_t g_continue_to_tell = 0;  // the same, for take_resize
// The narrowest width and the fewest rows the window had at a resize signal since take_resize
// last looked; the handler asks the size itself, so a drag there and back that ends before
// the game looks is seen too.
int g_size_fd = -1;
volatile sig_atomic_t g_narrowest_cols = 0;  // 0: none seen
volatile sig_atomic_t g_fewest_rows = 0;
// The pipe that wakes the wait for input: a resize or continue signal that comes after
// read_key looked at g_resize_signals, but before the wait began, still ends the wait.
volatile sig_atomic_t g_wake_write = -1;
int g_wake_read = -1;

constexpr int report_wait_ms = 200;  // for the answer to a cursor position request
// How long the size must stay the same before a resize during a typed line is taken. A drag
// of a window's edge comes as a stream of resizes: one per step of the pointer, 10 to 30 ms
// apart, from a terminal under X; from tmux, which passes a pane's resizes on at most every
// 250 ms, one at the start of the drag and one each 250 ms after. Shorter than that, the
// wait would draw a copy of the line at each of tmux's; a redraw 0.3 s after the drag stops
// still reads as its answer, and a key typed meanwhile ends the wait at once.
constexpr std::chrono::milliseconds settle_time{300};
constexpr std::size_t read_burst = 1024;

termios game_mode(termios t) {
  // ISTRIP would cut every byte of UTF-8 input to 7 bits.
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  t.c_lflag |= ISIG;  // Ctrl+C and Ctrl+\ keep their default action
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl+Z reaches the line editor, which ignores it
  return t;
}

Size window_size(int fd, Size otherwise) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return otherwise;
  if (ws.ws_row == 0 || ws.ws_col == 0) return {24, 80};
  return {ws.ws_row, ws.ws_col};
}

// The handlers that touch the terminal's modes never interrupt one another.
sigset_t mode_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signo : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) {
    sigaddset(&set, signo);
  }
  return set;
}

void set_action(int signo, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mode_signals();
  action.sa_flags = flags;
  sigaction(signo, &action, nullptr);
}

void unblock(int signo) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Async-signal-safe. A signal during the drain would leave the modes unchanged: tried again.
void set_modes(const termios& modes) {
  while (tcsetattr(g_tty_fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
  }
}

// The game's mode again, for a terminal the stop handler had given back.
void resume_game_mode() {
  if (!g_owned) return;
  g_game_mode = 1;
  set_modes(g_game);
}

// Interrupt, quit, terminate, hang-up: the terminal as found, then the default death, so the
// process ends killed by the signal.
void on_ending_signal(int signo) {
  const int saved_errno = errno;
  write_held_output();
  restore_terminal();
  set_action(signo, SIG_DFL, 0);
  unblock(signo);
  raise(signo);
  errno = saved_errno;
}

// No SA_RESTART: the read the stop interrupted returns, so what changed meanwhile is seen.
constexpr int stop_flags = 0;

void on_stop_signal(int signo) {
  const int saved_errno = errno;
  write_held_output();
  restore_terminal();
  set_action(signo, SIG_DFL, 0);
  unblock(signo);
  raise(signo);  // stopped here until continued; SIGCONT's handler runs once this returns
  // A stop the kernel dropped (an orphaned process group: no shell to take the terminal
  // back) has no continue to come, blocked and pending now: the game's mode goes back here.
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 0) resume_game_mode();
  set_action(signo, on_stop_signal, stop_flags);
  errno = saved_errno;
}

// Non-blocking: a full pipe already holds a wake-up.
void wake_the_wait() {
  const int fd = g_wake_write;
  if (fd < 0) return;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
}

// Another program may have used the screen meanwhile: the cursor is no longer where the
// last bytes left it, and the console, told by take_resize, draws its line again.
void on_continue(int) {
  const int saved_errno = errno;
  resume_game_mode();
  g_continued = 1;
  g_continue_to_tell = 1;
  // A stopped job gets no SIGWINCH (it goes to the foreground group): look at the size again.
  g_resized = 1;
  g_resize_signals = g_resize_signals + 1;
  wake_the_wait();
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  // A plain system call, which takes no lock.
  winsize ws{};
  if (g_size_fd >= 0 && ioctl(g_size_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    if (g_narrowest_cols == 0 || ws.ws_col < g_narrowest_cols) g_narrowest_cols = ws.ws_col;
    if (g_fewest_rows == 0 || ws.ws_row < g_fewest_rows) g_fewest_rows = ws.ws_row;
  }
  g_resized = 1;
  g_resize_signals = g_resize_signals + 1;
  wake_the_wait();
  errno = saved_errno;
}

struct Disposition {
  int signo;
  void (*handler)(int);
  int flags;
  bool keep_if_ignored;  // a signal ignored by whoever started us stays ignored
};

// No SA_RESTART on SIGWINCH and SIGCONT: a wait in this thread returns at once; one in
// another thread returns through the wake-up pipe.
const Disposition dispositions[] = {
    {SIGINT, on_ending_signal, 0, true},
    {SIGQUIT, on_ending_signal, 0, true},
    {SIGTERM, on_ending_signal, 0, true},
    {SIGHUP, on_ending_signal, 0, true},
    {SIGTSTP, on_stop_signal, stop_flags, true},
    {SIGCONT, on_continue, 0, false},
    {SIGWINCH, on_resize, 0, false},
    // A write to a closed pipe fails with EPIPE, a console error, instead of killing us.
    {SIGPIPE, SIG_IGN, 0, false},
};

struct sigaction g_previous[std::size(dispositions)];
bool g_replaced[std::size(dispositions)];

// Signals that could run a handler in the middle of taking or giving back the terminal wait
// until it is done.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set = mode_signals();
    sigaddset(&set, SIGWINCH);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

void install_handlers() {
  for (std::size_t i = 0; i < std::size(dispositions); ++i) {
    const Disposition& d = dispositions[i];
    g_replaced[i] = false;
    if (sigaction(d.signo, nullptr, &g_previous[i]) != 0) continue;
    if (d.keep_if_ignored && g_previous[i].sa_handler == SIG_IGN) continue;
    set_action(d.signo, d.handler, d.flags);
    g_replaced[i] = true;
  }
}

void remove_handlers() {
  for (std::size_t i = 0; i < std::size(dispositions); ++i) {
    if (g_replaced[i]) sigaction(dispositions[i].signo, &g_previous[i], nullptr);
    g_replaced[i] = false;
  }
}

// Without the pipe (no descriptor left) the wait is what a plain read was: a signal during
// it still ends it, one just before it is seen at the next key.
void open_wake_pipe() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  g_wake_read = fds[0];
  g_wake_write = fds[1];
}

void close_wake_pipe() {
  const int write_end = g_wake_write;
  g_wake_write = -1;
  if (write_end >= 0) close(write_end);
  if (g_wake_read >= 0) close(g_wake_read);
  g_wake_read = -1;
}

// Wake-ups already counted in g_resize_signals: read_key looks there next.
void drain_wake_pipe() {
  char bytes[64];
  while (read(g_wake_read, bytes, sizeof bytes) > 0) {
  }
}

// ESC [ n final, with n left out when it is 1.
void append_csi(std::string& out, int n, char final_byte) {
  out += "\x1b[";
  if (n != 1) {
    char digits[12];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }
  out += final_byte;
}

int csi_size(int n) {
  int digits = 0;
  if (n != 1) {
    for (; n > 0; n /= 10) ++digits;
  }
  return 3 + digits;
}

void append_absolute(std::string& out, Position to) {
  char digits[12];
  out += "\x1b[";
  if (to.row > 0) out.append(digits, std::to_chars(digits, digits + sizeof digits, to.row + 1).ptr);
  if (to.col > 0) {
    out += ';';
    out.append(digits, std::to_chars(digits, digits + sizeof digits, to.col + 1).ptr);
  }
  out += 'H';
}

// From a cursor that is not waiting to wrap: the column first, so a line end is CR LF.
void append_relative(std::string& out, Position from, Position to) {
  if (to.col == 0 && from.col != 0) {
    out += '\r';
  } else if (to.col < from.col) {
    const int back = from.col - to.col;
    const int from_first_column = 1 + csi_size(to.col);
    if (back <= csi_size(back) && back <= from_first_column) {
      out.append(static_cast<std::size_t>(back), '\b');
    } else if (csi_size(back) <= from_first_column) {
      append_csi(out, back, 'D');
    } else {
      out += '\r';
      append_csi(out, to.col, 'C');
    }
  } else if (to.col > from.col) {
    append_csi(out, to.col - from.col, 'C');
  }
  // LF never leaves the window here: the target row is inside it.
  const int down = to.row - from.row;
  if (down > 0 && down <= csi_size(down)) {
    out.append(static_cast<std::size_t>(down), '\n');
  } else if (down > 0) {
    append_csi(out, down, 'B');
  } else if (down < 0) {
    append_csi(out, -down, 'A');
  }
}

Position clamped(Position p, Size size) {
  return {std::clamp(p.row, 0, size.rows - 1), std::clamp(p.col, 0, size.cols - 1)};
}

}  // namespace

void restore_terminal() {
  if (!g_game_mode) return;
  const int saved_errno = errno;
  // In the background, SIGTTOU would stop the process here, even on its way out.
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  set_modes(g_found);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  // Cleared only now: a signal arriving during the call above restores once more.
  g_game_mode = 0;
  errno = saved_errno;
}

TerminalWindow::TerminalWindow(int in_fd, int out_fd, Clock settle_clock)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      settle_clock_(settle_clock),
      size_(window_size(out_fd, {24, 80})),
      out_(out_fd),
      narrowest_cols_(size_.cols),
      fewest_rows_(size_.rows) {
  const SignalsHeld held;
  termios found{};
  const bool is_terminal = tcgetattr(in_fd, &found) == 0;
  if (is_terminal) {
    g_found = found;
    g_game = game_mode(found);
    g_tty_fd = in_fd;
    g_owned = 1;
  }
  g_resized = 0;
  g_continued = 0;
  g_continue_to_tell = 0;
  g_size_fd = out_fd;
  g_narrowest_cols = 0;
  g_fewest_rows = 0;
  resizes_announced_ = g_resize_signals;
  open_wake_pipe();
  install_handlers();
  if (is_terminal) {
    g_game_mode = 1;
    // TCSADRAIN, not TCSAFLUSH: keys typed ahead are kept.
    tcsetattr(in_fd, TCSADRAIN, &g_game);
  }
}

TerminalWindow::~TerminalWindow() {
  out_.send();
  const SignalsHeld held;
  restore_terminal();
  g_owned = 0;
  g_tty_fd = -1;
  remove_handlers();
  g_size_fd = -1;
  close_wake_pipe();
}

void TerminalWindow::forget_cursor_after_stop() {
  if (!g_continued) return;
  g_continued = 0;
  cursor_.known = false;
}

void TerminalWindow::move_to(Position to) {
  if (cursor_.known && !cursor_.wrap_pending && cursor_.at == to) return;
  std::string absolute;
  append_absolute(absolute, to);
  if (cursor_.known) {
    std::string relative;
    Position from = cursor_.at;
    if (cursor_.wrap_pending) {
      relative += '\r';
      from.col = 0;
    }
    append_relative(relative, from, to);
    out_.append(relative.size() <= absolute.size() ? relative : absolute);
  } else {
    out_.append(absolute);
  }
  cursor_ = {to, true, false};
}

void TerminalWindow::clear() {
  forget_cursor_after_stop();
  out_.append("\x1b[H\x1b[2J");
  cursor_ = {{0, 0}, true, false};
}

void TerminalWindow::draw(Position p, unsigned char ch) {
  forget_cursor_after_stop();
  move_to(p);
  out_.append(glyph(ch));
  if (p.col + 1 < size_.cols) {
    ++cursor_.at.col;
  } else {
    cursor_.wrap_pending = true;
  }
}

void TerminalWindow::scroll_up() {
  forget_cursor_after_stop();
  const int bottom = size_.rows - 1;
  // Any column of the bottom row will do; the console's own is the likeliest next target.
  Position there{bottom, 0};
  if (target_ && target_->row == bottom) {
    there = *target_;
  } else if (cursor_.known && !cursor_.wrap_pending) {
    there.col = cursor_.at.col;
  }
  move_to(there);
  out_.append("\n");
}

void TerminalWindow::set_cursor(Position p) {
  target_ = p;
}

void TerminalWindow::flush() {
  forget_cursor_after_stop();
  // A cursor waiting to wrap shows on its cell, yet is not left so: a terminal that widens
  // meanwhile may move it on a column (libvterm and tmux do) or keep it. Moved there again,
  // it stands on the cell in every terminal.
  if (target_) move_to(*target_);
}

bool TerminalWindow::readable_now() const {
  pollfd readable{in_fd_, POLLIN, 0};
  return poll(&readable, 1, 0) > 0;
}

TerminalWindow::Input TerminalWindow::receive(int timeout_ms) {
  // A read that did not fill its buffer took every byte there was; only after a full one
  // is it worth asking whether bytes are there already, which makes the wait needless.
  const bool ready = read_was_full_ && !out_.empty() && readable_now();
  if (!ready) {
    if (!out_.empty()) {
      out_.send();
      if (failed()) return Input::interrupted;
    }
    pollfd waits[2] = {{in_fd_, POLLIN, 0}, {g_wake_read, POLLIN, 0}};
    const int n = poll(waits, 2, timeout_ms);
    if (n == 0) return Input::timeout;
    if (n < 0 && errno == EINTR) return Input::interrupted;
    // A signal's wake-up goes first, as it would had it come before the wait.
    if (n > 0 && waits[1].revents != 0) {
      drain_wake_pipe();
      return Input::interrupted;
    }
    // Ready, hung up or in error: the read tells which.
  }
  unsigned char bytes[read_burst];
  const ssize_t n = read(in_fd_, bytes, sizeof bytes);
  read_was_full_ = n == static_cast<ssize_t>(sizeof bytes);
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[i], pending_);
    return Input::bytes;
  }
  // Another reader of the terminal took the bytes first (or the descriptor does not block).
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    return Input::interrupted;
  }
  // End of file, or EIO from a terminal that hung up: nothing more will come.
  input_gone_ = true;
  return Input::gone;
}

bool TerminalWindow::next_pending(Key& key) {
  if (pending_next_ == pending_.size()) return false;
  key = pending_[pending_next_++];
  if (pending_next_ == pending_.size()) {
    pending_.clear();
    pending_next_ = 0;
  }
  return true;
}

// Held bytes that may still grow into a sequence are a key typed too (a lone Esc, most likely).
bool TerminalWindow::key_is_there() const {
  return decoder_.waiting() ||
         std::any_of(pending_.begin() + static_cast<std::ptrdiff_t>(pending_next_), pending_.end(),
                     [](const Key& k) { return k.kind != KeyKind::cursor_report; });
}

Key TerminalWindow::read_key() {
  for (;;) {
    Key next;
    while (next_pending(next)) {
      // A late answer to a cursor position request is no key.
      if (next.kind != KeyKind::cursor_report) return next;
    }
    // A window that cannot write cannot go on: no waiting for keys nobody sees the echo of.
    if (failed()) return key(KeyKind::end_of_input);
    // A change of size while waiting: back to the caller, who takes it.
    if (g_resize_signals != resizes_announced_) {
      resizes_announced_ = g_resize_signals;
      return key(KeyKind::ignored);
    }
    if (decoder_.waiting()) {
      if (receive(KeyDecoder::wait_ms) == Input::timeout) decoder_.expire(pending_);
    } else {
      receive(-1);
    }
  }
}

std::optional<Position> TerminalWindow::await_cursor_report() {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(report_wait_ms);
  // Only what comes after the request can be its answer.
  const std::size_t first = pending_.size();
  for (;;) {
    const auto report =
        std::find_if(pending_.begin() + static_cast<std::ptrdiff_t>(first), pending_.end(),
                     [](const Key& k) { return k.kind == KeyKind::cursor_report; });
    if (report != pending_.end()) {
      const Position at{report->row - 1, report->col - 1};
      pending_.erase(report);
      return at;
    }
    if (input_gone_) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return std::nullopt;
    // Held bytes keep their meaning as in read_key: a lone Esc with nothing after it for the
    // decoder's wait is the Esc key, even while the answer is still to come.
    const bool held = decoder_.waiting();
    const int wait =
        held ? std::min(static_cast<int>(left), KeyDecoder::wait_ms) : static_cast<int>(left);
    if (receive(wait) == Input::timeout) {
      if (!held || wait < KeyDecoder::wait_ms) return std::nullopt;
      decoder_.expire(pending_);
    }
  }
}

void TerminalWindow::await_settled_size() {
  // After a continue the screen is to be drawn again at once, at whatever size it has.
  if (!g_resized || g_continue_to_tell) return;
  Size last = window_size(out_fd_, size_);
  passed(last);
  int seen = g_resize_signals;
  auto settled_at = settle_clock_() + settle_time;
  for (;;) {
    // A key, or the end of the input: the resize is taken now, the key after it.
    if (key_is_there() || failed()) return;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(settled_at - settle_clock_()).count();
    if (left <= 0) return;
    receive(static_cast<int>(left));
    if (g_resize_signals != seen) {
      seen = g_resize_signals;
      const Size now = window_size(out_fd_, last);
      if (now != last) {
        last = now;
        settled_at = settle_clock_() + settle_time;
        passed(now);
      }
    }
  }
}

void TerminalWindow::passed(Size size) {
  if (size == size_) return;
  passed_another_size_ = true;
  narrowest_cols_ = std::min(narrowest_cols_, size.cols);
  fewest_rows_ = std::min(fewest_rows_, size.rows);
}

std::optional<Resize> TerminalWindow::take_resize() {
  const bool continued = g_continue_to_tell != 0;
  if (!g_resized && !continued) return std::nullopt;
  g_resized = 0;
  g_continue_to_tell = 0;
  resizes_announced_ = g_resize_signals;
  {
    // What the handler saw, taken and started again with no resize signal in between (the
    // game runs in one thread).
    sigset_t winch, previous;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_BLOCK, &winch, &previous);
    if (g_narrowest_cols > 0) passed({g_fewest_rows, g_narrowest_cols});
    g_narrowest_cols = 0;
    g_fewest_rows = 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
  }
  const Size now = window_size(out_fd_, size_);
  const Size before = size_;
  // Back at the size it had, after a drag through another: a terminal that cuts its rows
  // may have cut the line's.
  const bool passed_another_size = std::exchange(passed_another_size_, false);
  // Counted again from the size the window has now: the next change starts from it.
  const int narrowest = std::min({std::exchange(narrowest_cols_, now.cols), before.cols, now.cols});
  const int fewest = std::min({std::exchange(fewest_rows_, now.rows), before.rows, now.rows});
  if (now == size_ && !continued && !passed_another_size) return std::nullopt;
  size_ = now;

  Position last = cursor_.known ? cursor_.at : target_.value_or(Position{0, 0});
  out_.append("\x1b[6n");
  out_.send();
  decoder_.expect_cursor_report();
  std::optional<Position> reported;
  if (!failed()) reported = await_cursor_report();
  // A terminal that does not answer: it most likely kept the cursor where it could.
  const Position at = clamped(reported.value_or(last), size_);
  // In the last column the terminal may be waiting to wrap (a row it filled, kept so by the
  // resize) and draw the next glyph on the next row, or not: the cursor is set there with an
  // absolute move, which ends that state in every terminal.
  cursor_ = {at, reported.has_value() && at.col + 1 < size_.cols, false};
  target_ = at;
  // A terminal moves its rows only as its height changes (a shorter one pushes the top rows
  // away to keep its cursor's; a taller one may pull rows back from above): no further.
  return Resize{size_, at, continued, narrowest, RowMoves{before.rows - fewest, now.rows - fewest}};
}

}  // namespace console
