#pragma once

// The cases of a resize while a line is typed, shared by the terminals that play them: in a
// 1-10 game, a line of digits typed at the first guess prompt, the cursor moved back into
// it, the window resized; then Home, X, End and Enter. Rows are written with '|' at the right
// edge, so trailing blanks show.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/rows.hpp"

namespace e2e {

// What the screen shows after the resize, once the line is drawn again, and after Home, X,
// End and Enter, once the answer and the next prompt are there.
struct ResizedScreens {
  std::vector<std::string> redrawn;
  Cursor redrawn_cursor;
  std::vector<std::string> answered;
  Cursor answered_cursor;
};

struct LineResize {
  const char* name;
  int rows;
  int cols;
  int typed;  // digits: 1 to 9, again and again
  int back;   // Left presses
  Cursor before;
  int new_rows;
  int new_cols;
  ResizedScreens cut;  // in a terminal that keeps its rows, cut when narrower (libvterm)
  // In one that rewraps them (tmux), where that shows otherwise.
  std::optional<ResizedScreens> rewrapped;
};

extern const std::vector<LineResize> line_resizes;

inline void PrintTo(const LineResize& r, std::ostream* os) {
  *os << r.name;
}

inline std::string digits(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>('1' + i % 9);
  return out;
}

}  // namespace e2e
