// Soak: 100,000 games in one process against a window in memory, played by a scripted
// player that reads the screen and guesses by bisection. The peak resident memory after
// the first 1,000 games and after the last must agree within 1 MiB: a long session may not
// grow. Every game is also checked: the final message counts the accepted guesses, and
// bisection never needs more than it should.
//
// bench/run.sh builds and runs it; how to run it alone: bench/README.md.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "console/console.hpp"
#include "console/window.hpp"
#include "game/game.hpp"
#include "tests/address_sanitizer.hpp"

namespace {

using console::Key;
using console::KeyKind;
using console::Position;
using console::Size;

// AddressSanitizer holds freed memory back in quarantine, so under it the peak grows for
// no fault of ours: the games are still checked, the memory only reported.
constexpr bool judge_memory = !under_address_sanitizer;

constexpr long games_before_first_measure = 1000;
constexpr long allowed_growth_kib = 1024;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

long heap_in_use_bytes() {
#if defined(__GLIBC__)
  return static_cast<long>(mallinfo2().uordblks);
#else
  return -1;
#endif
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what);
}

// Guesses needed at most by bisection over 1 .. n.
int bisection_bound(int n) {
  int steps = 0;
  for (long covered = 0; covered < n; covered = covered * 2 + 1) ++steps;
  return steps;
}

// The window and the player in one: a grid of cells like a terminal's, and a player who
// looks at the prompt the cursor stands after to decide what to type next. Now and then it
// types a refused answer, a malformed guess, a line over the length limit or an edited
// line, so that those paths run as often as the plain ones.
class BisectingPlayer final : public console::Window {
 public:
  explicit BisectingPlayer(long games_to_play)
      : games_to_play_(games_to_play), rows_(24, std::string(80, ' ')) {}

  Size size() const override { return {static_cast<int>(rows_.size()), 80}; }
  void clear() override {
    for (auto& row : rows_) std::fill(row.begin(), row.end(), ' ');
    cursor_ = {0, 0};
  }
  void draw(Position p, unsigned char ch) override {
    rows_.at(static_cast<std::size_t>(p.row)).at(static_cast<std::size_t>(p.col)) =
        static_cast<char>(ch);
  }
  void scroll_up() override {
    std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
    std::fill(rows_.back().begin(), rows_.back().end(), ' ');
  }
  void set_cursor(Position p) override { cursor_ = p; }
  void flush() override {}
  bool failed() const override { return false; }

  Key read_key() override {
    if (keys_.empty()) answer();
    const Key k = keys_.front();
    keys_.pop_front();
    return k;
  }

  long games_done() const { return games_done_; }
  long peak_after_first() const { return peak_after_first_; }
  long heap_after_first() const { return heap_after_first_; }

 private:
  std::string_view row_text(int row) const {
    if (row < 0) return {};
    const std::string& r = rows_[static_cast<std::size_t>(row)];
    const auto end = r.find_last_not_of(' ');
    return std::string_view(r).substr(0, end == std::string::npos ? 0 : end + 1);
  }
  std::string_view prompt() const {
    return std::string_view(rows_[static_cast<std::size_t>(cursor_.row)])
        .substr(0, static_cast<std::size_t>(cursor_.col));
  }

  void type(std::string_view text) {
    for (const char c : text) keys_.push_back(console::character(static_cast<unsigned char>(c)));
  }
  void press(KeyKind kind) { keys_.push_back(console::key(kind)); }

  void answer() {
    ++lines_;
    const std::string_view p = prompt();
    if (p == "Enter Selection: ") {
      select();
    } else if (p == "Enter A Guess: ") {
      guess();
    } else if (p == "Play Again Y/N: ") {
      replay();
    } else {
      fail("no prompt where the cursor waits: \"" + std::string(p) + "\"");
    }
    press(KeyKind::enter);
  }

  void select() {
    if (lines_ % 97 == 0) {
      type(" a");  // refused: the menu comes again
      return;
    }
    static constexpr const char* keys[] = {"a", "B", "c", "Abc"};
    type(keys[games_done_ % 4]);
  }

  void guess() {
    const std::string_view result = row_text(cursor_.row - 2);
    if (result.starts_with("Game 1 - ")) {
      range_ = std::atoi(std::string(result.substr(9)).c_str());
      low_ = 1;
      high_ = range_;
      accepted_ = 0;
    } else if (result == "Too Low!") {
      low_ = last_ + 1;
    } else if (result == "Too High!") {
      high_ = last_ - 1;
    } else if (result != "Incorrect Input - Please Try Again") {
      fail("unexpected answer to a guess: \"" + std::string(result) + "\"");
    }
    if (low_ > high_) fail("the secret left the range it was drawn from");

    const long n = lines_;
    if (n % 11 == 0) {
      type("12a");  // refused, not counted
      return;
    }
    if (n % 29 == 0) {
      type(std::string(300, '7'));  // cut to 254 digits: far past the limit, refused
      return;
    }
    last_ = low_ + (high_ - low_) / 2;
    ++accepted_;
    if (n % 5 == 0) {
      // An edited line: junk, erased with Esc, then the guess in hexadecimal.
      type("99");
      press(KeyKind::escape);
      char hex[16];
      std::snprintf(hex, sizeof hex, "$%x", static_cast<unsigned>(last_));
      type(hex);
    } else {
      type(std::to_string(last_));
    }
  }

  void replay() {
    if (!asked_replay_) {
      asked_replay_ = true;
      const std::string want =
          "You Guessed My Number In " + std::to_string(accepted_) + " Guesses!";
      if (row_text(cursor_.row - 2) != want) {
        fail("final message \"" + std::string(row_text(cursor_.row - 2)) + "\", wanted \"" + want +
             "\"");
      }
      if (accepted_ > bisection_bound(range_)) fail("bisection took too many guesses");
      ++games_done_;
      if (games_done_ == games_before_first_measure) {
        peak_after_first_ = peak_rss_kib();
        heap_after_first_ = heap_in_use_bytes();
      }
      if (games_done_ % 13 == 0) {
        type("maybe");  // refused: the question comes again
        return;
      }
    }
    asked_replay_ = false;
    type(games_done_ < games_to_play_ ? "y" : "n");
  }

  const long games_to_play_;
  std::vector<std::string> rows_;
  Position cursor_{0, 0};
  std::deque<Key> keys_;

  long lines_ = 0;
  long games_done_ = 0;
  int range_ = 0;
  int low_ = 0;
  int high_ = 0;
  int last_ = 0;
  int accepted_ = 0;
  bool asked_replay_ = false;
  long peak_after_first_ = 0;
  long heap_after_first_ = 0;
};

// A fresh seed for every game, as the millisecond counter would give.
std::uint32_t next_tick() {
  static std::uint32_t tick = 1;
  tick = tick * 1664525u + 1013904223u;
  return tick;
}

}  // namespace

int main(int argc, char** argv) {
  const long games = argc > 1 ? std::atol(argv[1]) : 100000;
  if (games < games_before_first_measure) {
    std::fprintf(stderr, "soak: play at least %ld games\n", games_before_first_measure);
    return 2;
  }

  BisectingPlayer player(games);
  console::WindowConsole console(player);
  const auto start = std::chrono::steady_clock::now();
  try {
    game::play(console, &next_tick);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak: game %ld: %s\n", player.games_done() + 1, e.what());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Before any printing, whose buffer would count as growth.
  const long after = peak_rss_kib();
  const long heap_after = heap_in_use_bytes();
  if (player.games_done() != games) {
    std::fprintf(stderr, "soak: the game ended after %ld games of %ld\n", player.games_done(),
                 games);
    return 1;
  }

  const long before = player.peak_after_first();
  std::printf("soak: %ld games in %.2f s (%.0f games/s)\n", games, seconds, games / seconds);
  std::printf("soak: peak resident memory after %ld games: %ld KiB; after %ld: %ld KiB\n",
              games_before_first_measure, before, games, after);
  if (heap_after >= 0) {
    std::printf("soak: heap in use after %ld games: %ld bytes; after %ld: %ld bytes\n",
                games_before_first_measure, player.heap_after_first(), games, heap_after);
  }
  if (!judge_memory) {
    std::printf("soak: passed (memory not judged under AddressSanitizer)\n");
    return 0;
  }
  if (after - before > allowed_growth_kib) {
    std::fprintf(stderr, "soak: FAILED: peak memory grew by %ld KiB (allowed %ld)\n",
                 after - before, allowed_growth_kib);
    return 1;
  }
  std::printf("soak: passed\n");
  return 0;
}
