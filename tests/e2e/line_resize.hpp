#pragma once

// The cases of a resize while a line is typed, shared by the terminals that play them: a line
// of digits typed at a prompt, the cursor moved back into it, the window resized; then Home,
// X, End and Enter. Rows are written with '|' at the right edge, so trailing blanks show.
//
// Where the rows the line is drawn on still fit and the cursor is where they put it, the
// prompt and the line are drawn again over them, at the new width; otherwise from a fresh row
// below, prompt first.

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/rows.hpp"

namespace e2e {

// What the screen shows before Enter (once the line is drawn again after a resize, or once
// the keys are in), and once the answer and the next prompt are there.
struct Screens {
  std::vector<std::string> before_enter;
  Cursor before_enter_cursor;
  std::vector<std::string> answered;
  Cursor answered_cursor;
};

// The prompts of the game: the menu's, the first guess prompt of a 1-10 game, and the replay
// question after refused answers have filled the window's other rows and two rows above it
// (which tmux keeps in its history, and brings back into a taller window).
enum class Prompt { menu, guess, replay };

struct LineResize {
  const char* name;
  int rows;
  int cols;
  int typed;  // digits: 1 to 9, again and again
  int back;   // Left presses
  Cursor before;
  int new_rows;
  int new_cols;
  Screens cut;  // in a terminal that keeps its rows, cut when narrower (libvterm)
  // In one that rewraps them (tmux), where that shows otherwise.
  std::optional<Screens> rewrapped;
  Prompt prompt = Prompt::guess;
};

extern const std::vector<LineResize> line_resizes;

inline void PrintTo(const LineResize& r, std::ostream* os) {
  *os << r.name;
}

// A stream of resizes while a line is typed, as a drag of the window's edge sends them: in a
// 1-10 game, a line of digits typed at the first guess prompt, the cursor moved back into
// it, then the sizes one by one, gap_ms apart; then Home, X, End and Enter. The line is drawn
// again once, after the last, also when the last is the size the drag started from.
struct ResizeStream {
  const char* name;
  int rows;
  int cols;
  int typed;  // digits: 1 to 9, again and again
  int back;   // Left presses
  Cursor before;
  std::vector<Cursor> sizes;  // rows, columns
  int gap_ms;
  Screens cut;
  std::optional<Screens> rewrapped;
};

extern const std::vector<ResizeStream> resize_streams;

inline void PrintTo(const ResizeStream& r, std::ostream* os) {
  *os << r.name;
}

// Plays each size in turn, gap apart; between_keys are typed after the size at keys_after.
// The game offers resize(rows, cols), type(keys) and idle_until(time): whatever its terminal
// needs done meanwhile, until then.
template <class Game>
void play_sizes(Game& game, const std::vector<Cursor>& sizes, std::chrono::milliseconds gap,
                std::size_t keys_after = 0, const std::string& between_keys = "") {
  auto next = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    game.resize(sizes[i].row, sizes[i].col);
    if (i + 1 == keys_after) game.type(between_keys);
    next += gap;
    game.idle_until(next);
  }
}

// A prompt with nothing typed, resized to exactly its own width (the prompt's last blank
// fills its row, and the terminal may keep its cursor in the last column waiting to wrap) or
// narrower (a terminal that cuts the row puts its cursor on the prompt's last cell left).
// Then 123, Backspace, 9, Home, the key and Enter: a line that starts with the key, on the
// next row unless the terminal's cursor is past the prompt's last cell.
struct PromptAtItsWidth {
  const char* name;
  Prompt prompt;
  int rows;
  int cols;
  int new_cols;  // the prompt's width, or less
  char key;
  Screens cut;
  std::optional<Screens> rewrapped;
};

extern const std::vector<PromptAtItsWidth> prompts_at_their_width;

inline void PrintTo(const PromptAtItsWidth& p, std::ostream* os) {
  *os << p.name;
}

inline std::string digits(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>('1' + i % 9);
  return out;
}

// Keys typed while the sizes still change: in a 1-10 game in a window of 10x30, 40 digits
// typed at the first guess prompt, then these sizes 30 ms apart, with the keys typed after
// the fourth.
inline const std::vector<Cursor> sizes_around_keys = {{10, 40}, {10, 50}, {10, 45}, {10, 60},
                                                      {10, 55}, {10, 35}, {10, 42}, {10, 38}};
inline const std::string keys_between_sizes = "ab\x1b[Dcd";  // Left, then c in place of b

// Whether the last drawing of the prompt and the line, from the first column of a row of the
// last width, is the whole line.
inline bool last_drawing_is_the_line(const std::vector<std::string>& screen) {
  const std::string line = "Enter A Guess: " + digits(40) + "acd";
  std::string shown;
  for (const std::string& row : screen) shown += row;
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown.ends_with(line) && (shown.size() - line.size()) % 38 == 0;
}

}  // namespace e2e
