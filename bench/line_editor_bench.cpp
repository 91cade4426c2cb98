#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "console/key.hpp"
#include "console/window.hpp"

namespace {

using console::Key;
using console::KeyKind;

// A window that costs next to nothing: keys come round from a fixed script, and drawing only
// folds the cells into a sum the optimiser cannot drop. What is timed is the console layer
// and the line editor alone.
class ScriptedWindow final : public console::Window {
 public:
  explicit ScriptedWindow(std::vector<Key> keys) : keys_(std::move(keys)) {}

  console::Size size() const override { return {24, 80}; }
  void clear() override {}
  void draw(console::Position p, unsigned char ch) override {
    drawn_ += static_cast<unsigned>(p.row * 80 + p.col) ^ ch;
  }
  void scroll_up() override { ++drawn_; }
  void set_cursor(console::Position p) override { drawn_ += static_cast<unsigned>(p.col); }
  void flush() override {}
  Key read_key() override {
    const Key k = keys_[next_];
    next_ = next_ + 1 == keys_.size() ? 0 : next_ + 1;
    return k;
  }
  bool failed() const override { return false; }

  unsigned drawn() const { return drawn_; }

 private:
  std::vector<Key> keys_;
  std::size_t next_ = 0;
  unsigned drawn_ = 0;
};

std::vector<Key> typed(const std::string& text) {
  std::vector<Key> keys;
  for (const char c : text) keys.push_back(console::character(static_cast<unsigned char>(c)));
  return keys;
}

std::vector<Key> ended(std::vector<Key> keys) {
  keys.push_back(console::key(KeyKind::enter));
  return keys;
}

// One line per iteration, read through WindowConsole; the rate is keys, Enter included.
void read_line(benchmark::State& state, const std::vector<Key>& line) {
  ScriptedWindow window(line);
  console::WindowConsole on_window(window);
  for (auto _ : state) {
    std::string text = on_window.read_line();
    benchmark::DoNotOptimize(text);
  }
  benchmark::DoNotOptimize(window.drawn());
  state.SetItemsProcessed(state.iterations() * static_cast<long>(line.size()));
}

std::vector<Key> editing_keys() {
  std::vector<Key> keys = typed("12");
  keys.push_back(console::key(KeyKind::left));
  keys.push_back(console::character('5'));
  keys.push_back(console::key(KeyKind::home));
  keys.push_back(console::key(KeyKind::end));
  keys.push_back(console::key(KeyKind::backspace));
  for (const Key& k : typed("99")) keys.push_back(k);
  keys.push_back(console::key(KeyKind::escape));
  keys.push_back(console::character('4'));
  return ended(keys);
}

BENCHMARK_CAPTURE(read_line, guess_42, ended(typed("42")));
BENCHMARK_CAPTURE(read_line, line_of_60, ended(typed(std::string(60, '7'))));
// Wraps over four rows, and the keys past the 254th are dropped.
BENCHMARK_CAPTURE(read_line, line_of_254_and_6_more, ended(typed(std::string(260, '7'))));
BENCHMARK_CAPTURE(read_line, editing_keys, editing_keys());

}  // namespace

BENCHMARK_MAIN();
