#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "console/key.hpp"

namespace console {

// Turns the bytes a terminal sends into keys. Pure: it is told of the passing of time by
// expire(), so a lone Esc can be told from the start of a sequence without a clock.
class KeyDecoder {
 public:
  // How long the terminal reader waits, after a byte that leaves the decoder waiting(),
  // before it calls expire().
  static constexpr int wait_ms = 50;

  // Appends the keys that this byte completes.
  void feed(unsigned char byte, std::vector<Key>& keys);
  // No byte came within wait_ms: whatever is held is complete as it stands.
  void expire(std::vector<Key>& keys);
  // True while held bytes may still change meaning with the next byte.
  bool waiting() const;
  // The terminal was asked where its cursor is. Until a report comes, ESC followed by one is
  // Esc and then the answer, not Alt with a key: the Esc was pressed just before the answer
  // came, or was still held when the question went out.
  void expect_cursor_report() { report_owed_ = true; }

 private:
  enum class State : unsigned char {
    ground,
    escape,              // ESC seen
    escape_escape,       // ESC ESC: Esc twice, or Alt with a key that sends a sequence
    sequence,            // ESC [ or ESC O, parameter and intermediate bytes being held
    linux_function_key,  // ESC [ [: the Linux console's F1-F5, one byte to come
    utf8,                // a UTF-8 lead byte seen, continuation bytes to come
  };
  // Longer sequences are still swallowed, but their bytes are no longer held.
  static constexpr std::size_t max_held = 32;

  void start(unsigned char byte, std::vector<Key>& keys);
  void start_utf8(unsigned char byte, bool after_escape, std::vector<Key>& keys);
  void begin_sequence(unsigned char introducer, bool alt);
  void continue_sequence(unsigned char byte, std::vector<Key>& keys);
  void finish_sequence(unsigned char final_byte, std::vector<Key>& keys);
  void continue_utf8(unsigned char byte, std::vector<Key>& keys);
  void give_up_utf8(std::vector<Key>& keys);

  State state_ = State::ground;
  unsigned char introducer_ = 0;  // '[' or 'O'
  std::array<unsigned char, max_held> held_{};
  std::size_t held_size_ = 0;
  bool overflowed_ = false;
  bool alt_ = false;           // the sequence came after an extra ESC: Alt with that key
  bool after_escape_ = false;  // the UTF-8 character came with Alt
  bool report_owed_ = false;
  std::size_t utf8_missing_ = 0;
  unsigned char next_low_ = 0x80;  // range of the next continuation byte
  unsigned char next_high_ = 0xBF;
  char32_t code_point_ = 0;
};

}  // namespace console
