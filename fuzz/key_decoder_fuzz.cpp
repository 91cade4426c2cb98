// The key decoder on any byte stream, cut into chunks as reads from a terminal would cut it.
//
// Input: byte 0 gives the number m (0-15) of chunk bytes that follow (low 4 bits), and
// whether a cursor report is owed from the start (bit 4), as after a cursor position request,
// so that every decoder begins with expect_cursor_report(); each chunk byte gives
// a chunk's length (low 5 bits, plus 1) and whether the wait for more input runs out after
// it (bit 7). The chunk bytes are used in turn until the rest of the input, the stream,
// is used up. Checked:
//  - every key is well formed;
//  - a decoder never gives more keys than the bytes it has been fed;
//  - the stream decodes to the same keys in one go and in chunks, also when the decoder is
//    replaced by a fresh one at every cut where it is not waiting(): nothing it holds then
//    may matter;
//  - with expire() after some chunks, the keys are those of each stretch between expiries
//    decoded on its own by a fresh decoder: an expiry leaves nothing behind.
// A fresh decoder owes the report as long as the one it stands for gave none yet.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/posix/key_decoder.hpp"

namespace {

using console::Key;
using console::KeyDecoder;
using console::KeyKind;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "key_decoder_fuzz: %s\n", what);
  std::abort();
}

void check_key(const Key& k) {
  if (k.kind > KeyKind::end_of_input) fail("a key of no known kind");
  if (k.kind == KeyKind::end_of_input) fail("the decoder reported the end of input");
  if (k.kind != KeyKind::character && k.ch != 0) fail("a character code on a non-character key");
  if (k.kind == KeyKind::cursor_report) {
    if (k.row < 1 || k.col < 1) {
      std::fprintf(stderr, "cursor report row %d col %d\n", k.row, k.col);
      fail("a cursor report outside the 1-based screen");
    }
  } else if (k.row != 0 || k.col != 0) {
    fail("a row or column on a key that is no cursor report");
  }
}

// A decoder that checks what it gives.
class Checked {
 public:
  explicit Checked(bool report_owed) : owed_(report_owed) {
    if (owed_) decoder_.expect_cursor_report();
  }
  void feed(std::uint8_t byte) {
    ++fed_;
    decoder_.feed(byte, keys_);
    check();
  }
  void expire() {
    const bool was_waiting = decoder_.waiting();
    const std::size_t before = keys_.size();
    decoder_.expire(keys_);
    if (decoder_.waiting()) fail("still waiting after expire()");
    if (!was_waiting && keys_.size() != before) fail("expire() gave keys while not waiting");
    check();
  }
  // Starts over with a fresh decoder, when nothing held can matter, or a copy of this one.
  void renew() {
    if (decoder_.waiting()) {
      const KeyDecoder copy = decoder_;
      decoder_ = copy;
    } else {
      decoder_ = KeyDecoder{};
      if (owed_) decoder_.expect_cursor_report();
    }
  }
  const std::vector<Key>& keys() const { return keys_; }
  bool owed() const { return owed_; }

 private:
  void check() {
    if (keys_.size() > fed_) fail("more keys than bytes");
    for (; checked_ < keys_.size(); ++checked_) {
      check_key(keys_[checked_]);
      if (keys_[checked_].kind == KeyKind::cursor_report) owed_ = false;
    }
  }

  KeyDecoder decoder_;
  std::vector<Key> keys_;
  std::size_t fed_ = 0;
  std::size_t checked_ = 0;
  bool owed_;
};

struct Chunk {
  std::size_t begin;
  std::size_t end;
  bool expire_after;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t m = data[0] % 16u;
  const bool owed = (data[0] & 0x10u) != 0;
  if (size < 1 + m) return 0;
  const std::uint8_t* plan = data + 1;
  const std::uint8_t* stream = data + 1 + m;
  const std::size_t length = size - 1 - m;

  std::vector<Chunk> chunks;
  for (std::size_t at = 0, i = 0; at < length; ++i) {
    const std::uint8_t c = m == 0 ? 0x1F : plan[i % m];
    const std::size_t end = std::min(length, at + (c & 0x1Fu) + 1);
    chunks.push_back({at, end, (c & 0x80u) != 0});
    at = end;
  }

  Checked whole(owed);
  for (std::size_t i = 0; i < length; ++i) whole.feed(stream[i]);
  whole.expire();

  Checked cut(owed);
  for (const Chunk& chunk : chunks) {
    for (std::size_t i = chunk.begin; i < chunk.end; ++i) cut.feed(stream[i]);
    cut.renew();
  }
  cut.expire();
  if (cut.keys() != whole.keys()) fail("the chunks decode to other keys than the whole stream");

  Checked expiring(owed);
  std::vector<Key> by_stretch;
  std::size_t stretch_begin = 0;
  bool alone_owed = owed;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    for (std::size_t i = chunks[c].begin; i < chunks[c].end; ++i) expiring.feed(stream[i]);
    const bool last = c + 1 == chunks.size();
    if (chunks[c].expire_after || last) {
      const bool owed_at_start = alone_owed;
      expiring.expire();
      Checked alone(owed_at_start);
      for (std::size_t i = stretch_begin; i < chunks[c].end; ++i) alone.feed(stream[i]);
      alone.expire();
      by_stretch.insert(by_stretch.end(), alone.keys().begin(), alone.keys().end());
      alone_owed = alone.owed();
      stretch_begin = chunks[c].end;
    }
  }
  if (expiring.keys() != by_stretch) {
    fail("after an expiry the keys depend on what came before it");
  }
  return 0;
}
