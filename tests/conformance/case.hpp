#pragma once

// The conformance cases: whole runs of the game written once as data (tests/conformance/
// cases/*.case) and played on every console. docs/conformance.md describes the format.

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace conformance {

// A key in the notation common to every console. Each runner turns it into what its console
// receives.
enum class KeyName {
  character,  // ch: an 8-bit character typed by its own key (Windows-1252)
  enter,
  keypad_enter,
  ctrl_enter,
  backspace,
  escape,
  left,
  right,
  home,
  end,
  up,
  down,
  page_up,
  page_down,
  insert,
  del,
  function,  // ch: 1 to 12
  keypad_slash,
  ctrl,  // ch: the key held with Ctrl, as the code it types: 'A'..'Z', '@', '[', '\\', ']', '^',
         // '_'
  alt,   // ch: the character typed with Alt held
};

struct Key {
  KeyName name = KeyName::character;
  unsigned char ch = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

// What a window shows: one UTF-8 string per row, one character per cell, and the cursor.
struct Screen {
  std::vector<std::string> rows;
  int row = 0;
  int col = 0;
  friend bool operator==(const Screen&, const Screen&) = default;
};

struct Expected {
  // The rows listed are the window's rows down to the cursor's row, not the whole window.
  bool tail = false;
  std::vector<std::string> rows;  // without the '|' at the right edge
  int row = 0;                    // in a tail, counted from its first row
  int col = 0;
  bool matches(const Screen& screen) const;
};

struct Step {
  int line = 0;          // in the case file
  std::string notation;  // the keys as written
  std::vector<Key> keys;
  int find = 0;  // not 0: bisect the secret of 1..find from the guess prompt instead of keys
  std::optional<Expected> screen;
  std::optional<int> exit;
};

enum class Console { memory, posix, windows };

struct Case {
  std::string name;
  std::string file;
  int line = 0;
  int rows = 0;
  int cols = 0;
  std::vector<Console> only;  // empty: every console
  std::string why;            // why it is not for every console
  std::vector<Step> steps;
  bool runs_on(Console c) const;
  // Its name, for GoogleTest's messages.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

struct BadCase : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses one case file; a mistake in it throws BadCase naming the file and line.
std::vector<Case> parse(std::string_view file, std::string_view text);
Case parse_one(std::string_view text);  // for the harness's own checks
// Every case file built into the suite, in order.
std::vector<Case> all_cases();
std::vector<Case> cases_for(Console c);

// "<Left>", "a", "<Ctrl+@>": the key as the notation writes it.
std::string notation(Key key);
std::string notation(const std::vector<Key>& keys);
std::vector<Key> parse_keys(std::string_view text);  // throws BadCase

// Code points of a UTF-8 string, as its columns on the screen.
std::size_t columns(std::string_view utf8);
// The screen and what was expected, side by side, the rows that differ marked.
std::string side_by_side(const Expected& expected, const Screen& actual);
std::string framed(const Screen& screen);

}  // namespace conformance
