#include "console/console.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "console/memory_window.hpp"
#include "screen.hpp"

using console::character;
using console::Key;
using console::KeyKind;
using console::MemoryWindow;
using console::Position;
using console::WindowConsole;
using Rows = std::vector<std::string>;

namespace {

constexpr Key enter = console::key(KeyKind::enter);
constexpr Key backspace = console::key(KeyKind::backspace);
constexpr Key esc = console::key(KeyKind::escape);
constexpr Key left = console::key(KeyKind::left);
constexpr Key right = console::key(KeyKind::right);
constexpr Key home = console::key(KeyKind::home);
constexpr Key end = console::key(KeyKind::end);

// A console over a small window, fresh for every test.
class Tiny : public ::testing::Test {
 protected:
  explicit Tiny(console::Size size = {3, 5}) : window(size), console(window) {
    console.clear_window();
  }
  MemoryWindow window;
  WindowConsole console;
};

TEST_F(Tiny, TextOfExactlyTheWidthMovesTheCursorToTheNextRowAtOnce) {
  console.write("abcde");
  EXPECT_EQ(framed(window), (Rows{"abcde|", "     |", "     |"}));
  EXPECT_EQ(window.cursor(), (Position{1, 0}));
}

TEST_F(Tiny, TextOneLongerThanTheWidthWraps) {
  console.write("abcdef");
  EXPECT_EQ(framed(window), (Rows{"abcde|", "f    |", "     |"}));
  EXPECT_EQ(window.cursor(), (Position{1, 1}));
}

TEST_F(Tiny, WritingTheBottomRightCellScrollsAtOnce) {
  console.write("abcdefghijklmno");
  EXPECT_EQ(framed(window), (Rows{"fghij|", "klmno|", "     |"}));
  EXPECT_EQ(window.cursor(), (Position{2, 0}));
}

TEST_F(Tiny, LineEndOnTheBottomRowScrolls) {
  console.write("a");
  console.end_line();
  console.write("b");
  console.end_line();
  console.write("c");
  console.end_line();
  EXPECT_EQ(framed(window), (Rows{"b    |", "c    |", "     |"}));
  EXPECT_EQ(window.cursor(), (Position{2, 0}));
}

struct TextCase {
  const char* name;
  std::string text;
  Rows rows;
  Position cursor;
};

class TextRules : public Tiny, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextRules, ControlCodes) {
  console.write(GetParam().text);
  EXPECT_EQ(framed(window), GetParam().rows);
  EXPECT_EQ(window.cursor(), GetParam().cursor);
}

INSTANTIATE_TEST_SUITE_P(
    Write, TextRules,
    ::testing::Values(
        TextCase{"CarriageReturnGoesToColumnOne", "abc\rX", {"Xbc  |", "     |", "     |"}, {0, 1}},
        TextCase{"LineFeedKeepsTheColumn", "ab\nc", {"ab   |", "  c  |", "     |"}, {1, 3}},
        TextCase{"BackspaceMovesLeftAndErasesNothing",
                 "abc\b\bX",
                 {"aXc  |", "     |", "     |"},
                 {0, 2}},
        TextCase{"BackspaceStopsAtTheFirstColumn", "\b\bX", {"X    |", "     |", "     |"}, {0, 1}},
        TextCase{"BellTakesNoCell", "a\ab", {"ab   |", "     |", "     |"}, {0, 2}},
        TextCase{"TabAndOtherCodesTakeOneCell",
                 std::string("a\tb\x01\0c", 6),
                 {std::string("a\tb\x01\0", 5) + "|", "c    |", "     |"},
                 {1, 1}},
        TextCase{
            "LineFeedOnTheBottomRowScrolls", "a\n\n\nb", {"     |", "     |", " b   |"}, {2, 2}}),
    ByName());

TEST(WriteNumber, DecimalWithMinusOnlyWhenNegative) {
  const struct {
    std::int32_t n;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {-3, "-3"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    MemoryWindow window({1, 20});
    WindowConsole console(window);
    console.write_number(c.n);
    EXPECT_EQ(trimmed(window.rows()), Rows{c.text});
  }
}

TEST_F(Tiny, ClearBlanksEveryCellAndHomesTheCursor) {
  console.write("abcdefgh");
  console.clear_window();
  EXPECT_EQ(framed(window), (Rows{"     |", "     |", "     |"}));
  EXPECT_EQ(window.cursor(), (Position{0, 0}));
}

TEST_F(Tiny, EveryOperationEndsVisible) {
  const int before = window.flushes();
  console.write("ab");
  console.end_line();
  EXPECT_EQ(window.flushes(), before + 2);
}

// The line editor through the console, on a window wide enough that nothing wraps.
struct EditCase {
  const char* name;
  std::vector<Key> keys;
  std::string line;
  std::string row;  // the typed row as shown, after the prompt "> "
};

class LineEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditing, GivesTheLineAndEchoesIt) {
  MemoryWindow window({3, 20});
  WindowConsole console(window);
  console.write("> ");
  for (const Key& k : GetParam().keys) window.press(k);
  window.press(enter);
  EXPECT_EQ(console.read_line(), GetParam().line);
  EXPECT_EQ(window.rows()[0], "> " + GetParam().row + std::string(18 - GetParam().row.size(), ' '));
  EXPECT_EQ(window.cursor(), (Position{1, 0}));
  EXPECT_FALSE(console.error());
}

std::vector<Key> keys(std::initializer_list<Key> list) {
  return list;
}
Key ch(char c) {
  return character(static_cast<unsigned char>(c));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditing,
    ::testing::Values(
        EditCase{"Plain", keys({ch('4'), ch('2')}), "42", "42"}, EditCase{"Empty", {}, "", ""},
        EditCase{"TypingAfterLeftOverwrites", keys({ch('1'), ch('2'), left, ch('5')}), "15", "15"},
        EditCase{"BackspaceOnlyAtTheEnd", keys({ch('1'), ch('2'), left, backspace}), "12", "12"},
        EditCase{"BackspaceAtTheEndRemoves", keys({ch('1'), ch('2'), backspace}), "1", "1"},
        EditCase{"BackspaceOnEmptyLine", keys({backspace, ch('3')}), "3", "3"},
        EditCase{"EscErasesTheWholeLine", keys({ch('9'), ch('9'), esc, ch('4')}), "4", "4"},
        EditCase{"EscFromTheMiddle", keys({ch('a'), ch('b'), ch('c'), home, esc}), "", ""},
        EditCase{"CtrlSIsBackspace", keys({ch('a'), ch('b'), ch(19)}), "a", "a"},
        EditCase{"CtrlYIsEsc", keys({ch('a'), ch('b'), ch(25), ch('c')}), "c", "c"},
        EditCase{"CtrlZIsIgnored", keys({ch('a'), ch(26), ch('b')}), "ab", "ab"},
        EditCase{"HomeThenTypeOverwritesTheFirst", keys({ch('a'), ch('b'), ch('c'), home, ch('X')}),
                 "Xbc", "Xbc"},
        EditCase{"EndThenTypeAppends", keys({ch('a'), ch('b'), home, end, ch('c')}), "abc", "abc"},
        EditCase{"RightStopsAtTheEnd", keys({ch('a'), right, right, ch('b')}), "ab", "ab"},
        EditCase{"LeftStopsAtTheStart", keys({ch('a'), left, left, ch('b')}), "b", "b"},
        EditCase{"EnterTakesTextRightOfThePosition", keys({ch('a'), ch('b'), ch('c'), home}), "abc",
                 "abc"},
        EditCase{"KeypadSlashTypesSlash", keys({console::key(KeyKind::keypad_slash)}), "/", "/"},
        EditCase{"KeysWithoutCharacterAreIgnored",
                 keys({ch('1'), console::key(KeyKind::ignored), ch('2')}), "12", "12"},
        EditCase{"ControlCodesAreStoredAndTakeACell", keys({ch('\t'), ch(1)}), "\t\x01", "\t\x01"},
        EditCase{"BellIsStoredButTakesNoCell", keys({ch('a'), ch('\a'), ch('b')}), "a\ab", "ab"},
        EditCase{"OverwrittenBellMakesRoomForTheRest",
                 keys({ch('a'), ch('\a'), ch(4), home, right, ch('X')}), "aX\x04", "aX\x04"},
        EditCase{"BellOverwritingACharacterClosesTheGap",
                 keys({ch('a'), ch('b'), ch('c'), home, ch('\a')}), "\abc", "bc"}),
    ByName());

TEST(LineEditing, LineEndsAfterTheLastMoveTheCursorWasAt) {
  // Enter echoes CR LF from the editing position, wherever that is.
  MemoryWindow window({3, 20});
  WindowConsole console(window);
  window.type("abc");
  window.press(left);
  window.press(enter);
  console.read_line();
  EXPECT_EQ(window.cursor(), (Position{1, 0}));
}

TEST(LineEditing, KeysPastTheCapAreNeitherStoredNorEchoed) {
  MemoryWindow window({2, 300});
  WindowConsole console(window);
  window.type(std::string(260, 'x'));
  window.press(left);
  window.type("y");
  window.press(enter);
  EXPECT_EQ(console.read_line(), std::string(253, 'x') + "y");
  EXPECT_EQ(window.rows()[0], std::string(253, 'x') + "y" + std::string(46, ' '));
}

TEST(LineEditing, BeforeEachKeyTheCursorIsAtTheEditingPosition) {
  MemoryWindow window({2, 20});
  WindowConsole console(window);
  window.type("abc");
  window.press(left);
  window.press(left);
  window.press(enter);
  console.read_line();
  const auto& screens = window.screens_at_reads();
  ASSERT_EQ(screens.size(), 6u);
  EXPECT_EQ(trimmed(screens[5]), Rows{"abc"});
}

// A line that wraps onto the next rows, on a window 5 wide with a 3-cell prompt.
class Wrapped : public Tiny {
 protected:
  Wrapped() : Tiny({4, 5}) { console.write("P> "); }
  std::string read(std::initializer_list<Key> extra) {
    for (const Key& k : extra) window.press(k);
    window.press(enter);
    return console.read_line();
  }
};

TEST_F(Wrapped, BackspaceErasesAcrossTheRowBoundary) {
  window.type("abcde");
  EXPECT_EQ(read({backspace, backspace, backspace, backspace}), "a");
  EXPECT_EQ(framed(window), (Rows{"P> a |", "     |", "     |", "     |"}));
}

TEST_F(Wrapped, EscErasesEveryRowOfTheLine) {
  window.type("abcdefghi");
  EXPECT_EQ(read({home, esc, ch('z')}), "z");
  EXPECT_EQ(framed(window), (Rows{"P> z |", "     |", "     |", "     |"}));
}

TEST_F(Wrapped, MovesAndOverwritesAcrossRows) {
  window.type("abcdefg");
  EXPECT_EQ(read({home, right, right, right, ch('X'), end, ch('h')}), "abcXefgh");
  EXPECT_EQ(framed(window), (Rows{"P> ab|", "cXefg|", "h    |", "     |"}));
}

TEST(ScrolledLine, APositionScrolledAwayIsClampedToTheTopRow) {
  MemoryWindow window({2, 5});
  WindowConsole console(window);
  console.clear_window();
  console.write("x");
  console.end_line();
  console.write("P> ");
  window.type("abcdefg");
  window.press(home);
  window.press(ch('Z'));
  window.press(enter);
  EXPECT_EQ(console.read_line(), "Zbcdefg");
  // "ab" followed the prompt on a row that has scrolled away: the cursor waits on the top
  // row, in the column the first position had, and the Z typed there is stored but not
  // drawn over the "f" that the cell shows.
  ASSERT_EQ(window.cursors_at_reads().size(), 10u);
  EXPECT_EQ(window.cursors_at_reads()[8], (Position{0, 3}));
  EXPECT_EQ(window.cursors_at_reads()[9], (Position{0, 4}));
  EXPECT_EQ(window.cursor(), (Position{1, 0}));
  EXPECT_EQ(framed(window), (Rows{"cdefg|", "     |"}));
}

TEST(ReadChar, FirstCharacterOrCarriageReturn) {
  MemoryWindow window({3, 20});
  WindowConsole console(window);
  window.type("yes\r\r");
  EXPECT_EQ(console.read_char(), 'y');
  EXPECT_EQ(console.read_char(), '\r');
  EXPECT_FALSE(console.error());
}

// A line feed typed into a line (Ctrl+Enter on Windows): stored and echoed by the text rules;
// the reads end at it, and the rest of the typed line is the next line, taken unechoed.
class TypedLineFeed : public Tiny {
 protected:
  TypedLineFeed() : Tiny({4, 8}) { console.write("> "); }
  // Key reads so far: a read served from the left-over adds none.
  std::size_t waits() const { return window.screens_at_reads().size(); }
};

constexpr Key lf = character('\n');

TEST_F(TypedLineFeed, EndsTheReadAndLeavesTheRestForTheNext) {
  window.type("12\n34\r");
  EXPECT_EQ(console.read_line(), "12");
  EXPECT_EQ(framed(window), (Rows{"> 12    |", "    34  |", "        |", "        |"}));
  EXPECT_EQ(window.cursor(), (Position{2, 0}));
  const std::size_t before = waits();
  EXPECT_EQ(console.read_line(), "34");
  EXPECT_EQ(waits(), before);
  EXPECT_EQ(framed(window), (Rows{"> 12    |", "    34  |", "        |", "        |"}));
  EXPECT_EQ(window.cursor(), (Position{2, 0}));
  EXPECT_FALSE(console.error());
}

TEST_F(TypedLineFeed, EveryLineFeedEndsOneLineAndATrailingOneLeavesAnEmptyLine) {
  window.type("a\nb\n\r");
  EXPECT_EQ(console.read_line(), "a");
  const std::size_t before = waits();
  EXPECT_EQ(console.read_line(), "b");
  EXPECT_EQ(console.read_line(), "");
  EXPECT_EQ(waits(), before);
  // Nothing is left: the next read waits for keys (and finds the input's end).
  EXPECT_EQ(console.read_line(), "");
  EXPECT_EQ(waits(), before + 1);
  EXPECT_TRUE(console.error());
}

TEST_F(TypedLineFeed, ReadCharTakesTheFirstCharacterBeforeItAndTheNextReadTheRest) {
  window.type("yes\nno\r");
  EXPECT_EQ(console.read_char(), 'y');
  EXPECT_EQ(console.read_char(), 'n');
  window.type("\nz\r");
  EXPECT_EQ(console.read_char(), '\r');
  EXPECT_EQ(console.read_line(), "z");
}

TEST_F(TypedLineFeed, CountsTowardsTheCap) {
  MemoryWindow wide({3, 300});
  WindowConsole on_wide(wide);
  wide.type(std::string(253, 'x') + "\nyz\r");
  EXPECT_EQ(on_wide.read_line(), std::string(253, 'x'));
  EXPECT_EQ(on_wide.read_line(), "");
}

TEST_F(TypedLineFeed, OnTheBottomRowScrolls) {
  window.type("\r\r\r");
  for (int i = 0; i < 3; ++i) console.read_line();
  console.write("> ");
  window.type("ab\ncd\r");
  EXPECT_EQ(console.read_line(), "ab");
  EXPECT_EQ(framed(window), (Rows{"        |", "> ab    |", "    cd  |", "        |"}));
  EXPECT_EQ(window.cursor(), (Position{3, 0}));
  EXPECT_EQ(console.read_line(), "cd");
}

TEST_F(TypedLineFeed, BackspaceRemovesItAndGoesBackUpARow) {
  window.type("ab");
  window.press(lf);
  window.press(backspace);
  window.type("c\r");
  EXPECT_EQ(console.read_line(), "abc");
  EXPECT_EQ(framed(window), (Rows{"> abc   |", "        |", "        |", "        |"}));
  EXPECT_EQ(window.cursor(), (Position{1, 0}));
}

TEST_F(TypedLineFeed, MovesCrossItAndOverwritingItPullsTheRestBack) {
  window.type("a\nb");
  window.press(left);
  window.press(left);
  window.press(ch('X'));
  window.press(enter);
  EXPECT_EQ(console.read_line(), "aXb");
  EXPECT_EQ(framed(window), (Rows{"> aXb   |", "        |", "        |", "        |"}));
  // Left before the b, then Left over the line feed, up to the end of the first row.
  ASSERT_EQ(window.cursors_at_reads().size(), 7u);
  EXPECT_EQ(window.cursors_at_reads()[3], (Position{1, 4}));
  EXPECT_EQ(window.cursors_at_reads()[4], (Position{1, 3}));
  EXPECT_EQ(window.cursors_at_reads()[5], (Position{0, 3}));
}

TEST_F(TypedLineFeed, OverwritingACharacterWithItPushesTheRestDown) {
  window.type("abc");
  window.press(home);
  window.press(lf);
  window.press(end);
  window.press(enter);
  EXPECT_EQ(console.read_line(), "");
  EXPECT_EQ(framed(window), (Rows{">       |", "  bc    |", "        |", "        |"}));
  EXPECT_EQ(console.read_line(), "bc");
}

TEST(ReadLine, EndOfInputSetsTheErrorState) {
  MemoryWindow window({3, 20});
  WindowConsole console(window);
  window.type("12");
  EXPECT_EQ(console.read_line(), "12");
  EXPECT_TRUE(console.error());
}

// A resize while a line is read. The window plays the terminal: after the change it shows
// what a terminal that cuts its rows, or one that rewraps them, would, with its cursor where
// that terminal puts it. Then Home, X, End and Enter.
struct LineResizeCase {
  const char* name;
  console::Size size;
  std::string typed;  // after the prompt "> "
  int back;           // Left presses
  Rows shown;         // by the terminal after the change, which is their size
  Position cursor;    // the terminal's
  Rows rows;
  std::string line;
  // The narrowest width the terminal passed through, when it tells one.
  std::optional<int> narrowest = std::nullopt;
};

void PrintTo(const LineResizeCase& c, std::ostream* os) {
  *os << c.name;
}

class LineResize : public ::testing::TestWithParam<LineResizeCase> {};

TEST_P(LineResize, LineIsDrawnAgainInPlaceOrWithItsPromptOnAFreshRowAndEditedThere) {
  const LineResizeCase& c = GetParam();
  MemoryWindow window(c.size);
  WindowConsole console(window);
  console.clear_window();
  console.write("> ");
  window.type(c.typed);
  for (int i = 0; i < c.back; ++i) window.press(left);
  window.resize(c.shown, c.cursor, c.narrowest);
  window.press(home);
  window.type("X");
  window.press(end);
  window.press(enter);
  EXPECT_EQ(console.read_line(), c.line);
  EXPECT_EQ(framed(window), c.rows);
}

// A drag narrower than the line and back, told with the narrowest width: a terminal that cut
// the row, or kept it whole, held its cursor in that width's last column.
INSTANTIATE_TEST_SUITE_P(
    DragThereAndBack, LineResize,
    ::testing::Values(
        LineResizeCase{"RowCutAndCursorHeld",
                       {3, 20},
                       "abcdef",
                       0,
                       {"> abc               ", "                    ", "                    "},
                       {0, 4},
                       {"> Xbcdef            |", "                    |", "                    |"},
                       "Xbcdef",
                       5},
        LineResizeCase{"RowKeptWholeAndCursorHeld",
                       {3, 20},
                       "abcdef",
                       0,
                       {"> abcdef            ", "                    ", "                    "},
                       {0, 4},
                       {"> Xbcdef            |", "                    |", "                    |"},
                       "Xbcdef",
                       5},
        LineResizeCase{"RowRewrappedAndJoined",
                       {3, 20},
                       "abcdef",
                       0,
                       {"> abcdef            ", "                    ", "                    "},
                       {0, 8},
                       {"> Xbcdef            |", "                    |", "                    |"},
                       "Xbcdef",
                       5},
        // Left inside what the narrowest width kept: the cursor stays where it was.
        LineResizeCase{"CursorLeftInsideTheNarrowestWidth",
                       {3, 20},
                       "abcdef",
                       4,
                       {"> abc               ", "                    ", "                    "},
                       {0, 4},
                       {"> Xbcdef            |", "                    |", "                    |"},
                       "Xbcdef",
                       5},
        // Held in that column, but on another row at the same height: another program's.
        LineResizeCase{"CursorHeldOnAnotherRow",
                       {4, 20},
                       "abcdef",
                       0,
                       {"> abc               ", "xyz                 ", "                    ",
                        "                    "},
                       {1, 4},
                       {"> abc               |", "xyz                 |", "> Xbcdef            |",
                        "                    |"},
                       "Xbcdef",
                       5}),
    ByName());

// A terminal moves its rows only as its height changes, by no more than the change: down
// for a taller window, up for a shorter one. A cursor on any other row, in the line's column,
// ended another program's output: the line is drawn again below it.
INSTANTIATE_TEST_SUITE_P(
    CursorOnAnotherRow, LineResize,
    ::testing::Values(LineResizeCase{"SameHeight",
                                     {4, 20},
                                     "abc",
                                     0,
                                     {"> abc     ", "other     ", "          ", "          "},
                                     {1, 5},
                                     {"> abc     |", "other     |", "> Xbc     |", "          |"},
                                     "Xbc"},
                      LineResizeCase{"FurtherDownThanTheWindowGrew",
                                     {2, 10},
                                     "abc",
                                     0,
                                     {"> abc     ", "          ", "other     "},
                                     {2, 5},
                                     {"other     |", "> Xbc     |", "          |"},
                                     "Xbc"},
                      LineResizeCase{"DownInAShorterWindow",
                                     {4, 10},
                                     "abc",
                                     0,
                                     {"> abc     ", "other     ", "          "},
                                     {1, 5},
                                     {"other     |", "> Xbc     |", "          |"},
                                     "Xbc"}),
    ByName());

// Every width since the line was drawn held every row of the prompt and the line, which lie
// at the new width as they did: the cells are as the console left them, and nothing is drawn.
// Where a width cut them, or the line lies otherwise at the new width, it is drawn again.
struct CutNothingCase {
  const char* name;
  console::Size size;
  std::string typed;  // after the prompt "> "
  Rows shown;
  Position cursor;
  int narrowest;
  bool drawn;
  Rows rows;                 // after Home, X, End and Enter
  std::string written = "";  // before the prompt
};

void PrintTo(const CutNothingCase& c, std::ostream* os) {
  *os << c.name;
}

class CutNothing : public ::testing::TestWithParam<CutNothingCase> {};

TEST_P(CutNothing, DrawsNothing) {
  const CutNothingCase& c = GetParam();
  MemoryWindow window(c.size);
  WindowConsole console(window);
  console.clear_window();
  console.write(c.written + "> ");
  window.type(c.typed);
  window.resize(c.shown, c.cursor, c.narrowest);
  window.press(home);
  window.type("X");
  window.press(end);
  window.press(enter);
  console.read_line();
  // The reads: each typed key, the resize, then Home.
  const std::size_t at_resize = c.typed.size();
  ASSERT_GT(window.draws_at_reads().size(), at_resize + 1);
  const int drawn = window.draws_at_reads()[at_resize + 1] - window.draws_at_reads()[at_resize];
  EXPECT_EQ(drawn > 0, c.drawn) << drawn << " cells drawn";
  if (!c.drawn) {
    EXPECT_EQ(window.cursors_at_reads()[at_resize + 1], c.cursor);
  }
  EXPECT_EQ(framed(window), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Console, CutNothing,
    ::testing::Values(
        CutNothingCase{"Wider",
                       {3, 10},
                       "abc",
                       {"> abc          ", "               ", "               "},
                       {0, 5},
                       10,
                       false,
                       {"> Xbc          |", "               |", "               |"}},
        CutNothingCase{"NarrowerStillFitting",
                       {3, 20},
                       "abcdef",
                       {"> abcdef    ", "            ", "            "},
                       {0, 8},
                       12,
                       false,
                       {"> Xbcdef    |", "            |", "            |"}},
        CutNothingCase{"ThroughANarrowerWidthThatHeldIt",
                       {3, 20},
                       "abcdef",
                       {"> abcdef            ", "                    ", "                    "},
                       {0, 8},
                       9,
                       false,
                       {"> Xbcdef            |", "                    |", "                    |"}},
        // At the width they were drawn at, a full row too.
        CutNothingCase{"TallerWithAFullRow",
                       {3, 10},
                       "abcdefghijkl",
                       {"> abcdefgh", "ijkl      ", "          ", "          "},
                       {1, 4},
                       10,
                       false,
                       {"> Xbcdefgh|", "ijkl      |", "          |", "          |"}},
        CutNothingCase{"TallerWithRowsPulledBack",
                       {2, 10},
                       "abc",
                       {"old       ", "> abc     ", "          "},
                       {1, 5},
                       10,
                       false,
                       {"old       |", "> Xbc     |", "          |"}},
        CutNothingCase{"ThroughANarrowerWidthThatCutIt",
                       {3, 20},
                       "abcdef",
                       {"> abcdef            ", "                    ", "                    "},
                       {0, 8},
                       8,
                       true,
                       {"> Xbcdef            |", "                    |", "                    |"}},
        // Wider, the two rows close up into one.
        CutNothingCase{
            "TwoRowsWider",
            {4, 10},
            "abcdefghijkl",
            {"> abcdefgh    ", "ijkl          ", "              ", "              "},
            {1, 4},
            10,
            true,
            {"> Xbcdefghijkl|", "              |", "              |", "              |"}},
        // The row the line feed left holds more than the line, past the narrower width: a
        // terminal that rewraps split it, and pushed the line's first row out at the top.
        CutNothingCase{"NarrowerSplittingARowPastALineFeed",
                       {4, 10},
                       "ab\ncd",
                       {"y       ", "    cd  ", "        ", "        "},
                       {1, 6},
                       8,
                       true,
                       {"> Xb    |", "    cd  |", "        |", "        |"},
                       "      wxy\r"}),
    ByName());

// A key typed while its row had scrolled away above the window was not drawn: the row a
// taller window pulls back shows it as it was, and the line is drawn again.
TEST(LineResizeAfterAScroll, ARowPulledBackFromAboveIsDrawnAgain) {
  MemoryWindow window({2, 10});
  WindowConsole console(window);
  console.clear_window();
  console.write("> ");
  window.type("abcdefghijklmnopqr");
  window.press(home);
  window.type("Z");
  window.resize({"> abcdefgh", "ijklmnopqr", "          "}, {1, 3}, 10);
  window.press(enter);
  EXPECT_EQ(console.read_line(), "Zbcdefghijklmnopqr");
  ASSERT_FALSE(window.screens_at_reads().empty());
  EXPECT_EQ(framed(window.screens_at_reads().back()),
            (Rows{"> Zbcdefgh|", "ijklmnopqr|", "          |"}));
}

// Every width held every row the game drew, but a row of the line was below the cursor's: a
// taller window brought a row back from above, a narrower one split it and the terminal dropped
// the row below the cursor for it, a wider one joined it again. The line is drawn again.
TEST(LineResizeBelowTheCursor, ARowOfTheLineBelowTheCursorIsDrawnAgain) {
  MemoryWindow window({2, 10});
  WindowConsole console(window);
  console.clear_window();
  console.write("> ");
  window.type("ab\ncd");
  for (int i = 0; i < 5; ++i) window.press(left);
  window.resize({"~~~~~~~~~~", "> ab      ", "          "}, {1, 2}, 8);
  window.press(enter);
  EXPECT_EQ(console.read_line(), "ab");
  ASSERT_FALSE(window.screens_at_reads().empty());
  EXPECT_EQ(framed(window.screens_at_reads().back()),
            (Rows{"~~~~~~~~~~|", "> ab      |", "    cd    |"}));
}

// The line's last row on the new bottom row, full: drawn again in place, the cursor after it
// would scroll the window. It goes below, where a new row comes.
TEST(LineResizeAtTheBottom, AFullLastRowOnTheNewBottomRowIsDrawnAgainBelow) {
  MemoryWindow window({4, 10});
  WindowConsole console(window);
  console.clear_window();
  console.write("old\r\nold2\r\n> ");
  window.type("abcdefgh");
  window.press(left);
  window.press(left);
  window.resize({"old       ", "old2      ", "> abcdefgh"}, {2, 8});
  window.type("X");
  window.press(enter);
  EXPECT_EQ(console.read_line(), "abcdefXh");
  ASSERT_FALSE(window.screens_at_reads().empty());
  EXPECT_EQ(framed(window.screens_at_reads().back()),
            (Rows{"> abcdefgh|", "> abcdefXh|", "          |"}));
}

// A narrower width cut the prompt with nothing typed; a key went to the next row; a wider
// width again. What is left of the prompt is no longer its whole: the line is on its own row.
TEST(LineResizeAfterACutPrompt, TheLineAloneIsDrawnAgainOnItsRow) {
  MemoryWindow window({8, 40});
  WindowConsole console(window);
  console.clear_window();
  console.write("Game 1 - 10\r\n\r\nEnter A Guess: ");
  const Rows narrow = {"Game 1 - 1", "          ", "Enter A Gu", "          ",
                       "          ", "          ", "          ", "          "};
  window.resize(narrow, {2, 9});
  window.type("5");
  Rows wide;
  for (std::string row : narrow) wide.push_back(row.append(30, ' '));
  wide[3][0] = '5';
  window.resize(wide, {3, 1});
  window.type("6");
  window.press(enter);
  EXPECT_EQ(console.read_line(), "56");
  ASSERT_FALSE(window.screens_at_reads().empty());
  Rows expected;
  for (std::string row : wide) expected.push_back(row + "|");
  expected[3][1] = '6';
  EXPECT_EQ(framed(window.screens_at_reads().back()), expected);
  EXPECT_EQ(window.cursors_at_reads().back(), (Position{3, 2}));
}

INSTANTIATE_TEST_SUITE_P(
    InPlace, LineResize,
    ::testing::Values(
        LineResizeCase{"OneRowWider",
                       {3, 10},
                       "abc",
                       0,
                       {"> abc          ", "               ", "               "},
                       {0, 5},
                       {"> Xbc          |", "               |", "               |"},
                       "Xbc"},
        LineResizeCase{"OneRowNarrowerStillFitting",
                       {3, 20},
                       "abcdef",
                       0,
                       {"> abcdef  ", "          ", "          "},
                       {0, 8},
                       {"> Xbcdef  |", "          |", "          |"},
                       "Xbcdef"},
        // The cursor moved back: it is where the row puts the editing position.
        LineResizeCase{"OneRowMovedBack",
                       {3, 20},
                       "abcdef",
                       4,
                       {"> abcdef  ", "          ", "          "},
                       {0, 4},
                       {"> Xbcdef  |", "          |", "          |"},
                       "Xbcdef"},
        // Rows the line no longer needs are blanked.
        LineResizeCase{"TwoRowsWiderCloseUpIntoOne",
                       {4, 10},
                       "abcdefghijkl",
                       0,
                       {"> abcdefgh    ", "ijkl          ", "              ", "              "},
                       {1, 4},
                       {"> Xbcdefghijkl|", "              |", "              |", "              |"},
                       "Xbcdefghijkl"},
        LineResizeCase{"ThreeRowsWiderCloseUpIntoTwo",
                       {5, 10},
                       "abcdefghijklmnopqrstuv",
                       0,
                       {"> abcdefgh      ", "ijklmnopqr      ", "stuv            ",
                        "                ", "                "},
                       {2, 4},
                       {"> Xbcdefghijklmn|", "opqrstuv        |", "                |",
                        "                |", "                |"},
                       "Xbcdefghijklmnopqrstuv"},
        // Only the height changed: a full row is kept as it was, the line is not copied.
        LineResizeCase{"FullRowTaller",
                       {3, 10},
                       "abcdefghijkl",
                       0,
                       {"> abcdefgh", "ijkl      ", "          ", "          "},
                       {1, 4},
                       {"> Xbcdefgh|", "ijkl      |", "          |", "          |"},
                       "Xbcdefghijkl"},
        // A taller window pulled rows back from above: the line's rows are counted from the
        // cursor's.
        LineResizeCase{"TallerWithRowsPulledBack",
                       {2, 10},
                       "abc",
                       0,
                       {"old       ", "> abc     ", "          ", "          "},
                       {1, 5},
                       {"old       |", "> Xbc     |", "          |", "          |"},
                       "Xbc"},
        // The prompt's row had scrolled away; a taller window brought it back from above.
        LineResizeCase{"PromptRowScrolledAwayAndPulledBack",
                       {2, 10},
                       "abcdefghijklmnopqr",
                       0,
                       {"> abcdefgh                    ", "ijklmnopqr                    ",
                        "                              "},
                       {2, 0},
                       {"> Xbcdefghijklmnopqr          |", "                              |",
                        "                              |"},
                       "Xbcdefghijklmnopqr"},
        // A narrower width passed through during a drag cut the line's end; the size that
        // settled is the first one again.
        LineResizeCase{"CellsCutByANarrowerWidthPassedThroughAreRestored",
                       {3, 10},
                       "abcdefg",
                       7,
                       {"> abc     ", "          ", "          "},
                       {0, 2},
                       {"> Xbcdefg |", "          |", "          |"},
                       "Xbcdefg"},
        // A typed line feed takes its rows as before: the line stays as it was.
        LineResizeCase{"LineWithATypedLineFeedWider",
                       {3, 10},
                       "a\nb",
                       0,
                       {"> a            ", "   b           ", "               "},
                       {1, 4},
                       {"> X            |", "   b           |", "               |"},
                       "X"}),
    ByName());

INSTANTIATE_TEST_SUITE_P(
    FromAFreshRow, LineResize,
    ::testing::Values(
        // Nothing typed yet: the line starts where the terminal's cursor is.
        LineResizeCase{"EmptyLine",
                       {4, 10},
                       "",
                       0,
                       {"    >   ", "        ", "        "},
                       {0, 6},
                       {"    > X |", "        |", "        |"},
                       "X"},
        // Only a bell typed: nothing of the line is on the screen.
        LineResizeCase{"OnlyABell",
                       {4, 10},
                       "\a",
                       0,
                       {"    >   ", "        ", "        "},
                       {0, 6},
                       {"    > X |", "        |", "        |"},
                       "X"},
        // The row would fit, but a cursor in the last column may be waiting to wrap.
        LineResizeCase{"CursorInTheLastColumn",
                       {3, 20},
                       "abcdefg",
                       0,
                       {"> abcdefg ", "          ", "          "},
                       {0, 9},
                       {"> abcdefg |", "> Xbcdefg |", "          |"},
                       "Xbcdefg"},
        // The cursor moved back, and the window made narrower than the line.
        LineResizeCase{"MovedHomeAndNarrowerThanTheLine",
                       {5, 20},
                       "abcdefghij",
                       10,
                       {"> abcdef", "        ", "        ", "        ", "        "},
                       {0, 2},
                       {"> abcdef|", "        |", "> Xbcdef|", "ghij    |", "        |"},
                       "Xbcdefghij"},
        // The cursor in another column than the rows put the editing position.
        LineResizeCase{"CursorElsewhere",
                       {3, 10},
                       "abc",
                       0,
                       {"  > abc        ", "               ", "               "},
                       {0, 7},
                       {"  > abc        |", "> Xbc          |", "               |"},
                       "Xbc"},
        // The prompt's row is no longer in the window.
        LineResizeCase{"ShorterWithThePromptRowGone",
                       {4, 10},
                       "abcdefghijklmnopqrstuv",
                       0,
                       {"ijklmnopqr                    ", "stuv                          "},
                       {1, 4},
                       {"> Xbcdefghijklmnopqrstuv      |", "                              |"},
                       "Xbcdefghijklmnopqrstuv"},
        LineResizeCase{
            "RewrappedNarrower",
            {4, 10},
            "abcdefghijkl",
            0,
            {"> abcd", "efgh  ", "ijkl  ", "      ", "      ", "      ", "      "},
            {2, 4},
            {"> abcd|", "efgh  |", "ijkl  |", "> Xbcd|", "efghij|", "kl    |", "      |"},
            "Xbcdefghijkl"},
        // The rest of the line from the cursor took the cursor's row and the next one.
        LineResizeCase{
            "MovedBackRewrapped",
            {4, 10},
            "abcdefghijkl",
            10,
            {"> abcd", "efgh  ", "ijkl  ", "      ", "      ", "      ", "      "},
            {0, 4},
            {"> abcd|", "efgh  |", "ijkl  |", "> Xbcd|", "efghij|", "kl    |", "      |"},
            "Xbcdefghijkl"},
        // Cut, the rest of the cursor's row is gone, but rewrapped it would have taken the
        // next row: the terminal does not say which it did.
        LineResizeCase{
            "MovedBackCut",
            {4, 10},
            "abcdefghijkl",
            10,
            {"> abcd", "ijkl  ", "      ", "      ", "      ", "      ", "      "},
            {0, 4},
            {"> abcd|", "ijkl  |", "      |", "> Xbcd|", "efghij|", "kl    |", "      |"},
            "Xbcdefghijkl"},
        // Rewrapped, each old row is split on its own: the second, 10 cells wide, takes three
        // rows of 4, not two and a half. The new drawing fills the last row and Enter takes
        // one more, so the window scrolls twice.
        LineResizeCase{"RewrappedLaterRowNotAWholeMultiple",
                       {12, 10},
                       "abcdefghijklmnopqrst",
                       20,
                       {"> ab", "cdef", "gh  ", "ijkl", "mnop", "qr  ", "st  ", "    ", "    ",
                        "    ", "    ", "    "},
                       {0, 2},
                       {"gh  |", "ijkl|", "mnop|", "qr  |", "st  |", "> Xb|", "cdef|", "ghij|",
                        "klmn|", "opqr|", "st  |", "    |"},
                       "Xbcdefghijklmnopqrst"},
        // Cut to one column, the cursor's column is also the last: the terminal may have
        // moved the cursor there onto a cell of the line, so its row is not a fresh one. The
        // prompt and the line take the four rows below; Enter scrolls the first away.
        LineResizeCase{"CutToOneColumn",
                       {4, 10},
                       "ab",
                       0,
                       {">", " ", " ", " ", " "},
                       {0, 0},
                       {" |", "X|", "b|", " |", " |"},
                       "Xb"},
        // Cut to one column and widened again before the size settled, reported once: the
        // cursor kept the first column, where the cut left it on the line's first cell.
        LineResizeCase{"CutToOneColumnAndWidenedAgain",
                       {4, 10},
                       "ab",
                       0,
                       {">         ", "          ", "          ", "          "},
                       {0, 0},
                       {">         |", "> Xb      |", "          |", "          |"},
                       "Xb"},
        // The rest of the cursor's row fills its new first row exactly: "c" ends row 0 and
        // "defgh" fills row 1, so the old copy reaches row 2 and the new one starts on row 3.
        LineResizeCase{"RestOfTheFirstRowFillsItsNewRowsExactly",
                       {4, 10},
                       "abcdefghijkl",
                       10,
                       {"> abc", "defgh", "ijkl ", "     ", "     ", "     ", "     "},
                       {0, 4},
                       {"> abc|", "defgh|", "ijkl |", "> Xbc|", "defgh|", "ijkl |", "     |"},
                       "Xbcdefghijkl"},
        // The rest of the cursor's row is one cell more than its new first row holds: "h" goes
        // to row 1, and the new copy starts below it.
        LineResizeCase{"RestOfTheFirstRowOneCellPastItsNewRow",
                       {4, 10},
                       "abcdefgh",
                       2,
                       {"> abcdefg", "h        ", "         ", "         ", "         "},
                       {0, 8},
                       {"> abcdefg|", "h        |", "> Xbcdefg|", "h        |", "         |"},
                       "Xbcdefgh"},
        // The line ends at its row's end, but the terminal puts the cursor out of the first
        // column: the row it is on holds other text, so the copy goes below it.
        LineResizeCase{"LineEndingAtTheRowsEndCursorOutOfTheFirstColumn",
                       {4, 10},
                       "abcdefgh",
                       0,
                       {"> abcdefgh", "ijkl      ", "          ", "          ", "          "},
                       {1, 4},
                       {"> abcdefgh|", "ijkl      |", "> Xbcdefgh|", "          |", "          |"},
                       "Xbcdefgh"},
        // No row below the old ones: a new one at the bottom.
        LineResizeCase{"BelowTheBottom",
                       {3, 10},
                       "abcdefghijkl",
                       0,
                       {"> abcdef", "ijkl    "},
                       {1, 4},
                       {"ghijkl  |", "        |"},
                       "Xbcdefghijkl"}),
    ByName());

INSTANTIATE_TEST_SUITE_P(NothingTyped, LineResize,
                         ::testing::Values(
                             // As in a window of the prompt's width from the start: its row is
                             // full, and the next key goes to the next row.
                             LineResizeCase{"PromptFillingTheNewWidth",
                                            {3, 10},
                                            "",
                                            0,
                                            {"> ", "  ", "  "},
                                            {0, 1},
                                            {"> |", "X |", "  |"},
                                            "X"},
                             // The terminal left its cursor on the prompt's last visible cell.
                             LineResizeCase{"PromptCutByTheNewWidth",
                                            {4, 10},
                                            "",
                                            0,
                                            {">", " ", " ", " "},
                                            {0, 0},
                                            {">|", "X|", " |", " |"},
                                            "X"},
                             // Cut on the way to a size that fits it again, reported once: the
                             // cursor left inside the prompt's row, on the cell the cut left it.
                             LineResizeCase{
                                 "PromptCutOnTheWayAndWidenedAgain",
                                 {4, 10},
                                 "",
                                 0,
                                 {">         ", "          ", "          ", "          "},
                                 {0, 1},
                                 {">         |", "X         |", "          |", "          |"},
                                 "X"},
                             // A cursor in the last column after a prompt narrower than the window
                             // is where the next key goes.
                             LineResizeCase{"PromptNarrowerThanTheNewWidth",
                                            {3, 10},
                                            "",
                                            0,
                                            {">  ", "   ", "   "},
                                            {0, 2},
                                            {"> X|", "   |", "   |"},
                                            "X"}),
                         ByName());

// Where the game did not write the start of the prompt's row itself, only the line is its
// own: a line feed keeps the column, so the row below "ab" starts with cells it never drew.
class LineAfterCellsNotDrawn : public Tiny {
 protected:
  LineAfterCellsNotDrawn() : Tiny({4, 10}) {
    console.write("ab\n> ");
    window.type("cd");
  }
  std::string read() {
    window.press(home);
    window.type("X");
    window.press(enter);
    return console.read_line();
  }
};

TEST_F(LineAfterCellsNotDrawn, InPlaceOnlyTheLineIsDrawnAgain) {
  window.resize({"ab            ", "##> cd        ", "              ", "              "}, {1, 6});
  EXPECT_EQ(read(), "Xd");
  EXPECT_EQ(framed(window),
            (Rows{"ab            |", "##> Xd        |", "              |", "              |"}));
}

TEST_F(LineAfterCellsNotDrawn, FromAFreshRowTheLineAlone) {
  window.resize({"ab    ", "##> cd", "      ", "      "}, {1, 5});
  EXPECT_EQ(read(), "Xd");
  EXPECT_EQ(framed(window), (Rows{"ab    |", "##> cd|", "Xd    |", "      |"}));
}

// A stop and a continue while a line is read: other programs wrote meanwhile, and the
// window shows what they left, with the cursor where they left it.
struct ContinueCase {
  const char* name;
  std::string typed;  // after the prompt "> "
  Rows shown;
  Position cursor;
  Rows rows;  // once "9" is typed
  Position at;
};

void PrintTo(const ContinueCase& c, std::ostream* os) {
  *os << c.name;
}

class StopAndContinue : public ::testing::TestWithParam<ContinueCase> {};

TEST_P(StopAndContinue, PromptAndLineAreDrawnAgainBelowWhatOthersWrote) {
  const ContinueCase& c = GetParam();
  MemoryWindow window({5, 12});
  WindowConsole console(window);
  console.clear_window();
  console.write("x");
  console.end_line();
  console.write("> ");
  window.type(c.typed);
  window.stop_and_continue(c.shown, c.cursor);
  window.type("9");
  window.press(enter);
  EXPECT_EQ(console.read_line(), c.typed + "9");
  // As it was when Enter was read.
  ASSERT_FALSE(window.screens_at_reads().empty());
  EXPECT_EQ(framed(window.screens_at_reads().back()), c.rows);
  EXPECT_EQ(window.cursors_at_reads().back(), c.at);
}

INSTANTIATE_TEST_SUITE_P(
    Console, StopAndContinue,
    ::testing::Values(
        ContinueCase{
            "CursorInTheFirstColumn",
            "12",
            {"x           ", "> 12        ", "[1] Stopped ", "$ fg        ", "            "},
            {4, 0},
            {"x           |", "> 12        |", "[1] Stopped |", "$ fg        |", "> 129       |"},
            {4, 5}},
        ContinueCase{
            "CursorFurtherRightScrolls",
            "12",
            {"x           ", "> 12        ", "[1] Stopped ", "            ", "$ fg        "},
            {4, 4},
            {"> 12        |", "[1] Stopped |", "            |", "$ fg        |", "> 129       |"},
            {4, 5}},
        ContinueCase{
            "NothingTypedThePromptAlone",
            "",
            {"x           ", ">           ", "$ fg        ", "            ", "            "},
            {3, 0},
            {"x           |", ">           |", "$ fg        |", "> 9         |", "            |"},
            {3, 3}},
        // Continued from elsewhere with nothing written: the game goes on as it was.
        ContinueCase{
            "CursorWhereTheGameLeftIt",
            "12",
            {"x           ", "> 12        ", "            ", "            ", "            "},
            {1, 4},
            {"x           |", "> 129       |", "            |", "            |", "            |"},
            {1, 5}}),
    ByName());

}  // namespace
