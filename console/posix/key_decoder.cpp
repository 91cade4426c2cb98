// Bytes a terminal sends, and the keys they mean here:
//
//   CR, LF, ESC O M              Enter (LF: tmux's keypad Enter, Ctrl+J; ESC O M: keypad
//                                Enter in application mode)
//   DEL, BS                      Backspace
//   ESC, then nothing for a while  Esc
//   ESC [ D, ESC O D             Left        ESC [ C, ESC O C   Right
//   ESC [ H, ESC O H, ESC [ 1 ~, ESC [ 7 ~   Home
//   ESC [ F, ESC O F, ESC [ 4 ~, ESC [ 8 ~   End
//   ESC O o                      keypad /
//   ESC O j k l m n p-y X        keypad * + , - . 0-9 = in application mode: their characters
//   ESC [ row ; col R            cursor position report (the answer to ESC [ 6 n)
//   ESC x (x starting no CSI or SS3)         Alt+x: ignored, x swallowed
//   ESC ESC [ ..., ESC ESC O x   Alt with a key that sends a sequence: ignored, swallowed;
//                                but ESC ESC [ row ; col R while a report is owed: Esc, then
//                                the report
//   any other CSI (ESC [ params intermediates final) or SS3 (ESC O params final),
//   ESC [ [ x (Linux console F1-F5)          ignored, swallowed whole
//
// A key sequence arrives from the terminal in one burst, so ESC followed by nothing within
// wait_ms is the Esc key. Text arrives as UTF-8 and becomes the Windows-1252 character.

#include "console/posix/key_decoder.hpp"

#include "console/charset.hpp"

namespace console {

namespace {

constexpr unsigned char esc = 0x1B;

bool is_parameter_or_intermediate(unsigned char b) {
  return b >= 0x20 && b <= 0x3F;
}
bool is_final(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

// A report's row or column: plain decimal digits, no larger than a winsize can hold.
bool parse_number(const unsigned char* first, const unsigned char* last, int& value) {
  if (first == last) return false;
  value = 0;
  for (; first != last; ++first) {
    if (*first < '0' || *first > '9') return false;
    value = value * 10 + (*first - '0');
    if (value > 65535) return false;
  }
  return true;
}

Key ss3_key(unsigned char final_byte) {
  switch (final_byte) {
    case 'D':
      return key(KeyKind::left);
    case 'C':
      return key(KeyKind::right);
    case 'H':
      return key(KeyKind::home);
    case 'F':
      return key(KeyKind::end);
    case 'M':
      return key(KeyKind::enter);
    case 'o':
      return key(KeyKind::keypad_slash);
    case 'j':
      return character('*');
    case 'k':
      return character('+');
    case 'l':
      return character(',');
    case 'm':
      return character('-');
    case 'n':
      return character('.');
    case 'X':
      return character('=');
    default:
      if (final_byte >= 'p' && final_byte <= 'y') {
        return character(static_cast<unsigned char>('0' + (final_byte - 'p')));
      }
      return key(KeyKind::ignored);
  }
}

}  // namespace

void KeyDecoder::feed(unsigned char byte, std::vector<Key>& keys) {
  switch (state_) {
    case State::ground:
      start(byte, keys);
      return;
    case State::escape:
      if (byte == esc) {
        state_ = State::escape_escape;
      } else if (byte == '[' || byte == 'O') {
        begin_sequence(byte, false);
      } else if (byte >= 0x80) {
        state_ = State::ground;
        start_utf8(byte, true, keys);
      } else {
        state_ = State::ground;
        keys.push_back(key(KeyKind::ignored));
      }
      return;
    case State::escape_escape:
      // Terminals that send Alt as an ESC prefix send Alt+Left as ESC ESC [ D: one key,
      // ignored like any Alt key. Otherwise the first ESC was an Esc of its own.
      if (byte == '[' || byte == 'O') {
        begin_sequence(byte, true);
        return;
      }
      keys.push_back(key(KeyKind::escape));
      // The second ESC, with this byte, starts over; a third ESC keeps two held.
      if (byte != esc) {
        state_ = State::escape;
        feed(byte, keys);
      }
      return;
    case State::sequence:
      continue_sequence(byte, keys);
      return;
    case State::linux_function_key:
      state_ = State::ground;
      keys.push_back(key(KeyKind::ignored));
      if (byte < 0x20 || byte > 0x7E) start(byte, keys);
      return;
    case State::utf8:
      continue_utf8(byte, keys);
      return;
  }
}

void KeyDecoder::expire(std::vector<Key>& keys) {
  switch (state_) {
    case State::ground:
      return;
    case State::escape:
      keys.push_back(key(KeyKind::escape));
      break;
    case State::escape_escape:
      keys.push_back(key(KeyKind::escape));
      keys.push_back(key(KeyKind::escape));
      break;
    case State::sequence:
    case State::linux_function_key:
      keys.push_back(key(KeyKind::ignored));
      break;
    case State::utf8:
      give_up_utf8(keys);
      break;
  }
  state_ = State::ground;
}

bool KeyDecoder::waiting() const {
  return state_ != State::ground;
}

void KeyDecoder::start(unsigned char byte, std::vector<Key>& keys) {
  switch (byte) {
    case esc:
      state_ = State::escape;
      return;
    case '\r':
    case '\n':
      keys.push_back(key(KeyKind::enter));
      return;
    case 127:
    case '\b':
      keys.push_back(key(KeyKind::backspace));
      return;
    default:
      if (byte >= 0x80) {
        start_utf8(byte, false, keys);
      } else {
        keys.push_back(character(byte));
      }
  }
}

void KeyDecoder::begin_sequence(unsigned char introducer, bool alt) {
  state_ = State::sequence;
  introducer_ = introducer;
  held_size_ = 0;
  overflowed_ = false;
  alt_ = alt;
}

void KeyDecoder::continue_sequence(unsigned char byte, std::vector<Key>& keys) {
  if (introducer_ == '[' && held_size_ == 0 && !overflowed_ && byte == '[') {
    state_ = State::linux_function_key;
  } else if (is_parameter_or_intermediate(byte)) {
    if (held_size_ < held_.size()) {
      held_[held_size_++] = byte;
    } else {
      overflowed_ = true;
    }
  } else if (is_final(byte)) {
    state_ = State::ground;
    finish_sequence(byte, keys);
  } else {
    // Not part of any sequence: what came so far is a broken key, the byte means itself.
    state_ = State::ground;
    keys.push_back(key(KeyKind::ignored));
    start(byte, keys);
  }
}

void KeyDecoder::finish_sequence(unsigned char final_byte, std::vector<Key>& keys) {
  if (overflowed_ || (alt_ && !(report_owed_ && final_byte == 'R'))) {
    keys.push_back(key(KeyKind::ignored));
    return;
  }
  const unsigned char* first = held_.data();
  const unsigned char* last = first + held_size_;
  if (introducer_ == 'O') {
    // Parameters here are an older terminal's modifiers (ESC O 5 D): not the plain key.
    keys.push_back(held_size_ == 0 ? ss3_key(final_byte) : key(KeyKind::ignored));
    return;
  }
  const auto held_is = [&](unsigned char b) { return held_size_ == 1 && held_[0] == b; };
  Key k = key(KeyKind::ignored);
  if (held_size_ == 0) {
    if (final_byte == 'D') k = key(KeyKind::left);
    if (final_byte == 'C') k = key(KeyKind::right);
    if (final_byte == 'H') k = key(KeyKind::home);
    if (final_byte == 'F') k = key(KeyKind::end);
  } else if (final_byte == '~') {
    if (held_is('1') || held_is('7')) k = key(KeyKind::home);
    if (held_is('4') || held_is('8')) k = key(KeyKind::end);
  } else if (final_byte == 'R') {
    const unsigned char* semicolon = first;
    while (semicolon != last && *semicolon != ';') ++semicolon;
    int row = 0;
    int col = 0;
    // Rows and columns count from 1: a 0 is no report a terminal sends.
    if (semicolon != last && parse_number(first, semicolon, row) &&
        parse_number(semicolon + 1, last, col) && row > 0 && col > 0) {
      k = Key{KeyKind::cursor_report, 0, row, col};
    }
  }
  if (alt_) {
    // Not a report after all: Alt with a key, as without one owed.
    if (k.kind != KeyKind::cursor_report) {
      keys.push_back(key(KeyKind::ignored));
      return;
    }
    keys.push_back(key(KeyKind::escape));
  }
  if (k.kind == KeyKind::cursor_report) report_owed_ = false;
  keys.push_back(k);
}

void KeyDecoder::start_utf8(unsigned char byte, bool after_escape, std::vector<Key>& keys) {
  // The lead byte fixes the length and the range of the first continuation byte; the narrow
  // ranges shut out overlong forms, surrogates and code points above U+10FFFF.
  std::size_t missing = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    missing = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    missing = 2;
    if (byte == 0xE0) low = 0xA0;
    if (byte == 0xED) high = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    missing = 3;
    if (byte == 0xF0) low = 0x90;
    if (byte == 0xF4) high = 0x8F;
  } else {
    keys.push_back(after_escape ? key(KeyKind::ignored) : character(byte));
    return;
  }
  state_ = State::utf8;
  after_escape_ = after_escape;
  utf8_missing_ = missing;
  next_low_ = low;
  next_high_ = high;
  code_point_ = byte & (0x3F >> missing);
  held_[0] = byte;
  held_size_ = 1;
}

void KeyDecoder::continue_utf8(unsigned char byte, std::vector<Key>& keys) {
  if (byte < next_low_ || byte > next_high_) {
    give_up_utf8(keys);
    state_ = State::ground;
    start(byte, keys);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  held_[held_size_++] = byte;
  next_low_ = 0x80;
  next_high_ = 0xBF;
  if (--utf8_missing_ > 0) return;
  state_ = State::ground;
  keys.push_back(after_escape_ ? key(KeyKind::ignored) : character(from_unicode(code_point_)));
}

void KeyDecoder::give_up_utf8(std::vector<Key>& keys) {
  if (after_escape_) {
    keys.push_back(key(KeyKind::ignored));
    return;
  }
  // Not UTF-8 after all: each byte is the 8-bit character it is.
  for (std::size_t i = 0; i < held_size_; ++i) keys.push_back(character(held_[i]));
}

}  // namespace console
