// Plays guess and the baseline side by side, each in a pseudo-terminal of 80x24 fed the same
// keys, and prints one table of what each costs: bytes on the wire, system calls, wake-ups,
// start-up time, peak memory and echo latency, followed by the Google Benchmark figures.
//
//   bench_driver --guess PROGRAM --baseline PROGRAM [--variant LABEL=PROGRAM]...
//                [--benchmark UNIT=CSV]... [--runs N] [--keys N] [--work DIR]
//
// A variant is guess linked another way; it gets its own start-up and memory rows. A CSV is
// what a Google Benchmark program wrote with --benchmark_out_format=csv; UNIT names what one
// item is (line, key). The exit status is 1 when a figure misses its target.
//
// The scripted run: b, then 50, abc and 25, then guesses by bisection on the answers until
// the number is found, then maybe and y at the replay question; then a second game, b and
// bisection from 50, and n. The secrets differ per run,
// so guess is played first and the baseline is then handed guess's secrets and replayed
// exactly the lines guess was played with: both get the same keys and show the same games.
// The scripted run is traced twice: typed key by key, each key awaiting its echo, and typed
// a line at a time, each line with its Enter in one write.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr unsigned short rows = 24;
constexpr unsigned short cols = 80;
constexpr std::int64_t await_limit_ns = 10'000'000'000;
constexpr std::string_view menu_prompt = "Enter Selection: ";
constexpr std::string_view guess_prompt = "Enter A Guess: ";
constexpr std::string_view replay_prompt = "Play Again Y/N: ";

struct DriverError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string shown(std::string_view bytes) {
  std::string s;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      s += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      s += hex;
    }
  }
  return s;
}

// One program in its own pseudo-terminal; everything it writes is kept.
class Session {
 public:
  explicit Session(const std::vector<std::string>& argv) {
    const auto program = std::find(argv.begin(), argv.end(), "--");
    name_ = program != argv.end() && program + 1 != argv.end() ? *(program + 1) : argv.front();
    // The child notes the moment it calls execve here, for the start-up figure.
    void* page = mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) throw DriverError("mmap failed");
    exec_stamp_ = static_cast<std::int64_t*>(page);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    winsize size{rows, cols, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw DriverError("forkpty failed");
    if (pid_ == 0) {
      *exec_stamp_ = now_ns();
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Session() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    munmap(exec_stamp_, sizeof(std::int64_t));
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& output() const { return out_; }
  std::int64_t exec_ns() const { return *exec_stamp_; }
  std::int64_t last_byte_ns() const { return last_byte_ns_; }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw DriverError(name_ + ": write to the pseudo-terminal failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Takes what the program writes within timeout_ms; false when nothing came.
  bool receive(int timeout_ms) {
    if (closed_) return false;
    pollfd readable{master_, POLLIN, 0};
    if (poll(&readable, 1, timeout_ms) <= 0) return false;
    char bytes[4096];
    const ssize_t n = read(master_, bytes, sizeof bytes);
    if (n > 0) {
      out_.append(bytes, static_cast<std::size_t>(n));
      last_byte_ns_ = now_ns();
      return true;
    }
    if (n < 0 && errno == EINTR) return false;
    closed_ = true;  // EIO: every process has let go of the terminal
    return false;
  }

  void await(const std::function<bool(const std::string&)>& done, std::string_view what) {
    const std::int64_t deadline = now_ns() + await_limit_ns;
    while (!done(out_)) {
      const std::int64_t left = deadline - now_ns();
      if (closed_ || left <= 0) {
        const std::string tail = out_.substr(out_.size() - std::min<std::size_t>(out_.size(), 120));
        throw DriverError(name_ + (closed_ ? ": ended" : ": timed out") + " waiting for " +
                          std::string(what) + "; output ends with \"" + shown(tail) + "\"");
      }
      receive(static_cast<int>(left / 1'000'000) + 1);
    }
  }

  // Output that ends with tail, and has grown past `after` bytes.
  void await_tail(std::string_view tail, std::size_t after = 0) {
    await(
        [tail, after](const std::string& out) { return out.size() > after && out.ends_with(tail); },
        tail);
  }

  // The echo of byte c of a key sent when the output was from bytes long.
  void await_echo(std::size_t from, char c) {
    await([from, c](const std::string& out) { return out.find(c, from) != std::string::npos; },
          "the echo of a key");
  }

  // The window changes size: the program gets SIGWINCH.
  void resize(unsigned short new_rows, unsigned short new_cols) {
    winsize size{new_rows, new_cols, 0, 0};
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) throw DriverError(name_ + ": TIOCSWINSZ failed");
  }

  // Reads to the end and returns the wait status.
  int wait_exit() {
    await([this](const std::string&) { return closed_; }, "the end of the program");
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
  int master_ = -1;
  std::string out_;
  std::int64_t* exec_stamp_ = nullptr;
  std::int64_t last_byte_ns_ = 0;
  bool closed_ = false;
  bool reaped_ = false;
};

std::map<std::string, long> proc_status(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::map<std::string, long> fields;
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    fields[line.substr(0, colon)] = std::strtol(line.c_str() + colon + 1, nullptr, 10);
  }
  return fields;
}

// ---- The scripted game ----------------------------------------------------------------

// Gives the next line to type at the guess prompt of game game (from 0), from the answer to
// the last one; the answer is empty for a game's first guess.
using NextGuess = std::function<std::string(int game, const std::string& answer)>;

class Bisection {
 public:
  std::string operator()(int game, const std::string& answer) {
    if (answer.empty()) {
      low_ = 1;
      high_ = 100;
      last_.reset();
      if (game == 0) openers_ = {"50", "abc", "25"};
    }
    if (last_) {
      if (answer.find("Too Low!") != std::string::npos) low_ = std::max(low_, *last_ + 1);
      if (answer.find("Too High!") != std::string::npos) high_ = std::min(high_, *last_ - 1);
    }
    if (low_ > high_) throw DriverError("the answers contradict one another");
    std::string line;
    if (!openers_.empty()) {
      line = openers_.front();
      openers_.pop_front();
    } else {
      line = std::to_string((low_ + high_) / 2);
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    last_.reset();
    if (ec == std::errc() && end == line.data() + line.size()) last_ = value;
    return line;
  }

 private:
  std::deque<std::string> openers_;
  std::optional<int> last_;
  int low_ = 1;
  int high_ = 100;
};

constexpr int games = 2;
constexpr int rss_runs = 5;

// Key by key, each awaiting its echo; or each line with its Enter in one write to the
// terminal, as a paste or keys typed ahead arrive.
enum class Typing { key_by_key, line_at_a_time };

struct Played {
  std::vector<std::string> guesses;  // the lines typed at the guess prompt, game after game
  std::vector<std::string> secrets;  // one per game
  std::size_t keys = 0;              // key presses sent, each Enter included
  std::size_t lines = 0;
  std::string output;
  long peak_rss_kb = 0;  // VmHWM at the last prompt, when asked for
  int status = -1;
};

void type_line(Session& s, std::string_view line, Played& p, Typing typing) {
  ++p.lines;
  if (typing == Typing::line_at_a_time) {
    s.send(std::string(line) + "\r");
    p.keys += line.size() + 1;
    return;
  }
  for (const char c : line) {
    const std::size_t from = s.output().size();
    s.send({&c, 1});
    ++p.keys;
    s.await_echo(from, c);
  }
  s.send("\r");
  ++p.keys;
}

// rss_of: the process whose peak memory to note before the last key; 0 for none.
Played play_scripted(Session& s, const NextGuess& next, pid_t rss_of,
                     Typing typing = Typing::key_by_key) {
  Played p;
  for (int game = 0; game < games; ++game) {
    s.await_tail(menu_prompt);
    type_line(s, "b", p, typing);
    s.await_tail(guess_prompt);
    std::string answer;
    for (;;) {
      const std::string line = next(game, answer);
      p.guesses.push_back(line);
      const std::size_t from = s.output().size();
      type_line(s, line, p, typing);
      // Typed a line at a time, the prompt the line was typed at still ends the output.
      s.await(
          [from](const std::string& out) {
            return out.size() > from &&
                   (out.ends_with(guess_prompt) || out.ends_with(replay_prompt));
          },
          "the next prompt");
      answer = s.output().substr(from);
      if (answer.find("You Guessed My Number In ") != std::string::npos) break;
    }
    p.secrets.push_back(p.guesses.back());
    if (game == 0) {
      const std::size_t from = s.output().size();
      type_line(s, "maybe", p, typing);
      s.await_tail(replay_prompt, from);
      type_line(s, "y", p, typing);
    }
  }
  if (rss_of > 0) p.peak_rss_kb = proc_status(rss_of)["VmHWM"];
  type_line(s, "n", p, typing);
  p.status = s.wait_exit();
  p.output = s.output();
  return p;
}

// The lines a scripted run was played with, for the table's footnote.
std::string script_of(const Played& p) {
  std::string typed[games];
  for (std::size_t i = 0, game = 0; i < p.guesses.size() && game < games; ++i) {
    typed[game] += (typed[game].empty() ? "" : " ") + p.guesses[i];
    if (p.guesses[i] == p.secrets[game]) ++game;
  }
  return "b, " + typed[0] + ", then maybe, y, b, " + typed[1] + ", then n; secrets " +
         p.secrets[0] + " and " + p.secrets[1] + ".";
}

std::vector<std::string> baseline_argv(const std::string& baseline, const Played& played) {
  std::vector<std::string> argv{baseline};
  argv.insert(argv.end(), played.secrets.begin(), played.secrets.end());
  return argv;
}

NextGuess replay(const std::vector<std::string>& lines) {
  return [lines, next = std::size_t{0}](int, const std::string&) mutable {
    if (next == lines.size()) throw DriverError("the replayed game did not end where it should");
    return lines[next++];
  };
}

// The exit status, or 128 + the signal that ended the program.
int exit_code(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

std::string without_cr(std::string_view s) {
  std::string t;
  for (const char c : s) {
    if (c != '\r') t += c;
  }
  return t;
}

// ---- System calls, from strace's log ---------------------------------------------------

struct Call {
  std::string name;
  long fd = -1;      // the first argument, when it is a number
  std::string data;  // the first string argument, decoded
};

std::string decode_strace_string(std::string_view s) {
  std::string bytes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      bytes += s[i];
      continue;
    }
    const char e = s[++i];
    if (e == 'x' && i + 2 < s.size()) {
      bytes += static_cast<char>(std::strtol(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else if (e == 'n') {
      bytes += '\n';
    } else if (e == 'r') {
      bytes += '\r';
    } else if (e == 't') {
      bytes += '\t';
    } else {
      bytes += e;
    }
  }
  return bytes;
}

struct Trace {
  std::vector<Call> calls;
  std::string summary;  // strace -c's table
};

Trace read_trace(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw DriverError("no strace log at " + path);
  Trace trace;
  std::string line;
  bool in_summary = false;
  while (std::getline(in, line)) {
    if (line.starts_with("% time")) in_summary = true;
    if (in_summary) {
      trace.summary += line + "\n";
      continue;
    }
    std::size_t i = line.find_first_not_of("0123456789");  // the pid, with -f
    i = line.find_first_not_of(' ', i == std::string::npos ? 0 : i);
    if (i == std::string::npos || line.compare(i, 4, "<...") == 0) continue;
    const std::size_t open = line.find('(', i);
    if (open == std::string::npos) continue;
    Call call;
    call.name = line.substr(i, open - i);
    if (call.name.empty() || !std::all_of(call.name.begin(), call.name.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        })) {
      continue;  // signal and exit notes
    }
    call.fd = std::isdigit(static_cast<unsigned char>(line[open + 1]))
                  ? std::strtol(line.c_str() + open + 1, nullptr, 10)
                  : -1;
    const std::size_t quote = line.find('"', open);
    if (quote != std::string::npos) {
      std::size_t end = quote + 1;
      while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
      call.data = decode_strace_string(std::string_view(line).substr(quote + 1, end - quote - 1));
    }
    trace.calls.push_back(std::move(call));
  }
  return trace;
}

struct CallFigures {
  long startup = 0;  // from execve up to the first write to the terminal
  long writes = 0;   // to the terminal, whole run
  long reads = 0;    // from the terminal, whole run
  long ioctls_playing = 0;
  long polls_playing = 0;                      // the waits for input (poll, or ppoll)
  std::map<std::string, long> others_playing;  // none of those, nor such a read or write
  std::map<std::string, long> at_end;          // after the last read or write of the terminal
  long total = 0;
  std::size_t written = 0;
  std::size_t key_echo_min = SIZE_MAX, key_echo_max = 0;
  std::size_t enter_echo_max = 0;
  std::size_t line_end_min = SIZE_MAX, line_end_max = 0;
  std::size_t clear_max = 0;
  long writes_before_first_read = 0;  // the first menu
  long most_writes_per_wakeup = 0;    // from one read of the terminal to the next
};

// The bytes a line end took: each run of CR and LF split after every LF, so that the empty
// line after a line end counts on its own. A CR not followed by LF goes back to the first
// column; it ends no line.
void measure_line_ends(std::string_view data, CallFigures& f) {
  std::size_t run = 0;
  for (const char c : data) {
    if (c == '\r') {
      ++run;
    } else if (c == '\n') {
      f.line_end_min = std::min(f.line_end_min, run + 1);
      f.line_end_max = std::max(f.line_end_max, run + 1);
      run = 0;
    } else {
      run = 0;
    }
  }
}

// The length of the CSI sequence (ESC [ parameters final byte) at data[i], or 0.
std::size_t csi_at(std::string_view data, std::size_t i) {
  if (data.substr(i, 2) != "\x1b[") return 0;
  for (std::size_t j = i + 2; j < data.size(); ++j) {
    if (data[j] >= 0x40 && data[j] <= 0x7E) return j + 1 - i;
  }
  return 0;
}

// A clear is ESC [ 2 J with the control sequences next to it (the move to the top-left
// cell, any move after it): the run of CSI sequences that holds it.
void measure_clears(std::string_view data, CallFigures& f) {
  std::size_t run_start = 0, run_end = 0;
  bool has_clear = false;
  for (std::size_t i = 0; i <= data.size();) {
    const std::size_t n = i < data.size() ? csi_at(data, i) : 0;
    if (n > 0) {
      if (run_end != i) {
        run_start = i;
        has_clear = false;
      }
      has_clear = has_clear || data.substr(i, n) == "\x1b[2J";
      i += n;
      run_end = i;
      continue;
    }
    if (has_clear && run_end == i) f.clear_max = std::max(f.clear_max, run_end - run_start);
    has_clear = false;
    ++i;
  }
}

std::string names(const std::map<std::string, long>& counted) {
  std::string s;
  for (const auto& [name, n] : counted) {
    if (!s.empty()) s += ", ";
    s += name + (n > 1 ? " x" + std::to_string(n) : "");
  }
  return s.empty() ? "none" : s;
}

long total_of(const std::map<std::string, long>& counted) {
  long n = 0;
  for (const auto& entry : counted) n += entry.second;
  return n;
}

CallFigures figures_of(const Trace& trace) {
  const auto& calls = trace.calls;
  const auto on_terminal = [](const Call& c) {
    return (c.name == "read" && c.fd == 0) || (c.name == "write" && c.fd == 1);
  };
  CallFigures f;
  f.total = static_cast<long>(calls.size());
  std::size_t first_write = calls.size();
  std::size_t last_io = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (first_write == calls.size() && calls[i].name == "write" && calls[i].fd == 1)
      first_write = i;
    if (on_terminal(calls[i])) last_io = i;
  }
  if (first_write == calls.size()) throw DriverError("the traced program wrote nothing");
  f.startup = static_cast<long>(first_write);
  bool read_yet = false;
  long writes_in_wakeup = 0;
  for (std::size_t i = first_write; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (i > last_io) {
      ++f.at_end[c.name];
      continue;
    }
    if (!on_terminal(c)) {
      if (c.name == "poll" || c.name == "ppoll") {
        ++f.polls_playing;
      } else {
        ++f.others_playing[c.name];
        if (c.name == "ioctl") ++f.ioctls_playing;
      }
      continue;
    }
    if (c.name == "read") {
      ++f.reads;
      read_yet = true;
      writes_in_wakeup = 0;
      // The next write to the terminal starts with this key's echo.
      auto echo = std::find_if(calls.begin() + static_cast<long>(i) + 1, calls.end(),
                               [](const Call& w) { return w.name == "write" && w.fd == 1; });
      if (echo == calls.end() || c.data.size() != 1) continue;
      const auto key = static_cast<unsigned char>(c.data[0]);
      if (key >= 0x20 && key < 0x7F) {
        f.key_echo_min = std::min(f.key_echo_min, echo->data.size());
        f.key_echo_max = std::max(f.key_echo_max, echo->data.size());
      } else if (key == '\r') {
        // Its line end: what comes before the first glyph, up to the first LF.
        const std::size_t lf = echo->data.find('\n');
        const bool leads = lf != std::string::npos && echo->data.find_first_not_of("\r\n") > lf;
        f.enter_echo_max = std::max(f.enter_echo_max, leads ? lf + 1 : 0);
      }
      continue;
    }
    ++f.writes;
    if (read_yet) {
      f.most_writes_per_wakeup = std::max(f.most_writes_per_wakeup, ++writes_in_wakeup);
    } else {
      ++f.writes_before_first_read;
    }
    f.written += c.data.size();
    measure_line_ends(c.data, f);
    measure_clears(c.data, f);
  }
  return f;
}

std::vector<std::string> traced(const std::string& log, const std::vector<std::string>& argv) {
  std::vector<std::string> t{"strace", "-f", "-C", "-qq", "-xx", "-s", "65536", "-o", log, "--"};
  t.insert(t.end(), argv.begin(), argv.end());
  return t;
}

// ---- Timing ---------------------------------------------------------------------------

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Waits until the process sleeps (in its wait for a key, once it has written the menu).
void await_sleep(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto name_end = stat.rfind(')');
    if (name_end != std::string::npos && stat.compare(name_end, 3, ") S") == 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

struct StartUp {
  double us = 0;       // from execve to the last byte of the menu, median
  double menu_kb = 0;  // VmHWM once the menu waits for a key, median
};

// Start-up and the peak memory at the menu, for each program, runs each. The programs take
// turns, so that a busy moment of the machine falls on all of them. The high-water mark at
// the menu moves by tens of kB from run to run: which of the pages around each page the game
// touches the kernel maps with it depends on where the loader put each object, so it takes
// many runs too.
std::vector<StartUp> startup_figures(const std::vector<std::string>& programs, int runs) {
  std::vector<std::vector<double>> us(programs.size()), kb(programs.size());
  for (int r = 0; r < runs; ++r) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(r)) % programs.size();
      Session s({programs[i]});
      s.await_tail(menu_prompt);
      us[i].push_back(static_cast<double>(s.last_byte_ns() - s.exec_ns()) / 1e3);
      await_sleep(s.pid());
      kb[i].push_back(static_cast<double>(proc_status(s.pid())["VmHWM"]));
    }
  }
  std::vector<StartUp> figures;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    figures.push_back({median(us[i]), median(kb[i])});
  }
  return figures;
}

// Nanoseconds the process has spent on a processor.
double cpu_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns;
}

void to_guess_prompt(Session& s) {
  s.await_tail(menu_prompt);
  s.send("b");
  s.await_tail("b");
  s.send("\r");
  s.await_tail(guess_prompt);
}

struct EchoFigures {
  std::vector<double> latency_us;
  double cpu_us_per_key = 0;          // time on a processor, from the scheduler's own count
  std::size_t last_column_bytes = 0;  // the echo of the key that fills column 80
  std::size_t next_row_bytes = 0;     // the echo of the key after it
};

// keys echoes per program, in lines of 50 digits (rejected, and short enough never to wrap);
// the programs take turns key by key.
std::vector<EchoFigures> echo_figures(const std::vector<std::string>& programs, int keys) {
  std::vector<std::unique_ptr<Session>> sessions;
  for (const std::string& p : programs) {
    sessions.push_back(std::make_unique<Session>(std::vector<std::string>{p}));
    to_guess_prompt(*sessions.back());
  }
  std::vector<EchoFigures> figures(programs.size());
  std::vector<double> cpu_before;
  for (const auto& s : sessions) cpu_before.push_back(cpu_ns(s->pid()));
  for (int k = 0; k < keys; ++k) {
    for (std::size_t j = 0; j < sessions.size(); ++j) {
      const std::size_t i = (j + static_cast<std::size_t>(k)) % sessions.size();
      Session& s = *sessions[i];
      if (k > 0 && k % 50 == 0) {
        s.send("\r");
        s.await_tail(guess_prompt);
      }
      const char c = static_cast<char>('1' + k % 9);
      const std::size_t from = s.output().size();
      const std::int64_t sent = now_ns();
      s.send({&c, 1});
      s.await_echo(from, c);
      figures[i].latency_us.push_back(static_cast<double>(s.last_byte_ns() - sent) / 1e3);
    }
  }
  // A fresh prompt in the first column leaves 65 cells to the end of its row.
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    Session& s = *sessions[i];
    figures[i].cpu_us_per_key = (cpu_ns(s.pid()) - cpu_before[i]) / 1e3 / keys;
    s.send("\r");
    s.await_tail(guess_prompt);
    const int to_last_column = cols - static_cast<int>(guess_prompt.size());
    for (int k = 1; k <= to_last_column + 1; ++k) {
      const std::size_t from = s.output().size();
      s.send("7");
      s.await_echo(from, '7');
      while (s.receive(30)) {
      }
      const std::size_t bytes = s.output().size() - from;
      if (k == to_last_column) figures[i].last_column_bytes = bytes;
      if (k == to_last_column + 1) figures[i].next_row_bytes = bytes;
    }
  }
  return figures;
}

// The window's widths one by one, 12 ms apart, each with its SIGWINCH, answer() called
// whenever output comes; then until the game has been quiet for a second.
template <typename Answer>
void drag(Session& s, const std::vector<unsigned short>& widths, const Answer& answer) {
  std::int64_t next = now_ns();
  for (const unsigned short c : widths) {
    s.resize(rows, c);
    next += 12'000'000;
    for (std::int64_t left = next - now_ns(); left > 0; left = next - now_ns()) {
      s.receive(static_cast<int>(left / 1'000'000) + 1);
      answer();
    }
  }
  while (s.receive(1000)) answer();
}

// The cursor position requests guess makes while a window's edge is dragged during a typed
// line of two rows: 40 one-column steps 12 ms apart, from 80 columns to 40, each request
// answered at once as a terminal would, counted until the game has been quiet for a second.
std::size_t requests_during_a_drag(const std::string& guess) {
  Session s({guess});
  to_guess_prompt(s);
  const std::string line(100, '5');
  s.send(line);
  s.await_tail("55555");
  const std::string request = "\x1b[6n";
  const std::size_t from = s.output().size();
  std::size_t unanswered = from;
  std::size_t requests = 0;
  const auto answer = [&] {
    for (std::size_t at; (at = s.output().find(request, unanswered)) != std::string::npos;) {
      // The cursor after the line's last digit, on its second row.
      s.send("\x1b[4;36R");
      unanswered = at + request.size();
      ++requests;
    }
  };
  std::vector<unsigned short> widths;
  for (unsigned short c = cols - 1; c >= cols / 2; --c) widths.push_back(c);
  drag(s, widths, answer);
  return requests;
}

// The bytes guess writes for a settled resize during a typed line of one row: at the guess
// prompt, 10 digits typed, then the window's widths one by one, 12 ms apart, each with its
// SIGWINCH; the cursor request answered with the cursor in column answer_col (0-based) of
// the prompt's row. Counted from the first resize until the game has been quiet for a
// second.
std::size_t bytes_for_a_resize_of_one_row(const std::string& guess,
                                          const std::vector<unsigned short>& widths,
                                          std::size_t answer_col) {
  Session s({guess});
  to_guess_prompt(s);
  const std::string line(10, '5');
  s.send(line);
  s.await_tail(line);
  const std::size_t from = s.output().size();
  const std::string request = "\x1b[6n";
  bool answered = false;
  const auto answer = [&] {
    if (!answered && s.output().find(request, from) != std::string::npos) {
      // The prompt's row is the third.
      s.send("\x1b[3;" + std::to_string(answer_col + 1) + "R");
      answered = true;
    }
  };
  drag(s, widths, answer);
  return s.output().size() - from;
}

// ---- Google Benchmark's CSV ------------------------------------------------------------

struct BenchmarkFigure {
  std::string name;
  double ns_per_item;
};

std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<BenchmarkFigure> read_benchmarks(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw DriverError("no benchmark results at " + path);
  std::vector<BenchmarkFigure> figures;
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    if (header.empty()) {
      if (line.starts_with("name,")) header = csv_fields(line);
      continue;
    }
    const std::vector<std::string> fields = csv_fields(line);
    const auto column = [&](std::string_view title) -> std::string {
      const auto at = std::find(header.begin(), header.end(), title);
      const auto i = static_cast<std::size_t>(at - header.begin());
      return i < fields.size() ? fields[i] : std::string();
    };
    const double per_second = std::strtod(column("items_per_second").c_str(), nullptr);
    if (per_second > 0) figures.push_back({column("name"), 1e9 / per_second});
  }
  return figures;
}

// ---- The table -------------------------------------------------------------------------

struct Row {
  std::string figure, guess, baseline, ratio, target, met;
};

std::string fixed(double v, int decimals) {
  char s[64];
  std::snprintf(s, sizeof s, "%.*f", decimals, v);
  return s;
}

std::string ratio_of(double a, double b) {
  return b > 0 ? fixed(a / b, 2) : "-";
}

std::string verdict(bool met) {
  return met ? "yes" : "MISS";
}

void print_table(const std::vector<Row>& table) {
  const Row head{"figure", "guess", "baseline", "ratio", "target", "met"};
  std::size_t w[6] = {};
  const auto widen = [&w](const Row& r) {
    const std::string* cells[] = {&r.figure, &r.guess, &r.baseline, &r.ratio, &r.target, &r.met};
    for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], cells[i]->size());
  };
  widen(head);
  for (const Row& r : table) widen(r);
  const auto print = [&w](const Row& r) {
    const std::string* cells[] = {&r.figure, &r.guess, &r.baseline, &r.ratio, &r.target, &r.met};
    std::string line = "|";
    for (int i = 0; i < 6; ++i) {
      const std::string& c = *cells[i];
      const std::size_t pad = w[i] - c.size();
      line += ' ';
      if (i != 0) line.append(pad, ' ');
      line += c;
      if (i == 0) line.append(pad, ' ');
      line += " |";
    }
    std::puts(line.c_str());
  };
  print(head);
  std::string rule = "|";
  for (int i = 0; i < 6; ++i) {
    rule += i == 0 ? ':' : '-';
    rule.append(w[i], '-');
    rule += i == 0 ? "-|" : ":|";
  }
  std::puts(rule.c_str());
  for (const Row& r : table) print(r);
}

struct Options {
  std::string guess, baseline, work = ".";
  std::vector<std::pair<std::string, std::string>> variants;    // label, program
  std::vector<std::pair<std::string, std::string>> benchmarks;  // unit, csv
  int runs = 200;
  int keys = 1000;
};

std::pair<std::string, std::string> split_at_equals(const std::string& s) {
  const auto eq = s.find('=');
  if (eq == std::string::npos) throw DriverError("expected LABEL=VALUE, got " + s);
  return {s.substr(0, eq), s.substr(eq + 1)};
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) throw DriverError("missing value after " + flag);
    const std::string value = argv[++i];
    if (flag == "--guess") {
      o.guess = value;
    } else if (flag == "--baseline") {
      o.baseline = value;
    } else if (flag == "--variant") {
      o.variants.push_back(split_at_equals(value));
    } else if (flag == "--benchmark") {
      o.benchmarks.push_back(split_at_equals(value));
    } else if (flag == "--runs") {
      o.runs = std::stoi(value);
    } else if (flag == "--keys") {
      o.keys = std::stoi(value);
    } else if (flag == "--work") {
      o.work = value;
    } else {
      throw DriverError("unknown option " + flag);
    }
  }
  if (o.guess.empty() || o.baseline.empty()) throw DriverError("--guess and --baseline are needed");
  return o;
}

// The scripted games under strace, guess first, then the baseline with guess's secrets and
// lines, typed the same way.
struct TracedPair {
  Played guess;
  Played baseline;
  CallFigures guess_calls;
  CallFigures baseline_calls;
  bool same_text = false;
  std::string guess_log;
  std::string baseline_log;
};

TracedPair traced_pair(const Options& o, const std::string& suffix, Typing typing) {
  TracedPair r;
  r.guess_log = o.work + "/guess" + suffix + ".strace";
  r.baseline_log = o.work + "/baseline" + suffix + ".strace";
  {
    Session s(traced(r.guess_log, {o.guess}));
    r.guess = play_scripted(s, Bisection(), 0, typing);
  }
  {
    Session s(traced(r.baseline_log, baseline_argv(o.baseline, r.guess)));
    r.baseline = play_scripted(s, replay(r.guess.guesses), 0, typing);
  }
  if (r.baseline.guesses != r.guess.guesses || r.baseline.keys != r.guess.keys) {
    throw DriverError("the baseline was not played with the same keys");
  }
  r.same_text = without_cr(r.guess.output) == without_cr(r.baseline.output);
  r.guess_calls = figures_of(read_trace(r.guess_log));
  r.baseline_calls = figures_of(read_trace(r.baseline_log));
  if (r.guess_calls.written != r.guess.output.size() ||
      r.baseline_calls.written != r.baseline.output.size()) {
    throw DriverError("strace's writes and the bytes read from the terminal disagree");
  }
  return r;
}

int run(const Options& o) {
  std::vector<Row> table;
  bool all_met = true;
  const auto add = [&](Row r) {
    if (r.met == "MISS") all_met = false;
    table.push_back(std::move(r));
  };
  const auto count = [](auto n) { return std::to_string(n); };

  // Bytes and system calls: the scripted games under strace, typed key by key and typed a
  // line at a time (each line and its Enter in one write).
  const TracedPair by_keys = traced_pair(o, "", Typing::key_by_key);
  const TracedPair by_lines = traced_pair(o, "-lines", Typing::line_at_a_time);
  const Played& g = by_keys.guess;
  const Played& b = by_keys.baseline;
  const CallFigures& gc = by_keys.guess_calls;
  const CallFigures& bc = by_keys.baseline_calls;
  const Played& gl = by_lines.guess;
  const CallFigures& glc = by_lines.guess_calls;
  const CallFigures& blc = by_lines.baseline_calls;
  const bool same_text = by_keys.same_text;
  const bool same_text_lines = by_lines.same_text;

  const std::string game = "scripted games (" + count(g.keys) + " keys)";
  add({"bytes written, " + game, count(g.output.size()), count(b.output.size()),
       ratio_of(static_cast<double>(g.output.size()), static_cast<double>(b.output.size())),
       "<= 1.10",
       verdict(static_cast<double>(g.output.size()) <=
               1.10 * static_cast<double>(b.output.size()))});
  add({"exit status after n", count(exit_code(g.status)), count(exit_code(b.status)), "", "0",
       verdict(exit_code(g.status) == 0)});
  add({"same text on screen as the baseline (CRs aside), both ways of typing",
       same_text && same_text_lines ? "yes" : "no", "", "", "yes",
       verdict(same_text && same_text_lines)});
  add({"echo of a typed ASCII key, bytes", count(gc.key_echo_max), count(bc.key_echo_max), "", "1",
       verdict(gc.key_echo_min == 1 && gc.key_echo_max == 1)});
  add({"echo of Enter (a line end), bytes", count(gc.enter_echo_max), count(bc.enter_echo_max), "",
       "2", verdict(gc.enter_echo_max == 2)});
  add({"line end, bytes (least / most)", count(gc.line_end_min) + " / " + count(gc.line_end_max),
       count(bc.line_end_min) + " / " + count(bc.line_end_max), "", "<= 2",
       verdict(gc.line_end_max <= 2)});
  add({"clear, bytes", count(gc.clear_max), count(bc.clear_max), "", "<= 8",
       verdict(gc.clear_max > 0 && gc.clear_max <= 8)});
  // A wake-up runs from one read of the terminal to the next; the first menu is written
  // before the first read.
  const auto writes_per_wakeup = [&](const std::string& typed, const CallFigures& gf,
                                     const CallFigures& bf) {
    add({"write(2) calls, scripted games typed " + typed, count(gf.writes), count(bf.writes),
         ratio_of(static_cast<double>(gf.writes), static_cast<double>(bf.writes)),
         "<= reads + the first menu: " + count(gf.reads + 1),
         verdict(gf.writes <= gf.reads + 1 && gf.writes_before_first_read == 1)});
    add({"write(2) calls per wake-up, most, typed " + typed, count(gf.most_writes_per_wakeup),
         count(bf.most_writes_per_wakeup), "", "<= 1", verdict(gf.most_writes_per_wakeup <= 1)});
  };
  writes_per_wakeup("key by key (" + count(g.keys) + " keys)", gc, bc);
  writes_per_wakeup("a line at a time (" + count(gl.lines) + " lines)", glc, blc);
  add({"read(2) calls on the terminal, " + game, count(gc.reads), count(bc.reads), "",
       "= keys: " + count(g.keys), verdict(gc.reads == static_cast<long>(g.keys))});
  add({"read(2) calls on the terminal, typed a line at a time (" + count(gl.lines) + " lines)",
       count(glc.reads), count(blc.reads), "", "reported", ""});
  // guess waits for a key with a poll of the terminal and of the pipe its resize and
  // continue signals write to, then reads: at most one poll per read.
  add({"poll(2) calls while playing (the waits for a key), both ways of typing",
       count(gc.polls_playing + glc.polls_playing), count(bc.polls_playing + blc.polls_playing), "",
       "<= reads: " + count(gc.reads + glc.reads),
       verdict(gc.polls_playing <= gc.reads && glc.polls_playing <= glc.reads)});
  add({"ioctl calls while playing, both ways of typing",
       count(gc.ioctls_playing + glc.ioctls_playing), count(bc.ioctls_playing + blc.ioctls_playing),
       "", "0", verdict(gc.ioctls_playing == 0 && glc.ioctls_playing == 0)});
  add({"other system calls while playing, both ways of typing",
       count(total_of(gc.others_playing) + total_of(glc.others_playing)),
       count(total_of(bc.others_playing) + total_of(blc.others_playing)), "", "0",
       verdict(gc.others_playing.empty() && glc.others_playing.empty())});
  add({"system calls at start-up (execve to the first write)", count(gc.startup), count(bc.startup),
       ratio_of(static_cast<double>(gc.startup), static_cast<double>(bc.startup)), "reported", ""});
  add({"system calls after the last key", count(total_of(gc.at_end)), count(total_of(bc.at_end)),
       "", "reported", ""});
  add({"system calls in all (strace -f)", count(gc.total), count(bc.total),
       ratio_of(static_cast<double>(gc.total), static_cast<double>(bc.total)), "reported", ""});

  // Wake-ups while the menu waits for a key.
  {
    Session gs({o.guess});
    Session bs({o.baseline});
    gs.await_tail(menu_prompt);
    bs.await_tail(menu_prompt);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto switches = [](pid_t pid) {
      auto s = proc_status(pid);
      return s["voluntary_ctxt_switches"] + s["nonvoluntary_ctxt_switches"];
    };
    const long g0 = switches(gs.pid()), b0 = switches(bs.pid());
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long gw = switches(gs.pid()) - g0, bw = switches(bs.pid()) - b0;
    add({"wake-ups while waiting 5 s for a key", count(gw), count(bw), "", "0", verdict(gw == 0)});
  }

  // Start-up and peak memory, for guess as built and each variant.
  std::vector<std::string> programs{o.guess};
  std::vector<std::string> labels{"guess"};
  for (const auto& [label, program] : o.variants) {
    programs.push_back(program);
    labels.push_back(label);
  }
  programs.push_back(o.baseline);
  const std::vector<StartUp> startup = startup_figures(programs, o.runs);
  const double base_startup = startup.back().us;
  // Only guess as built has targets; the other links are there to show why it is built so.
  const auto target = [](std::size_t i, const char* limit) { return i == 0 ? limit : "reported"; };
  const auto judged = [](std::size_t i, bool met) { return i == 0 ? verdict(met) : ""; };
  for (std::size_t i = 0; i + 1 < programs.size(); ++i) {
    const double t = startup[i].us;
    add({"start-up to the menu's last byte, median us (" + count(o.runs) + " runs), " + labels[i],
         fixed(t, 0), fixed(base_startup, 0), ratio_of(t, base_startup), target(i, "<= 1.50"),
         judged(i, t <= 1.5 * base_startup)});
  }
  const double base_menu = startup.back().menu_kb;
  for (std::size_t i = 0; i + 1 < programs.size(); ++i) {
    const double kb = startup[i].menu_kb;
    add({"peak resident memory at the menu (VmHWM), median kB (" + count(o.runs) + " runs), " +
             labels[i],
         fixed(kb, 0), fixed(base_menu, 0), ratio_of(kb, base_menu), target(i, "<= 1.25"),
         judged(i, kb <= 1.25 * base_menu)});
  }
  // The high-water mark moves a little from run to run (which file pages the kernel maps in
  // around each fault), so each program plays the scripted games a few times, in turns.
  std::vector<std::vector<double>> rss(programs.size());
  for (int r = 0; r < rss_runs; ++r) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const bool baseline = i + 1 == programs.size();
      Session s(baseline ? baseline_argv(o.baseline, g) : std::vector<std::string>{programs[i]});
      const NextGuess next = baseline ? replay(g.guesses) : NextGuess(Bisection());
      rss[i].push_back(static_cast<double>(play_scripted(s, next, s.pid()).peak_rss_kb));
    }
  }
  const double base_rss = median(rss.back());
  for (std::size_t i = 0; i + 1 < programs.size(); ++i) {
    const double kb = median(rss[i]);
    add({"peak resident memory (VmHWM), median kB (" + count(rss_runs) + " runs), " + labels[i],
         fixed(kb, 0), fixed(base_rss, 0), ratio_of(kb, base_rss), target(i, "<= 1.20"),
         judged(i, kb <= 1.2 * base_rss)});
  }

  // Echo latency and the echo at the end of a row.
  const std::vector<EchoFigures> echo = echo_figures({o.guess, o.baseline}, o.keys);
  const double ge = median(echo[0].latency_us), be = median(echo[1].latency_us);
  add({"echo latency, median us over " + count(o.keys) + " keys", fixed(ge, 1), fixed(be, 1),
       ratio_of(ge, be), "<= 1.20", verdict(ge <= 1.2 * be)});
  add({"processor time per echoed key, us (schedstat)", fixed(echo[0].cpu_us_per_key, 1),
       fixed(echo[1].cpu_us_per_key, 1), ratio_of(echo[0].cpu_us_per_key, echo[1].cpu_us_per_key),
       "reported", ""});
  // The cursor must show on the next row at once, and a terminal keeps it on the last column
  // until the next glyph: CR LF after the echo is the least that shows it there. The
  // baseline leaves its cursor on the last column.
  add({"echo of the key that fills column 80 (glyph + CR LF), bytes",
       count(echo[0].last_column_bytes), count(echo[1].last_column_bytes), "", "1 + 2",
       verdict(echo[0].last_column_bytes == 3)});
  add({"echo of the key after it, on the next row, bytes", count(echo[0].next_row_bytes),
       count(echo[1].next_row_bytes), "", "1", verdict(echo[0].next_row_bytes == 1)});

  // One redraw for one drag: the size is taken once it has settled.
  const std::size_t drag = requests_during_a_drag(o.guess);
  add({"cursor position requests, a drag of 40 one-column steps 12 ms apart during a typed line",
       count(drag), "-", "", "1", verdict(drag == 1)});

  // Every width held the row, and the cursor is where the digits left it: the request alone.
  const std::size_t end_of_line = guess_prompt.size() + 10;
  const std::size_t one_row = bytes_for_a_resize_of_one_row(o.guess, {60}, end_of_line);
  add({"bytes written for a settled resize of a one-row line (10 digits, 80 to 60 columns)",
       count(one_row), "-", "", "4", verdict(one_row == 4)});
  // Narrower than the prompt on the way, the cursor held in that width's last column, as a
  // terminal that cuts rows answers: the request, then a carriage return and the prompt and
  // the line drawn again over what is left of them; the cursor ends where it was.
  const std::size_t there_and_back =
      bytes_for_a_resize_of_one_row(o.guess, {60, 40, 20, 10, 20, 40, 60, 80}, 9);
  add({"bytes written for a drag of a one-row line to 10 columns and back to 80",
       count(there_and_back), "-", "", "4 + 1 + 15 + 10", verdict(there_and_back == 30)});

  for (const auto& [unit, csv] : o.benchmarks) {
    for (const BenchmarkFigure& f : read_benchmarks(csv)) {
      add({f.name + ", ns per " + unit, fixed(f.ns_per_item, 1), "-", "-", "reported", ""});
    }
  }

  print_table(table);
  std::printf("\nScripted games, typed key by key: %s\n", script_of(g).c_str());
  std::printf("Typed a line at a time: %s\n", script_of(gl).c_str());
  std::printf(
      "guess: after the last key: %s; while playing, besides the terminal's reads and "
      "writes and the waits' polls: %s.\n",
      names(gc.at_end).c_str(), names(gc.others_playing).c_str());
  std::printf("baseline: after the last key: %s.\n", names(bc.at_end).c_str());
  std::printf("strace logs with strace -c's counts at their end: %s, %s, %s, %s\n",
              by_keys.guess_log.c_str(), by_keys.baseline_log.c_str(), by_lines.guess_log.c_str(),
              by_lines.baseline_log.c_str());
  return all_met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_driver: %s\n", e.what());
    return 2;
  }
}
