#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

// The emulator that runs the target's programs in a cross build (CMAKE_CROSSCOMPILING_EMULATOR,
// such as qemu-aarch64), its words separated by '|'; empty where programs run as they are. A
// test that starts a program of the build starts it through this too.
inline constexpr std::string_view emulator_words = GUESS_EMULATOR;

inline bool under_emulator() {
  return !emulator_words.empty();
}

// The emulator's program, for messages.
inline std::string emulator() {
  return std::string(emulator_words.substr(0, emulator_words.find('|')));
}

// The command that starts a program of the build with the given arguments. Made before a
// fork, so that the child only calls exec.
class Command {
 public:
  explicit Command(const std::string& program, const std::vector<std::string>& args = {}) {
    for (std::size_t from = 0; under_emulator() && from <= emulator_words.size();) {
      const std::size_t bar = std::min(emulator_words.find('|', from), emulator_words.size());
      words_.emplace_back(emulator_words.substr(from, bar - from));
      from = bar + 1;
    }
    words_.push_back(program);
    words_.insert(words_.end(), args.begin(), args.end());
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const std::vector<std::string>& words() const { return words_; }
  char* const* argv() const { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};
