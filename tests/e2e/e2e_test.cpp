// Whole runs of the built game in a pseudo-terminal, as libvterm, a real VT emulator, shows
// them. Each test waits for the game's own printed text (prompts, messages) before it looks
// at the screen or types on, so nothing depends on timing but the pause after a lone Esc.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/case_name.hpp"
#include "tests/e2e/pty_session.hpp"

namespace {

using e2e::Cursor;
using e2e::PtySession;
using namespace std::chrono_literals;

// Longer than the 50 ms in which the game tells a lone Esc from the start of a sequence.
constexpr auto lone_esc_pause = 150ms;

// Keys as terminals send them.
const std::string left_csi = "\x1b[D", left_ss3 = "\x1bOD";
const std::string right_csi = "\x1b[C", right_ss3 = "\x1bOC";
const std::string home_csi = "\x1b[H", home_ss3 = "\x1bOH", home_vt = "\x1b[1~",
                  home_rxvt = "\x1b[7~";
const std::string end_csi = "\x1b[F", end_ss3 = "\x1bOF", end_vt = "\x1b[4~", end_rxvt = "\x1b[8~";
const std::string del = "\x7f", bs = "\b", ctrl_s = "\x13", ctrl_y = "\x19", ctrl_z = "\x1a";
const std::string esc = "\x1b";
// Every control code a key can put into a line (the others edit, end or interrupt it), NUL
// last: the bell among them takes no cell.
const std::string every_typable_control_code = std::string(
    "\x01\x02\x04\x05\x06\x07\x09\x0b\x0c\x0e\x0f\x10\x11\x12\x14\x15\x16\x17\x18\x1d\x1e\x1f\0",
    23);

const char* const too_low = "Too Low!";
const char* const too_high = "Too High!";
const char* const incorrect = "Incorrect Input - Please Try Again";
const char* const found_it = "You Guessed My Number In ";
const char* const guess_prompt = "Enter A Guess: ";
const char* const menu_prompt = "Enter Selection: ";
const char* const replay_prompt = "Play Again Y/N: ";

std::vector<std::string> framed(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row + "|");
  return out;
}

std::string lines(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& row : rows) out += "  \"" + row + "\"\n";
  return out;
}

// The last n bytes of out, or all of it.
std::string_view tail(const std::string& out, std::size_t n) {
  return std::string_view(out).substr(out.size() > n ? out.size() - n : 0);
}

std::string visible(std::string_view bytes) {
  std::ostringstream out;
  for (const unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7F) {
      out << "\\x" << std::hex << (c >> 4) << (c & 0xF) << std::dec;
    } else {
      out << c;
    }
  }
  return out.str();
}

// One run of the game, from its start in a terminal of the given size.
class Game {
 public:
  Game(int rows, int cols) : pty_(GUESS_PROGRAM, rows, cols) {}
  ~Game() {
    std::string sequences;
    for (const auto& s : pty_.unrecognised()) sequences += s + "\n";
    EXPECT_TRUE(sequences.empty()) << "sequences libvterm does not know:\n" << sequences;
  }

  PtySession& pty() { return pty_; }
  void type(std::string_view keys) { pty_.send(keys); }
  void pause() { pty_.pump_for(lone_esc_pause); }

  // From the menu to the first guess prompt of a 1-10 game.
  testing::AssertionResult start_one_to_ten() {
    if (auto menu = printed(menu_prompt); !menu) return menu;
    type("a\r");
    return printed(guess_prompt);
  }

  // Waits until text is printed, after all that earlier calls found.
  testing::AssertionResult printed(std::string_view text) {
    std::size_t at = std::string::npos;
    const bool ok = pty_.wait_until([&] {
      at = pty_.printed().find(text, seen_);
      return at != std::string::npos;
    });
    if (!ok) {
      return testing::AssertionFailure()
             << "\"" << text << "\" was not printed; printed since the last match: \""
             << visible(pty_.printed().substr(seen_)) << "\"; screen:\n"
             << lines(framed(pty_.screen())) << ended();
    }
    seen_ = at + text.size();
    return testing::AssertionSuccess();
  }

  // Waits until the screen holds exactly rows (each with '|' at its right edge) with the
  // cursor at the given cell.
  testing::AssertionResult shows(const std::vector<std::string>& rows, Cursor cursor) {
    const bool ok =
        pty_.wait_until([&] { return framed(pty_.screen()) == rows && pty_.cursor() == cursor; });
    if (ok) return testing::AssertionSuccess();
    const Cursor at = pty_.cursor();
    return testing::AssertionFailure()
           << "screen:\n"
           << lines(framed(pty_.screen())) << "cursor " << at.row << "," << at.col
           << "\nexpected:\n"
           << lines(rows) << "cursor " << cursor.row << "," << cursor.col;
  }

  std::string ended() const {
    const auto status = pty_.status();
    return status ? "the game has ended, wait status " + std::to_string(*status) : "";
  }

  // Types line and Enter at the guess prompt; the game's answer, once the next prompt is up.
  std::string answer(std::string_view line) {
    type(std::string(line) + "\r");
    std::string verdict;
    pty_.wait_until([&] {
      for (const char* v : {too_low, too_high, incorrect, found_it}) {
        if (pty_.printed().find(v, seen_) != std::string::npos) verdict = v;
      }
      return !verdict.empty();
    });
    if (verdict.empty() || !printed(verdict)) return "(no answer)";
    if (!printed(verdict == found_it ? replay_prompt : guess_prompt)) return "(no prompt)";
    return verdict;
  }

 private:
  PtySession pty_;
  std::size_t seen_ = 0;
};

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

// --- The worked example ----------------------------------------------------------------

// The example's run: "b", a first guess of 50, the refused "abc", bisection to the secret,
// the refused replay answer "maybe", then "n". The secret is not known in advance, so the
// screen expected is the example's pattern filled with the answers this run got.
TEST(WorkedExample, WholeScreenAt80x24) {
  Game game(24, 80);
  ASSERT_TRUE(game.printed(menu_prompt));
  game.type("b");
  ASSERT_TRUE(game.printed("b"));
  ASSERT_TRUE(game.shows(
      {
          "Please Select A Game:                                                           |",
          "                                                                                |",
          "A) 10                                                                           |",
          "B) 100                                                                          |",
          "C) 1000                                                                         |",
          "                                                                                |",
          "Enter Selection: b                                                              |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
          "                                                                                |",
      },
      {6, 18}));
  game.type("\r");
  ASSERT_TRUE(game.printed("Game 1 - 100"));
  ASSERT_TRUE(game.printed(guess_prompt));

  std::vector<Guess> log;
  int lo = 1;
  int hi = 100;
  log.push_back({"50", game.answer("50")});
  if (log.back().verdict == too_low) lo = 51;
  if (log.back().verdict == too_high) hi = 49;
  if (log.back().verdict != found_it) {
    log.push_back({"abc", game.answer("abc")});
    ASSERT_EQ(log.back().verdict, incorrect);
    for (const Guess& g : bisect(game, lo, hi)) log.push_back(g);
  }
  ASSERT_EQ(log.back().verdict, found_it);
  game.type("maybe\r");
  ASSERT_TRUE(game.printed("maybe"));
  ASSERT_TRUE(game.printed(replay_prompt));
  game.type("n\r");
  const auto status = game.pty().wait_exit();

  int count = 0;
  std::vector<std::string> written = {"Game 1 - 100", ""};
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].verdict != incorrect) ++count;
    written.push_back(guess_prompt + log[i].typed);
    if (log[i].verdict == found_it) {
      written.push_back(found_it + std::to_string(count) + " Guesses!");
    } else {
      written.push_back(log[i].verdict);
    }
    written.push_back("");
  }
  written.push_back("Play Again Y/N: maybe");
  written.push_back("Play Again Y/N: n");
  written.push_back("");  // the cursor's row, after the echo of Enter
  // A long hunt scrolls the top lines away.
  const std::size_t first = written.size() > 24 ? written.size() - 24 : 0;
  std::vector<std::string> expected;
  for (std::size_t i = first; i < written.size(); ++i) {
    expected.push_back(written[i] + std::string(80 - written[i].size(), ' ') + "|");
  }
  while (expected.size() < 24) expected.push_back(std::string(80, ' ') + "|");
  EXPECT_TRUE(game.shows(expected, {static_cast<int>(written.size() - first) - 1, 0}));

  EXPECT_TRUE(exited_with(status, 0));
  // After "n", its echo and the Enter's carriage return and line feed, nothing.
  const std::string& out = game.pty().output();
  EXPECT_TRUE(out.ends_with("n\r\n")) << visible(tail(out, 40));
  EXPECT_TRUE(same_modes(game.pty().initial_modes(), game.pty().modes()));
}

// --- Window sizes -------------------------------------------------------------------------

struct Step {
  std::string keys;
  std::string until;  // printed text that marks the step done; empty: the screen alone
  std::vector<std::string> screen;
  Cursor cursor;
};

struct Script {
  const char* name;
  int rows;
  int cols;
  std::vector<Step> steps;
};

void PrintTo(const Script& s, std::ostream* os) {
  *os << s.name;
}

class Sizes : public testing::TestWithParam<Script> {};

TEST_P(Sizes, ScreenAfterEachStep) {
  const Script& script = GetParam();
  Game game(script.rows, script.cols);
  for (std::size_t i = 0; i < script.steps.size(); ++i) {
    const Step& step = script.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1) + ", keys \"" + visible(step.keys) + "\"");
    game.type(step.keys);
    if (!step.until.empty()) {
      ASSERT_TRUE(game.printed(step.until));
    }
    ASSERT_TRUE(game.shows(step.screen, step.cursor));
  }
}

const Script scripts[] = {
    // The guess prompt fills the row: the cursor is on the next row at once.
    {"Width15PromptLength",
     5,
     15,
     {
         {"",
          menu_prompt,
          {
              "B) 100         |",
              "C) 1000        |",
              "               |",
              "Enter Selection|",
              ":              |",
          },
          {4, 2}},
         {"a\r",
          guess_prompt,
          {
              "Game 1 - 10    |",
              "               |",
              "Enter A Guess: |",
              "               |",
              "               |",
          },
          {3, 0}},
         {"11",
          "11",
          {
              "Game 1 - 10    |",
              "               |",
              "Enter A Guess: |",
              "11             |",
              "               |",
          },
          {3, 2}},
         {"\r",
          guess_prompt,
          {
              "11             |",
              "Too High!      |",
              "               |",
              "Enter A Guess: |",
              "               |",
          },
          {4, 0}},
     }},
    // Every text wraps; a long message takes four rows and scrolls the window.
    {"Width10",
     6,
     10,
     {
         {"",
          menu_prompt,
          {
              "A) 10     |",
              "B) 100    |",
              "C) 1000   |",
              "          |",
              "Enter Sele|",
              "ction:    |",
          },
          {5, 7}},
         {"a\r",
          guess_prompt,
          {
              "Game 1 - 1|",
              "0         |",
              "          |",
              "Enter A Gu|",
              "ess:      |",
              "          |",
          },
          {4, 5}},
         {"0\r",
          guess_prompt,
          {
              "Enter A Gu|",
              "ess: 0    |",
              "Too Low!  |",
              "          |",
              "Enter A Gu|",
              "ess:      |",
          },
          {5, 5}},
         {"abcdefghijk",
          "abcdefghijk",
          {
              "ess: 0    |",
              "Too Low!  |",
              "          |",
              "Enter A Gu|",
              "ess: abcde|",
              "fghijk    |",
          },
          {5, 6}},
         {"\r",
          guess_prompt,
          {
              "Input - Pl|",
              "ease Try A|",
              "gain      |",
              "          |",
              "Enter A Gu|",
              "ess:      |",
          },
          {5, 5}},
     }},
    // A line that fills its row exactly: the line end after it leaves an empty row.
    {"Width11",
     10,
     11,
     {
         {"",
          menu_prompt,
          {
              "Please Sele|",
              "ct A Game: |",
              "           |",
              "           |",
              "A) 10      |",
              "B) 100     |",
              "C) 1000    |",
              "           |",
              "Enter Selec|",
              "tion:      |",
          },
          {9, 6}},
         {"a\r",
          guess_prompt,
          {
              "Game 1 - 10|",
              "           |",
              "           |",
              "Enter A Gue|",
              "ss:        |",
              "           |",
              "           |",
              "           |",
              "           |",
              "           |",
          },
          {4, 4}},
     }},
    // One cell: every character is written and scrolled away at once.
    {"Width1Height1",
     1,
     1,
     {
         {"", menu_prompt, {" |"}, {0, 0}},
         {"a\r", guess_prompt, {" |"}, {0, 0}},
         {"0", "0", {" |"}, {0, 0}},
         {"\r", guess_prompt, {" |"}, {0, 0}},
     }},
    // Two columns (libvterm 0.1.4 mishandles one column beyond one row: at the bottom row it
    // keeps a pending wrap across CR and LF). Backspace goes back up a row.
    {"Width2Height3",
     3,
     2,
     {
         {"", menu_prompt, {"io|", "n:|", "  |"}, {2, 1}},
         {"a\r", guess_prompt, {"es|", "s:|", "  |"}, {2, 1}},
         {"0", "0", {"s:|", " 0|", "  |"}, {2, 0}},
         {del, "", {"s:|", "  |", "  |"}, {1, 1}},
         {"0", "", {"s:|", " 0|", "  |"}, {2, 0}},
         {"\r", guess_prompt, {"es|", "s:|", "  |"}, {2, 1}},
     }},
    // A position on a row that has scrolled away shows on the top row.
    {"Height1",
     1,
     24,
     {
         {"", menu_prompt, {"Enter Selection:        |"}, {0, 17}},
         {"a\r", guess_prompt, {"Enter A Guess:          |"}, {0, 15}},
         {"123456789", "123456789", {"                        |"}, {0, 0}},
         {del, "", {"                        |"}, {0, 23}},
         {"\r", guess_prompt, {"Enter A Guess:          |"}, {0, 15}},
     }},
    {"Height2",
     2,
     24,
     {
         {"",
          menu_prompt,
          {
              "                        |",
              "Enter Selection:        |",
          },
          {1, 17}},
         {"a\r",
          guess_prompt,
          {
              "                        |",
              "Enter A Guess:          |",
          },
          {1, 15}},
         {"abc",
          "abc",
          {
              "                        |",
              "Enter A Guess: abc      |",
          },
          {1, 18}},
         {"\r",
          incorrect,
          {
              "                        |",
              "Enter A Guess:          |",
          },
          {1, 15}},
     }},
    // The bottom-right cell scrolls at once; Backspace erases across the row boundary.
    {"Height3",
     3,
     24,
     {
         {"",
          menu_prompt,
          {
              "C) 1000                 |",
              "                        |",
              "Enter Selection:        |",
          },
          {2, 17}},
         {"a\r",
          guess_prompt,
          {
              "Game 1 - 10             |",
              "                        |",
              "Enter A Guess:          |",
          },
          {2, 15}},
         {"123456789",
          "123456789",
          {
              "                        |",
              "Enter A Guess: 123456789|",
              "                        |",
          },
          {2, 0}},
         {del,
          "",
          {
              "                        |",
              "Enter A Guess: 12345678 |",
              "                        |",
          },
          {1, 23}},
         {"9",
          "",
          {
              "                        |",
              "Enter A Guess: 123456789|",
              "                        |",
          },
          {2, 0}},
         {"\r",
          guess_prompt,
          {
              "Too High!               |",
              "                        |",
              "Enter A Guess:          |",
          },
          {2, 15}},
     }},
    // A typed line wraps, then is edited on both sides of the row boundary.
    {"WrappedLineEdited",
     6,
     20,
     {
         {"",
          menu_prompt,
          {
              "                    |",
              "A) 10               |",
              "B) 100              |",
              "C) 1000             |",
              "                    |",
              "Enter Selection:    |",
          },
          {5, 17}},
         {"a\r",
          guess_prompt,
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess:      |",
              "                    |",
              "                    |",
              "                    |",
          },
          {2, 15}},
         {"1234567",
          "1234567",
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess: 12345|",
              "67                  |",
              "                    |",
              "                    |",
          },
          {3, 2}},
         {left_csi + left_csi + left_csi,
          "",
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess: 12345|",
              "67                  |",
              "                    |",
              "                    |",
          },
          {2, 19}},
         {"9",
          "",
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess: 12349|",
              "67                  |",
              "                    |",
              "                    |",
          },
          {3, 0}},
         {home_csi,
          "",
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess: 12349|",
              "67                  |",
              "                    |",
              "                    |",
          },
          {2, 15}},
         {end_csi,
          "",
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess: 12349|",
              "67                  |",
              "                    |",
              "                    |",
          },
          {3, 2}},
         {del + del + del,
          "",
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess: 1234 |",
              "                    |",
              "                    |",
              "                    |",
          },
          {2, 19}},
         {"56789",
          "56789",
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess: 12345|",
              "6789                |",
              "                    |",
              "                    |",
          },
          {3, 4}},
         {left_csi + left_csi + left_csi + left_csi + left_csi + left_csi,
          "",
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess: 12345|",
              "6789                |",
              "                    |",
              "                    |",
          },
          {2, 18}},
         // Nothing follows the Esc: the screen shows when the game has taken it alone.
         {esc,
          "",
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess:      |",
              "                    |",
              "                    |",
              "                    |",
          },
          {2, 15}},
         {"0\r",
          guess_prompt,
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess: 0    |",
              "Too Low!            |",
              "                    |",
              "Enter A Guess:      |",
          },
          {5, 15}},
     }},
    // The PC glyphs take one cell each in the terminal too: they wrap at the last column and
    // Ctrl+Y blanks exactly the cells they took. The bell takes none.
    {"ControlGlyphsWrapAndErase",
     6,
     20,
     {
         {"a\r",
          guess_prompt,
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess:      |",
              "                    |",
              "                    |",
              "                    |",
          },
          {2, 15}},
         {every_typable_control_code,
          "",
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess: ☺☻♦♣♠|",
              "○♂♀♫☼►◄↕¶§▬↨↑↔▲▼    |",
              "                    |",
              "                    |",
          },
          {3, 17}},
         {ctrl_y,
          "",
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess:      |",
              "                    |",
              "                    |",
              "                    |",
          },
          {2, 15}},
         {"0\r",
          guess_prompt,
          {
              "Game 1 - 10         |",
              "                    |",
              "Enter A Guess: 0    |",
              "Too Low!            |",
              "                    |",
              "Enter A Guess:      |",
          },
          {5, 15}},
     }},
};

INSTANTIATE_TEST_SUITE_P(E2e, Sizes, testing::ValuesIn(scripts), ByName());

// --- Keys of the line editor, in the byte forms terminals send ------------------------------

const char* const heading_row = "Game 1 - 10                             |";
const char* const blank_row = "                                        |";
const char* const prompt_row = "Enter A Guess:                          |";
const char* const high_row = "Too High!                               |";
const char* const low_row = "Too Low!                                |";
const char* const incorrect_row = "Incorrect Input - Please Try Again      |";

struct Typing {
  const char* name;
  std::vector<std::string> keys;  // sent in turn, each after a lone Esc's pause
  const char* echo_row;           // the prompt's row once the keys are in
  int col;                        // of the cursor on that row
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
  for (std::size_t i = 0; i < t.keys.size(); ++i) {
    if (i > 0) game.pause();
    game.type(t.keys[i]);
  }
  ASSERT_TRUE(game.shows({heading_row, blank_row, t.echo_row, blank_row, blank_row, blank_row},
                         {2, t.col}));
  game.type(t.enter);
  ASSERT_TRUE(game.printed(guess_prompt));
  EXPECT_TRUE(game.shows({heading_row, blank_row, t.echo_row, t.verdict_row, blank_row, prompt_row},
                         {5, 15}));
}

const Typing typings[] = {
    {"LeftCsi",
     {std::string("12") + left_csi + "5"},
     "Enter A Guess: 15                       |",
     17,
     "\r",
     high_row},
    {"LeftSs3",
     {std::string("12") + left_ss3 + "5"},
     "Enter A Guess: 15                       |",
     17,
     "\r",
     high_row},
    {"LeftStopsAtTheStart",
     {left_csi + left_csi + "12"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"RightCsi",
     {std::string("12") + left_csi + left_csi + right_csi + "5"},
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
    {"RightStopsAtTheEnd",
     {std::string("12") + right_csi + "5"},
     "Enter A Guess: 125                      |",
     18,
     "\r",
     high_row},
    {"HomeCsi",
     {std::string("12") + home_csi + "5"},
     "Enter A Guess: 52                       |",
     16,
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
    {"EndCsi",
     {std::string("12") + home_csi + end_csi + "5"},
     "Enter A Guess: 125                      |",
     18,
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
    {"BackspaceDel",
     {std::string("12") + del + "5"},
     "Enter A Guess: 15                       |",
     17,
     "\r",
     high_row},
    {"BackspaceBs",
     {std::string("12") + bs + "5"},
     "Enter A Guess: 15                       |",
     17,
     "\r",
     high_row},
    {"BackspaceCtrlS",
     {std::string("12") + ctrl_s + "5"},
     "Enter A Guess: 15                       |",
     17,
     "\r",
     high_row},
    {"BackspaceOnlyAtTheEnd",
     {std::string("12") + left_csi + del},
     "Enter A Guess: 12                       |",
     16,
     "\r",
     high_row},
    {"CtrlY",
     {std::string("99") + ctrl_y + "0"},
     "Enter A Guess: 0                        |",
     16,
     "\r",
     low_row},
    {"LoneEscThenDigit",
     {std::string("99") + esc, "0"},
     "Enter A Guess: 0                        |",
     16,
     "\r",
     low_row},
    {"EscAfterMovingBack",
     {std::string("123") + left_csi + left_csi + esc, "0"},
     "Enter A Guess: 0                        |",
     16,
     "\r",
     low_row},
    {"AltDigitIgnored",
     {std::string("1") + esc + "5" + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"CtrlZIgnored",
     {std::string("1") + ctrl_z + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"KeypadSlash", {"1/"}, "Enter A Guess: 1/                       |", 17, "\r", incorrect_row},
    {"KeypadSlashSs3",
     {std::string("1") + std::string("\x1bOo")},
     "Enter A Guess: 1/                       |",
     17,
     "\r",
     incorrect_row},
    {"EnterCr", {"0"}, "Enter A Guess: 0                        |", 16, "\r", low_row},
    {"KeypadEnterSs3", {"0"}, "Enter A Guess: 0                        |", 16, "\x1bOM", low_row},
    {"LineFeedCtrlJ", {"0"}, "Enter A Guess: 0                        |", 16, "\n", low_row},
    {"SwallowedUpCsi",
     {std::string("1") + std::string("\x1b[A") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedUpSs3",
     {std::string("1") + std::string("\x1bOA") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedDownCsi",
     {std::string("1") + std::string("\x1b[B") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedPageUp",
     {std::string("1") + std::string("\x1b[5~") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedPageDown",
     {std::string("1") + std::string("\x1b[6~") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedInsert",
     {std::string("1") + std::string("\x1b[2~") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedDelete",
     {std::string("1") + std::string("\x1b[3~") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedF1Ss3",
     {std::string("1") + std::string("\x1bOP") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedF4Ss3",
     {std::string("1") + std::string("\x1bOS") + "2"},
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
    {"SwallowedF5",
     {std::string("1") + std::string("\x1b[15~") + "2"},
     "Enter A Guess: 12                       |",
     17,
     "\r",
     high_row},
    {"SwallowedF12",
     {std::string("1") + std::string("\x1b[24~") + "2"},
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
    {"Utf8EAcute",
     {"\xc3\xa9"},
     "Enter A Guess: é                        |",
     16,
     "\r",
     incorrect_row},
    {"NotInWindows1252",
     {"\xce\xa9"},
     "Enter A Guess: ?                        |",
     16,
     "\r",
     incorrect_row},
    {"TabIsABlank", {"\t11"}, "Enter A Guess: ○11                      |", 18, "\r", high_row},
    {"CtrlA", {"1\x01"}, "Enter A Guess: 1☺                       |", 17, "\r", incorrect_row},
    {"NulEndsTheNumber",
     {std::string("11\0x", 4)},
     "Enter A Guess: 11 x                     |",
     19,
     "\r",
     high_row},
    {"ControlKeysShowThePcGlyphs",
     {"\t\x01\x02\x0c\x16\x1f"},
     "Enter A Guess: ○☺☻♀▬▼                   |",
     21,
     "\r",
     incorrect_row},
    {"EveryTypableControlCode",
     {every_typable_control_code},
     "Enter A Guess: ☺☻♦♣♠○♂♀♫☼►◄↕¶§▬↨↑↔▲▼    |",
     37,
     "\r",
     incorrect_row},
};

INSTANTIATE_TEST_SUITE_P(E2e, LineKeys, testing::ValuesIn(typings), ByName());

// The 254th character is the last one taken; editing keys and Enter still work past it.
TEST(LineCap, KeysPastThe254thAreNotEchoed) {
  Game game(10, 40);
  ASSERT_TRUE(game.start_one_to_ten());
  game.type(std::string(254, '0') + "x1");
  const std::vector<std::string> full = {
      "Game 1 - 10                             |", "                                        |",
      "Enter A Guess: 0000000000000000000000000|", "0000000000000000000000000000000000000000|",
      "0000000000000000000000000000000000000000|", "0000000000000000000000000000000000000000|",
      "0000000000000000000000000000000000000000|", "0000000000000000000000000000000000000000|",
      "00000000000000000000000000000           |", "                                        |",
  };
  ASSERT_TRUE(game.shows(full, {8, 29}));
  game.type(del);
  ASSERT_TRUE(game.shows(
      {
          "Game 1 - 10                             |",
          "                                        |",
          "Enter A Guess: 0000000000000000000000000|",
          "0000000000000000000000000000000000000000|",
          "0000000000000000000000000000000000000000|",
          "0000000000000000000000000000000000000000|",
          "0000000000000000000000000000000000000000|",
          "0000000000000000000000000000000000000000|",
          "0000000000000000000000000000            |",
          "                                        |",
      },
      {8, 28}));
  game.type("0");
  ASSERT_TRUE(game.shows(full, {8, 29}));
  // Had the x been taken, the line would be refused.
  game.type("x\r");
  ASSERT_TRUE(game.printed(guess_prompt));
  EXPECT_TRUE(game.shows(
      {
          "Enter A Guess: 0000000000000000000000000|",
          "0000000000000000000000000000000000000000|",
          "0000000000000000000000000000000000000000|",
          "0000000000000000000000000000000000000000|",
          "0000000000000000000000000000000000000000|",
          "0000000000000000000000000000000000000000|",
          "00000000000000000000000000000           |",
          "Too Low!                                |",
          "                                        |",
          "Enter A Guess:                          |",
      },
      {9, 15}));
}

// --- Menu and replay answers ----------------------------------------------------------------

const std::vector<std::string> menu_at_40x8 = {
    "Please Select A Game:                   |", "                                        |",
    "A) 10                                   |", "B) 100                                  |",
    "C) 1000                                 |", "                                        |",
    "Enter Selection:                        |", "                                        |",
};

struct MenuAnswer {
  const char* name;
  std::string line;
  const char* heading;  // nullptr: refused, the menu is drawn again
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
  if (a.heading == nullptr) {
    ASSERT_TRUE(game.printed(menu_prompt));
    EXPECT_TRUE(game.shows(menu_at_40x8, {6, 17}));
    return;
  }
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
    {"EmptyLine", "\r", nullptr, nullptr},
    {"LeadingBlank", " a\r", nullptr, nullptr},
    {"OtherLetter", "d\r", nullptr, nullptr},
    {"Digit", "1\r", nullptr, nullptr},
    {"LowerA", "a\r", "Game 1 - 10", "Game 1 - 10                             |"},
    {"UpperA", "A\r", "Game 1 - 10", "Game 1 - 10                             |"},
    {"UpperB", "B\r", "Game 1 - 100", "Game 1 - 100                            |"},
    {"LowerC", "c\r", "Game 1 - 1000", "Game 1 - 1000                           |"},
    {"RestOfTheLineIgnored", "abc\r", "Game 1 - 10", "Game 1 - 10                             |"},
    {"EndedByLineFeed", "b\n", "Game 1 - 100", "Game 1 - 100                            |"},
};

INSTANTIATE_TEST_SUITE_P(E2e, Menu, testing::ValuesIn(menu_answers), ByName());

enum class After { asks_again, new_game, ends };

struct ReplayAnswer {
  const char* name;
  std::string line;
  After after;
  const char* echo_row;  // for asks_again: the refused answer's row
};

void PrintTo(const ReplayAnswer& a, std::ostream* os) {
  *os << a.name;
}

class Replay : public testing::TestWithParam<ReplayAnswer> {};

TEST_P(Replay, AnswerAsksAgainStartsOverOrEnds) {
  const ReplayAnswer& a = GetParam();
  Game game(16, 40);
  ASSERT_TRUE(game.start_one_to_ten());
  bisect(game, 1, 10);
  ASSERT_FALSE(testing::Test::HasFailure());
  PtySession& pty = game.pty();
  game.type(a.line);
  switch (a.after) {
    case After::asks_again: {
      ASSERT_TRUE(game.printed(replay_prompt));
      // On the next row, nothing cleared, no message, no empty line.
      const auto around_cursor = [&] {
        const Cursor c = pty.cursor();
        if (c.row < 3 || c.col != 16) return false;
        return pty.row(c.row - 3).starts_with(found_it) &&
               pty.row(c.row - 2) + "|" == "                                        |" &&
               pty.row(c.row - 1) + "|" == a.echo_row &&
               pty.row(c.row) + "|" == "Play Again Y/N:                         |";
      };
      EXPECT_TRUE(pty.wait_until(around_cursor)) << lines(framed(pty.screen()));
      game.type("n\r");
      EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
      break;
    }
    case After::new_game: {
      ASSERT_TRUE(game.printed(menu_prompt));
      ASSERT_TRUE(game.shows(
          {
              "Please Select A Game:                   |",
              "                                        |",
              "A) 10                                   |",
              "B) 100                                  |",
              "C) 1000                                 |",
              "                                        |",
              "Enter Selection:                        |",
              "                                        |",
              "                                        |",
              "                                        |",
              "                                        |",
              "                                        |",
              "                                        |",
              "                                        |",
              "                                        |",
              "                                        |",
          },
          {6, 17}));
      // The new game counts its own guesses only.
      game.type("a\r");
      ASSERT_TRUE(game.printed(guess_prompt));
      const std::size_t guesses = bisect(game, 1, 10).size();
      const std::string message = found_it + std::to_string(guesses) + " Guesses!";
      EXPECT_TRUE(pty.wait_until([&] {
        const Cursor c = pty.cursor();
        return c.row >= 2 && pty.row(c.row - 2).starts_with(message + " ");
      })) << lines(framed(pty.screen()));
      break;
    }
    case After::ends: {
      EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
      // Nothing after the answer's echo and the Enter's.
      const std::string echo = a.line.substr(0, a.line.size() - 1) + "\r\n";
      const std::string& out = pty.output();
      EXPECT_TRUE(out.ends_with(echo)) << visible(tail(out, 40));
      EXPECT_TRUE(same_modes(pty.initial_modes(), pty.modes()));
      break;
    }
  }
}

const ReplayAnswer replay_answers[] = {
    {"Maybe", "maybe\r", After::asks_again, "Play Again Y/N: maybe                   |"},
    {"EmptyLine", "\r", After::asks_again, "Play Again Y/N:                         |"},
    {"LeadingBlank", " y\r", After::asks_again, "Play Again Y/N:  y                      |"},
    {"OtherLetter", "x\r", After::asks_again, "Play Again Y/N: x                       |"},
    {"LowerY", "y\r", After::new_game, nullptr},
    {"Yellow", "Yellow\r", After::new_game, nullptr},
    {"UpperN", "N\r", After::ends, nullptr},
    {"Nope", "nope\r", After::ends, nullptr},
};

INSTANTIATE_TEST_SUITE_P(E2e, Replay, testing::ValuesIn(replay_answers), ByName());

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
  ASSERT_TRUE(game.printed(menu_prompt));
  if (!i.keys.empty()) {
    game.type(i.keys);
    ASSERT_TRUE(game.printed(i.prompt));
  }
  ASSERT_TRUE(game.shows(i.screen, i.cursor));
  const std::size_t before = pty.output().size();
  game.type(i.key);
  EXPECT_TRUE(killed_by(pty.wait_exit(), i.signo));
  EXPECT_EQ(visible(pty.output().substr(before)), "");
  EXPECT_TRUE(same_modes(pty.initial_modes(), pty.modes()));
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

}  // namespace
