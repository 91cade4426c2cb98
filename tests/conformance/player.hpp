#pragma once

// One console under test, as the case player sees it: keys go in, the screen comes out.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/conformance/case.hpp"
#include "tests/conformance/host_model.hpp"

namespace conformance {

// What a game is told of the sizes a drag passes through: each (a terminal signals every
// change), the first and the last (tmux passes a pane's changes on at most every 250 ms), or
// the last alone (a console the game looks at only before a key).
enum class Told { every_size, first_and_last, last_only };

class Player {
 public:
  virtual ~Player() = default;
  // The keys, in order, as this console receives them.
  virtual void type(const std::vector<Key>& keys) = 0;
  // Waits until the game has taken every key typed and done() holds for the screen, or the
  // console's deadline passes; the screen then.
  virtual Screen settle(const std::function<bool(const Screen&)>& done) = 0;
  // Waits for the game's end: its exit status, or nothing when it is still running.
  virtual std::optional<int> exit_status() = 0;
  // A console that cannot tell when its keys are taken counts the prompts the game has
  // written instead: settle() then also waits for this many.
  virtual void expect_prompts(int) {}
  // What else there is to tell when a check fails (the game has ended, keys not taken ...).
  virtual std::string state() { return ""; }

  // Which kind of host this console is, for the screens that differ by kind.
  virtual Host host() const { return Host::cuts; }
  // Where this console's rewrap leaves the window and the cursor.
  virtual Rewrapper rewrapper() const { return Rewrapper::keeps_cursor; }
  // What the game is told of a drag's sizes on this console.
  virtual Told told_of_drag() const { return Told::every_size; }
  // Whether the game draws again after a resize by itself, as a terminal's signal makes it;
  // a console whose game sees the change only at the next key leaves the resize's screen
  // unchecked, and the next step's screen is the check.
  virtual bool draws_on_resize() const { return true; }
  // Plays a step that is not keys: a resize or a drag (then waits as the game does, until
  // the size has settled), a stop, a continue, another program's output, a host's action.
  // A console that cannot play it throws BadCase.
  virtual void act(const Step& step) {
    throw BadCase("this console cannot play \"" + step.notation + "\"");
  }
  // Which console this is, for the checks some consoles alone make.
  virtual std::optional<Console> console() const { return std::nullopt; }
  // The rows above the window, without trailing blanks, on a console that keeps them.
  virtual std::optional<std::vector<std::string>> history() { return std::nullopt; }
};

// Plays the case's steps on the console, checking each as it goes.
void play(const Case& c, Player& player);

// Halves 1..n from the guess prompt until the game says it was found, at the replay prompt.
// The verdicts are read from the screen, which must be at least 4 rows and 36 columns.
testing::AssertionResult find_secret(int n, Player& player);

}  // namespace conformance
