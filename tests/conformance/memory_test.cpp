// Every conformance case on the in-memory window, and the case format's own rules.

#include <gtest/gtest.h>

#include "tests/case_name.hpp"
#include "tests/conformance/case.hpp"
#include "tests/conformance/memory_player.hpp"

namespace conformance {
namespace {

// Secrets 5 of 10, 42 of 100, 416 of 1000; no case depends on them.
std::uint32_t tick_1061() {
  return 1061;
}

class OnMemory : public testing::TestWithParam<Case> {};

TEST_P(OnMemory, Plays) {
  const Case& c = GetParam();
  MemoryPlayer player(c.rows, c.cols, tick_1061);
  play(c, player);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnMemory, testing::ValuesIn(cases_for(Console::memory)), ByName());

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
        Mistake{"UnknownConsole", "case A\nonly dos: old\n", "t.case:2: unknown console dos"}),
    ByName());

TEST(Tail, RowsEndAtTheCursorsRow) {
  const Case c = parse_one("case A\nwindow 2x3\nkeys\ntail\nb |\nc |\ncursor last 1\n");
  const Expected& e = *c.steps[0].screen;
  EXPECT_TRUE(e.matches({{"a ", "b ", "c "}, 2, 1}));
  EXPECT_FALSE(e.matches({{"b ", "c ", "  "}, 2, 1}));  // not at the cursor's row
  EXPECT_FALSE(e.matches({{"a ", "b ", "c "}, 2, 0}));
  EXPECT_FALSE(e.matches({{"c ", "  ", "  "}, 0, 1}));  // fewer rows above the cursor
}

}  // namespace
}  // namespace conformance
