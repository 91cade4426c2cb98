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

// A window's size in a step: a resize's, a drag's.
struct Size {
  int cols = 0;
  int rows = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The two kinds of console host, where they show a resize differently: one keeps its rows
// and cuts them when narrower (libvterm, xterm, Windows Terminal), the other rewraps them
// (tmux, kitty, the console host that wraps text output on resize).
enum class Host { cuts, rewraps };

enum class Console { memory, posix, windows };

struct Step {
  enum class Kind {
    keys,    // keys typed
    find,    // the secret of 1..find hunted from the guess prompt
    every,   // 1 to every, each with Enter
    resize,  // sizes: one change of size, or a drag of several, gap_ms apart
    stop,    // the game stopped (a shell's job control where there is one)
    resume,  // and continued ("continue" in a case)
    output,  // another program writes text to the console
    host,    // an action of the Windows hosts, by its words
  };
  Kind kind = Kind::keys;
  int line = 0;          // in the case file
  std::string notation;  // what the step does, as written
  std::vector<Key> keys;
  int find = 0;
  int every = 0;
  std::vector<Size> sizes;
  int gap_ms = 12;
  bool redrawn = false;  // after a resize: the game draws the typed line again
  std::string text;      // output: the bytes written, Windows-1252
  std::vector<std::string> host_words;
  // What the window shows once the step is done: on every host (screen), or on each kind of
  // host (cut, rewrapped). After a resize, checked where the console draws by itself; where
  // it draws at the next key (the Windows console), the next step's screen is the check.
  std::optional<Expected> screen;
  std::optional<Expected> cut;
  std::optional<Expected> rewrapped;
  // The rows above the window, on the hosts that keep them (without trailing blanks).
  std::optional<std::vector<std::string>> history;
  // The consoles that check it (none: every console that keeps such rows). Where a game
  // scrolls its own rows alone (the Windows console), those above are not the game's.
  std::vector<Console> history_on;
  std::optional<int> exit;
  bool resizes() const { return kind == Kind::resize || kind == Kind::host; }
  // The screen wanted on a host of that kind, or none.
  const Expected* wanted(Host host) const;
  bool checked() const { return screen || cut || rewrapped; }
};

struct Case {
  std::string name;
  // Its name on a rewrapping host, where it differs ("case CutTo... / RewrappedTo..."): the two
  // kinds of host once had a case each, and their names still select it.
  std::string rewrapped_name;
  std::string file;
  int line = 0;
  int rows = 0;
  int cols = 0;
  std::vector<Console> only;  // empty: every console (but those of only_hosts)
  // One kind of host of a console alone: memory-cutting, libvterm, tmux, windows-cutting ...
  struct OnHost {
    Console console;
    Host host;
    friend bool operator==(const OnHost&, const OnHost&) = default;
  };
  std::vector<OnHost> only_hosts;
  std::string why;      // why it is not for every console
  int buffer_rows = 0;  // the Windows console's buffer at the start, when taller than the window
  int buffer_top = 0;   // the window's first row in it
  std::vector<Step> steps;
  bool runs_on(Console c) const;  // on some kind of host of it
  bool runs_on(Console c, Host h) const;
  bool stops() const;  // has a stop: played under a shell where the harness has one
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
std::vector<Case> cases_for(Console c, Host h);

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
