#include "game/game.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/memory_window.hpp"
#include "screen.hpp"

using console::MemoryWindow;
using console::Position;
using Rows = std::vector<std::string>;

namespace {

// Ticks whose first MT19937 output gives known secrets:
// 1061 -> 5 of 10, 42 of 100, 416 of 1000; 5489 -> 9 of 10.
std::uint32_t tick_1061() {
  return 1061;
}

const Rows menu = {"Please Select A Game:", "", "A) 10", "B) 100", "C) 1000", "",
                   "Enter Selection:"};

// Plays the typed lines on an 80x24 window. The game either ends (the player said no) or
// runs out of keys, which the window reports as the end of input.
class Game : public ::testing::Test {
 protected:
  bool play(const std::string& typed, game::TickSource tick = tick_1061) {
    window.type(typed);
    console::WindowConsole console(window);
    try {
      game::play(console, tick);
      return true;
    } catch (const console::Failure&) {
      return false;
    }
  }
  Rows screen() const { return trimmed(window.rows()); }
  // The screen while the game waited for its n-th key.
  Rows at_read(std::size_t n) const { return trimmed(window.screens_at_reads().at(n)); }

  MemoryWindow window{{24, 80}};
};

TEST_F(Game, WorkedExample) {
  EXPECT_TRUE(play("b\r50\rabc\r25\r42\rmaybe\rn\r"));
  EXPECT_EQ(at_read(0), menu);
  EXPECT_EQ(screen(), (Rows{
                          "Game 1 - 100",
                          "",
                          "Enter A Guess: 50",
                          "Too High!",
                          "",
                          "Enter A Guess: abc",
                          "Incorrect Input - Please Try Again",
                          "",
                          "Enter A Guess: 25",
                          "Too Low!",
                          "",
                          "Enter A Guess: 42",
                          "You Guessed My Number In 3 Guesses!",
                          "",
                          "Play Again Y/N: maybe",
                          "Play Again Y/N: n",
                      }));
  // Nothing is written after the "n": the cursor stays where its echo left it.
  EXPECT_EQ(window.cursor(), (Position{16, 0}));
  EXPECT_EQ(game::CNT, 3);
  EXPECT_EQ(game::ANSWER, 42);
}

TEST_F(Game, PromptsAreOnScreenBeforeTheReadWithTheCursorAfterTheirBlank) {
  play("b\r");
  EXPECT_EQ(window.screens_at_reads().size(), 3u);
  EXPECT_EQ(at_read(2), (Rows{"Game 1 - 100", "", "Enter A Guess:"}));
  EXPECT_EQ(window.cursor(), (Position{2, 15}));
}

struct Selection {
  const char* typed;
  const char* heading;
  std::int32_t answer;
};

class Selections : public Game, public ::testing::WithParamInterface<Selection> {};

TEST_P(Selections, KeyChoosesTheRangeWhateverFollowsIt) {
  play(GetParam().typed);
  EXPECT_EQ(screen(), (Rows{GetParam().heading, "", "Enter A Guess:"}));
  EXPECT_EQ(game::ANSWER, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Selections,
    ::testing::Values(Selection{"A\r", "Game 1 - 10", 5}, Selection{"a\r", "Game 1 - 10", 5},
                      Selection{"abc\r", "Game 1 - 10", 5}, Selection{"B\r", "Game 1 - 100", 42},
                      Selection{"bx\r", "Game 1 - 100", 42}, Selection{"C\r", "Game 1 - 1000", 416},
                      Selection{"c\r", "Game 1 - 1000", 416}));

class RefusedSelection : public Game, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedSelection, ClearsAndDrawsTheWholeMenuAgainWithoutAMessage) {
  play(std::string(GetParam()) + "\r");
  ASSERT_EQ(window.screens_at_reads().size(), 2u + std::string(GetParam()).size());
  EXPECT_EQ(screen(), menu);
  EXPECT_EQ(window.cursor(), (Position{6, 17}));
}

INSTANTIATE_TEST_SUITE_P(Answers, RefusedSelection,
                         ::testing::Values("", " a", "1", "d", "Z", "\t", "y"));

TEST_F(Game, GuessesOutsideTheRangeAreCountedAndCompared) {
  EXPECT_FALSE(play("a\r0\r-3\r11\r500\r5\r", tick_1061));
  EXPECT_EQ(screen(), (Rows{
                          "Game 1 - 10",
                          "",
                          "Enter A Guess: 0",
                          "Too Low!",
                          "",
                          "Enter A Guess: -3",
                          "Too Low!",
                          "",
                          "Enter A Guess: 11",
                          "Too High!",
                          "",
                          "Enter A Guess: 500",
                          "Too High!",
                          "",
                          "Enter A Guess: 5",
                          "You Guessed My Number In 5 Guesses!",
                          "",
                          "Play Again Y/N:",
                      }));
}

TEST_F(Game, RejectedLinesAreNotCountedAndTheFirstRightGuessSaysOne) {
  EXPECT_FALSE(play("c\r\r4 2\r$1A0\r", tick_1061));
  EXPECT_EQ(screen(), (Rows{
                          "Game 1 - 1000",
                          "",
                          "Enter A Guess:",
                          "Incorrect Input - Please Try Again",
                          "",
                          "Enter A Guess: 4 2",
                          "Incorrect Input - Please Try Again",
                          "",
                          "Enter A Guess: $1A0",
                          "You Guessed My Number In 1 Guesses!",
                          "",
                          "Play Again Y/N:",
                      }));
  EXPECT_EQ(game::GUESS, 416);
}

struct Replay {
  const char* typed;
  bool new_game;
};

class Replays : public Game, public ::testing::WithParamInterface<Replay> {};

TEST_P(Replays, FirstCharacterDecides) {
  const bool ended = play(std::string("a\r5\r") + GetParam().typed + "\r");
  if (GetParam().new_game) {
    EXPECT_FALSE(ended);
    EXPECT_EQ(screen(), menu);
  } else {
    EXPECT_TRUE(ended);
    EXPECT_EQ(screen().back(), std::string("Play Again Y/N: ") + GetParam().typed);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, Replays,
                         ::testing::Values(Replay{"y", true}, Replay{"Y", true},
                                           Replay{"yes", true}, Replay{"Yellow", true},
                                           Replay{"n", false}, Replay{"N", false},
                                           Replay{"No", false}, Replay{"nope", false}));

TEST_F(Game, RefusedReplayAnswersRepeatOnlyThePrompt) {
  EXPECT_TRUE(play("a\r5\rmaybe\r\r y\rn\r"));
  EXPECT_EQ(screen(), (Rows{
                          "Game 1 - 10",
                          "",
                          "Enter A Guess: 5",
                          "You Guessed My Number In 1 Guesses!",
                          "",
                          "Play Again Y/N: maybe",
                          "Play Again Y/N:",
                          "Play Again Y/N:  y",
                          "Play Again Y/N: n",
                      }));
}

TEST_F(Game, ANewGameCountsOnlyItsOwnGuesses) {
  EXPECT_TRUE(play("a\r1\r2\r5\ry\rb\r42\rn\r"));
  EXPECT_EQ(screen(), (Rows{
                          "Game 1 - 100",
                          "",
                          "Enter A Guess: 42",
                          "You Guessed My Number In 1 Guesses!",
                          "",
                          "Play Again Y/N: n",
                      }));
}

TEST_F(Game, EachGameTakesAFreshSeed) {
  static int calls = 0;
  calls = 0;
  EXPECT_FALSE(play("a\r5\ry\ra\r", [] { return ++calls == 1 ? 1061u : 5489u; }));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(game::ANSWER, 9);
}

TEST_F(Game, LongSessionScrollsTheWindow) {
  MemoryWindow small({4, 20});
  window = small;
  EXPECT_TRUE(play("a\r1\r2\r5\rn\r"));
  EXPECT_EQ(framed(window), (Rows{
                                "r In 3 Guesses!     |",
                                "                    |",
                                "Play Again Y/N: n   |",
                                "                    |",
                            }));
  EXPECT_EQ(window.cursor(), (Position{3, 0}));
}

TEST_F(Game, TypedLineFeedsHandTheRestOfTheLineToTheNextPromptsUnechoed) {
  // b, Ctrl+Enter, 50, Enter at the menu; then 25, Ctrl+Enter, 42, Ctrl+Enter, n, Enter.
  EXPECT_TRUE(play("b\n50\r25\n42\nn\r"));
  EXPECT_EQ(at_read(4), (Rows{"Please Select A Game:", "", "A) 10", "B) 100", "C) 1000", "",
                              "Enter Selection: b", "                  50"}));
  EXPECT_EQ(screen(), (Rows{
                          "Game 1 - 100",
                          "",
                          "Enter A Guess: Too High!",
                          "",
                          "Enter A Guess: 25",
                          "                 42",
                          "                   n",
                          "Too Low!",
                          "",
                          "Enter A Guess: You Guessed My Number In 3 Guesses!",
                          "",
                          "Play Again Y/N:",
                      }));
  EXPECT_EQ(window.cursor(), (Position{11, 16}));
  EXPECT_EQ(game::CNT, 3);
}

TEST(Count, WrapsInsteadOfOverflowing) {
  EXPECT_EQ(game::count_up(0), 1);
  EXPECT_EQ(game::count_up(INT_MAX), INT_MIN);
}

}  // namespace
