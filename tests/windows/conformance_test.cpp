// Every conformance case on the Windows console: guess.exe in the real console, keys as the
// input records of a PC keyboard (US layout), the screen read back from the buffer.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/charset.hpp"
#include "tests/case_name.hpp"
#include "tests/conformance/case.hpp"
#include "tests/conformance/differential.hpp"
#include "tests/conformance/player.hpp"
#include "tests/windows/console_driver.hpp"
#include "tests/windows/marked_buffer.hpp"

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

// The buffer's rows as the console holds them, in UTF-16: a few calls for the whole buffer.
std::vector<std::wstring> buffer_cells(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  const int cols = info.dwSize.X;
  const int rows = info.dwSize.Y;
  std::vector<std::wstring> cells(static_cast<std::size_t>(rows));
  // Bands of 32 KiB at most, as old consoles take no more in one call.
  const int band = std::max(1, 8192 / std::max(1, cols));
  std::vector<CHAR_INFO> got(static_cast<std::size_t>(band * cols));
  for (int top = 0; top < rows; top += band) {
    const int n = std::min(band, rows - top);
    SMALL_RECT from{0, static_cast<SHORT>(top), static_cast<SHORT>(cols - 1),
                    static_cast<SHORT>(top + n - 1)};
    if (!ReadConsoleOutputW(out, got.data(), {static_cast<SHORT>(cols), static_cast<SHORT>(n)},
                            {0, 0}, &from)) {
      throw std::runtime_error("ReadConsoleOutputW failed");
    }
    for (int r = 0; r < n; ++r) {
      std::wstring& row = cells[static_cast<std::size_t>(top + r)];
      for (int c = 0; c < cols; ++c)
        row += got[static_cast<std::size_t>(r * cols + c)].Char.UnicodeChar;
    }
  }
  return cells;
}

std::wstring without_trailing_blanks(std::wstring row) {
  row.erase(row.find_last_not_of(L' ') + 1);
  return row;
}

// The console host with "wrap text output on resize" as the runner plays it, in a buffer of
// 300 rows. The height first: a shorter window gives up its rows below the cursor's (they
// stay in the buffer), then its top rows to the scroll-back; a taller one takes rows back
// from above.
// Then every logical line of the buffer is split into rows of the new width (what is kept of
// a row: up to its last character, and on the cursor's row up to the cursor), and the window
// ends where its last row now ends, never below the cursor's row: the console host keeps the
// cursor as far from the window's bottom as it was, further when rows between them split. A
// row it split is joined again to the next by a later resize while neither row has been
// written since, as the console host marks the rows it wraps.
class RewrappingHost {
 public:
  testing::AssertionResult resize(driver::Console& console, int window_rows, int cols) {
    constexpr int buffer_rows = 300;
    std::vector<std::wstring> old = buffer_cells(console.output());
    const CONSOLE_SCREEN_BUFFER_INFO info = console.info();
    const int old_cols = info.dwSize.X;
    const int cursor_row = info.dwCursorPosition.Y;
    int top = info.srWindow.Top;
    int bottom = info.srWindow.Bottom;
    while (bottom - top + 1 > window_rows && bottom > cursor_row) --bottom;
    top = std::min(std::max(0, bottom - window_rows + 1), cursor_row);
    bottom = top + window_rows - 1;
    // A window taller than the buffer was: its rows below the old ones are blank rows of the
    // buffer too, so that its last row is one a rewrap can place.
    if (bottom >= static_cast<int>(old.size())) {
      old.resize(static_cast<std::size_t>(bottom) + 1,
                 std::wstring(static_cast<std::size_t>(old_cols), L' '));
    }
    std::vector<std::wstring> rows = old;
    std::vector<bool> continued = continued_;
    driver::Cursor cursor{cursor_row, info.dwCursorPosition.X};
    if (cols != old_cols) {
      rows.clear();
      continued.clear();
      const int window_bottom = bottom;
      for (int r = 0; r < static_cast<int>(old.size());) {
        // The logical line from row r: the rows this host split, each in full, then the last.
        std::wstring line;
        const int first = r;
        while (r + 1 < static_cast<int>(old.size()) &&
               r + 1 < static_cast<int>(continued_.size()) && continued_[r] &&
               old[r] == drawn_[r] && old[r + 1] == drawn_[r + 1]) {
          line += old[r++];
        }
        line += without_trailing_blanks(old[r]);
        std::size_t at = 0;
        const bool has_cursor = cursor_row >= first && cursor_row <= r;
        if (has_cursor) {
          at = static_cast<std::size_t>((cursor_row - first) * old_cols + info.dwCursorPosition.X);
          line.resize(std::max(line.size(), at), L' ');
        }
        const auto width = static_cast<std::size_t>(cols);
        const std::size_t pieces = std::max<std::size_t>(1, (line.size() + width - 1) / width);
        const int placed = static_cast<int>(rows.size());
        if (has_cursor) {
          // A cursor past the line's end stays on its last row, at most in the last column.
          const std::size_t on = std::min(at / width, pieces - 1);
          cursor = {placed + static_cast<int>(on),
                    static_cast<int>(std::min(at - on * width, width - 1))};
        }
        for (std::size_t p = 0; p < pieces; ++p) {
          rows.push_back(p * width < line.size() ? line.substr(p * width, width) : L"");
          continued.push_back(p + 1 < pieces);
        }
        if (first <= window_bottom && window_bottom <= r)
          bottom = static_cast<int>(rows.size()) - 1;
        ++r;
      }
      // Past the buffer's height the rows below the window go, and the oldest ones only as
      // far as the window's own rows need.
      if (const int over = std::max(bottom, cursor.row) + 1 - buffer_rows; over > 0) {
        rows.erase(rows.begin(), rows.begin() + over);
        continued.erase(continued.begin(), continued.begin() + over);
        cursor.row -= over;
        bottom -= over;
      }
      rows.resize(std::min<std::size_t>(rows.size(), buffer_rows));
      continued.resize(rows.size());
      top = std::min(std::max(0, bottom - window_rows + 1), cursor.row);
    }
    top = std::min(top, buffer_rows - window_rows);
    std::string found;
    if (!console.set_size(window_rows, cols, buffer_rows, cols, top, 0, found)) {
      return testing::AssertionFailure()
             << "the console would not take a window of " << cols << "x" << window_rows
             << " in a buffer of " << cols << "x" << buffer_rows << ": " << found;
    }
    if (cols != old_cols || old.size() != static_cast<std::size_t>(buffer_rows)) {
      console.fill(' ', driver::white_on_black);
      for (std::size_t r = 0; r < rows.size() && r < static_cast<std::size_t>(buffer_rows); ++r) {
        DWORD done = 0;
        WriteConsoleOutputCharacterW(console.output(), rows[r].data(),
                                     static_cast<DWORD>(rows[r].size()), {0, static_cast<SHORT>(r)},
                                     &done);
      }
    }
    SetConsoleCursorPosition(console.output(),
                             {static_cast<SHORT>(cursor.col), static_cast<SHORT>(cursor.row)});
    drawn_ = buffer_cells(console.output());
    continued_ = continued;
    continued_.resize(drawn_.size());
    return testing::AssertionSuccess();
  }

 private:
  std::vector<std::wstring> drawn_;  // the buffer as this host last left it
  std::vector<bool> continued_;      // the row goes on in the next: this host split it
};

// The game in the console of one kind of host: the cutting host (Windows Terminal and every
// ConPTY host: the buffer is the window) or the rewrapping one (the console host that wraps
// text output on resize, with its scroll-back). After every step the buffer's rows outside
// the window must be as the host last left them: the game draws nothing outside its window.
class ConsolePlayer final : public Player {
 public:
  ConsolePlayer(int rows, int cols, Host host, int buffer_rows = 0, int top = 0)
      : host_(host),
        sized_(size(rows, cols, std::max(rows, buffer_rows), top)),
        program_(console_, GUESS_PROGRAM) {
    kept_ = buffer_cells(console_.output());
  }

  Host host() const override { return host_; }
  // The game looks at the console only before a key: of a drag it sees where it ends.
  Told told_of_drag() const override { return Told::last_only; }
  std::optional<Console> console() const override { return Console::windows; }
  bool draws_on_resize() const override { return false; }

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

  Screen settle(const std::function<bool(const Screen&)>& done) override {
    Screen s;
    driver::eventually([&] {
      s = screen();
      return driver::taken(console_, program_) && done(s);
    });
    outside_kept();
    return s;
  }

  // The host acts once the game waits with every key taken, as between two keystrokes, the
  // game paused meanwhile: a host's change is one step for the game, which a console that
  // tells sizes as they change would otherwise wake to each part of.
  void act(const Step& step) override {
    ASSERT_TRUE(driver::eventually([&] { return driver::taken(console_, program_); }))
        << "keys not taken before \"" << step.notation << "\"\n"
        << state();
    outside_kept();
    ASSERT_TRUE(program_.suspend());
    change(step);
    ASSERT_TRUE(program_.resume());
    if (testing::Test::HasFatalFailure()) return;
    kept_ = buffer_cells(console_.output());
  }

  // The cutting host's buffer is its window: it keeps no rows above.
  std::optional<std::vector<std::string>> history() override {
    if (host_ == Host::cuts) return std::nullopt;
    const CONSOLE_SCREEN_BUFFER_INFO info = console_.info();
    const std::vector<std::wstring> cells = buffer_cells(console_.output());
    std::vector<std::string> above;
    for (int r = 0; r < info.srWindow.Top; ++r)
      above.push_back(shown(without_trailing_blanks(cells[static_cast<std::size_t>(r)])));
    return above;
  }

  std::optional<int> exit_status() override {
    // A game given a thousand lines at once may take long under load; a pass never waits.
    const auto status = program_.wait_exit(60s);
    outside_kept();
    if (!status) return std::nullopt;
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
  // A buffer of buffer_rows x cols with the window's first row at top; the rows from 40 down
  // hold another program's text, or with the window lower down, every row outside it.
  std::string size(int rows, int cols, int buffer_rows, int top) {
    std::string found;
    if (console_.set_size(rows, cols, buffer_rows, cols, top, 0, found)) {
      if (top > 0) {
        driver::mark_rows(console_, 0, top - 1);
        if (top + rows < buffer_rows) driver::mark_rows(console_, top + rows, buffer_rows - 1);
        SetConsoleCursorPosition(console_.output(), {0, static_cast<SHORT>(top)});
      } else if (buffer_rows > 40) {
        driver::mark_rows(console_, 40, buffer_rows - 1);
      }
      return "";
    }
    ADD_FAILURE() << "the console would not take a window of " << cols << "x" << rows
                  << " in a buffer of " << buffer_rows << " rows: " << found;
    return "window not taken: " + found;
  }

  void change(const Step& step) {
    switch (step.kind) {
      case Step::Kind::resize:
        // A drag's sizes come with no key between: the game sees only where it ends.
        for (const Size& z : step.sizes) ASSERT_TRUE(resize(z));
        break;
      case Step::Kind::output: {
        std::wstring text;
        for (const char ch : step.text) {
          WCHAR w = 0;
          MultiByteToWideChar(1252, 0, &ch, 1, &w, 1);
          text += w;
        }
        DWORD done = 0;
        ASSERT_TRUE(WriteConsoleW(console_.output(), text.data(), static_cast<DWORD>(text.size()),
                                  &done, nullptr));
        break;
      }
      case Step::Kind::host:
        host_action(step);
        break;
      default:
        throw BadCase("the Windows console cannot play \"" + step.notation + "\"");
    }
  }

  testing::AssertionResult resize(Size z) {
    return host_ == Host::cuts ? driver::cut(console_, z.rows, z.cols)
                               : rewrapping_.resize(console_, z.rows, z.cols);
  }

  // The Windows console's own changes (docs/conformance.md): the window alone, the buffer
  // alone, a rewrap that never joins rows again, a drag told size by size.
  void host_action(const Step& step) {
    const std::vector<std::string>& w = step.host_words;
    const CONSOLE_SCREEN_BUFFER_INFO info = console_.info();
    if ((w.size() == 2 || w.size() == 3) && w[0] == "window") {
      const Size z = step_size(w.back());
      const SHORT top = w.size() == 3 ? static_cast<SHORT>(std::stoi(w[1])) : info.srWindow.Top;
      const SMALL_RECT window{info.srWindow.Left, top,
                              static_cast<SHORT>(info.srWindow.Left + z.cols - 1),
                              static_cast<SHORT>(top + z.rows - 1)};
      ASSERT_TRUE(SetConsoleWindowInfo(console_.output(), TRUE, &window))
          << "the console would not take a window of " << z.cols << "x" << z.rows;
      return;
    }
    if (w.size() == 2 && w[0] == "buffer") {
      const int rows = std::stoi(w[1]);
      ASSERT_TRUE(
          SetConsoleScreenBufferSize(console_.output(), {info.dwSize.X, static_cast<SHORT>(rows)}))
          << "the console would not take a buffer of " << rows << " rows";
      return;
    }
    if (w.size() >= 2 && w[0] == "told") {
      // Window-input mode: the console tells each buffer size it passes through by an event.
      DWORD mode = 0;
      ASSERT_TRUE(GetConsoleMode(console_.input(), &mode) &&
                  SetConsoleMode(console_.input(), mode | ENABLE_WINDOW_INPUT));
      const bool resplit = w[1] == "resplit";
      for (std::size_t i = resplit ? 2 : 1; i < w.size(); ++i) {
        const Size z = step_size(w[i]);
        ASSERT_TRUE(resplit ? driver::rewrap(console_, z.rows, z.cols, 300) : resize(z));
        INPUT_RECORD told{};
        told.EventType = WINDOW_BUFFER_SIZE_EVENT;
        told.Event.WindowBufferSizeEvent.dwSize = console_.info().dwSize;
        console_.write_input({told});
      }
      return;
    }
    if (w.size() >= 2 && w[0] == "resplit") {
      for (std::size_t i = 1; i < w.size(); ++i) {
        const Size z = step_size(w[i]);
        ASSERT_TRUE(driver::rewrap(console_, z.rows, z.cols, 300));
      }
      return;
    }
    throw BadCase(
        "no host action \"" + step.notation +
        "\" (host window [ROW] COLSxROWS, host buffer ROWS, host resplit COLSxROWS ..., host "
        "told [resplit] COLSxROWS ...)");
  }

  static Size step_size(const std::string& word) {
    const std::size_t x = word.find('x');
    if (x == word.npos) throw BadCase("not COLSxROWS: " + word);
    return {std::stoi(word.substr(0, x)), std::stoi(word.substr(x + 1))};
  }

  // The buffer's rows outside the window as the host last left them.
  void outside_kept() {
    const SMALL_RECT window = console_.info().srWindow;
    const std::vector<std::wstring> now = buffer_cells(console_.output());
    std::string changed;
    int count = 0;
    for (int r = 0; r < static_cast<int>(now.size()); ++r) {
      if (r >= window.Top && r <= window.Bottom) continue;
      if (r >= static_cast<int>(kept_.size()) ||
          now[static_cast<std::size_t>(r)] != kept_[static_cast<std::size_t>(r)]) {
        if (++count <= 8) changed += " " + std::to_string(r);
      }
    }
    if (count > 8) changed += " and " + std::to_string(count - 8) + " more";
    EXPECT_EQ(changed, "") << "buffer rows outside the window changed\n" << driver::shown(console_);
  }

  static std::string shown(const std::wstring& cells) {
    std::string out;
    for (const wchar_t w : cells) {
      char c = '?';
      WideCharToMultiByte(CP_ACP, 0, &w, 1, &c, 1, nullptr, nullptr);
      out += console::glyph(static_cast<unsigned char>(c));
    }
    return out;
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

  Host host_;
  driver::Console console_;
  std::string sized_;
  driver::Program program_;
  RewrappingHost rewrapping_;
  std::vector<std::wstring> kept_;  // the buffer as the host last left it
};

// Every case on each kind of host: they differ from the first resize on.
class OnTheCuttingHost : public testing::TestWithParam<Case> {};
class OnTheRewrappingHost : public testing::TestWithParam<Case> {};

TEST_P(OnTheCuttingHost, Plays) {
  const Case& c = GetParam();
  ConsolePlayer player(c.rows, c.cols, Host::cuts, c.buffer_rows, c.buffer_top);
  play(c, player);
}

TEST_P(OnTheRewrappingHost, Plays) {
  const Case& c = GetParam();
  ConsolePlayer player(c.rows, c.cols, Host::rewraps, c.buffer_rows, c.buffer_top);
  play(c, player);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnTheCuttingHost,
                         testing::ValuesIn(cases_for(Console::windows, Host::cuts)), ByName());
INSTANTIATE_TEST_SUITE_P(Cases, OnTheRewrappingHost,
                         testing::ValuesIn(cases_for(Console::windows, Host::rewraps)), ByName());

// The differential on each kind of host: a few fixed seeds in the suite; differential.sh
// runs more.
class DifferentialOnTheCuttingHost : public testing::TestWithParam<std::uint32_t> {};
class DifferentialOnTheRewrappingHost : public testing::TestWithParam<std::uint32_t> {};

TEST_P(DifferentialOnTheCuttingHost, ConsoleShowsWhatTheReferenceShows) {
  const Session s = make_session(GetParam(), Console::windows);
  ConsolePlayer console(s.rows, s.cols, Host::cuts);
  differ(s, console);
}

TEST_P(DifferentialOnTheRewrappingHost, ConsoleShowsWhatTheReferenceShows) {
  const Session s = make_session(GetParam(), Console::windows);
  ConsolePlayer console(s.rows, s.cols, Host::rewraps);
  differ(s, console);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialOnTheCuttingHost, testing::ValuesIn(seeds()),
                         SeedName());
INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialOnTheRewrappingHost, testing::ValuesIn(seeds()),
                         SeedName());

}  // namespace
}  // namespace conformance

int main(int argc, char** argv) {
  return conformance::run_seeded_tests(argc, argv);
}
