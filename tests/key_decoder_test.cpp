#include "console/posix/key_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "case_name.hpp"

namespace console {

// Readable failures: the kind by name, the character in hex.
void PrintTo(const Key& k, std::ostream* os) {
  static const char* const names[] = {
      "character", "enter", "backspace",    "escape",  "left",          "right",
      "home",      "end",   "keypad_slash", "ignored", "cursor_report", "end_of_input",
  };
  *os << names[static_cast<int>(k.kind)];
  if (k.kind == KeyKind::character) *os << "(0x" << std::hex << int{k.ch} << std::dec << ")";
  if (k.kind == KeyKind::cursor_report) *os << "(" << k.row << "," << k.col << ")";
}

namespace {

using namespace std::string_literals;

const Key enter = key(KeyKind::enter);
const Key backspace = key(KeyKind::backspace);
const Key escape = key(KeyKind::escape);
const Key left = key(KeyKind::left);
const Key right = key(KeyKind::right);
const Key home = key(KeyKind::home);
const Key end = key(KeyKind::end);
const Key slash = key(KeyKind::keypad_slash);
const Key ignored = key(KeyKind::ignored);
Key ch(unsigned char c) {
  return character(c);
}
Key report(int row, int col) {
  return {KeyKind::cursor_report, 0, row, col};
}

// Bursts of bytes as the terminal would deliver them: the decoder's wait runs out after
// each burst.
std::vector<Key> decode(const std::vector<std::string>& bursts) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const std::string& burst : bursts) {
    for (char b : burst) decoder.feed(static_cast<unsigned char>(b), keys);
    decoder.expire(keys);
    EXPECT_FALSE(decoder.waiting());
  }
  return keys;
}

struct Case {
  const char* name;
  std::vector<std::string> bursts;
  std::vector<Key> keys;
};

// ESC is written "\033": an octal escape stops after three digits, so a following digit or
// letter stays itself.
const Case cases[] = {
    {"cr", {"\r"}, {enter}},
    {"lf", {"\n"}, {enter}},
    {"keypad_enter_application", {"\033OM"}, {enter}},
    {"del", {"\x7f"}, {backspace}},
    {"bs", {"\b"}, {backspace}},
    {"lone_esc", {"\033"}, {escape}},
    {"esc_twice_quickly", {"\033\033"}, {escape, escape}},
    {"esc_then_left_after_wait", {"\033", "\033[D"}, {escape, left}},
    {"alt_left_as_esc_prefix", {"\033\033[D"}, {ignored}},
    {"alt_f1_as_esc_prefix", {"\033\033[11~x"}, {ignored, ch('x')}},
    {"alt_up_ss3_as_esc_prefix", {"\033\033OA"}, {ignored}},
    {"esc_then_alt_letter", {"\033\033x"}, {escape, ignored}},
    {"esc_three_times", {"\033\033\033"}, {escape, escape, escape}},
    {"esc_then_digit_after_wait", {"\033", "5"}, {escape, ch('5')}},
    {"alt_digit", {"\0335"}, {ignored}},
    {"alt_letter_then_letter", {"\033ax"}, {ignored, ch('x')}},
    {"alt_enter", {"\033\r"}, {ignored}},
    {"alt_utf8", {"\033\xc3\xa9x"}, {ignored, ch('x')}},
    {"alt_broken_utf8", {"\033\xc3x"}, {ignored, ch('x')}},
    {"alt_utf8_cut_by_wait", {"\033\xe2\x82", "x"}, {ignored, ch('x')}},
    {"left_csi", {"\033[D"}, {left}},
    {"left_ss3", {"\033OD"}, {left}},
    {"right_csi", {"\033[C"}, {right}},
    {"right_ss3", {"\033OC"}, {right}},
    {"home_csi", {"\033[H"}, {home}},
    {"home_ss3", {"\033OH"}, {home}},
    {"home_vt220", {"\033[1~"}, {home}},
    {"home_rxvt", {"\033[7~"}, {home}},
    {"end_csi", {"\033[F"}, {end}},
    {"end_ss3", {"\033OF"}, {end}},
    {"end_vt220", {"\033[4~"}, {end}},
    {"end_rxvt", {"\033[8~"}, {end}},
    {"keypad_slash_application", {"\033Oo"}, {slash}},
    {"plain_slash", {"/"}, {ch('/')}},
    {"keypad_digits_application", {"\033Op\033Ou\033Oy"}, {ch('0'), ch('5'), ch('9')}},
    {"keypad_signs_application",
     {"\033Oj\033Ok\033Ol\033Om\033On\033OX"},
     {ch('*'), ch('+'), ch(','), ch('-'), ch('.'), ch('=')}},
    {"keys_back_to_back", {"12\033[D\033[D5\r"}, {ch('1'), ch('2'), left, left, ch('5'), enter}},
    {"paste_markers", {"\033[200~42\033[201~"}, {ignored, ch('4'), ch('2'), ignored}},
    {"csi_cut_by_control", {"\033[1\r"}, {ignored, enter}},
    {"csi_cut_by_esc", {"\033[1;\033[C"}, {ignored, right}},
    {"csi_cut_by_del", {"\033[3\x7f"}, {ignored, backspace}},
    {"csi_cut_by_utf8", {"\033[\xc3\xa9"}, {ignored, ch(0xE9)}},
    {"linux_key_cut_by_control", {"\033[[\r"}, {ignored, enter}},
    {"csi_cut_by_wait", {"\033[1;5", "x"}, {ignored, ch('x')}},
    {"ss3_cut_by_wait", {"\033O", "x"}, {ignored, ch('x')}},
    {"linux_key_cut_by_wait", {"\033[[", "A"}, {ignored, ch('A')}},
    {"cursor_report", {"\033[12;40R"}, {report(12, 40)}},
    {"cursor_report_large", {"\033[1;65535R"}, {report(1, 65535)}},
    {"cursor_report_between_keys", {"a\033[3;7Rb"}, {ch('a'), report(3, 7), ch('b')}},
    {"report_without_row", {"\033[;5R"}, {ignored}},
    {"report_without_col", {"\033[12R"}, {ignored}},
    {"report_three_numbers", {"\033[1;2;3R"}, {ignored}},
    {"report_private", {"\033[?12;40R"}, {ignored}},
    {"report_beyond_winsize", {"\033[99999999999999999999;1R"}, {ignored}},
    {"report_of_row_0", {"\033[0;1R"}, {ignored}},
    {"report_of_column_0", {"\033[3;0R"}, {ignored}},
    {"utf8_e_acute", {"\xc3\xa9"}, {ch(0xE9)}},
    {"utf8_y_diaeresis", {"\xc3\xbf"}, {ch(0xFF)}},
    {"utf8_euro", {"\xe2\x82\xac"}, {ch(0x80)}},
    {"utf8_right_quote", {"\xe2\x80\x99"}, {ch(0x92)}},
    {"utf8_cjk", {"\xe4\xb8\xad"}, {ch('?')}},
    {"utf8_four_bytes", {"\xf0\x9f\x98\x80"}, {ch('?')}},
    {"utf8_c1_control", {"\xc2\x90"}, {ch('?')}},
    {"stray_continuation", {"\x80\xbf"}, {ch(0x80), ch(0xBF)}},
    {"overlong_two_bytes", {"\xc0\xaf"}, {ch(0xC0), ch(0xAF)}},
    {"overlong_three_bytes", {"\xe0\x80\xaf"}, {ch(0xE0), ch(0x80), ch(0xAF)}},
    {"overlong_four_bytes", {"\xf0\x8f\xbf\xbf"}, {ch(0xF0), ch(0x8F), ch(0xBF), ch(0xBF)}},
    {"surrogate", {"\xed\xa0\x80"}, {ch(0xED), ch(0xA0), ch(0x80)}},
    {"above_unicode", {"\xf4\x90\x80\x80"}, {ch(0xF4), ch(0x90), ch(0x80), ch(0x80)}},
    {"never_a_lead", {"\xf5\xff"}, {ch(0xF5), ch(0xFF)}},
    {"lead_then_ascii",
     {"\xc3"
      "a"},
     {ch(0xC3), ch('a')}},
    {"partial_then_ascii", {"\xe2\x82x"}, {ch(0xE2), ch(0x82), ch('x')}},
    {"lead_then_lead", {"\xc3\xc3\xa9"}, {ch(0xC3), ch(0xE9)}},
    {"lead_then_sequence", {"\xc3\033[D"}, {ch(0xC3), left}},
    {"partial_cut_by_wait", {"\xe2\x82", "\xac"}, {ch(0xE2), ch(0x82), ch(0xAC)}},
    {"printable", {" a~"}, {ch(' '), ch('a'), ch('~')}},
    {"control_codes", {"\t\0\x01\x13\x19\x1a"s}, {ch(9), ch(0), ch(1), ch(19), ch(25), ch(26)}},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class DecoderTable : public testing::TestWithParam<Case> {};

TEST_P(DecoderTable, GivesTheKeys) {
  EXPECT_EQ(decode(GetParam().bursts), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Bytes, DecoderTable, testing::ValuesIn(cases), ByName());

// Keys that yield no character: each sequence is swallowed whole, none of its bytes typed.
const char* const swallowed[] = {
    "\033[A",
    "\033[B",
    "\033OA",
    "\033OB",
    "\033[5~",
    "\033[6~",
    "\033[2~",
    "\033[3~",
    "\033OP",
    "\033OS",
    "\033[15~",
    "\033[24~",
    "\033[11~",
    "\033[14~",
    "\033[[A",
    "\033[[E",
    "\033[1;5D",
    "\033[1;5C",
    "\033[1;2H",
    "\033[1;5F",
    "\033[3;5~",
    "\033[1;2P",
    "\033[E",
    "\033[G",
    "\033O5D",
    "\033O2P",
    "\033[<0;3;4M",
    "\033[?1;2c",
    "\033[ q",
    "\033[1 @",
    "\033[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16D",
};

TEST(Decoder, SwallowsOtherSequencesWhole) {
  for (const char* sequence : swallowed) {
    EXPECT_EQ(decode({sequence + "x"s}), (std::vector<Key>{ignored, ch('x')}))
        << testing::PrintToString(std::string(sequence));
  }
}

TEST(Decoder, WaitsOnlyWhileASequenceIsOpen) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (unsigned char b : "\033[1;5"s) {
    decoder.feed(b, keys);
    EXPECT_TRUE(decoder.waiting());
  }
  EXPECT_TRUE(keys.empty());
  decoder.feed('C', keys);
  EXPECT_FALSE(decoder.waiting());
  decoder.feed(0xE2, keys);
  EXPECT_TRUE(decoder.waiting());
  decoder.feed(0x82, keys);
  EXPECT_TRUE(decoder.waiting());
  decoder.feed(0xAC, keys);
  EXPECT_FALSE(decoder.waiting());
  decoder.feed('a', keys);
  EXPECT_FALSE(decoder.waiting());
  decoder.expire(keys);  // nothing held: nothing to give
  EXPECT_EQ(keys, (std::vector<Key>{ignored, ch(0x80), ch('a')}));
}

// A flood of parameter bytes is still one swallowed key, and what follows is read as usual.
// Held in part, this one would read as a report of column 0.
TEST(Decoder, EndlessSequenceIsOneKey) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (unsigned char b : "\033[1;"s) decoder.feed(b, keys);
  for (int i = 0; i < 100000; ++i) decoder.feed('0', keys);
  EXPECT_TRUE(keys.empty());
  for (unsigned char b : "5R\033[D"s) decoder.feed(b, keys);
  EXPECT_EQ(keys, (std::vector<Key>{ignored, left}));
}

// The terminal has been asked where its cursor is, and the answer comes right after a lone
// ESC: pressed just before it, or held when the question went out. Each case is the keys
// and the answer as the terminal sends them; the bytes may be cut anywhere over up to three
// reads, with or without a pause (the decoder's wait running out) where a cut falls between
// two of them. Every key and the answer come out whole, in order.
struct AnswerCase {
  const char* name;
  std::vector<std::string> sent;  // each a key or the answer
  std::vector<Key> keys;
};

const AnswerCase answer_cases[] = {
    {"esc_then_answer", {"\033", "\033[5;3R"}, {escape, report(5, 3)}},
    {"esc_then_answer_then_keys",
     {"\033", "\033[5;3R", "7", "\033[D", "\x7f"},
     {escape, report(5, 3), ch('7'), left, backspace}},
    {"keys_then_esc_then_answer",
     {"a", "\033[D", "\033", "\033[12;40R"},
     {ch('a'), left, escape, report(12, 40)}},
    {"two_esc_then_answer", {"\033", "\033", "\033[1;1R"}, {escape, escape, report(1, 1)}},
    {"esc_after_the_answer", {"\033[5;3R", "\033"}, {report(5, 3), escape}},
    {"esc_on_both_sides", {"\033", "\033[5;3R", "\033"}, {escape, report(5, 3), escape}},
    // Once the answer is in, ESC before another report is Alt with a key again.
    {"only_the_first_report_is_the_answer",
     {"\033", "\033[5;3R", "\033\033[6;4R", "x"},
     {escape, report(5, 3), ignored, ch('x')}},
    // Alt with a key is still that while the answer is owed.
    {"alt_left_before_the_answer", {"\033\033[D", "\033[5;3R"}, {ignored, report(5, 3)}},
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class AnswerAfterEsc : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerAfterEsc, EveryKeyAndTheAnswerWholeHoweverTheBytesCome) {
  const AnswerCase& c = GetParam();
  std::string bytes;
  std::vector<std::size_t> boundaries;  // where one key or the answer ends
  for (const std::string& s : c.sent) {
    bytes += s;
    boundaries.push_back(bytes.size());
  }
  const auto is_boundary = [&](std::size_t at) {
    return std::find(boundaries.begin(), boundaries.end(), at) != boundaries.end();
  };
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    for (std::size_t j = i; j <= bytes.size(); ++j) {
      for (const bool pause : {false, true}) {
        KeyDecoder decoder;
        decoder.expect_cursor_report();
        std::vector<Key> keys;
        const std::size_t cuts[] = {0, i, j, bytes.size()};
        for (std::size_t r = 0; r + 1 < std::size(cuts); ++r) {
          for (std::size_t b = cuts[r]; b < cuts[r + 1]; ++b) {
            decoder.feed(static_cast<unsigned char>(bytes[b]), keys);
          }
          if (pause && is_boundary(cuts[r + 1])) decoder.expire(keys);
        }
        decoder.expire(keys);
        EXPECT_EQ(keys, c.keys) << "reads cut at " << i << " and " << j
                                << (pause ? ", a pause at each cut between keys" : "");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bytes, AnswerAfterEsc, testing::ValuesIn(answer_cases), ByName());

// With no question asked, ESC before a report is Alt with a key, as it always was.
TEST(Decoder, EscBeforeAReportNobodyAskedForIsAltWithAKey) {
  EXPECT_EQ(decode({"\033\033[5;3R"}), std::vector<Key>{ignored});
}

// The terminal reader may hand bytes over one read(2) at a time or many at once, reuse its
// key vector or not, and call expire() whenever nothing is held: the keys must not change.
TEST(Decoder, KeysDoNotDependOnHowTheBytesAreHandedOver) {
  const std::string alphabet =
      "\033\033\033[[OO;;1234567~~DCHFRMoApx\r\n\x7f\t\x01\xc3\xa9\xe2\x82\xac\xe4\xb8\xad"
      "\xf0\x9f\x98\x80\x80\xbf\xed\xf4";
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    for (int i = 0; i < 64; ++i) bytes += alphabet[pick(random)];

    KeyDecoder whole;
    std::vector<Key> at_once;
    for (char b : bytes) whole.feed(static_cast<unsigned char>(b), at_once);
    whole.expire(at_once);

    KeyDecoder piecewise;
    std::vector<Key> one_by_one;
    for (char b : bytes) {
      std::vector<Key> fresh;
      piecewise.feed(static_cast<unsigned char>(b), fresh);
      if (!piecewise.waiting()) piecewise.expire(fresh);
      one_by_one.insert(one_by_one.end(), fresh.begin(), fresh.end());
    }
    piecewise.expire(one_by_one);

    ASSERT_EQ(at_once, one_by_one) << testing::PrintToString(bytes);
    // Every key comes from at least one byte.
    ASSERT_LE(at_once.size(), bytes.size()) << testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace console
