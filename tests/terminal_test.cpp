// The terminal window through a real pseudo-terminal: the window works on the slave side,
// the test plays the terminal on the master side and sees every byte on the wire.

#include "console/posix/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "case_name.hpp"
#include "console/console.hpp"
#include "packet_pipe.hpp"

namespace console {

void PrintTo(const Key& k, std::ostream* os) {
  *os << "kind " << static_cast<int>(k.kind) << " ch 0x" << std::hex << int{k.ch} << std::dec
      << " at " << k.row << "," << k.col;
}

namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;

// Written on the slave after the window's bytes, so the master knows when it has them all.
constexpr std::string_view sentinel = "<end>";

class Pty {
 public:
  explicit Pty(Size size) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(size.rows);
    ws.ws_col = static_cast<unsigned short>(size.cols);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty";
  }
  ~Pty() {
    if (master >= 0) close(master);
    close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Every byte the slave side sent since the last call.
  std::string wire() {
    EXPECT_EQ(write(slave, sentinel.data(), sentinel.size()),
              static_cast<ssize_t>(sentinel.size()));
    std::string got = read_until(sentinel);
    if (got.ends_with(sentinel)) got.resize(got.size() - sentinel.size());
    return got;
  }

  // What the slave side sends, up to and with `end`; less when nothing comes for 5 s.
  std::string read_until(std::string_view end) {
    std::string got;
    while (!got.ends_with(end)) {
      pollfd readable{master, POLLIN, 0};
      if (poll(&readable, 1, 5000) != 1) {
        ADD_FAILURE() << "no " << end << "; got so far: " << got;
        return got;
      }
      char buf[256];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  void type(std::string_view bytes) const {
    EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void resize(Size size) const {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(size.rows);
    ws.ws_col = static_cast<unsigned short>(size.cols);
    EXPECT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
  }

  void hang_up() {
    close(master);
    master = -1;
  }

  int master = -1;
  int slave = -1;
};

termios modes_of(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t;
}

void expect_same_modes(const termios& got, const termios& want) {
  EXPECT_EQ(got.c_iflag, want.c_iflag);
  EXPECT_EQ(got.c_oflag, want.c_oflag);
  EXPECT_EQ(got.c_cflag, want.c_cflag);
  EXPECT_EQ(got.c_lflag, want.c_lflag);
  EXPECT_EQ(cfgetispeed(&got), cfgetispeed(&want));
  EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&want));
  for (std::size_t i = 0; i < NCCS; ++i) EXPECT_EQ(got.c_cc[i], want.c_cc[i]) << "c_cc " << i;
}

bool in_game_mode(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO)) == 0 && (t.c_lflag & ISIG) != 0 &&
         t.c_cc[VSUSP] == _POSIX_VDISABLE;
}

// A window on a fresh pseudo-terminal of 5 rows and 10 columns.
// Every byte the window drew since the last call, held ones included.
std::string drawn(TerminalWindow& window, Pty& pty) {
  window.send_held();
  return pty.wire();
}

class Terminal : public ::testing::Test {
 public:
  Terminal() : pty({5, 10}), before(modes_of(pty.slave)), window(pty.slave, pty.slave) {}

  // Puts the terminal's cursor at p and forgets the bytes that took it there.
  void start_at(Position p) {
    window.clear();
    window.set_cursor(p);
    window.flush();
    wire();
  }

  std::string wire() { return drawn(window, pty); }

  Pty pty;
  termios before;
  TerminalWindow window;
};

// Each case: how the cursor got where it is, then one console operation, and the bytes that
// operation must put on the wire (the calls are those the console layer makes).
struct OutputCase {
  const char* name;
  void (*prepare)(Terminal&);
  void (*act)(Window&);
  std::string wire;
};

class Output : public Terminal, public ::testing::WithParamInterface<OutputCase> {};

const OutputCase output_cases[] = {
    {"ClearTakesSevenBytes", [](Terminal&) {},
     [](Window& w) {
       w.clear();
       w.set_cursor({0, 0});
       w.flush();
     },
     "\x1b[H\x1b[2J"},
    {"EchoOfAnAsciiKeyIsThatByte",
     [](Terminal& t) {
       t.start_at({2, 3});
     },
     [](Window& w) {
       w.draw({2, 3}, '7');
       w.set_cursor({2, 4});
       w.flush();
     },
     "7"},
    {"ControlCodeIsDrawnAsItsPcGlyph",
     [](Terminal& t) {
       t.start_at({0, 0});
     },
     [](Window& w) {
       w.draw({0, 0}, '\t');
       w.set_cursor({0, 1});
       w.flush();
     },
     "○"},
    {"GlyphInTheLastColumnOfAMiddleRow",
     [](Terminal& t) {
       t.start_at({1, 9});
     },
     [](Window& w) {
       w.draw({1, 9}, 'x');
       w.set_cursor({2, 0});
       w.flush();
     },
     "x\r\n"},
    {"GlyphInTheLastColumnOfTheBottomRow",
     [](Terminal& t) {
       t.start_at({4, 9});
     },
     [](Window& w) {
       w.draw({4, 9}, 'x');
       w.set_cursor({4, 0});
       w.scroll_up();
       w.set_cursor({4, 0});
       w.flush();
     },
     "x\r\n"},
    {"TextThatWrapsGoesOnAtTheNextRow",
     [](Terminal& t) {
       t.start_at({1, 8});
     },
     [](Window& w) {
       w.draw({1, 8}, 'a');
       w.draw({1, 9}, 'b');
       w.draw({2, 0}, 'c');
       w.set_cursor({2, 1});
       w.flush();
     },
     "ab\r\nc"},
    {"LineEndOnAMiddleRow",
     [](Terminal& t) {
       t.start_at({1, 5});
     },
     [](Window& w) {
       w.set_cursor({2, 0});
       w.flush();
     },
     "\r\n"},
    {"LineEndOnTheBottomRow",
     [](Terminal& t) {
       t.start_at({4, 5});
     },
     [](Window& w) {
       w.set_cursor({4, 0});
       w.scroll_up();
       w.set_cursor({4, 0});
       w.flush();
     },
     "\r\n"},
    {"LineEndAtTheStartOfTheBottomRow",
     [](Terminal& t) {
       t.start_at({4, 0});
     },
     [](Window& w) {
       w.set_cursor({4, 0});
       w.scroll_up();
       w.set_cursor({4, 0});
       w.flush();
     },
     "\n"},
    {"BackByOneIsBackspace",
     [](Terminal& t) {
       t.start_at({2, 5});
     },
     [](Window& w) {
       w.set_cursor({2, 4});
       w.flush();
     },
     "\b"},
    {"EraseOfTheLastCharacter",
     [](Terminal& t) {
       t.start_at({2, 5});
     },
     [](Window& w) {
       w.draw({2, 4}, ' ');
       w.set_cursor({2, 4});
       w.flush();
     },
     "\b \b"},
    {"FarBackIsOneMove",
     [](Terminal& t) {
       t.start_at({2, 9});
     },
     [](Window& w) {
       w.set_cursor({2, 1});
       w.flush();
     },
     "\x1b[8D"},
    {"UpIsOneMove",
     [](Terminal& t) {
       t.start_at({3, 2});
     },
     [](Window& w) {
       w.set_cursor({1, 2});
       w.flush();
     },
     "\x1b[2A"},
    // A cursor left waiting to wrap is where the next glyph goes only until the window
    // changes: a terminal that widens may move it on a column, or keep it.
    {"CursorLeftInTheLastColumnStopsWaitingToWrap",
     [](Terminal& t) {
       t.start_at({1, 9});
     },
     [](Window& w) {
       w.draw({1, 9}, 'x');
       w.set_cursor({1, 9});
       w.flush();
     },
     "x\r\x1b[9C"},
    // The wrap pending after the last column: no BS, no relative move before a CR.
    {"BackFromTheWrapStartsWithCarriageReturn",
     [](Terminal& t) {
       t.start_at({1, 9});
     },
     [](Window& w) {
       w.draw({1, 9}, 'x');
       w.set_cursor({1, 8});
       w.flush();
     },
     "x\r\x1b[8C"},
    {"RedrawOfTheLastColumnFromTheWrap",
     [](Terminal& t) {
       t.start_at({1, 9});
     },
     [](Window& w) {
       w.draw({1, 9}, 'x');
       w.draw({1, 9}, ' ');
       w.set_cursor({2, 0});
       w.flush();
     },
     "x\r\x1b[9C \r\n"},
    {"CursorAlreadyThereWritesNothing",
     [](Terminal& t) {
       t.start_at({3, 4});
     },
     [](Window& w) {
       w.set_cursor({3, 4});
       w.flush();
     },
     ""},
    // Nothing known of the terminal's cursor at start: only an absolute move will do.
    {"UnknownCursorMovesAbsolutely", [](Terminal&) {},
     [](Window& w) {
       w.draw({2, 3}, 'a');
       w.set_cursor({2, 4});
       w.flush();
     },
     "\x1b[3;4Ha"},
    {"AbsoluteMoveLeavesOutTheRowOne", [](Terminal&) {},
     [](Window& w) {
       w.set_cursor({0, 6});
       w.flush();
     },
     "\x1b[;7H"},
    {"AbsoluteMoveLeavesOutTheColumnOne", [](Terminal&) {},
     [](Window& w) {
       w.set_cursor({3, 0});
       w.flush();
     },
     "\x1b[4H"},
};

TEST_P(Output, BytesOnTheWire) {
  GetParam().prepare(*this);
  GetParam().act(window);
  EXPECT_EQ(wire(), GetParam().wire);
  EXPECT_FALSE(window.failed());
}

INSTANTIATE_TEST_SUITE_P(Terminal, Output, ::testing::ValuesIn(output_cases), ByName());

TEST_F(Terminal, WhatIsDrawnIsHeldUntilTheWindowWaits) {
  start_at({0, 0});
  window.draw({0, 0}, 'a');
  window.set_cursor({0, 1});
  window.flush();
  window.draw({0, 1}, 'b');
  window.set_cursor({0, 2});
  window.flush();
  EXPECT_EQ(pty.wire(), "");
  // The key is typed only once the bytes have come: a window that held them while it
  // waits would get it only after the typist gave up.
  bool came_first = false;
  std::thread typist([&] {
    came_first = pty.read_until("ab") == "ab";
    pty.type("k");
  });
  EXPECT_EQ(window.read_key(), character('k'));
  typist.join();
  EXPECT_TRUE(came_first);
}

TEST_F(Terminal, GameModeWhileTheWindowLives) {
  const termios t = modes_of(pty.slave);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
  EXPECT_NE(t.c_lflag & ISIG, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_EQ(t.c_cc[VSUSP], _POSIX_VDISABLE);
  // The rest is left as found.
  EXPECT_EQ(t.c_cflag, before.c_cflag);
  EXPECT_EQ(t.c_cc[VINTR], before.c_cc[VINTR]);
  EXPECT_EQ(t.c_cc[VQUIT], before.c_cc[VQUIT]);
}

TEST(TerminalModes, TheModesFoundAreBackAfterTheWindow) {
  Pty pty({24, 80});
  // Unusual modes, so that putting back some default would show.
  termios found = modes_of(pty.slave);
  found.c_iflag |= INLCR | IUTF8 | ISTRIP;
  found.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  found.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  found.c_cc[VSUSP] = 'X' & 0x1f;
  found.c_cc[VTIME] = 3;
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &found), 0);
  found = modes_of(pty.slave);
  struct sigaction int_before {};
  sigaction(SIGINT, nullptr, &int_before);
  {
    TerminalWindow window(pty.slave, pty.slave);
    ASSERT_TRUE(in_game_mode(modes_of(pty.slave)));
    // Stripping the eighth bit would break every UTF-8 key.
    EXPECT_EQ(modes_of(pty.slave).c_iflag & ISTRIP, 0u);
    restore_terminal();
    expect_same_modes(modes_of(pty.slave), found);
    restore_terminal();  // twice: still nothing else
  }
  expect_same_modes(modes_of(pty.slave), found);
  struct sigaction int_after {};
  sigaction(SIGINT, nullptr, &int_after);
  EXPECT_EQ(int_after.sa_handler, int_before.sa_handler);
  EXPECT_EQ(pty.wire(), "");
}

TEST_F(Terminal, TypedBytesComeOutAsKeys) {
  pty.type("a");
  EXPECT_EQ(window.read_key(), character('a'));
  // One burst, two keys: the second waits in the window.
  pty.type("\x1b[Dz");
  EXPECT_EQ(window.read_key(), key(KeyKind::left));
  EXPECT_EQ(window.read_key(), character('z'));
  // A lone ESC is the Esc key once the decoder's wait has run out.
  pty.type("\x1b");
  EXPECT_EQ(window.read_key(), key(KeyKind::escape));
  EXPECT_FALSE(window.failed());
}

TEST_F(Terminal, TerminalGoneIsEndOfInputForGood) {
  pty.hang_up();
  EXPECT_EQ(window.read_key(), key(KeyKind::end_of_input));
  EXPECT_TRUE(window.failed());
  // The window must not read again: in place of the dead terminal, one that has a key.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_GE(dup2(fds[0], pty.slave), 0);
  EXPECT_EQ(window.read_key(), key(KeyKind::end_of_input));
  close(fds[0]);
  close(fds[1]);
}

void on_interrupt(int) {}

TEST_F(Terminal, InterruptedReadIsRetried) {
  struct sigaction interrupt {
  }, previous{};
  interrupt.sa_handler = on_interrupt;  // no SA_RESTART: the read fails with EINTR
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGUSR1, &interrupt, &previous);
  const pthread_t reader = pthread_self();
  std::thread typist([&] {
    std::this_thread::sleep_for(50ms);
    pthread_kill(reader, SIGUSR1);
    std::this_thread::sleep_for(100ms);
    pty.type("q");
  });
  EXPECT_EQ(window.read_key(), character('q'));
  EXPECT_FALSE(window.failed());
  typist.join();
  sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(Terminal, WriteThatFailsSetsTheErrorState) {
  // A pipe nobody reads: EPIPE, not death by SIGPIPE.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  ASSERT_GE(dup2(fds[1], pty.slave), 0);
  close(fds[1]);
  window.draw({0, 0}, 'a');
  window.flush();
  EXPECT_FALSE(window.failed());  // not tried yet
  window.send_held();
  EXPECT_TRUE(window.failed());
}

TEST(TerminalOutputFails, ReadKeyGivesEndOfInputInsteadOfWaiting) {
  Pty pty({24, 80});
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  {
    TerminalWindow window(pty.slave, fds[1]);
    // Typed ahead: a window that read on after the failed write would return it.
    pty.type("x");
    window.draw({0, 0}, 'a');
    window.flush();
    EXPECT_EQ(window.read_key(), key(KeyKind::end_of_input));
    EXPECT_TRUE(window.failed());
  }
  close(fds[1]);
}

TEST_F(Terminal, SendingWithNothingHeldMakesNoWrite) {
  start_at({1, 1});
  // Any write now, even of no bytes, would fail on the closed descriptor.
  const int kept = dup(pty.slave);
  close(pty.slave);
  window.set_cursor({1, 1});
  window.flush();
  window.send_held();
  window.send_held();
  EXPECT_FALSE(window.failed());
  ASSERT_EQ(dup2(kept, pty.slave), pty.slave);
  close(kept);
}

class Resizing : public ::testing::Test {
 protected:
  Resizing() : pty({24, 80}), window(pty.slave, pty.slave) {
    window.clear();
    window.set_cursor({20, 70});
    window.flush();
    wire();
  }
  std::string wire() { return drawn(window, pty); }
  // Resized to 10x40 while the keys before are in; answers the cursor request from another
  // thread as answer() does, and takes the resize, whose cursor must be the answer's.
  template <class Answer>
  void resize_answered_by(std::string_view before, Answer answer) {
    pty.resize({10, 40});
    raise(SIGWINCH);
    pty.type(before);
    std::thread terminal([&] {
      pty.read_until("\x1b[6n");
      answer();
    });
    window.await_settled_size();
    const auto resize = window.take_resize();
    terminal.join();
    ASSERT_TRUE(resize.has_value());
    EXPECT_EQ(resize->cursor, (Position{4, 6}));
  }
  // The keys read up to a z typed now, at most most + 1 of them: nothing more comes before
  // the z, so the answer was not read as a key as well.
  std::vector<Key> keys_through_z(std::size_t most) {
    pty.type("z");
    std::vector<Key> keys;
    while (keys.size() <= most && (keys.empty() || keys.back() != character('z'))) {
      keys.push_back(window.read_key());
    }
    return keys;
  }
  Pty pty;
  TerminalWindow window;
};

TEST_F(Resizing, TheTerminalSaysWhereItsCursorIs) {
  pty.resize({10, 40});
  // Typed just before the answer: kept for the next read.
  pty.type("z\x1b[5;7R");
  raise(SIGWINCH);
  const auto resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->size, (Size{10, 40}));
  EXPECT_EQ(resize->cursor, (Position{4, 6}));
  EXPECT_FALSE(resize->continued);
  EXPECT_EQ(window.size(), (Size{10, 40}));
  EXPECT_EQ(pty.wire(), "\x1b[6n");
  EXPECT_EQ(window.read_key(), character('z'));
  // The answer put the cursor where the terminal has it.
  window.set_cursor({4, 7});
  window.flush();
  EXPECT_EQ(wire(), "\x1b[C");
  EXPECT_FALSE(window.take_resize().has_value());
}

TEST_F(Resizing, NoAnswerKeepsTheLastCursorInsideTheNewSize) {
  pty.resize({10, 40});
  raise(SIGWINCH);
  const auto resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->size, (Size{10, 40}));
  EXPECT_EQ(resize->cursor, (Position{9, 39}));
  EXPECT_EQ(pty.wire(), "\x1b[6n");
  // Where the terminal's cursor went is not known: the next move is absolute.
  window.set_cursor({9, 38});
  window.flush();
  EXPECT_EQ(wire(), "\x1b[10;39H");
}

// The report may come from a terminal that waits to wrap there: were the next glyph sent
// without a move, it would land on the next row.
TEST_F(Resizing, ACursorReportedInTheLastColumnIsSetThereWithAnAbsoluteMove) {
  pty.resize({10, 40});
  pty.type("\x1b[5;40R");
  raise(SIGWINCH);
  const auto resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->cursor, (Position{4, 39}));
  EXPECT_EQ(pty.wire(), "\x1b[6n");
  window.set_cursor({4, 39});
  window.flush();
  EXPECT_EQ(wire(), "\x1b[5;40H");
  window.draw({4, 39}, 'a');
  window.set_cursor({5, 0});
  window.flush();
  EXPECT_EQ(wire(), "a\r\n");
}

// The answer to the cursor request comes some time after the request, with keys before it
// (read while the size settled, a lone Esc still held when the request goes out), between
// the request and the answer, and after it. The answer is taken as the cursor, whatever
// came next to it, and every key is read once, in order.
struct AnswerPlacement {
  const char* name;
  std::string before;
  std::string between;
  std::string after;
  std::vector<Key> keys;
};

const AnswerPlacement answer_placements[] = {
    {"EscHeldWhenAsked",
     "\x1b",
     "",
     "7\x1b[D",
     {key(KeyKind::escape), character('7'), key(KeyKind::left)}},
    {"EscJustBeforeTheAnswer", "", "\x1b", "\x7f", {key(KeyKind::escape), key(KeyKind::backspace)}},
    {"EscHeldAndEscBeforeTheAnswer",
     "\x1b",
     "\x1b",
     "x",
     {key(KeyKind::escape), key(KeyKind::escape), character('x')}},
    {"KeysOnBothSides",
     "a\x1b[D",
     "b",
     "\x1b[Dc",
     {character('a'), key(KeyKind::left), character('b'), key(KeyKind::left), character('c')}},
};

void PrintTo(const AnswerPlacement& p, std::ostream* os) {
  *os << p.name;
}

class LateAnswer : public Resizing,
                   public ::testing::WithParamInterface<std::tuple<int, AnswerPlacement>> {};

TEST_P(LateAnswer, IsTheCursorAndEveryKeyIsReadInOrder) {
  // Not a structured binding: clang 14 cannot capture one in the lambda below.
  const int delay_ms = std::get<0>(GetParam());
  const AnswerPlacement& p = std::get<1>(GetParam());
  resize_answered_by(p.before, [&] {
    pty.type(p.between);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    pty.type("\x1b[5;7R" + p.after);
  });
  std::vector<Key> expected = p.keys;
  expected.push_back(character('z'));
  EXPECT_EQ(keys_through_z(p.keys.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Resizing, LateAnswer,
                         ::testing::Combine(::testing::Values(0, 10, 25, 40, 50, 60),
                                            ::testing::ValuesIn(answer_placements)),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param).name) + "After" +
                                  std::to_string(std::get<0>(info.param)) + "ms";
                         });

// The Esc held when the request went out has nothing after it for longer than the decoder's
// wait: it is the Esc key, not Alt with the letter that comes while the answer is awaited.
TEST_F(Resizing, AnEscHeldWhenTheCursorIsAskedForIsEscAfterTheDecodersWait) {
  resize_answered_by("\x1b", [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * KeyDecoder::wait_ms));
    pty.type("x\x1b[5;7R");
  });
  EXPECT_EQ(keys_through_z(2),
            (std::vector<Key>{key(KeyKind::escape), character('x'), character('z')}));
}

// A terminal that gives one of its sizes as 0 tells no size, as one that gives both so: the
// window is 80x24, at start and after a resize.
class ZeroSize : public ::testing::TestWithParam<Size> {};

TEST_P(ZeroSize, IsTakenAs80x24AtStart) {
  Pty pty(GetParam());
  TerminalWindow window(pty.slave, pty.slave);
  EXPECT_EQ(window.size(), (Size{24, 80}));
}

TEST_P(ZeroSize, IsTakenAs80x24AfterAResize) {
  Pty pty({10, 40});
  TerminalWindow window(pty.slave, pty.slave);
  pty.resize(GetParam());
  pty.type("\x1b[3;5R");
  raise(SIGWINCH);
  const auto resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->size, (Size{24, 80}));
  EXPECT_EQ(window.size(), (Size{24, 80}));
}

INSTANTIATE_TEST_SUITE_P(Terminal, ZeroSize,
                         ::testing::Values(Size{0, 0}, Size{24, 0}, Size{0, 80}),
                         [](const auto& info) {
                           return std::to_string(info.param.rows) + "x" +
                                  std::to_string(info.param.cols);
                         });

// Each change of size from the thread, delay apart, with its signal to the window's thread.
std::thread resizing(Pty& pty, std::vector<Size> sizes, std::chrono::milliseconds delay) {
  const pthread_t reader = pthread_self();
  return std::thread([&pty, sizes, delay, reader] {
    for (const Size size : sizes) {
      std::this_thread::sleep_for(delay);
      pty.resize(size);
      pthread_kill(reader, SIGWINCH);
    }
  });
}

TEST_F(Resizing, WhileTheSizeChangesTheWaitGoesOnAndTheLastSizeIsTaken) {
  pty.resize({12, 50});
  raise(SIGWINCH);
  std::thread resizer = resizing(pty, {{14, 60}, {16, 70}}, 30ms);
  window.await_settled_size();
  resizer.join();
  EXPECT_EQ(pty.wire(), "");  // the cursor is asked for once, when the size is taken
  const auto resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->size, (Size{16, 70}));
  EXPECT_EQ(pty.wire(), "\x1b[6n");
}

// A key ends the wait at once, and so do bytes that may still be a key: a lone Esc, which
// the decoder holds for its wait, is a key pressed too.
struct KeyInTheWait {
  const char* name;
  std::string typed;
  Key key;
};

void PrintTo(const KeyInTheWait& k, std::ostream* os) {
  *os << k.name;
}

class KeyEndsTheWait : public Resizing, public ::testing::WithParamInterface<KeyInTheWait> {};

TEST_P(KeyEndsTheWait, AndIsReadAfterTheResizeIsTaken) {
  pty.resize({12, 50});
  raise(SIGWINCH);
  std::thread typist([&] {
    std::this_thread::sleep_for(50ms);
    pty.type(GetParam().typed);
  });
  // Still within the wait, had the key not ended it.
  std::thread resizer = resizing(pty, {{14, 60}}, 150ms);
  window.await_settled_size();
  const auto resize = window.take_resize();
  typist.join();
  resizer.join();
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->size, (Size{12, 50}));
  EXPECT_EQ(window.read_key(), GetParam().key);
}

const KeyInTheWait keys_in_the_wait[] = {
    {"Letter", "k", character('k')},
    {"LoneEsc", "\x1b", key(KeyKind::escape)},
};

INSTANTIATE_TEST_SUITE_P(Resizing, KeyEndsTheWait, ::testing::ValuesIn(keys_in_the_wait), ByName());

// What was drawn before the wait is on the screen during it: the terminal, which sees it and
// changes size once more, makes the wait take that size too.
TEST_F(Resizing, WhatIsHeldWhenTheWaitBeginsIsSentBeforeIt) {
  window.draw({20, 70}, 'q');
  window.set_cursor({20, 71});
  window.flush();
  pty.resize({12, 50});
  raise(SIGWINCH);
  const pthread_t reader = pthread_self();
  std::thread terminal([&] {
    pty.read_until("q");
    pty.resize({14, 60});
    pthread_kill(reader, SIGWINCH);
  });
  window.await_settled_size();
  terminal.join();
  const auto resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->size, (Size{14, 60}));
}

// A drag through another width and back: the rows may have been cut meanwhile.
TEST_F(Resizing, BackToTheSameSizeAfterAnotherWithinTheWaitIsAResize) {
  pty.resize({24, 40});
  raise(SIGWINCH);
  std::thread resizer = resizing(pty, {{24, 80}}, 30ms);
  window.await_settled_size();
  resizer.join();
  pty.type("\x1b[21;71R");
  const auto resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->size, (Size{24, 80}));
  EXPECT_EQ(resize->cursor, (Position{20, 70}));
  EXPECT_EQ(resize->narrowest_cols, 40);
  EXPECT_EQ(resize->row_moves, (RowMoves{0, 0}));
  EXPECT_EQ(pty.wire(), "\x1b[6n");
}

// Every size since the last resize told, each with its signal, all before the window looks:
// the narrowest width is told, and how far a terminal may have moved its rows (as far as
// its height went down, and back up to the new height).
struct SizesPassed {
  const char* name;
  std::vector<Size> sizes;
  int narrowest;
  RowMoves moves;
};

void PrintTo(const SizesPassed& s, std::ostream* os) {
  *os << s.name;
}

class Passed : public Resizing, public ::testing::WithParamInterface<SizesPassed> {};

TEST_P(Passed, TheNarrowestWidthAndTheRowMovesAreTold) {
  for (const Size size : GetParam().sizes) {
    pty.resize(size);
    raise(SIGWINCH);
  }
  pty.type("\x1b[21;71R");
  const auto resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->size, GetParam().sizes.back());
  EXPECT_EQ(resize->narrowest_cols, GetParam().narrowest);
  EXPECT_EQ(resize->row_moves, GetParam().moves);
  EXPECT_EQ(pty.wire(), "\x1b[6n");
}

const SizesPassed sizes_passed[] = {
    {"NarrowerAndBack", {{24, 40}, {24, 80}}, 40, {0, 0}},
    {"WiderThenNarrower", {{24, 100}, {24, 70}}, 70, {0, 0}},
    {"Narrower", {{24, 60}}, 60, {0, 0}},
    {"Shorter", {{20, 80}}, 80, {4, 0}},
    {"Taller", {{30, 80}}, 80, {0, 6}},
    {"ShorterOnTheWayThenTaller", {{20, 60}, {30, 90}}, 60, {4, 10}},
};

INSTANTIATE_TEST_SUITE_P(Resizing, Passed, ::testing::ValuesIn(sizes_passed), ByName());

// Other programs may have written while the game was stopped: the console is told, with the
// cursor, even when the size is the same, and once.
TEST_F(Resizing, AContinueIsToldOnceWithWhereTheCursorIs) {
  pty.type("\x1b[3;1R");
  raise(SIGCONT);
  const auto resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_TRUE(resize->continued);
  EXPECT_EQ(resize->size, (Size{24, 80}));
  EXPECT_EQ(resize->cursor, (Position{2, 0}));
  EXPECT_EQ(pty.wire(), "\x1b[6n");
  EXPECT_FALSE(window.take_resize().has_value());
}

// The settling wait on a clock of the test's, which moves only when the test moves it: what
// the wait reads, and how often.
std::atomic<long> settle_now_ms{0};
std::atomic<int> settle_reads{0};
std::atomic<long> settle_last_read_ms{-1};

std::chrono::steady_clock::time_point settle_clock() {
  const long now = settle_now_ms;
  settle_last_read_ms = now;
  ++settle_reads;
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now));
}

// The size is taken 0.3 s after it last changed, as the wait's clock tells it: not sooner,
// and not later.
TEST(SettlingWait, EndsThreeTenthsOfASecondAfterTheLastChangeOfSize) {
  settle_now_ms = 0;
  settle_reads = 0;
  Pty pty({24, 80});
  TerminalWindow window(pty.slave, pty.slave, settle_clock);
  const pthread_t reader = pthread_self();
  std::atomic<bool> returned{false};
  // Until the wait has looked at the clock that often, or it is plainly not going to.
  const auto reads_reach = [&](int n) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (settle_reads < n && !returned && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  };
  // A signal with no change of size: only a wake-up, for the wait to look at the clock.
  const auto set_clock = [&](long ms) {
    settle_now_ms = ms;
    pthread_kill(reader, SIGWINCH);
  };
  pty.resize({12, 50});
  raise(SIGWINCH);
  std::thread terminal([&] {
    reads_reach(1);
    // The size changes again 100 ms in; the wait takes the time of that change (its next
    // two looks at the clock at the latest) before the clock moves on.
    const int reads = settle_reads;
    settle_now_ms = 100;
    pty.resize({14, 60});
    pthread_kill(reader, SIGWINCH);
    reads_reach(reads + 2);
    // A wake-up still pending from the first signal may have made those looks: the clock
    // moves on only once the wait has gone quiet, every signal taken.
    for (int seen = -1; seen != settle_reads && !returned;) {
      seen = settle_reads;
      std::this_thread::sleep_for(100ms);
    }
    set_clock(399);
    reads_reach(settle_reads + 1);
    set_clock(400);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!returned && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    // A wait far too long ends here, and the test sees when.
    if (!returned) set_clock(100000);
  });
  window.await_settled_size();
  returned = true;
  terminal.join();
  EXPECT_EQ(settle_last_read_ms, 400);
  pty.type("\x1b[1;1R");
  const auto resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->size, (Size{14, 60}));
}

// After a continue the screen is drawn again at once, at whatever size it has: the wait does
// not even look at its clock, which here never moves.
TEST(SettlingWait, AfterAContinueTheSizeIsTakenAtOnce) {
  settle_now_ms = 0;
  settle_reads = 0;
  Pty pty({24, 80});
  TerminalWindow window(pty.slave, pty.slave, settle_clock);
  pty.resize({12, 50});
  raise(SIGCONT);
  std::atomic<bool> returned{false};
  std::thread rescue([&] {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!returned && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    // A wait that should not be ends here.
    if (!returned) settle_now_ms = 100000;
  });
  window.await_settled_size();
  returned = true;
  rescue.join();
  EXPECT_EQ(settle_reads, 0);
  pty.type("\x1b[1;1R");
  const auto resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_TRUE(resize->continued);
  EXPECT_EQ(resize->size, (Size{12, 50}));
}

TEST_F(Resizing, SignalWithTheSameSizeIsNoResize) {
  raise(SIGWINCH);
  EXPECT_FALSE(window.take_resize().has_value());
  EXPECT_EQ(pty.wire(), "");
}

TEST_F(Resizing, ResizeWhileWaitingForAKeyReturnsToTheCaller) {
  const pthread_t reader = pthread_self();
  std::thread resizer([&] {
    std::this_thread::sleep_for(100ms);
    pty.resize({12, 50});
    pthread_kill(reader, SIGWINCH);
    // Long after: a window that missed the signal gets this key in place of the resize.
    std::this_thread::sleep_for(1s);
    pty.type("k");
  });
  EXPECT_EQ(window.read_key(), key(KeyKind::ignored));
  const auto resize = window.take_resize();
  resizer.join();
  pty.type("m");
  EXPECT_EQ(window.read_key(), character('k'));
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->size, (Size{12, 50}));
}

// The signal comes after read_key has looked for one and before it waits: the bytes the
// window sends on its way to the wait are the cue. The
// handler runs in the other thread, so nothing interrupts the window's thread: only a wait
// that the handler itself can end comes back without a key.
class SignalJustBeforeTheWait : public ::testing::TestWithParam<int> {};

TEST_P(SignalJustBeforeTheWait, EndsTheWaitAndTheNewSizeIsTaken) {
  Pty pty({24, 80});
  {
    TerminalWindow window(pty.slave, pty.slave);
    window.draw({0, 0}, 'x');
    window.flush();
    pty.resize({12, 50});
    std::mutex mutex;
    std::condition_variable returned_cv;
    bool returned = false;
    std::thread signaller([&] {
      pollfd sent{pty.master, POLLIN, 0};
      if (poll(&sent, 1, 5000) == 1) raise(GetParam());
      // A window that missed the signal waits on; this key ends that wait, and the test
      // fails on it.
      std::unique_lock lock(mutex);
      if (!returned_cv.wait_for(lock, 5s, [&] { return returned; })) pty.type("k");
    });
    const Key got = window.read_key();
    {
      const std::lock_guard lock(mutex);
      returned = true;
    }
    returned_cv.notify_one();
    signaller.join();
    EXPECT_EQ(got, key(KeyKind::ignored));
    const auto resize = window.take_resize();
    ASSERT_TRUE(resize.has_value());
    EXPECT_EQ(resize->size, (Size{12, 50}));
    EXPECT_FALSE(window.failed());
  }
}

INSTANTIATE_TEST_SUITE_P(Resizing, SignalJustBeforeTheWait, ::testing::Values(SIGWINCH, SIGCONT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// In a child process: the window takes the terminal and draws "hi", which it holds, as if
// the signal came while the game was between two waits; then the signal comes. Exit codes
// tell the parent what went wrong before it.
constexpr std::string_view held_hi = "\x1b[H\x1b[2Jhi";

pid_t child_with_window(const Pty& pty, int ready_fd, void (*then)(int ready_fd)) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // A group of its own, with its parent outside: not orphaned, so a stop signal stops it.
  setpgid(0, 0);
  TerminalWindow window(pty.slave, pty.slave);
  if (!in_game_mode(modes_of(pty.slave))) _exit(3);
  window.clear();
  window.draw({0, 0}, 'h');
  window.draw({0, 1}, 'i');
  window.set_cursor({0, 2});
  window.flush();
  then(ready_fd);
  _exit(4);
}

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, WritesWhatWasHeldThenKillsByTheSignalWithTheModesFound) {
  static int signo;
  signo = GetParam();
  Pty pty({24, 80});
  const termios found = modes_of(pty.master);
  const pid_t child = child_with_window(pty, -1, [](int) { raise(signo); });
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), GetParam());
  expect_same_modes(modes_of(pty.master), found);
  EXPECT_EQ(pty.wire(), held_hi);
}

INSTANTIATE_TEST_SUITE_P(Terminal, EndingSignal,
                         ::testing::Values(SIGINT, SIGQUIT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

char read_byte(int fd) {
  pollfd readable{fd, POLLIN, 0};
  char c = 0;
  if (poll(&readable, 1, 5000) != 1 || read(fd, &c, 1) != 1) ADD_FAILURE() << "child silent";
  return c;
}

TEST(TerminalStop, StopWritesWhatWasHeldGivesTheModesBackAndContinueTakesThemAgain) {
  Pty pty({24, 80});
  const termios found = modes_of(pty.master);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = child_with_window(pty, ready[1], [](int ready_fd) {
    if (write(ready_fd, "r", 1) != 1) _exit(5);
    for (;;) pause();
  });
  ASSERT_GT(child, 0);
  close(ready[1]);
  EXPECT_EQ(read_byte(ready[0]), 'r');

  kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  expect_same_modes(modes_of(pty.master), found);
  EXPECT_EQ(pty.wire(), held_hi);

  kill(child, SIGCONT);
  // The handler runs some time after the child is continued.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!in_game_mode(modes_of(pty.master)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(in_game_mode(modes_of(pty.master)));

  kill(child, SIGTERM);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  expect_same_modes(modes_of(pty.master), found);
  // Written once, at the stop.
  EXPECT_EQ(pty.wire(), "");
  close(ready[0]);
}

// The window on a pseudo-terminal for keys and a pipe in packet mode for output, so that
// every write(2) arrives as one read of the pipe.
class Wakeups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!open_packet_pipe(out)) GTEST_SKIP() << "no packet-mode pipes here";
    window.emplace(pty.slave, out[1]);
    console.emplace(*window);
  }
  void TearDown() override {
    console.reset();
    window.reset();
    for (const int fd : out) {
      if (fd >= 0) close(fd);
    }
  }

  // The writes made since the last call, one string each.
  std::vector<std::string> writes() { return packets(out[0]); }

  // Types bytes and waits until the window's side can read every one of them, so that a
  // read gets them together.
  void type_ahead(std::string_view bytes) {
    pty.type(bytes);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int queued = 0;
    while (ioctl(pty.slave, FIONREAD, &queued) == 0 && queued < static_cast<int>(bytes.size()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(queued, static_cast<int>(bytes.size()));
  }

  Pty pty{{24, 80}};
  int out[2] = {-1, -1};
  std::optional<TerminalWindow> window;
  std::optional<WindowConsole> console;
};

TEST_F(Wakeups, KeysTypedAheadAreEchoedInOneWriteAcrossTheirLines) {
  console->clear_window();
  console->write("Enter A Guess: ");
  EXPECT_EQ(writes(), std::vector<std::string>{});
  type_ahead("12\r34\r");
  EXPECT_EQ(console->read_line(), "12");
  EXPECT_EQ(writes(), std::vector<std::string>{"\x1b[H\x1b[2JEnter A Guess: "});
  console->write("Too Low!");
  console->end_line();
  console->write("Enter A Guess: ");
  // Its keys are already there: no wait, no write.
  EXPECT_EQ(console->read_line(), "34");
  console->write("Too High!");
  console->end_line();
  console->write("Enter A Guess: ");
  EXPECT_EQ(writes(), std::vector<std::string>{});
  type_ahead("5\r");
  EXPECT_EQ(console->read_line(), "5");
  EXPECT_EQ(writes(), std::vector<std::string>{"12\r\nToo Low!\r\nEnter A Guess: 34\r\n"
                                               "Too High!\r\nEnter A Guess: "});
  console->send_held();
  EXPECT_EQ(writes(), std::vector<std::string>{"5\r\n"});
  EXPECT_FALSE(console->error());
}

// More than one read takes: the reads that follow a full one do not wait, so nothing is
// written between them.
TEST_F(Wakeups, APasteLongerThanOneReadIsEchoedInOneWrite) {
  console->write(">");
  type_ahead(std::string(1500, '7') + "\r");
  EXPECT_EQ(console->read_line(), std::string(254, '7'));
  console->send_held();
  // The prompt's cell and 254 digits fill three rows of 80 and 15 cells of the fourth.
  EXPECT_EQ(writes(),
            (std::vector<std::string>{
                "\x1b[H>", std::string(79, '7') + "\r\n" + std::string(80, '7') + "\r\n" +
                               std::string(80, '7') + "\r\n" + std::string(15, '7') + "\r\n"}));
}

TEST_F(Wakeups, KeysTypedAfterEachWaitGetAWriteEach) {
  window->draw({5, 0}, 'x');
  window->flush();
  pty.type("y");
  EXPECT_EQ(window->read_key(), character('y'));
  window->draw({5, 1}, 'y');
  window->flush();
  pty.type("z");
  EXPECT_EQ(window->read_key(), character('z'));
  EXPECT_EQ(writes(), (std::vector<std::string>{"\x1b[6Hx", "y"}));
}

}  // namespace
}  // namespace console
