#pragma once

#include <optional>
#include <string_view>

#include "console/key.hpp"

namespace console {

struct Size {
  int rows;
  int cols;
  friend bool operator==(const Size&, const Size&) = default;
};

// A cell position in the window, 0-based.
struct Position {
  int row;
  int col;
  friend bool operator==(const Position&, const Position&) = default;
};

// How far a window may have moved the rows it shows, as a whole, while it changed: up to up
// rows up, and up to down rows down.
struct RowMoves {
  int up;
  int down;
  friend bool operator==(const RowMoves&, const RowMoves&) = default;
};

// After a resize: the new size and where the terminal's cursor now stands. Also after the
// run was stopped and continued (continued): other programs may have written anywhere
// meanwhile, so nothing on the screen is known but the cursor; the size may be the same.
struct Resize {
  Size size;
  Position cursor;
  bool continued = false;
  // The narrowest width the window had since the last resize it told (the width then and
  // this one's included), when it saw every width it passed through; none when it may have
  // passed through one it did not see. A drag there and back is told by it: a terminal that
  // cuts rows cut them at that width, and a cursor beyond it was held in its last column.
  std::optional<int> narrowest_cols = std::nullopt;
  // How far the window may have moved its rows meanwhile; none when it cannot tell. A cursor
  // on a row no such move explains was put there by another program's output. Without it a
  // typed line is always drawn again: nothing tells that its rows stayed in the window.
  std::optional<RowMoves> row_moves = std::nullopt;
};

// The surface the console layer draws on. It only draws: where text goes, wrapping and
// scrolling are decided by the console layer, which owns the cursor.
//
// A window may hold what is drawn, so that all the game draws between two waits for input
// reaches the screen in one write (one call per run of cells, where cells are written by
// position). Held output goes out before read_key() blocks (a key it can return at once,
// already decoded or already readable, is no wait: a burst of keys is echoed in one write)
// and before any other wait on the device, such as for its answer to a question; on
// send_held(); when the window is destroyed; and from the platform's fatal report and the
// handlers of signals that end or stop the run, before anything else they write. Nothing is
// held while the window waits.
class Window {
 public:
  virtual ~Window() = default;

  virtual Size size() const = 0;
  // Every cell blank, cursor at the top-left cell.
  virtual void clear() = 0;
  // Shows 8-bit character ch in the cell at p. Does not move the window's cursor.
  virtual void draw(Position p, unsigned char ch) = 0;
  // Contents move up one row; the top row is lost, the bottom row becomes blank.
  virtual void scroll_up() = 0;
  // Where the cursor is to be shown once the current operation ends.
  virtual void set_cursor(Position p) = 0;
  // Ends one console operation: what was drawn since the last flush is complete, and the
  // cursor is to show where set_cursor() put it. It may be held until the window would wait.
  virtual void flush() = 0;
  // Writes what flush() held, now: for a run that ends without waiting for input again,
  // which tests failed() afterwards.
  virtual void send_held() {}
  // Blocks until a key comes. end_of_input when the input is gone or the window has failed
  // (failed() then holds).
  virtual Key read_key() = 0;
  // Set by a write or read that could not be done, also of held output; never cleared.
  virtual bool failed() const = 0;
  // Reports a change of size since the last call, at most once per change, and a continue
  // after a stop, once.
  virtual std::optional<Resize> take_resize() { return std::nullopt; }
  // Called before take_resize() when a change of size would draw the typed line again: a
  // drag of the window's edge is a stream of changes, and the line is to be drawn once, at
  // the end. Waits, once a change has come, until the size has stopped changing for a
  // while; returns at once when no change has come or a key is there (the key is read
  // after the resize is taken).
  virtual void await_settled_size() {}
  // Where the window can read back what its cells show (after take_resize(), before anything
  // more is drawn): whether the cells from p on along its row show text. Nothing where it
  // cannot, as in a terminal.
  virtual std::optional<bool> shows([[maybe_unused]] Position p,
                                    [[maybe_unused]] std::string_view text) const {
    return std::nullopt;
  }
};

}  // namespace console
