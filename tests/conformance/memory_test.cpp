// Every conformance case on the in-memory window, and the case format's own rules.

#include <gtest/gtest.h>

#include <map>

#include "tests/case_name.hpp"
#include "tests/conformance/case.hpp"
#include "tests/conformance/host_model.hpp"
#include "tests/conformance/memory_player.hpp"

namespace conformance {
namespace {

// Secrets 5 of 10, 42 of 100, 416 of 1000; no case depends on them.
std::uint32_t tick_1061() {
  return 1061;
}

// The window as a host that cuts its rows, and as one that rewraps them.
class OnMemory : public testing::TestWithParam<Case> {};
class OnRewrappingMemory : public testing::TestWithParam<Case> {};

TEST_P(OnMemory, Plays) {
  const Case& c = GetParam();
  MemoryPlayer player(c.rows, c.cols, tick_1061, Host::cuts);
  play(c, player);
}

TEST_P(OnRewrappingMemory, Plays) {
  const Case& c = GetParam();
  MemoryPlayer player(c.rows, c.cols, tick_1061, Host::rewraps);
  play(c, player);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnMemory, testing::ValuesIn(cases_for(Console::memory, Host::cuts)),
                         ByName());
INSTANTIATE_TEST_SUITE_P(Cases, OnRewrappingMemory,
                         testing::ValuesIn(cases_for(Console::memory, Host::rewraps)), ByName());

// The in-memory window as the Windows console's hosts, the differential's reference there
// (host_model.hpp): each case here shows one way they move rows otherwise than a terminal's,
// or how that console's game sees a change.
struct WindowsCase {
  Host host;
  const char* text;
  friend void PrintTo(const WindowsCase& c, std::ostream* os) { *os << parse_one(c.text).name; }
};

class OnMemoryAsTheWindowsConsole : public testing::TestWithParam<WindowsCase> {};

TEST_P(OnMemoryAsTheWindowsConsole, Plays) {
  const Case c = parse_one(GetParam().text);
  MemoryPlayer player(c.rows, c.cols, tick_1061, GetParam().host, Told::last_only,
                      Rewrapper::keeps_cursor, Console::windows);
  play(c, player);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, OnMemoryAsTheWindowsConsole,
    testing::Values(
        // A change followed by keys that mean nothing (F10) is not looked at: the host's cut rows
        // and its cursor stay; the next key that means something draws the line again.
        WindowsCase{Host::cuts,
                    "case SeesAChangeAtAKeyThatMeansSomething\n"
                    "window 30x6\n"
                    "keys a<Enter>1234567891\n"
                    "screen\n"
                    "Game 1 - 10                   |\n"
                    "                              |\n"
                    "Enter A Guess: 1234567891     |\n"
                    "                              |\n"
                    "                              |\n"
                    "                              |\n"
                    "cursor 2 25\n"
                    "resize 20x6\n"
                    "keys <F10>\n"
                    "screen\n"
                    "Game 1 - 10         |\n"
                    "                    |\n"
                    "Enter A Guess: 12345|\n"
                    "                    |\n"
                    "                    |\n"
                    "                    |\n"
                    "cursor 2 19\n"
                    "keys <End>\n"
                    "screen\n"
                    "Game 1 - 10         |\n"
                    "                    |\n"
                    "Enter A Guess: 12345|\n"
                    "Enter A Guess: 12345|\n"
                    "67891               |\n"
                    "                    |\n"
                    "cursor 4 5\n"},
        // A shorter cutting host gives up the rows below the cursor first, whatever they hold: the
        // line's second row, below the prompt's after Home.
        WindowsCase{Host::cuts,
                    "case CutsTheRowsBelowTheCursorFirst\n"
                    "window 20x6\n"
                    "keys a<Enter>123456789012<Home>\n"
                    "screen\n"
                    "Game 1 - 10         |\n"
                    "                    |\n"
                    "Enter A Guess: 12345|\n"
                    "6789012             |\n"
                    "                    |\n"
                    "                    |\n"
                    "cursor 2 15\n"
                    "resize 20x3\n"
                    "keys <End>\n"
                    "screen\n"
                    "Enter A Guess: 12345|\n"
                    "Enter A Guess: 12345|\n"
                    "6789012             |\n"
                    "cursor 2 7\n"},
        // The window reads its cells back: a cursor on another row in the line's column, where the
        // prompt's row was cut by a narrower width passed through, draws the line from a fresh row.
        WindowsCase{Host::cuts,
                    "case ReadsItsCellsBack\n"
                    "window 15x5\n"
                    "keys a<Enter>\n"
                    "screen\n"
                    "Game 1 - 10    |\n"
                    "               |\n"
                    "Enter A Guess: |\n"
                    "               |\n"
                    "               |\n"
                    "cursor 3 0\n"
                    "keys 6<Ctrl+[>57Yx<Ctrl+X><Alt+x>0Ac !3<Tab>,<Ctrl+O>9\n"
                    "screen\n"
                    "Game 1 - 10    |\n"
                    "               |\n"
                    "Enter A Guess: |\n"
                    "57Yx↑0Ac !3○,☼9|\n"
                    "               |\n"
                    "cursor 4 0\n"
                    "drag 32x4 12x20 62x11 30ms\n"
                    "keys 9\n"
                    "screen\n"
                    "                                                              |\n"
                    "Enter A Gues                                                  |\n"
                    "57Yx↑0Ac !3○                                                  |\n"
                    "57Yx↑0Ac !3○,☼99                                              |\n"
                    "                                                              |\n"
                    "                                                              |\n"
                    "                                                              |\n"
                    "                                                              |\n"
                    "                                                              |\n"
                    "                                                              |\n"
                    "                                                              |\n"
                    "cursor 3 16\n"},
        // The game's scrolled rows go nowhere: a taller rewrapping host has no rows above to take
        // back.
        WindowsCase{Host::rewraps,
                    "case ScrollsNothingIntoTheHistory\n"
                    "window 17x3\n"
                    "keys A<Enter>43c3\n"
                    "screen\n"
                    "                 |\n"
                    "Enter A Guess: 43|\n"
                    "c3               |\n"
                    "cursor 2 2\n"
                    "resize 56x6\n"
                    "keys +<Enter>\n"
                    "screen\n"
                    "                                                        |\n"
                    "Enter A Guess: 43c3+                                    |\n"
                    "Incorrect Input - Please Try Again                      |\n"
                    "                                                        |\n"
                    "Enter A Guess:                                          |\n"
                    "                                                        |\n"
                    "cursor 4 15\n"},
        // What the rewrapping host keeps of a row: up to its last character, on the cursor's row up
        // to the cursor; not the blanks the game wrote after Backspace.
        WindowsCase{Host::rewraps,
                    "case RewrapKeepsARowUpToItsLastCharacter\n"
                    "window 20x5\n"
                    "keys a<Enter>123<Backspace><Backspace>\n"
                    "screen\n"
                    "Game 1 - 10         |\n"
                    "                    |\n"
                    "Enter A Guess: 1    |\n"
                    "                    |\n"
                    "                    |\n"
                    "cursor 2 16\n"
                    "resize 16x5\n"
                    "keys 2\n"
                    "screen\n"
                    "Game 1 - 10     |\n"
                    "                |\n"
                    "Enter A Guess: 1|\n"
                    "Enter A Guess: 1|\n"
                    "2               |\n"
                    "cursor 4 1\n"},
        // The rewrapping host joins again a row it split to the next only while neither has changed
        // since: here the game's scroll moved other text into both.
        WindowsCase{Host::rewraps,
                    "case JoinsAgainOnlyTheRowsItSplitWhileUnchanged\n"
                    "window 30x4\n"
                    "keys a<Enter>1234567890123\n"
                    "screen\n"
                    "Game 1 - 10                   |\n"
                    "                              |\n"
                    "Enter A Guess: 1234567890123  |\n"
                    "                              |\n"
                    "cursor 2 28\n"
                    "resize 20x4\n"
                    "keys 4\n"
                    "screen\n"
                    "Enter A Guess: 12345|\n"
                    "67890123            |\n"
                    "Enter A Guess: 12345|\n"
                    "678901234           |\n"
                    "cursor 3 9\n"
                    "resize 30x4\n"
                    "keys <End>\n"
                    "screen\n"
                    "Enter A Guess: 12345          |\n"
                    "67890123                      |\n"
                    "Enter A Guess: 12345678901234 |\n"
                    "                              |\n"
                    "cursor 2 29\n"},
        // A window made taller than the buffer it had: its new rows are blank rows of the buffer,
        // and the window ends where the last of them ends after the rewrap, the cursor inside it.
        WindowsCase{Host::rewraps,
                    "case TallerThanItsBufferThenNarrower\n"
                    "window 20x4\n"
                    "keys a<Enter>123\n"
                    "screen\n"
                    "Game 1 - 10         |\n"
                    "                    |\n"
                    "Enter A Guess: 123  |\n"
                    "                    |\n"
                    "cursor 2 18\n"
                    "resize 5x8\n"
                    "keys 4\n"
                    "screen\n"
                    " A Gu|\n"
                    "ess: |\n"
                    "123  |\n"
                    "Enter|\n"
                    " A Gu|\n"
                    "ess: |\n"
                    "1234 |\n"
                    "     |\n"
                    "cursor 6 4\n"},
        // Rewrapped past the buffer's 300 rows (each a row of one column), the host loses the
        // oldest rows, not those at the cursor.
        WindowsCase{
            Host::rewraps,
            "case AnOverfullBufferLosesItsOldestRows\n"
            "window 80x12\n"
            "keys c<Enter><100*1><Enter><100*1><Enter><100*2>\n"
            "screen\n"
            "Game 1 - 1000                                                                   |\n"
            "                                                                                |\n"
            "Enter A Guess: 11111111111111111111111111111111111111111111111111111111111111111|\n"
            "11111111111111111111111111111111111                                             |\n"
            "Incorrect Input - Please Try Again                                              |\n"
            "                                                                                |\n"
            "Enter A Guess: 11111111111111111111111111111111111111111111111111111111111111111|\n"
            "11111111111111111111111111111111111                                             |\n"
            "Incorrect Input - Please Try Again                                              |\n"
            "                                                                                |\n"
            "Enter A Guess: 22222222222222222222222222222222222222222222222222222222222222222|\n"
            "22222222222222222222222222222222222                                             |\n"
            "cursor 11 35\n"
            "resize 1x4\n"
            "keys 3\n"
            "screen\n"
            "2|\n"
            "2|\n"
            "3|\n"
            " |\n"
            "cursor 3 0\n"
            "resize 80x12\n"
            "keys <End>\n"
            "screen\n"
            "Incorrect Input - Please Try Again                                              |\n"
            "                                                                                |\n"
            "Enter A Guess: 11111111111111111111111111111111111111111111111111111111111111111|\n"
            "11111111111111111111111111111111111                                             |\n"
            "Incorrect Input - Please Try Again                                              |\n"
            "                                                                                |\n"
            "Enter A Guess: 22222222222222222222222222222222222222222222222222222222222222222|\n"
            "222222222222222222222222222222222                                               |\n"
            "3                                                                               |\n"
            "Enter A Guess: 22222222222222222222222222222222222222222222222222222222222222222|\n"
            "222222222222222222222222222222222223                                            |\n"
            "                                                                                |\n"
            "cursor 10 36\n"}),
    [](const testing::TestParamInfo<WindowsCase>& info) {
      return parse_one(info.param.text).name;
    });

struct Notation {
  const char* name;
  const char* text;
  std::vector<Key> keys;
};

class KeyNotation : public testing::TestWithParam<Notation> {};

TEST_P(KeyNotation, ReadsAndWritesBack) {
  EXPECT_EQ(parse_keys(GetParam().text), GetParam().keys);
  EXPECT_EQ(parse_keys(notation(GetParam().keys)), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyNotation,
    testing::Values(
        Notation{"Text",
                 "a1 ",
                 {{KeyName::character, 'a'}, {KeyName::character, '1'}, {KeyName::character, ' '}}},
        Notation{"Named",
                 "<Left><KpEnter><F12>",
                 {{KeyName::left, 0}, {KeyName::keypad_enter, 0}, {KeyName::function, 12}}},
        Notation{"Ctrl",
                 "<Ctrl+@><Ctrl+[><Ctrl+S>",
                 {{KeyName::ctrl, '@'}, {KeyName::ctrl, '['}, {KeyName::ctrl, 'S'}}},
        Notation{"Alt", "<Alt+x>", {{KeyName::alt, 'x'}}},
        Notation{"EightBitByUtf8", "é€", {{KeyName::character, 0xE9}, {KeyName::character, 0x80}}},
        Notation{
            "ByCode",
            "<xE9><Tab><lt>",
            {{KeyName::character, 0xE9}, {KeyName::character, '\t'}, {KeyName::character, '<'}}},
        Notation{"Repeated",
                 "<3*ab>",
                 {{KeyName::character, 'a'},
                  {KeyName::character, 'b'},
                  {KeyName::character, 'a'},
                  {KeyName::character, 'b'},
                  {KeyName::character, 'a'},
                  {KeyName::character, 'b'}}}),
    ByName());

struct Mistake {
  const char* name;
  const char* text;
  const char* says;  // part of the message, after "file:line: "
};

class BadCases : public testing::TestWithParam<Mistake> {};

TEST_P(BadCases, NameTheLineAndTheFault) {
  try {
    parse("t.case", GetParam().text);
    ADD_FAILURE() << "taken";
  } catch (const BadCase& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Format, BadCases,
    testing::Values(
        Mistake{"NamePerHostWithASpace", "case A / B C\nwindow 3x1\nkeys a\n",
                "t.case:1: a case named per kind of host is"},
        Mistake{"UnknownKey", "case A\nwindow 3x1\nkeys <Lft>\n", "t.case:3: unknown key <Lft>"},
        Mistake{"RowTooWide", "case A\nwindow 3x1\nkeys\nscreen\nabcd|\ncursor 0 0\n",
                "t.case:6: a row of 4 cells in a window 3 wide"},
        Mistake{"TooFewRows", "case A\nwindow 3x2\nscreen\nabc|\ncursor 0 0\n",
                "t.case:5: a screen of 1 rows in a window of 2"},
        Mistake{"RowWithoutEdge", "case A\nwindow 3x1\nscreen\nabc\n",
                "t.case:4: a screen row must end with '|'"},
        Mistake{"NoCursor", "case A\nwindow 3x1\nscreen\nabc|\n",
                "the last screen has no cursor line"},
        Mistake{"ExitBeforeAStep", "case A\nwindow 3x1\nexit 0\n",
                "t.case:3: exit <status> after a step"},
        Mistake{"KeysBeforeTheWindow", "case A\nkeys a\n",
                "t.case:2: keys before the window's size"},
        Mistake{"TailNotAtTheCursor", "case A\nwindow 3x2\nkeys\ntail\nabc|\nabc|\ncursor 0 0\n",
                "t.case:7: a tail ends at the cursor's row"},
        Mistake{"RawControlCode", "case A\nwindow 3x1\nkeys a\tb\n",
                "t.case:3: a control code written raw"},
        Mistake{"NoSteps", "case A\nwindow 3x1\ncase B\n",
                "t.case:3: the case before has no steps"},
        Mistake{"UnknownConsole", "case A\nonly dos: old\n", "t.case:2: unknown console dos"},
        Mistake{"ResizeWithoutASize", "case A\nwindow 3x1\nresize 4\n",
                "t.case:3: resize wants <columns>x<rows>"},
        Mistake{"DragOfOneSize", "case A\nwindow 3x1\ndrag 4x1\n",
                "t.case:3: a drag goes through two sizes or more"},
        Mistake{"ScreenAtTheOldSize", "case A\nwindow 3x1\nresize 2x1\nscreen\nabc|\ncursor 0 0\n",
                "t.case:6: a row of 3 cells in a window 2 wide"},
        Mistake{"OneKindOfHostOnly", "case A\nwindow 3x1\nresize 2x1\ncut\nab|\ncursor 0 0\n",
                "t.case:3: a step with a screen for one kind of host needs one for the other"},
        Mistake{"OutputOfAKey", "case A\nwindow 3x1\noutput a<Left>\n",
                "t.case:3: output is characters: <Left>"}),
    ByName());

TEST(CaseNames, EachKindOfHostGetsItsOwnName) {
  std::map<std::string, std::string> cut;  // by file:line
  for (const Case& c : cases_for(Console::memory, Host::cuts)) {
    cut[c.file + ":" + std::to_string(c.line)] = c.name;
  }
  std::size_t named = 0;
  for (const Case& c : cases_for(Console::memory, Host::rewraps)) {
    if (c.rewrapped_name.empty()) continue;
    ++named;
    const std::string at = c.file + ":" + std::to_string(c.line);
    EXPECT_EQ(c.name, c.rewrapped_name) << at;
    EXPECT_NE(cut[at], c.rewrapped_name) << at;
  }
  EXPECT_GT(named, 0U) << "no case is named per kind of host";
}

TEST(Tail, RowsEndAtTheCursorsRow) {
  const Case c = parse_one("case A\nwindow 2x3\nkeys\ntail\nb |\nc |\ncursor last 1\n");
  const Expected& e = *c.steps[0].screen;
  EXPECT_TRUE(e.matches({{"a ", "b ", "c "}, 2, 1}));
  EXPECT_FALSE(e.matches({{"b ", "c ", "  "}, 2, 1}));  // not at the cursor's row
  EXPECT_FALSE(e.matches({{"a ", "b ", "c "}, 2, 0}));
  EXPECT_FALSE(e.matches({{"c ", "  ", "  "}, 0, 1}));  // fewer rows above the cursor
}

// The steps of a resize, and the screens by kind of host, each at the size of its step.
TEST(ResizeSteps, SizesAndScreensByKindOfHost) {
  const Case c = parse_one(
      "case A\nwindow 3x2\nkeys 1\nresize 2x1 redrawn\ncut\n1 |\ncursor 0 1\nrewrapped\n"
      "1 |\ncursor 0 1\ndrag 4-6x1 3x2 30ms\nscreen\n1  |\n   |\ncursor 0 1\nhistory\nab |\n|\n"
      "stop\ncontinue\noutput a<x0D><x0A>\nevery 1-2\n");
  ASSERT_EQ(c.steps.size(), 7u);
  const Step& resize = c.steps[1];
  EXPECT_EQ(resize.kind, Step::Kind::resize);
  EXPECT_EQ(resize.sizes, (std::vector<Size>{{2, 1}}));
  EXPECT_TRUE(resize.redrawn);
  EXPECT_EQ(resize.wanted(Host::cuts), &*resize.cut);
  EXPECT_EQ(resize.wanted(Host::rewraps), &*resize.rewrapped);
  const Step& drag = c.steps[2];
  EXPECT_EQ(drag.sizes, (std::vector<Size>{{4, 1}, {5, 1}, {6, 1}, {3, 2}}));
  EXPECT_EQ(drag.gap_ms, 30);
  EXPECT_FALSE(drag.redrawn);
  EXPECT_EQ(drag.wanted(Host::cuts), &*drag.screen);
  EXPECT_EQ(*drag.history, (std::vector<std::string>{"ab", ""}));
  EXPECT_EQ(c.steps[3].kind, Step::Kind::stop);
  EXPECT_EQ(c.steps[4].kind, Step::Kind::resume);
  EXPECT_EQ(c.steps[5].text, "a\r\n");
  EXPECT_EQ(notation(c.steps[6].keys), "1<Enter>2<Enter>");
  EXPECT_TRUE(c.stops());
}

// tmux's rewrap, as seen in tmux 3.3a: how many rows a taller window then takes back from the
// history, and where a cursor past its row's text goes.
HostRow row(std::string_view text, int width, bool wrapped = false) {
  std::string cells(text);
  cells.resize(static_cast<std::size_t>(width), ' ');
  return {cells, wrapped, text.size(), {}};
}

// Window 10x3: X and Y moved into the history by a clear, then fifteen a's (wrapped by the
// host) twice and 1 to 4; the window then 20 wide.
TEST(TmuxHistory, RowsJoinedInTheHistoryTakeThemFromTheCount) {
  const std::string a(10, 'a');
  HostScreen s;
  s.history = {row("X", 10),     row("Y", 10),     row(a, 10, true), row("aaaaa", 10),
               row(a, 10, true), row("aaaaa", 10), row("1", 10)};
  s.pullable = 5;
  s.rows = {row("2", 10), row("3", 10), row("4", 10)};
  s.row = 2;
  s.col = 1;
  resize(s, Host::rewraps, {20, 3});
  EXPECT_EQ(s.history.size(), 5u);
  EXPECT_EQ(s.pullable, 3u);
}

// Window 36x16, nothing in the history: a row split at the top pushes a row off that comes
// back; one split below an unsplit row pushes one off too, but it does not come back.
TEST(TmuxHistory, OnlyRowsSplitFromTheTopDownCount) {
  struct Rows {
    std::vector<std::string> text;
    std::size_t history;
    std::size_t pullable;
  };
  const std::string p = "Please Select A Game:";
  for (const Rows& r : {Rows{{p, p, p}, 3, 3}, Rows{{p, "x", p}, 2, 1}, Rows{{"x", p, p}, 2, 0}}) {
    HostScreen s;
    for (const std::string& t : r.text) s.rows.push_back(row(t, 36));
    while (s.rows.size() < 16) s.rows.push_back(row("", 36));
    s.row = 3;
    resize(s, Host::rewraps, {12, 16});
    EXPECT_EQ(s.history.size(), r.history) << r.text[0] << " " << r.text[1];
    EXPECT_EQ(s.pullable, r.pullable) << r.text[0] << " " << r.text[1];
  }
}

TEST(TmuxHistory, ACursorPastTheTextGoesToItsEnd) {
  for (const Rewrapper rewrapper : {Rewrapper::keeps_cursor, Rewrapper::tmux}) {
    HostScreen s;
    s.rows = {row("1234", 67)};
    s.col = 20;
    s.rewrapper = rewrapper;
    resize(s, Host::rewraps, {69, 1});
    EXPECT_EQ(s.col, rewrapper == Rewrapper::tmux ? 4 : 20);
  }
}

// Window 64x1, its row written to the last column (blanks erased the rest of a line): 40 wide,
// tmux shows the row's second part and its cursor leaves the first for the window's first cell.
TEST(TmuxHistory, TheWindowEndsAtTheLastRowWhereverTheCursorIs) {
  for (const Rewrapper rewrapper : {Rewrapper::keeps_cursor, Rewrapper::tmux}) {
    const bool tmux = rewrapper == Rewrapper::tmux;
    HostScreen s;
    s.history = {row("x", 64)};
    s.pullable = 1;
    s.rows = {row("Enter A Guess: N27" + std::string(46, ' '), 64)};
    s.col = 18;
    s.rewrapper = rewrapper;
    resize(s, Host::rewraps, {40, 1});
    EXPECT_EQ(s.history.size(), tmux ? 2u : 1u);
    EXPECT_EQ(s.rows.front().cells,
              tmux ? std::string(40, ' ') : "Enter A Guess: N27" + std::string(22, ' '));
    EXPECT_EQ(s.col, tmux ? 0 : 18);
  }
}

}  // namespace
}  // namespace conformance
