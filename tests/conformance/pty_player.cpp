#include "tests/conformance/pty_player.hpp"

#include <sys/wait.h>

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

bool is_lone_esc(Key key) {
  return key.name == KeyName::escape || (key.name == KeyName::ctrl && key.ch == '[');
}

// The bytes an xterm sends for the key.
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

}  // namespace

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

void PtyPlayer::type(const std::vector<Key>& keys) {
  std::string bytes;
  for (const Key& k : keys) {
    if (after_lone_esc_) {
      pty_.send(bytes);
      bytes.clear();
      pty_.pump_for(e2e::PtySession::lone_esc_pause);
    }
    bytes += xterm_bytes(k);
    after_lone_esc_ = is_lone_esc(k);
  }
  pty_.send(bytes);
}

Screen PtyPlayer::settle(const std::function<bool(const Screen&)>& done) {
  const auto now = [&] {
    const e2e::Cursor c = pty_.cursor();
    return Screen{pty_.screen(), c.row, c.col};
  };
  const auto prompts = [&] {
    int n = 0;
    for (const std::string_view p : {"Enter Selection: ", "Enter A Guess: ", "Play Again Y/N: "}) {
      for (std::size_t at = pty_.printed().find(p); at != std::string::npos;
           at = pty_.printed().find(p, at + 1)) {
        ++n;
      }
    }
    return n;
  };
  pty_.wait_until([&] { return prompts() >= prompts_ && done(now()); });
  return now();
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
