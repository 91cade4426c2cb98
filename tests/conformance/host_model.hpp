#pragma once

// What a console host does with its rows when the window changes size, as the in-memory
// window plays it: a host that keeps its rows and cuts them (libvterm, xterm), or one that
// rewraps them and keeps a history above the window (tmux).

#include <cstddef>
#include <string>
#include <vector>

#include "tests/conformance/case.hpp"

namespace conformance {

struct HostRow {
  std::string cells;     // 8-bit, as wide as the window (or as it was, in the history)
  bool wrapped = false;  // the host wrapped the row into the next itself
  std::size_t used = 0;  // cells written from the first, blanks too: what a rewrap keeps
  std::string left;      // the Windows console host: the cells as it last left them
};

// Where a rewrap leaves the window and the cursor. keeps_cursor: a cursor past the text of its
// row stays in its column, and the window, ending at the last row, never leaves the cursor's
// row above it (as the cases have the rewrapping hosts do). tmux: such a cursor goes to just
// after the text, and the window ends at the last row; a cursor whose row went above it goes
// to the window's first cell.
enum class Rewrapper { keeps_cursor, tmux };

struct HostScreen {
  std::vector<HostRow> rows;
  int row = 0;  // the cursor
  int col = 0;
  std::vector<HostRow> history;  // above the window, oldest first
  // How many of the history's last rows a taller window takes back, counted as tmux counts
  // them: a row scrolled off adds one, a clear that moves written rows there starts again
  // from none, a rewrap adds the rows a split pushes off the top and takes away the rows a
  // join takes in; a count, not a mark on each row.
  std::size_t pullable = 0;
  // A host that cuts kept a row so far below the cursor that the cursor's own row left the
  // window: libvterm then tells a row above it, which is no answer.
  bool cursor_lost = false;
  Rewrapper rewrapper = Rewrapper::keeps_cursor;
  // The Windows console's hosts, as tests/windows plays them: the cutting one gives up the
  // rows below the cursor first, whatever they hold; the rewrapping one keeps a buffer of 300
  // rows (the window's rows, those above it, and below it those a shorter window gave up),
  // keeps of a row up to its last character (on the cursor's row up to the cursor), joins
  // again the rows it split only while neither has changed since, and takes rows back from
  // above into a taller window.
  bool windows = false;
  std::vector<HostRow> below;  // the Windows console host's rows below the window
};

// The window becomes size, the rows as that kind of host leaves them.
void resize(HostScreen& screen, Host host, Size size);

}  // namespace conformance
