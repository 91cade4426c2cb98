#pragma once

// For the tests that change the console under the game and check that it keeps to its own
// rows: buffer rows marked with their own number, and a game played to its end through a view
// of the rows it plays in.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/windows/console_driver.hpp"

namespace driver {

// A row that says which buffer row it is, so that a row drawn over or moved shows.
inline std::string mark(int row, int cols) {
  std::string text;
  while (static_cast<int>(text.size()) < cols) text += "<" + std::to_string(row) + "> ";
  return text.substr(0, static_cast<std::size_t>(cols));
}

// Puts text at the start of buffer row `row`.
inline void put_row(Console& console, int row, const std::string& text) {
  DWORD done = 0;
  WriteConsoleOutputCharacterA(console.output(), text.data(), static_cast<DWORD>(text.size()),
                               {0, static_cast<SHORT>(row)}, &done);
}

// Marks the buffer's rows from `first` to `last`, inclusive.
inline void mark_rows(Console& console, int first, int last) {
  const int cols = console.info().dwSize.X;
  for (int r = first; r <= last; ++r) put_row(console, r, mark(r, cols));
}

inline std::string without_trailing_blanks(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// The rows the game plays in and its cursor there.
struct GameView {
  std::vector<std::string> rows;
  Cursor cursor;
};

// From the guess prompt (or the start of a line drawn again) with nothing typed, the game played by
// bisection on its answers to the end, then "n": "" once it has ended with status 0, or what went
// wrong. view reads the game's rows.
inline std::string play_to_the_end(Console& console, Program& game,
                                   const std::function<GameView()>& view) {
  const std::string prompt = "Enter A Guess:", replay = "Play Again Y/N:";
  int lo = 1, hi = 1000;
  for (int guess = 500;; guess = (lo + hi) / 2) {
    if (lo > hi) return "no secret in the range";
    const std::string echoed = "Enter A Guess: " + std::to_string(guess);
    console.write_input(typed(std::to_string(guess) + "\r"));
    // The verdict, three rows below the line and above the next question.
    std::string verdict;
    eventually([&] {
      if (console.pending_input() != 0) return false;
      const GameView v = view();
      const int r = v.cursor.row;
      if (r < 3 || r >= static_cast<int>(v.rows.size())) return false;
      const auto row = [&](int i) {
        return without_trailing_blanks(v.rows[static_cast<std::size_t>(i)]);
      };
      // A line drawn again after a resize starts a row of its own.
      if (row(r - 3) != echoed && row(r - 3) != std::to_string(guess)) return false;
      const std::string said = row(r - 2);
      if (row(r) == prompt && v.cursor.col == 15 && (said == "Too Low!" || said == "Too High!")) {
        verdict = said;
      } else if (row(r) == replay && v.cursor.col == 16 &&
                 said.rfind("You Guessed My Number In ", 0) == 0) {
        verdict = "found";
      }
      return !verdict.empty();
    });
    if (verdict.empty()) return "no answer to " + std::to_string(guess) + "\n" + shown(console);
    if (verdict == "found") break;
    if (verdict == "Too Low!") {
      lo = guess + 1;
    } else {
      hi = guess - 1;
    }
  }
  console.write_input(typed("n\r"));
  const std::optional<DWORD> status = game.wait_exit(std::chrono::seconds(60));
  if (!status) return "still running\n" + shown(console);
  if (*status != 0) return "status " + std::to_string(*status) + "\n" + shown(console);
  return "";
}

// The window's rows as the view shows them, and the cursor there.
inline GameView window_view(const Console& console) {
  return {console.rows(), console.cursor()};
}

}  // namespace driver
