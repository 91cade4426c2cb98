#include "tests/conformance/pty_player.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "console/charset.hpp"

namespace conformance {

namespace {

constexpr const char* function_keys[] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",
                                         "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~",
                                         "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};

std::string utf8(unsigned char c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c == 0xAD) return "\xC2\xAD";  // glyph() shows it as a hyphen; the key sends U+00AD
  const std::string_view shown = console::glyph(c);
  if (shown == "\xE2\x97\x8A") {
    throw BadCase("a code Windows-1252 leaves unassigned has no key");
  }
  return std::string(shown);
}

}  // namespace

bool is_lone_esc(Key key) {
  return key.name == KeyName::escape || (key.name == KeyName::ctrl && key.ch == '[');
}

void send_as_xterm(const std::vector<Key>& keys,
                   const std::function<void(const std::string& bytes, bool wait)>& send) {
  std::string bytes;
  bool after_lone_esc = false;
  bool paused = false;
  for (const Key& k : keys) {
    if (after_lone_esc) {
      send(bytes, true);
      bytes.clear();
      paused = true;
    }
    bytes += xterm_bytes(k);
    after_lone_esc = is_lone_esc(k);
  }
  send(bytes, paused || after_lone_esc);
}

void until_quiet(const std::function<std::size_t()>& output_size,
                 const std::function<void(std::chrono::milliseconds)>& pause) {
  for (std::size_t before = 0; before != output_size();) {
    before = output_size();
    pause(std::chrono::milliseconds(60));
  }
}

std::string xterm_bytes(Key key) {
  switch (key.name) {
    case KeyName::character:
      return utf8(key.ch);
    case KeyName::enter:
      return "\r";
    case KeyName::keypad_enter:
      return "\x1bOM";
    case KeyName::backspace:
      return "\x7f";
    case KeyName::escape:
      return "\x1b";
    case KeyName::left:
      return "\x1b[D";
    case KeyName::right:
      return "\x1b[C";
    case KeyName::home:
      return "\x1b[H";
    case KeyName::end:
      return "\x1b[F";
    case KeyName::up:
      return "\x1b[A";
    case KeyName::down:
      return "\x1b[B";
    case KeyName::page_up:
      return "\x1b[5~";
    case KeyName::page_down:
      return "\x1b[6~";
    case KeyName::insert:
      return "\x1b[2~";
    case KeyName::del:
      return "\x1b[3~";
    case KeyName::function:
      return function_keys[key.ch - 1];
    case KeyName::keypad_slash:
      return "\x1bOo";
    case KeyName::ctrl:
      return std::string(1, static_cast<char>(key.ch & 0x1F));
    case KeyName::alt:
      return std::string("\x1b").append(utf8(key.ch));
    case KeyName::ctrl_enter:
      break;
  }
  throw BadCase(notation(key) + " has no key on a terminal");
}

int prompts_in(const std::string& printed) {
  int n = 0;
  for (const std::string_view p : {"Enter Selection: ", "Enter A Guess: ", "Play Again Y/N: "}) {
    for (std::size_t at = printed.find(p); at != std::string::npos; at = printed.find(p, at + 1)) {
      ++n;
    }
  }
  return n;
}

bool stopped(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state follows the program's name, in parentheses.
    const std::size_t close = all.rfind(')');
    if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'T') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

PtyPlayer::PtyPlayer(const std::string& program, int rows, int cols) : pty_(program, rows, cols) {
  // Keys typed before the game has set the terminal's modes would meet the kernel's line
  // editing instead: a user types once the menu is up.
  EXPECT_TRUE(pty_.wait_until([&] {
    return pty_.printed().find("Enter Selection: ") != std::string::npos;
  })) << "the menu did not come up";
}

PtyPlayer::~PtyPlayer() {
  std::string sequences;
  for (const auto& s : pty_.unrecognised()) sequences += s + "\n";
  EXPECT_TRUE(sequences.empty()) << "sequences libvterm does not know:\n" << sequences;
}

void PtyPlayer::count_redrawn_prompts() {
  if (!prompts_before_step_) return;
  redrawn_prompts_ += prompts_in(pty_.printed()) - *prompts_before_step_;
  prompts_before_step_.reset();
}

void PtyPlayer::type(const std::vector<Key>& keys) {
  count_redrawn_prompts();
  if (!keys.empty() && !before_keys_) before_keys_ = now();
  send_as_xterm(keys, [&](const std::string& bytes, bool wait) {
    pty_.send(bytes);
    if (wait) pty_.pump_until_taken(e2e::PtySession::lone_esc_pause);
  });
}

Screen PtyPlayer::now() const {
  const e2e::Cursor c = pty_.cursor();
  return Screen{pty_.screen(), c.row, c.col};
}

Screen PtyPlayer::settle(const std::function<bool(const Screen&)>& done) {
  const auto settled = [&] {
    return pty_.wait_until(
        [&] { return prompts_in(pty_.printed()) >= prompts_ + redrawn_prompts_ && done(now()); });
  };
  settled();
  // Keys that come back to the screen they found (a line typed and erased) match it before
  // the game has taken them: then the game's answer is waited for until it has been quiet a
  // while, so that the next step comes after it, as a user's would.
  if (before_keys_ && done(*before_keys_)) {
    until_quiet([&] { return pty_.output().size(); },
                [&](std::chrono::milliseconds d) { pty_.pump_for(d); });
    settled();
  }
  before_keys_.reset();
  return now();
}

void PtyPlayer::act(const Step& step) {
  count_redrawn_prompts();
  before_keys_.reset();
  prompts_before_step_ = prompts_in(pty_.printed());
  const std::size_t mark = pty_.output().size();
  switch (step.kind) {
    case Step::Kind::resize: {
      // Each size in turn, gap apart, as a drag paces them.
      auto next = std::chrono::steady_clock::now();
      for (const Size& size : step.sizes) {
        pty_.resize(size.rows, size.cols);
        next += std::chrono::milliseconds(step.gap_ms);
        pty_.pump_for(std::max(std::chrono::milliseconds(0),
                               std::chrono::duration_cast<std::chrono::milliseconds>(
                                   next - std::chrono::steady_clock::now())));
      }
      break;
    }
    case Step::Kind::stop:
      // SIGSTOP: no shell of the game's session takes the terminal, and the kernel drops a
      // SIGTSTP to its group.
      ASSERT_EQ(kill(pty_.pid(), SIGSTOP), 0);
      ASSERT_TRUE(stopped(pty_.pid())) << "the game did not stop";
      pty_.pump_for(std::chrono::milliseconds(20));
      return;
    case Step::Kind::resume:
      ASSERT_EQ(kill(pty_.pid(), SIGCONT), 0);
      break;
    case Step::Kind::output:
      pty_.write_as_another_program(step.text);
      // Nothing tells the game: the bytes are in once the terminal shows them.
      pty_.wait_until([&] { return pty_.output().size() >= mark + step.text.size(); });
      return;
    default:
      throw BadCase("the terminal cannot play \"" + step.notation + "\"");
  }
  // Every change the game takes, it asks where the cursor went; the answer comes before any
  // key typed after it. A line typed is drawn again once it has the answer, in one write.
  const auto asked = [&] { return pty_.output().find("\x1b[6n", mark); };
  ASSERT_TRUE(pty_.wait_until([&] { return asked() != std::string::npos; }))
      << "no cursor position request after \"" << step.notation << "\"";
  if (!step.redrawn) {
    // Whatever the game draws once answered: until it waits for a key again (after the
    // question its waits have a limit, until it has taken the answer), or, where that cannot
    // be told, until it has been quiet for a while.
    if (pty_.wait_until_idle()) return;
    until_quiet([&] { return pty_.output().size(); },
                [&](std::chrono::milliseconds d) { pty_.pump_for(d); });
    return;
  }
  {
    // Where nothing was cut the game draws nothing: then the screen as the step wants it is
    // the drawing (keys sent now come after the answer, and what the game would still draw
    // comes before theirs).
    const Expected* want = step.wanted(host());
    ASSERT_TRUE(pty_.wait_until([&] {
      const e2e::Cursor c = pty_.cursor();
      return pty_.output().size() > asked() + 4 ||
             (want != nullptr && want->matches(Screen{pty_.screen(), c.row, c.col}));
    })) << "nothing drawn after the cursor position request";
    // A drag is taken once, at its end.
    EXPECT_EQ(e2e::cursor_requests(pty_.output(), mark), 1u)
        << "cursor requests during \"" << step.notation << "\"";
  }
}

std::optional<int> PtyPlayer::exit_status() {
  const auto status = pty_.wait_exit();
  if (!status) return std::nullopt;
  if (WIFEXITED(*status)) return WEXITSTATUS(*status);
  return 128 + WTERMSIG(*status);
}

std::string PtyPlayer::state() {
  const auto status = pty_.status();
  return status ? "the game has ended, wait status " + std::to_string(*status) + "\n" : "";
}

}  // namespace conformance
