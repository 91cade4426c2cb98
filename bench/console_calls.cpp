// console_calls GUESS TRACE ROWS COLS: plays guess.exe in this process's console of ROWS x COLS
// with wine's relay trace on for the game alone (its standard error, which this program's
// shares, is to go to the file TRACE), then reads the trace back and prints, for each kind of
// wake-up, the most KERNEL32 calls the game's code made in one, against its target. A wake-up
// runs from the return of one ReadConsoleInputW to the call of the next; the game's thread is
// the one that calls it. Exit status 1 when a figure misses its target.
//
// Keys go in one input record at a time, each once the game has taken the one before and its
// screen has settled, so that every record is a wake-up of its own (as keys typed one by one).
// Runs under wine only: the relay trace is wine's.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/windows/console_driver.hpp"

namespace {

using driver::Keys;

// The game's environment: this one's, with the relay trace on.
std::string traced_environment() {
  std::string block;
  char* const all = GetEnvironmentStringsA();
  for (const char* p = all; *p != '\0'; p += std::strlen(p) + 1) {
    const std::string entry = p;
    if (entry.rfind("WINEDEBUG=", 0) == 0) continue;
    block += entry;
    block += '\0';
  }
  FreeEnvironmentStringsA(all);
  block += "WINEDEBUG=+relay";
  block += '\0';
  block += '\0';
  return block;
}

class Player {
 public:
  explicit Player(driver::Console& console) : console_(console) {}

  // Each record on its own; kind names the wake-up it makes.
  void send(const Keys& keys, const std::string& kind) {
    for (const INPUT_RECORD& r : keys) {
      const bool down = r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown;
      kinds_.push_back(down ? kind : "a key's release");
      console_.write_input({r});
      driver::settle(console_, std::chrono::seconds(20));
    }
  }
  void type(const std::string& text, const std::string& kind) { send(driver::typed(text), kind); }

  const std::vector<std::string>& kinds() const { return kinds_; }

  std::string row_above_cursor(int above) const {
    const auto rows = console_.rows();
    const int r = console_.cursor().row - above;
    return r >= 0 && r < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(r)] : "";
  }

 private:
  driver::Console& console_;
  std::vector<std::string> kinds_;
};

// The game's KERNEL32 calls from its own code, split into wake-ups.
std::vector<std::vector<std::string>> wake_ups(const std::string& trace_path) {
  std::ifstream in(trace_path);
  std::string line;
  std::vector<std::string> lines;
  std::string thread;
  while (std::getline(in, line)) {
    if (thread.empty() && line.find(":Call KERNEL32.ReadConsoleInputW(") != std::string::npos) {
      thread = line.substr(0, line.find(':'));
    }
    lines.push_back(std::move(line));
  }
  std::vector<std::vector<std::string>> out(1);
  for (const std::string& l : lines) {
    if (l.rfind(thread + ":", 0) != 0) continue;
    const std::size_t call = l.find(":Call ");
    const std::size_t ret = l.find(":Ret  ");
    if (ret != std::string::npos && l.find("KERNEL32.ReadConsoleInputW()") != std::string::npos) {
      out.emplace_back();
      continue;
    }
    if (call == std::string::npos) continue;
    const std::size_t name_start = call + 6;
    const std::size_t dot = l.find('.', name_start);
    const std::size_t paren = l.find('(', name_start);
    if (dot == std::string::npos || paren == std::string::npos) continue;
    const std::string dll = l.substr(name_start, dot - name_start);
    if (dll != "KERNEL32" && dll != "kernelbase" && dll != "KERNELBASE") continue;
    // Only the game's own code, at the image's preferred base.
    const std::size_t at = l.rfind(" ret=");
    if (at == std::string::npos) continue;
    const unsigned long long address = std::strtoull(l.c_str() + at + 5, nullptr, 16);
    if (address < 0x140000000ULL || address >= 0x150000000ULL) continue;
    const std::string name = l.substr(dot + 1, paren - dot - 1);
    if (name == "ReadConsoleInputW") continue;
    out.back().push_back(name);
  }
  return out;
}

std::string summary(const std::vector<std::string>& calls) {
  std::map<std::string, int> counts;
  for (const auto& c : calls) ++counts[c];
  std::string out;
  for (const auto& [name, n] : counts) {
    if (!out.empty()) out += ", ";
    out += name + (n > 1 ? " x" + std::to_string(n) : "");
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: console_calls GUESS TRACE ROWS COLS\n");
    return 2;
  }
  const std::string guess = argv[1];
  const std::string trace = argv[2];
  const int rows = std::atoi(argv[3]);
  const int cols = std::atoi(argv[4]);

  driver::Console console;
  std::string found;
  if (!console.set_size(rows, cols, rows, cols, 0, 0, found)) {
    std::printf("console_calls: no %dx%d window: %s\n", cols, rows, found.c_str());
    return 2;
  }
  Player player(console);
  DWORD status = 1;
  {
    driver::Program game(console, guess, traced_environment());
    driver::settle(console, std::chrono::seconds(20));
    const Keys enter = driver::press(VK_RETURN, '\r');
    player.type("x", "an echoed key");
    player.send(enter, "Enter refused at the menu (clear, menu)");
    player.send(driver::press(VK_SHIFT, 0, SHIFT_PRESSED), "Shift alone: nothing changes");
    player.send(driver::press(VK_BACK, '\b'), "Backspace on an empty line: nothing changes");
    player.type("c", "an echoed key");
    player.send(driver::press(VK_LEFT, 0, ENHANCED_KEY), "a move");
    player.send(driver::press(VK_LEFT, 0, ENHANCED_KEY), "Left at the start: nothing changes");
    player.send(driver::press(VK_END, 0, ENHANCED_KEY), "a move");
    player.send(enter, "Enter at the menu (clear, heading, prompt)");
    // Refused lines until the answers have scrolled the window a few times.
    for (int i = 0; i < rows / 3 + 3; ++i) {
      player.type("abc", "an echoed key");
      player.send(enter, console.cursor().row + 3 >= rows ? "Enter, an answer that scrolls"
                                                          : "Enter, an answer");
    }
    int lo = 1, hi = 1000;
    for (;;) {
      const int mid = (lo + hi) / 2;
      player.type(std::to_string(mid), "an echoed key");
      player.send(enter, "Enter, an answer that scrolls");
      const std::string verdict = player.row_above_cursor(2);
      if (verdict.rfind("Too Low!", 0) == 0) {
        lo = mid + 1;
      } else if (verdict.rfind("Too High!", 0) == 0) {
        hi = mid - 1;
      } else {
        break;
      }
      if (lo > hi) break;
    }
    player.type("n", "an echoed key");
    player.send(enter, "Enter, the last");
    status = game.wait_exit().value_or(1);
  }
  if (status != 0) {
    std::printf("console_calls: the game ended with status 0x%lx\n", status);
    return 1;
  }

  const auto ups = wake_ups(trace);
  const auto& kinds = player.kinds();
  // The release of the last Enter may come after the game has ended.
  if (ups.size() < kinds.size()) {
    std::printf("console_calls: %zu wake-ups in the trace for %zu records\n", ups.size(),
                kinds.size());
    return 1;
  }
  // The first: the start-up's own calls, the console's set-up (up to the window's first look
  // at its cells), then the clear and the menu.
  const auto& first = ups[0];
  const auto console_start = std::find_if(first.begin(), first.end(), [](const std::string& n) {
    return n.find("Console") != std::string::npos;
  });
  auto set_up_end = std::find(console_start, first.end(), "ReadConsoleOutputW");
  if (set_up_end != first.end()) ++set_up_end;
  const auto own = static_cast<int>(console_start - first.begin());
  const auto set_up = static_cast<int>(set_up_end - console_start);
  const auto beyond = static_cast<int>(first.end() - set_up_end);
  bool met = beyond <= 8;
  std::printf(
      "| %dx%d: first wake-up: start-up %d, the console's set-up %d (%s), then | %d | <= 8 "
      "| %s | %s |\n",
      cols, rows, own, set_up, summary({console_start, set_up_end}).c_str(), beyond,
      beyond <= 8 ? "yes" : "no", summary({set_up_end, first.end()}).c_str());
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> most;
  for (std::size_t i = 0; i + 1 < ups.size() && i < kinds.size(); ++i) {
    const auto& calls = ups[i + 1];
    if (!most.count(kinds[i])) order.push_back(kinds[i]);
    auto& worst = most[kinds[i]];
    if (calls.size() > worst.size()) worst = calls;
  }
  for (const auto& kind : order) {
    const auto& calls = most[kind];
    const auto n = static_cast<int>(calls.size());
    // At 80x24 an echoed key is held to 5 (the look at the input, the look before the key, the
    // look just before the write, the write, the cursor) and every other wake-up to 6.
    const int target = rows == 24 && cols == 80 ? (kind == "an echoed key" ? 5 : 6) : 8;
    met = met && n <= target;
    std::printf("| %dx%d: %s, most | %d | <= %d | %s | %s |\n", cols, rows, kind.c_str(), n, target,
                n <= target ? "yes" : "no", summary(calls).c_str());
  }
  return met ? 0 : 1;
}
