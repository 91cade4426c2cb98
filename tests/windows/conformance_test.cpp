// Every conformance case on the Windows console: guess.exe in the real console, keys as the
// input records of a PC keyboard (US layout), the screen read back from the buffer.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "console/charset.hpp"
#include "tests/case_name.hpp"
#include "tests/conformance/case.hpp"
#include "tests/conformance/differential.hpp"
#include "tests/conformance/player.hpp"
#include "tests/windows/console_driver.hpp"

namespace conformance {
namespace {

using driver::holding;
using driver::Keys;
using driver::press;
using namespace std::chrono_literals;

// The records a PC keyboard with the US layout sends for the key. Grey keys are ENHANCED_KEY.
Keys records(Key key) {
  using driver::operator+;
  // Navigation keys carry no character, so their records hold 0 and the game can tell them apart
  // only by key code.
  const auto grey = [](WORD vk) { return press(vk, 0, ENHANCED_KEY); };
  switch (key.name) {
    case KeyName::character:
      return driver::typed(std::string(1, static_cast<char>(key.ch)));
    case KeyName::enter:
      return press(VK_RETURN, '\r');
    case KeyName::keypad_enter:
      return press(VK_RETURN, '\r', ENHANCED_KEY);
    case KeyName::ctrl_enter:
      return holding(VK_CONTROL, press(VK_RETURN, '\n'));
    case KeyName::backspace:
      return press(VK_BACK, '\b');
    case KeyName::escape:
      return press(VK_ESCAPE, 0x1B);
    case KeyName::left:
      return grey(VK_LEFT);
    case KeyName::right:
      return grey(VK_RIGHT);
    case KeyName::home:
      return grey(VK_HOME);
    case KeyName::end:
      return grey(VK_END);
    case KeyName::up:
      return grey(VK_UP);
    case KeyName::down:
      return grey(VK_DOWN);
    case KeyName::page_up:
      return grey(VK_PRIOR);
    case KeyName::page_down:
      return grey(VK_NEXT);
    case KeyName::insert:
      return grey(VK_INSERT);
    case KeyName::del:
      return grey(VK_DELETE);
    case KeyName::function:
      // key.ch holds the function key's number, counted from 1: for F10, VK_F1 + 10 - 1 is VK_F10.
      return press(static_cast<WORD>(VK_F1 + key.ch - 1));
    case KeyName::keypad_slash:
      return press(VK_DIVIDE, '/', ENHANCED_KEY | NUMLOCK_ON);
    case KeyName::ctrl: {
      // The low five bits give the control code: 'C' (0x43) becomes 3, '[' (0x5B) becomes 0x1B.
      const char code = static_cast<char>(key.ch & 0x1F);
      // Virtual key codes of letters equal their upper-case ASCII codes. A lower-case letter
      // matches nothing here or in the switch below, and ends at the throw.
      if (key.ch >= 'A' && key.ch <= 'Z') return holding(VK_CONTROL, press(key.ch, code));
      switch (key.ch) {
        case '@':  // Shift+2 types @; with Ctrl the key event carries character 0
          return holding(VK_CONTROL, holding(VK_SHIFT, press('2', 0)));
        case '[':
          return holding(VK_CONTROL, press(VK_OEM_4, code));
        case '\\':
          return holding(VK_CONTROL, press(VK_OEM_5, code));
        case ']':
          return holding(VK_CONTROL, press(VK_OEM_6, code));
        case '^':
          return holding(VK_CONTROL, holding(VK_SHIFT, press('6', code)));
        case '_':
          return holding(VK_CONTROL, holding(VK_SHIFT, press(VK_OEM_MINUS, code)));
        default:
          break;
      }
      break;
    }
    case KeyName::alt: {
      // The low byte is the virtual key, bit 0x0100 says Shift is needed, and -1 means no key
      // types the character. On a US layout 'A' gives 0x0141: key 0x41 with Shift held inside Alt.
      const SHORT vk = VkKeyScanA(static_cast<char>(key.ch));
      if (vk == -1) break;
      Keys k = press(static_cast<WORD>(vk & 0xFF), static_cast<char>(key.ch));
      if (vk & 0x0100) k = holding(VK_SHIFT, k);
      return holding(VK_MENU, k);
    }
  }
  // Keys that broke out of the switch end here, so a case naming an impossible key fails loudly
  // instead of typing nothing.
  throw BadCase(notation(key) + " has no key on a US keyboard");
}

class ConsolePlayer final : public Player {
 public:
  ConsolePlayer(int rows, int cols) : sized_(size(rows, cols)), program_(console_, GUESS_PROGRAM) {}

  void type(const std::vector<Key>& keys) override {
    Keys all;
    for (const Key& k : keys) {
      const Keys one = records(k);
      all.insert(all.end(), one.begin(), one.end());
    }
    // As a keyboard makes them: the character in UTF-16. The driver's A records go through
    // the console's input code page, which lacks some of Windows-1252 (the euro in 437).
    std::vector<INPUT_RECORD> wide = all;
    // AsciiChar and UnicodeChar share a union, so the byte is read before the wide character
    // overwrites it. A character of 0 stays 0, as for arrows and modifiers.
    for (INPUT_RECORD& r : wide) {
      if (r.EventType != KEY_EVENT) continue;
      const CHAR ch = r.Event.KeyEvent.uChar.AsciiChar;
      WCHAR w = 0;
      if (ch != 0) MultiByteToWideChar(CP_ACP, 0, &ch, 1, &w, 1);
      r.Event.KeyEvent.uChar.UnicodeChar = w;
    }
    console_.write_wide_input(wide);
  }

  // The last screen read is returned even if done never accepted it, so the caller can show what
  // was there. A game that ended with a nonzero status never counts as settled, since
  // driver::taken wants status 0.
  Screen settle(const std::function<bool(const Screen&)>& done) override {
    Screen s;
    driver::eventually([&] {
      s = screen();
      return driver::taken(console_, program_) && done(s);
    });
    return s;
  }

  std::optional<int> exit_status() override {
    const auto status = program_.wait_exit();
    if (!status) return std::nullopt;
    // A status above INT_MAX turns negative: an access violation, 0xC0000005, reads as
    // -1073741819.
    return static_cast<int>(*status);
  }

  std::string state() override {
    std::string out;
    if (!sized_.empty()) out += sized_ + "\n";
    // Records left after the game has ended are not reported: nobody is there to take them.
    if (const DWORD n = console_.pending_input(); n != 0 && program_.running()) {
      out += std::to_string(n) + " input records not taken\n";
    }
    if (const auto status = program_.wait_exit(0ms)) {
      out += "the game has ended, exit status " + std::to_string(*status) + "\n";
    }
    return out;
  }

 private:
  // Called while the members are still being initialised, so it may use only console_. A refused
  // size is recorded without throwing; the returned text stays in sized_ for state() to repeat.
  std::string size(int rows, int cols) {
    std::string found;
    if (console_.set_size(rows, cols, rows, cols, 0, 0, found)) return "";
    ADD_FAILURE() << "the console would not take a window of " << cols << "x" << rows << ": "
                  << found;
    return "window not taken: " + found;
  }

  // The cells hold the game's 8-bit text; each is shown as the terminal shows that code.
  Screen screen() const {
    Screen s;
    for (const std::string& row : console_.rows()) {
      std::string shown;
      // The unsigned type keeps codes above 0x7F from turning negative on their way to glyph.
      for (const unsigned char c : row) shown += console::glyph(c);
      s.rows.push_back(shown);
    }
    const driver::Cursor c = console_.cursor();
    s.row = c.row;
    s.col = c.col;
    return s;
  }

  // The order of these three matters: the window gets its size before the game starts, and the
  // game is terminated before the console's handles close.
  driver::Console console_;
  std::string sized_;
  driver::Program program_;
};

class OnWindowsConsole : public testing::TestWithParam<Case> {};

TEST_P(OnWindowsConsole, Plays) {
  const Case& c = GetParam();
  ConsolePlayer player(c.rows, c.cols);
  play(c, player);
}

// Console here is the conformance suite's own; the driver's class is always written
// driver::Console in this namespace.
INSTANTIATE_TEST_SUITE_P(Cases, OnWindowsConsole, testing::ValuesIn(cases_for(Console::windows)),
                         ByName());

// The differential: a few fixed seeds in the suite; differential.sh runs more.
class Differential : public testing::TestWithParam<std::uint32_t> {};

TEST_P(Differential, ConsoleShowsWhatTheReferenceShows) {
  const Session s = make_session(GetParam(), Console::windows);
  ConsolePlayer console(s.rows, s.cols);
  differ(s, console);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, testing::ValuesIn(seeds()), SeedName());

}  // namespace
}  // namespace conformance

int main(int argc, char** argv) {
  return conformance::run_seeded_tests(argc, argv);
}
