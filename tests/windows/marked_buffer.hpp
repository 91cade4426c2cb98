#pragma once

// For the tests that change the console under the game and check that it keeps to its own
// rows: buffer rows marked with their own number, the console hosts' resizes as the test plays
// them, and a game played to its end through a view of the rows it plays in.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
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

// Puts text (in the ANSI code page, as buffer_rows() reads it) at the start of buffer row
// `row`; written as UTF-16, since the A call would take it in the console's output code page.
inline void put_row(Console& console, int row, const std::string& text) {
  std::wstring wide(text.size(), L' ');
  if (!text.empty()) {
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        static_cast<int>(wide.size()));
  }
  DWORD done = 0;
  WriteConsoleOutputCharacterW(console.output(), wide.data(), static_cast<DWORD>(wide.size()),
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

// Puts text rows (each cut to the buffer's width) at the top of the buffer, blanks below.
inline void put_rows(Console& console, const std::vector<std::string>& rows) {
  console.fill(' ', white_on_black);
  for (std::size_t r = 0; r < rows.size(); ++r) put_row(console, static_cast<int>(r), rows[r]);
}

// Windows Terminal and every ConPTY host: the window and the buffer together become
// rows x cols; the rows kept are those up to the cursor's (from the top when they fit), each
// cut to the new width.
inline testing::AssertionResult cut(Console& console, int rows, int cols) {
  const std::vector<std::string> old = console.buffer_rows();
  const CONSOLE_SCREEN_BUFFER_INFO info = console.info();
  const int cursor_row = info.dwCursorPosition.Y;
  const int first = std::max(0, cursor_row - (rows - 1));
  std::vector<std::string> kept;
  for (int r = first; r < first + rows && r < static_cast<int>(old.size()); ++r) {
    kept.push_back(old[static_cast<std::size_t>(r)].substr(
        0, std::min(old[static_cast<std::size_t>(r)].size(), static_cast<std::size_t>(cols))));
  }
  std::string found;
  if (!console.set_size(rows, cols, rows, cols, 0, 0, found)) {
    return testing::AssertionFailure()
           << "the console would not take " << cols << "x" << rows << ": " << found;
  }
  put_rows(console, kept);
  SetConsoleCursorPosition(console.output(),
                           {static_cast<SHORT>(std::min<int>(info.dwCursorPosition.X, cols - 1)),
                            static_cast<SHORT>(cursor_row - first)});
  return testing::AssertionSuccess();
}

// The console host with "wrap text output on resize": the buffer becomes buffer_rows x cols,
// every row of it split into rows of cols; the window of window_rows x cols shows the
// cursor's row at its bottom, or the buffer's top rows.
inline testing::AssertionResult rewrap(Console& console, int window_rows, int cols,
                                       int buffer_rows) {
  const std::vector<std::string> old = console.buffer_rows();
  const CONSOLE_SCREEN_BUFFER_INFO info = console.info();
  std::vector<std::string> rows;
  Cursor cursor{0, 0};
  for (std::size_t r = 0; r < old.size(); ++r) {
    const std::string row = without_trailing_blanks(old[r]);
    const auto first = static_cast<int>(rows.size());
    for (std::size_t at = 0; at == 0 || at < row.size(); at += static_cast<std::size_t>(cols)) {
      rows.push_back(row.substr(at, static_cast<std::size_t>(cols)));
    }
    if (static_cast<int>(r) == info.dwCursorPosition.Y) {
      cursor = {first + info.dwCursorPosition.X / cols, info.dwCursorPosition.X % cols};
    }
  }
  rows.resize(static_cast<std::size_t>(std::min<int>(static_cast<int>(rows.size()), buffer_rows)));
  const int top = std::max(0, cursor.row - (window_rows - 1));
  std::string found;
  if (!console.set_size(window_rows, cols, buffer_rows, cols, top, 0, found)) {
    return testing::AssertionFailure()
           << "the console would not take a window of " << cols << "x" << window_rows
           << " in a buffer of " << cols << "x" << buffer_rows << ": " << found;
  }
  put_rows(console, rows);
  SetConsoleCursorPosition(console.output(),
                           {static_cast<SHORT>(cursor.col), static_cast<SHORT>(cursor.row)});
  return testing::AssertionSuccess();
}

// The rows the game plays in and its cursor there.
struct GameView {
  std::vector<std::string> rows;
  Cursor cursor;
};

// From wherever the game waits for a guess with nothing typed, the game played by bisection
// on its answers to the end, then "n": "" once it has ended with status 0, or what went
// wrong. view reads the game's rows.
inline std::string play_to_the_end(Console& console, Program& game,
                                   const std::function<GameView()>& view) {
  const std::string prompt = "Enter A Guess:", replay = "Play Again Y/N:";
  int lo = 1, hi = 1000;
  for (int guess = 500;; guess = (lo + hi) / 2) {
    if (lo > hi) return "no secret in the range";
    const std::string number = std::to_string(guess);
    const GameView before = view();
    console.write_input(typed(number + "\r"));
    // The verdict, three rows below the line and above the next question. A line drawn again
    // after a resize starts a row of its own; one drawn where a resize left the cursor may
    // follow or precede cells the game did not draw: the row holds the number.
    std::string verdict;
    eventually([&] {
      if (console.pending_input() != 0) return false;
      const GameView v = view();
      if (v.rows == before.rows && v.cursor == before.cursor) return false;
      const int r = v.cursor.row;
      if (r < 3 || r >= static_cast<int>(v.rows.size())) return false;
      const auto row = [&](int i) {
        return without_trailing_blanks(v.rows[static_cast<std::size_t>(i)]);
      };
      if (row(r - 3).find(number) == std::string::npos) return false;
      const std::string said = row(r - 2);
      // Cells the game did not draw may follow the question.
      const std::string question = row(r);
      if (question.rfind(prompt, 0) == 0 && v.cursor.col == 15) {
        for (const char* answer : {"Too Low!", "Too High!"}) {
          if (said.rfind(answer, 0) == 0) verdict = answer;
        }
      } else if (question.rfind(replay, 0) == 0 && v.cursor.col == 16 &&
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

// The game played to the end in the window's rows.
inline std::string play_to_the_end(Console& console, Program& game) {
  return play_to_the_end(console, game, [&] { return window_view(console); });
}

}  // namespace driver
