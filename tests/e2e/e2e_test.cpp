// Whole runs of the built game in a pseudo-terminal, as libvterm, a real VT emulator, shows
// them. Each test waits for the game's own printed text (prompts, messages) before it looks
// at the screen or types on, so nothing depends on timing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/case_name.hpp"
#include "tests/e2e/game.hpp"
#include "tests/e2e/pty_session.hpp"
#include "tests/emulator.hpp"

namespace {

using e2e::Cursor;
using e2e::found_it;
using e2e::Game;
using e2e::guess_prompt;
using e2e::incorrect;
using e2e::menu_prompt;
using e2e::PtySession;
using e2e::too_high;
using e2e::too_low;
using e2e::visible;

// Keys as terminals send them.
const std::string left_csi = "\x1b[D", left_ss3 = "\x1bOD";
const std::string right_csi = "\x1b[C", right_ss3 = "\x1bOC";
const std::string home_csi = "\x1b[H", home_ss3 = "\x1bOH", home_vt = "\x1b[1~",
                  home_rxvt = "\x1b[7~";
const std::string end_csi = "\x1b[F", end_ss3 = "\x1bOF", end_vt = "\x1b[4~", end_rxvt = "\x1b[8~";
const std::string bs = "\b";

// The last n bytes of out, or all of it.
std::string_view tail(const std::string& out, std::size_t n) {
  return std::string_view(out).substr(out.size() > n ? out.size() - n : 0);
}

struct Guess {
  std::string typed;
  std::string verdict;
};

// Finds the secret in lo..hi by bisection, from the guess prompt to the replay prompt.
std::vector<Guess> bisect(Game& game, int lo, int hi) {
  std::vector<Guess> log;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const std::string verdict = game.answer(std::to_string(mid));
    log.push_back({std::to_string(mid), verdict});
    if (verdict == too_low) {
      lo = mid + 1;
    } else if (verdict == too_high) {
      hi = mid - 1;
    } else {
      break;
    }
  }
  EXPECT_TRUE(!log.empty() && log.back().verdict == found_it) << "secret not found in range";
  return log;
}

testing::AssertionResult exited_with(std::optional<int> status, int code) {
  if (!status) return testing::AssertionFailure() << "still running";
  if (!WIFEXITED(*status)) return testing::AssertionFailure() << "wait status " << *status;
  if (WEXITSTATUS(*status) != code) {
    return testing::AssertionFailure() << "exit status " << WEXITSTATUS(*status);
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult killed_by(std::optional<int> status, int signo) {
  if (!status) return testing::AssertionFailure() << "still running";
  if (!WIFSIGNALED(*status)) return testing::AssertionFailure() << "wait status " << *status;
  if (WTERMSIG(*status) != signo) {
    return testing::AssertionFailure() << "killed by signal " << WTERMSIG(*status);
  }
  return testing::AssertionSuccess();
}

// Field by field, so that a failure names what was not put back.
testing::AssertionResult same_modes(const termios& was, const termios& now) {
  std::ostringstream diff;
  const auto field = [&](const char* name, unsigned long a, unsigned long b) {
    if (a != b) diff << name << ": 0" << std::oct << a << " became 0" << b << std::dec << "\n";
  };
  field("c_iflag", was.c_iflag, now.c_iflag);
  field("c_oflag", was.c_oflag, now.c_oflag);
  field("c_cflag", was.c_cflag, now.c_cflag);
  field("c_lflag", was.c_lflag, now.c_lflag);
  field("c_line", was.c_line, now.c_line);
  for (std::size_t i = 0; i < NCCS; ++i) {
    field(("c_cc[" + std::to_string(i) + "]").c_str(), was.c_cc[i], now.c_cc[i]);
  }
  field("input speed", cfgetispeed(&was), cfgetispeed(&now));
  field("output speed", cfgetospeed(&was), cfgetospeed(&now));
  if (diff.str().empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << diff.str();
}

// --- Keys of the line editor in the byte forms only some terminals send ----------------------
// (the keys themselves, in an xterm's forms, are conformance cases, run on every console)

const char* const heading_row = "Game 1 - 10                             |";
const char* const blank_row = "                                        |";
const char* const prompt_row = "Enter A Guess:                          |";
const char* const high_row = "Too High!                               |";
const char* const low_row = "Too Low!                                |";
const char* const incorrect_row = "Incorrect Input - Please Try Again      |";

struct Typing {
  const char* name;
  std::string keys;
  const char* echo_row;  // the prompt's row once the keys are in
  int col;               // of the cursor on that row
  std::string enter;
  const char* verdict_row;  // what the game makes of the line; secret-proof in 1..10
};

void PrintTo(const Typing& t, std::ostream* os) {
  *os << t.name;
}

class LineKeys : public testing::TestWithParam<Typing> {};

TEST_P(LineKeys, EchoThenTheLineTheGameGets) {
  const Typing& t = GetParam();
  Game game(6, 40);
  ASSERT_TRUE(game.start_one_to_ten());
  game.type(t.keys);
  ASSERT_TRUE(game.shows({heading_row, blank_row, t.echo_row, blank_row, blank_row, blank_row},
                         {2, t.col}));
  game.type(t.enter);
  ASSERT_TRUE(game.printed(guess_prompt));
  EXPECT_TRUE(game.shows({heading_row, blank_row, t.echo_row, t.verdict_row, blank_row, prompt_row},
                         {5, 15}));
}

const Typing typings[] = {
    {"LeftSs3",
     {std::string("12") + left_ss3 + "5"},
     "Enter A Guess: 15                       |",
     17,
     "\r",
     high_row},
    {"RightSs3",
     {std::string("12") + left_csi + left_csi + right_ss3 + "5"},
     "Enter A Guess: 15                       |",
     17,
     "\r",
     high_row},
    {"HomeSs3",
     {std::string("12") + home_ss3 + "5"},
     "Enter A Guess: 52                       |",
     16,
     "\r",
     high_row},
    {"HomeVt",
     {std::string("12") + home_vt + "5"},
     "Enter A Guess: 52                       |",
     16,
     "\r",
     high_row},
    {"HomeRxvt",
     {std::string("12") + home_rxvt + "5"},
     "Enter A Guess: 52                       |",
     16,
     "\r",
     high_row},
    {"EndSs3",
     {std::string("12") + home_csi + end_ss3 + "5"},
     "Enter A Guess: 125                      |",
     18,
     "\r",
     high_row},
    {"EndVt",
     {std::string("12") + home_csi + end_vt + "5"},
     "Enter A Guess: 125                      |",
     18,
     "\r",
     high_row},
    {"EndRxvt",
     {std::string("12") + home_csi + end_rxvt + "5"},
     "Enter A Guess: 125                      |",
     18,
     "\r",
     high_row},
    {"BackspaceBs",
     {std::string("12") + bs + "5"},
     "Enter A Guess: 15                       |",
     17,
     "\r",
     high_row},
    {"LineFeedCtrlJ", {"0"}, "Enter A Guess: 0                        |", 16, "\n", low_row},
    {"SwallowedUpSs3",
     {std::string("1") + std::string("\x1bOA") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedF1Vt220",
     {std::string("1") + std::string("\x1b[11~") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedF1Linux",
     {std::string("1") + std::string("\x1b[[A") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedF5Linux",
     {std::string("1") + std::string("\x1b[[E") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedCtrlLeft",
     {std::string("1") + std::string("\x1b[1;5D") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedCtrlRight",
     {std::string("1") + std::string("\x1b[1;5C") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedShiftF1",
     {std::string("1") + std::string("\x1b[1;2P") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedCtrlDelete",
     {std::string("1") + std::string("\x1b[3;5~") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"NotInWindows1252",
     {"\xce\xa9"},
     "Enter A Guess: ?                        |",
     16,
     "\r",
     incorrect_row},
};

INSTANTIATE_TEST_SUITE_P(E2e, LineKeys, testing::ValuesIn(typings), ByName());

// --- Menu and replay answers in forms only a terminal sends ------------------------------------

const std::vector<std::string> menu_at_40x8 = {
    "Please Select A Game:                   |", "                                        |",
    "A) 10                                   |", "B) 100                                  |",
    "C) 1000                                 |", "                                        |",
    "Enter Selection:                        |", "                                        |",
};

struct MenuAnswer {
  const char* name;
  std::string line;
  const char* heading;
  const char* heading_row;
};

void PrintTo(const MenuAnswer& a, std::ostream* os) {
  *os << a.name;
}

class Menu : public testing::TestWithParam<MenuAnswer> {};

TEST_P(Menu, AnswerStartsAGameOrRedrawsTheMenu) {
  const MenuAnswer& a = GetParam();
  Game game(8, 40);
  ASSERT_TRUE(game.printed(menu_prompt));
  ASSERT_TRUE(game.shows(menu_at_40x8, {6, 17}));
  game.type(a.line);
  ASSERT_TRUE(game.printed(a.heading));
  ASSERT_TRUE(game.printed(guess_prompt));
  EXPECT_TRUE(game.shows(
      {
          a.heading_row,
          "                                        |",
          "Enter A Guess:                          |",
          "                                        |",
          "                                        |",
          "                                        |",
          "                                        |",
          "                                        |",
      },
      {2, 15}));
}

const MenuAnswer menu_answers[] = {
    {"EndedByLineFeed", "b\n", "Game 1 - 100", "Game 1 - 100                            |"},
};

INSTANTIATE_TEST_SUITE_P(E2e, Menu, testing::ValuesIn(menu_answers), ByName());

// After N or n: nothing more is written, the game ends with 0 and the terminal's modes are
// as the game found them.
struct Ending {
  const char* name;
  std::string line;
};

void PrintTo(const Ending& e, std::ostream* os) {
  *os << e.name;
}

class Endings : public testing::TestWithParam<Ending> {};

TEST_P(Endings, NothingAfterTheEchoAndTheModesAsFound) {
  const Ending& e = GetParam();
  Game game(16, 40);
  ASSERT_TRUE(game.start_one_to_ten());
  bisect(game, 1, 10);
  ASSERT_FALSE(testing::Test::HasFailure());
  PtySession& pty = game.pty();
  game.type(e.line);
  EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
  const std::string echo = e.line.substr(0, e.line.size() - 1) + "\r\n";
  const std::string& out = pty.output();
  EXPECT_TRUE(out.ends_with(echo)) << visible(tail(out, 40));
  EXPECT_TRUE(same_modes(pty.initial_modes(), pty.modes()));
}

const Ending endings[] = {{"LowerN", "n\r"}, {"UpperN", "N\r"}, {"Nope", "nope\r"}};

INSTANTIATE_TEST_SUITE_P(E2e, Endings, testing::ValuesIn(endings), ByName());

// The menu, then keys typed at it (if any) and what they print.
testing::AssertionResult past_the_menu(Game& game, const std::string& keys, const char* printed) {
  if (auto menu = game.printed(menu_prompt); !menu || keys.empty()) return menu;
  game.type(keys);
  return game.printed(printed);
}

// --- Interrupts -----------------------------------------------------------------------------

struct Interrupt {
  const char* name;
  std::string keys;  // to reach the prompt
  const char* prompt;
  std::vector<std::string> screen;
  Cursor cursor;
  std::string key;
  int signo;
};

void PrintTo(const Interrupt& i, std::ostream* os) {
  *os << i.name;
}

class Interrupts : public testing::TestWithParam<Interrupt> {};

TEST_P(Interrupts, KillByTheSignalWithTheModesFoundAndNoMoreOutput) {
  const Interrupt& i = GetParam();
  Game game(8, 40);
  PtySession& pty = game.pty();
  ASSERT_TRUE(past_the_menu(game, i.keys, i.prompt));
  ASSERT_TRUE(game.shows(i.screen, i.cursor));
  const std::size_t before = pty.output().size();
  game.type(i.key);
  EXPECT_TRUE(killed_by(pty.wait_exit(), i.signo));
  EXPECT_TRUE(same_modes(pty.initial_modes(), pty.modes()));
  const std::string after = visible(pty.output().substr(before));
  // qemu-user reports a guest's core-dumping signal on the terminal itself.
  if (under_emulator() && after.starts_with("qemu: uncaught target signal")) {
    GTEST_SKIP() << emulator() << " wrote: " << after;
  }
  EXPECT_EQ(after, "");
}

const std::vector<std::string> guessing_at_40x8 = {
    "Game 1 - 10                             |", "                                        |",
    "Enter A Guess:                          |", "                                        |",
    "                                        |", "                                        |",
    "                                        |", "                                        |",
};

const Interrupt interrupts[] = {
    {"CtrlCAtTheMenu", "", menu_prompt, menu_at_40x8, {6, 17}, "\x03", SIGINT},
    {"CtrlCAtTheGuessPrompt", "a\r", guess_prompt, guessing_at_40x8, {2, 15}, "\x03", SIGINT},
    {"CtrlBackslash", "a\r", guess_prompt, guessing_at_40x8, {2, 15}, "\x1c", SIGQUIT},
};

INSTANTIATE_TEST_SUITE_P(E2e, Interrupts, testing::ValuesIn(interrupts), ByName());

// --- A stop and a continue from elsewhere ---------------------------------------------------

// The game stopped and continued from outside while 50 is typed at the guess prompt, with
// what another program wrote meanwhile; then 0 is typed. SIGSTOP, as no shell of the game's
// session takes the terminal (the kernel drops a SIGTSTP to its group). The game asks where
// the cursor went: where it left it, nothing is drawn; elsewhere, the prompt and the line
// again, from that row when the cursor is in its first column, else from the next.
struct StopAndContinue {
  const char* name;
  std::string written;  // on the terminal while the game is stopped
  std::vector<std::string> screen;
  Cursor cursor;
};

void PrintTo(const StopAndContinue& s, std::ostream* os) {
  *os << s.name;
}

char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close_paren = line.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < line.size() ? line[close_paren + 2]
                                                                           : '?';
}

class StopsAndContinues : public testing::TestWithParam<StopAndContinue> {};

TEST_P(StopsAndContinues, TheGameGoesOnWhereTheCursorWent) {
  const StopAndContinue& s = GetParam();
  Game game(8, 40);
  PtySession& pty = game.pty();
  ASSERT_TRUE(game.start_one_to_ten());
  game.type("50");
  ASSERT_TRUE(game.printed("50"));
  ASSERT_TRUE(game.at({2, 17}));
  ASSERT_EQ(kill(pty.pid(), SIGSTOP), 0);
  // No output tells of the stop, which a wait for output would see only at its timeout:
  // looked for every millisecond.
  for (int i = 0; i < 5000 && process_state(pty.pid()) != 'T'; ++i) {
    pty.pump_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(process_state(pty.pid()), 'T');
  if (!s.written.empty()) {
    // Another program on the same terminal.
    std::ofstream other("/proc/" + std::to_string(pty.pid()) + "/fd/1");
    other << s.written << std::flush;
    ASSERT_TRUE(other.good());
    ASSERT_TRUE(pty.wait_until([&] { return pty.output().ends_with(s.written); }));
  }
  const std::size_t mark = pty.output().size();
  const std::size_t printed = pty.printed().size();
  ASSERT_EQ(kill(pty.pid(), SIGCONT), 0);
  ASSERT_TRUE(pty.wait_until([&] {
    return pty.output().find("\x1b[6n", mark) != std::string::npos;
  })) << "no cursor position request after the continue";
  game.type("0");
  ASSERT_TRUE(game.printed("0"));
  EXPECT_TRUE(game.shows(s.screen, s.cursor));
  if (s.written.empty()) {
    EXPECT_EQ(visible(pty.printed().substr(printed)), "0");
  }
}

const StopAndContinue stops_and_continues[] = {
    {"NothingWritten",
     "",
     {
         "Game 1 - 10                             |",
         "                                        |",
         "Enter A Guess: 500                      |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
         "                                        |",
     },
     {2, 18}},
    {"TextEndingInARow",
     "\r\nhello",
     {
         "Game 1 - 10                             |",
         "                                        |",
         "Enter A Guess: 50                       |",
         "hello                                   |",
         "Enter A Guess: 500                      |",
         "                                        |",
         "                                        |",
         "                                        |",
     },
     {4, 18}},
    {"TextEndingWithALineEnd",
     "\r\nhello\r\n",
     {
         "Game 1 - 10                             |",
         "                                        |",
         "Enter A Guess: 50                       |",
         "hello                                   |",
         "Enter A Guess: 500                      |",
         "                                        |",
         "                                        |",
         "                                        |",
     },
     {4, 18}},
};

INSTANTIATE_TEST_SUITE_P(E2e, StopsAndContinues, testing::ValuesIn(stops_and_continues), ByName());

// A stop with no shell to take the terminal back: the game is its session's leader, and the
// kernel drops a SIGTSTP to its group. The game goes on in its own mode: keys are read at
// once, and not echoed by the terminal.
TEST(StopWithNoShell, TheGameGoesOnInItsMode) {
  Game game(8, 40);
  PtySession& pty = game.pty();
  ASSERT_TRUE(game.start_one_to_ten());
  const termios modes = pty.modes();
  ASSERT_EQ(kill(pty.pid(), SIGTSTP), 0);
  // Nothing shows when the stop has been dropped: time for the game to take the signal.
  pty.pump_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(same_modes(modes, pty.modes()));
  game.type("7" + left_csi + "8");
  EXPECT_TRUE(game.shows(
      {
          "Game 1 - 10                             |",
          "                                        |",
          "Enter A Guess: 8                        |",
          "                                        |",
          "                                        |",
          "                                        |",
          "                                        |",
          "                                        |",
      },
      {2, 16}));
}

// --- The fatal report -------------------------------------------------------------------------

// A processor fault's signal, sent from outside while the game waits for a key: the report on
// the terminal, exit status 217, and the terminal's modes as the game found them.
struct Fault {
  const char* name;
  std::string keys;    // typed at the menu
  const char* echoed;  // printed once the keys are in
  int signo;
  const char* failure;  // the report's second line
};

void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name;
}

class FatalReport : public testing::TestWithParam<Fault> {};

TEST_P(FatalReport, EndsWith217AndTheModesFound) {
  const Fault& f = GetParam();
  Game game(8, 40);
  PtySession& pty = game.pty();
  ASSERT_TRUE(past_the_menu(game, f.keys, f.echoed));
  const std::size_t before = pty.output().size();
  ASSERT_EQ(kill(pty.pid(), f.signo), 0);
  EXPECT_TRUE(exited_with(pty.wait_exit(), 217));
  EXPECT_TRUE(same_modes(pty.initial_modes(), pty.modes()));
  // Sent while the game waits in a system call, the signal's trace starts in the C library,
  // whose name follows its addresses.
  const std::regex report(R"(An unhandled exception occurred at \$[0-9A-F]{8} :\r\n)" +
                          std::string(f.failure) + R"(\r\n(  \$[0-9A-F]{8}( [^\r\n]+)?\r\n)+\r\n)");
  const std::string after = pty.output().substr(before);
  EXPECT_TRUE(std::regex_match(after, report)) << visible(after);
}

const Fault faults[] = {
    {"SegvAtTheMenu", "", "", SIGSEGV, "EAccessViolation : Access violation"},
    {"BusMidLine", "a\r12", "Enter A Guess: 12", SIGBUS, "EBusError : Bus error"},
    {"FpeMidLine", "a\r12", "Enter A Guess: 12", SIGFPE, "EMathError : Arithmetic error"},
};

INSTANTIATE_TEST_SUITE_P(E2e, FatalReport, testing::ValuesIn(faults), ByName());

// --- A terminal that tells no size ------------------------------------------------------------

// A pseudo-terminal whose size nobody set says 0x0: the game draws for a window of 80x24, the
// emulator's here. The 30 characters typed at the guess prompt end in column 45, beyond where
// a narrower window would have broken the line.
TEST(NoSize, TheGameDrawsFor80x24) {
  Game game(24, 80, PtySession::SizeSet::no);
  PtySession& pty = game.pty();
  ASSERT_TRUE(game.start_one_to_ten());
  const std::string line = "abcdefghijklmnopqrstuvwxyz0123";
  game.type(line);
  ASSERT_TRUE(game.printed(line));
  ASSERT_TRUE(game.at({2, 45}));
  EXPECT_EQ(trimmed(pty.screen()),
            (std::vector<std::string>{"Game 1 - 10", "", "Enter A Guess: " + line}));
  EXPECT_EQ(game.answer(""), incorrect);  // Enter, after the line typed already
  EXPECT_EQ(trimmed(pty.screen()), (std::vector<std::string>{
                                       "Game 1 - 10",
                                       "",
                                       "Enter A Guess: " + line,
                                       "Incorrect Input - Please Try Again",
                                       "",
                                       "Enter A Guess:",
                                   }));
  EXPECT_EQ(pty.cursor(), (Cursor{5, 15}));
}

}  // namespace
