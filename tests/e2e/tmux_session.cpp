#include "tests/e2e/tmux_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "tests/e2e/rows.hpp"
#include "tests/emulator.hpp"
#include "tests/run_program.hpp"

namespace e2e {

namespace {

std::size_t columns(const std::string& utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string run(const std::vector<std::string>& args) {
  const Outcome outcome = run_program(args);
  if (!outcome.started) throw std::runtime_error(args[0] + " did not start");
  if (!WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0) {
    std::string command;
    for (const auto& a : args) command.append(a).append(" ");
    throw std::runtime_error(command.append("failed, wait status ")
                                 .append(std::to_string(outcome.status))
                                 .append(": ")
                                 .append(outcome.err));
  }
  return outcome.out;
}

TmuxSession::TmuxSession(const std::string& program, int rows, int cols, Start start,
                         const std::string& tmux_program, const std::string& bash_program)
    : tmux_program_(tmux_program) {
  std::string dir = std::filesystem::temp_directory_path() / "guess-tmux-XXXXXX";
  if (!mkdtemp(dir.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  dir_ = dir;
  socket_ = dir_ + "/socket";
  // In a cross build the program runs through the emulator, as every program a test starts.
  std::vector<std::string> args{"-f", "/dev/null",          "new-session", "-d",
                                "-x", std::to_string(cols), "-y",          std::to_string(rows)};
  const Command game(program);
  std::ofstream script(script_path());
  script << "#!/bin/sh\n";
  if (start == Start::shell) script << "exec";
  for (const std::string& word : game.words()) script << " '" << word << "'";
  script << "\n";
  // Run by tmux itself, the script tells how the program ended: tmux may see the end of the
  // pane before the status, and then never tell it.
  if (start == Start::game) {
    script << "echo $? > '" << dir_ << "/status.part' && mv '" << dir_ << "/status.part' '"
           << status_path() << "'\n";
  }
  script.close();
  std::filesystem::permissions(script_path(), std::filesystem::perms::owner_all);
  if (start == Start::game) {
    args.push_back(script_path());
  } else {
    args.insert(args.end(), {"-c", dir_, "-e", "PS1=$ ", "-e", "HISTFILE=", bash_program, "--norc",
                             "--noprofile", "-i"});
  }
  // The pane stays once its program has ended, for its screen, and says nothing on it. What the
  // program writes, as it writes it: the screen alone does not tell whether it has drawn the line
  // again in place. In the same command list, which tmux runs before it reads from the pane.
  args.insert(args.end(), {";", "set-option", "remain-on-exit", "on", ";", "set-option",
                           "remain-on-exit-format", "", ";", "pipe-pane", "-O",
                           "exec cat >> '" + output_path() + "'"});
  tmux(std::move(args));
  start_control();
}

void TmuxSession::start_control() {
  // Its commands on a socket, not a pipe: a client that went away makes a write fail, not
  // the test end with SIGPIPE.
  int in[2];
  int out[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "the control client's pipes");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // No size of its own, no copy of the pane's output; UTF-8 whatever the locale, as the
  // rows hold it.
  std::vector<std::string> words{
      tmux_program_, "-u", "-S", socket_, "-C", "attach-session", "-f", "ignore-size,no-output"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&control_pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[1]);
  close(out[1]);
  control_in_ = in[0];
  control_out_ = out[0];
  if (spawned != 0) {
    control_pid_ = -1;
    throw std::system_error(spawned, std::generic_category(), "tmux -C");
  }
  // The attach command's own block comes first.
  while (!control_line().starts_with("%begin ")) {
  }
  for (std::string line = control_line();; line = control_line()) {
    if (line.starts_with("%end ")) break;
    if (line.starts_with("%error ")) throw std::runtime_error("tmux -C did not attach");
  }
}

std::string TmuxSession::control_line() const {
  for (;;) {
    if (const std::size_t end = control_read_.find('\n'); end != std::string::npos) {
      std::string line = control_read_.substr(0, end);
      control_read_.erase(0, end + 1);
      return line;
    }
    pollfd fd{control_out_, POLLIN, 0};
    const int ready = poll(&fd, 1, 10'000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) throw std::runtime_error("tmux -C said nothing for 10 s");
    char buffer[4096];
    const ssize_t n = read(control_out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("tmux -C ended");
    control_read_.append(buffer, static_cast<std::size_t>(n));
  }
}

TmuxSession::~TmuxSession() {
  // The control client leaves at the end of its input; the server is stopped by another.
  if (control_in_ >= 0) close(control_in_);
  control_in_ = -1;
  try {
    tmux({"kill-server"});
  } catch (const std::exception&) {
  }
  if (control_out_ >= 0) close(control_out_);
  if (control_pid_ > 0) {
    int status = 0;
    while (waitpid(control_pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  unlink(socket_.c_str());
  unlink(output_path().c_str());
  unlink(keys_path().c_str());
  unlink(script_path().c_str());
  unlink(status_path().c_str());
  rmdir(dir_.c_str());
}

void TmuxSession::send(const std::string& bytes) {
  if (bytes.empty()) return;
  // Pasted from a buffer, byte for byte (-r: a line feed stays one), in one write to the
  // pane, as a terminal sends what is typed. Keys one by one (send-keys -H) came to the same
  // bytes, but tmux took a quarter of a second over the thousand lines of a case.
  {
    std::ofstream keys(keys_path(), std::ios::binary | std::ios::trunc);
    keys.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!keys.flush()) throw std::runtime_error("cannot write " + keys_path());
  }
  tmux({"load-buffer", "-b", "keys", keys_path(), ";", "paste-buffer", "-b", "keys", "-d", "-r"});
}

std::string TmuxSession::tty() const {
  std::string tty = tmux({"display-message", "-p", "#{pane_tty}"});
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  return tty;
}

void TmuxSession::send_until_taken(pid_t program, const std::string& bytes,
                                   std::chrono::milliseconds at_most) {
  const auto deadline = std::chrono::steady_clock::now() + at_most;
  const int fd = open(tty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // The bytes waiting for the program in its terminal (a look for input hands the terminal
  // those still on their way), and those it has read from any file.
  const auto unread = [&]() -> std::optional<long long> {
    pollfd look{fd, POLLIN, 0};
    int n = 0;
    if (poll(&look, 1, 0) < 0 || ioctl(fd, FIONREAD, &n) != 0) return std::nullopt;
    return n;
  };
  const auto read_in_all = [&]() -> std::optional<long long> {
    std::ifstream io("/proc/" + std::to_string(program) + "/io");
    for (std::string word; io >> word;) {
      long long n = 0;
      if (word == "rchar:" && io >> n) return n;
    }
    return std::nullopt;
  };
  // tmux writes the bytes to the terminal on its own time: they are taken once the program
  // has read as many more as waited before and were sent, and none is left.
  const std::optional<long long> waiting = fd >= 0 ? unread() : std::nullopt;
  const std::optional<long long> read_before = read_in_all();
  send(bytes);
  bool told = waiting && read_before;
  while (told) {
    const std::optional<long long> left = unread();
    const std::optional<long long> read_now = read_in_all();
    if (!left || !read_now) {
      told = false;
      break;
    }
    if (*left == 0 && *read_now - *read_before >= *waiting + static_cast<long long>(bytes.size())) {
      const std::optional<bool> waits = waits_for_input(program);
      if (!waits) {
        told = false;
        break;
      }
      if (*waits) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (fd >= 0) close(fd);
  if (!told) std::this_thread::sleep_until(deadline);
}

void TmuxSession::write_to_terminal(const std::string& bytes) const {
  const std::string tty = this->tty();
  const int fd = open(tty.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + tty);
  const ssize_t n = write(fd, bytes.data(), bytes.size());
  close(fd);
  if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("write to " + tty);
}

int TmuxSession::number(const std::string& format) const {
  const std::string text = tmux({"display-message", "-p", format});
  try {
    return std::stoi(text);
  } catch (const std::logic_error&) {
    throw std::runtime_error("tmux gave \"" + text + "\" for " + format);
  }
}

TmuxSession::View TmuxSession::view() const {
  // One command list: each command of its own would cost a client's start, and the pane
  // could change between them.
  std::istringstream text(
      tmux({"display-message", "-p", "#{pane_width} #{pane_height} #{cursor_y} #{cursor_x}", ";",
            "capture-pane", "-p"}));
  std::size_t cols = 0;
  std::size_t height = 0;
  View v{{}, {}};
  std::string sizes;
  std::getline(text, sizes);
  if (!(std::istringstream(sizes) >> cols >> height >> v.cursor.row >> v.cursor.col)) {
    throw std::runtime_error("tmux gave \"" + sizes + "\" for the pane's size and cursor");
  }
  for (std::string row; v.rows.size() < height && std::getline(text, row);) {
    row.append(cols - std::min(cols, columns(row)), ' ');
    v.rows.push_back(row);
  }
  v.rows.resize(height, std::string(cols, ' '));
  return v;
}

std::vector<std::string> TmuxSession::history() const {
  const int size = number("#{history_size}");
  std::vector<std::string> rows;
  if (size == 0) return rows;
  std::istringstream text(tmux({"capture-pane", "-p", "-S", "-", "-E", "-1"}));
  for (std::string row; std::getline(text, row);) {
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

Cursor TmuxSession::cursor() const {
  const std::string at = tmux({"display-message", "-p", "#{cursor_y} #{cursor_x}"});
  Cursor c{};
  std::istringstream(at) >> c.row >> c.col;
  return c;
}

std::optional<int> TmuxSession::exit_status() const {
  std::ifstream in(status_path());
  int status = -1;
  if (!(in >> status)) return std::nullopt;
  return status;
}

std::string TmuxSession::passed_on() const {
  std::ifstream in(output_path(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TmuxSession::output() const {
  std::string text = passed_on();
  for (std::size_t at = text.find(caught_up_mark); at != std::string::npos;
       at = text.find(caught_up_mark, at)) {
    text.erase(at, caught_up_mark.size());
  }
  return text;
}

bool TmuxSession::wait_until_idle(pid_t program, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::optional<bool> waits = waits_for_input(program);
    if (!waits) return false;
    if (*waits) break;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // No event tells when it comes to its wait: looked for every millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // tmux reads what the program wrote, and the mark after it, in order, and has drawn what it
  // read before it takes the next command.
  const auto marks = [&] {
    const std::string text = passed_on();
    std::size_t n = 0;
    for (std::size_t at = text.find(caught_up_mark); at != std::string::npos;
         at = text.find(caught_up_mark, at + 1)) {
      ++n;
    }
    return n;
  };
  const std::size_t before = marks();
  write_to_terminal(std::string(caught_up_mark));
  return wait_until([&] { return marks() > before; },
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::max(deadline - std::chrono::steady_clock::now(),
                                 std::chrono::steady_clock::duration::zero())));
}

testing::AssertionResult TmuxSession::asked(std::size_t mark) {
  if (wait_until([&] { return output().find("\x1b[6n", mark) != std::string::npos; })) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no cursor position request";
}

std::size_t TmuxSession::count(const std::string& text) const {
  std::istringstream all(tmux({"capture-pane", "-p", "-N", "-S", "-"}));
  std::size_t n = 0;
  for (std::string row; std::getline(all, row);) {
    if (row.find(text) != std::string::npos) ++n;
  }
  return n;
}

testing::AssertionResult TmuxSession::start_one_to_ten() {
  if (auto menu = shows_text("Enter Selection: "); !menu) return menu;
  type("a");
  press("Enter");
  return shows_text("Enter A Guess: ");
}

testing::AssertionResult TmuxSession::answer(const std::string& line) {
  const auto prompts = [&] {
    return count("Enter A Guess: ") + count("Play Again Y/N: ") + count("Enter Selection: ");
  };
  const std::size_t before = prompts();
  type(line);
  press("Enter");
  if (wait_until([&] { return prompts() > before; })) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no prompt after " << line << "; screen:\n"
                                     << lines(framed(screen()));
}

testing::AssertionResult TmuxSession::shows_text(const std::string& text) {
  if (wait_until([&] {
        for (const auto& row : screen()) {
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      })) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "\"" << text << "\" not shown; screen:\n"
                                     << lines(framed(screen()));
}

testing::AssertionResult TmuxSession::at(Cursor cursor) {
  if (wait_until([&] { return this->cursor() == cursor; })) return testing::AssertionSuccess();
  return other_cursor(this->cursor(), cursor);
}

testing::AssertionResult TmuxSession::shows(const std::vector<std::string>& rows, Cursor cursor) {
  View v{};
  if (wait_until([&] {
        v = view();
        return framed(v.rows) == rows && v.cursor == cursor;
      })) {
    return testing::AssertionSuccess();
  }
  return other_screen(v.rows, v.cursor, rows, cursor);
}

std::string TmuxSession::tmux(std::vector<std::string> args) const {
  if (control_in_ < 0) {
    args.insert(args.begin(), {tmux_program_, "-S", socket_});
    return run(args);
  }
  // One line, each word quoted as tmux's parser reads it; one block of output a command, or
  // an error block, after which the rest of the list is not run.
  std::string line;
  std::size_t commands = 1;
  for (const std::string& a : args) {
    if (!line.empty()) line += ' ';
    if (a == ";") {
      line += ';';
      ++commands;
      continue;
    }
    line += '\'';
    for (const char c : a) {
      if (c == '\'') {
        line += "'\\''";
      } else {
        line += c;
      }
    }
    line += '\'';
  }
  line += '\n';
  for (std::string_view left = line; !left.empty();) {
    const ssize_t n = ::send(control_in_, left.data(), left.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(errno, std::generic_category(), "write to tmux -C");
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string out;
  for (std::size_t blocks = 0; blocks < commands; ++blocks) {
    std::string begin;
    while (!(begin = control_line()).starts_with("%begin ")) {
    }
    // The block ends with the numbers it began with.
    const std::string numbers = begin.substr(6);
    std::string body;
    for (std::string l = control_line();; l = control_line()) {
      if (l == "%end" + numbers) break;
      if (l == "%error" + numbers) {
        line.pop_back();
        throw std::runtime_error("tmux " + line + " failed: " + body);
      }
      body.append(l).append("\n");
    }
    out += body;
  }
  return out;
}

pid_t first_child(pid_t parent) {
  const std::string task = std::to_string(parent);
  std::ifstream children("/proc/" + task + "/task/" + task + "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

}  // namespace e2e
