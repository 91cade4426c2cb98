#pragma once

// One run of the built game (GUESS_PROGRAM) in a pseudo-terminal, for the tests that play it
// through libvterm. Each wait is for what the game prints or shows, never for a time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/rows.hpp"

namespace e2e {

inline constexpr const char* too_low = "Too Low!";
inline constexpr const char* too_high = "Too High!";
inline constexpr const char* incorrect = "Incorrect Input - Please Try Again";
inline constexpr const char* found_it = "You Guessed My Number In ";
inline constexpr const char* guess_prompt = "Enter A Guess: ";
inline constexpr const char* menu_prompt = "Enter Selection: ";
inline constexpr const char* replay_prompt = "Play Again Y/N: ";

// Control bytes as \xNN, so that a failure message shows them.
inline std::string visible(std::string_view bytes) {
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
  Game(int rows, int cols, PtySession::SizeSet size_set = PtySession::SizeSet::yes)
      : pty_(GUESS_PROGRAM, rows, cols, size_set) {}
  ~Game() {
    std::string sequences;
    for (const auto& s : pty_.unrecognised()) sequences.append(s).append("\n");
    EXPECT_TRUE(sequences.empty()) << "sequences libvterm does not know:\n" << sequences;
  }

  PtySession& pty() { return pty_; }
  void type(std::string_view keys) { pty_.send(keys); }
  void resize(int rows, int cols) { pty_.resize(rows, cols); }
  // Reads what the game writes until then, answering its cursor position requests.
  void idle_until(std::chrono::steady_clock::time_point then) {
    pty_.pump_for(
        std::chrono::ceil<std::chrono::milliseconds>(then - std::chrono::steady_clock::now()));
  }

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
    return other_screen(pty_.screen(), pty_.cursor(), rows, cursor);
  }

  // Waits until the cursor is at the cell.
  testing::AssertionResult at(Cursor cursor) {
    if (pty_.wait_until([&] { return pty_.cursor() == cursor; })) {
      return testing::AssertionSuccess();
    }
    return other_cursor(pty_.cursor(), cursor);
  }

  std::string ended() const {
    const auto status = pty_.status();
    if (!status) return "";
    return std::string("the game has ended, wait status ").append(std::to_string(*status));
  }

  // Types line and Enter at the guess prompt; the game's answer, once the next prompt is up.
  std::string answer(std::string_view line) {
    type(std::string(line).append("\r"));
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

}  // namespace e2e
