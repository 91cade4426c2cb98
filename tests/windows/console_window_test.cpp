// The console window of guess.exe in this process's own console, with every WriteConsoleOutputW
// it makes seen on its way: a call's cells, not only the screen they leave. Consoles before
// Windows 8 pass a call's cells through a heap of 64 KiB shared by the console calls, and
// refuse a call of more; wine and later Windows take any size, so the screen alone cannot
// tell. Then the window under the game's console layer, its console calls steered: a write
// refused, the console changed between two given calls, input handed over a step at a time.

#include "console/windows/console_window.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "tests/case_name.hpp"
#include "tests/windows/console_driver.hpp"
#include "tests/windows/marked_buffer.hpp"

namespace {

using driver::Console;
using driver::Keys;
using driver::operator+;

// The most cells a call may carry: 32 KiB of CHAR_INFO, half the heap, the rest being the other
// calls'.
constexpr int most_cells = 8192;

// The rectangles asked for by each call since the hook was set.
std::vector<SMALL_RECT> g_writes;

using WriteOutput = BOOL(WINAPI*)(HANDLE, const CHAR_INFO*, COORD, COORD, PSMALL_RECT);
WriteOutput g_real_write = nullptr;

BOOL WINAPI seen_write(HANDLE out, const CHAR_INFO* cells, COORD size, COORD from,
                       PSMALL_RECT region) {
  g_writes.push_back(*region);
  return g_real_write(out, cells, size, from, region);
}

// This program's import of `name` from kernel32, pointed at `to`: what it pointed at before,
// or nullptr when the import is not found. Put back by pointing it at what was returned.
void* hook_import(const char* name, void* to) {
  auto* const base = reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "kernel32.dll") != 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
      DWORD was = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was)) {
        return nullptr;
      }
      void* const before = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(to);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
      return before;
    }
  }
  return nullptr;
}

int cells_of(const SMALL_RECT& r) {
  return (r.Right - r.Left + 1) * (r.Bottom - r.Top + 1);
}

// What a case does to the window, and the character it leaves in each cell of a window of
// rows x cols first filled with '.'.
struct WholeWindow {
  const char* name;
  std::function<void(console::ConsoleWindow&, int rows, int cols)> action;
  std::function<char(int row, int col, int rows, int cols)> cell;
};

void PrintTo(const WholeWindow& c, std::ostream* os) {
  *os << c.name;
}

class LargeWindow : public testing::TestWithParam<WholeWindow> {
 protected:
  void SetUp() override {
    g_real_write = reinterpret_cast<WriteOutput>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "WriteConsoleOutputW")));
    ASSERT_NE(g_real_write, nullptr);
    unhooked_ = hook_import("WriteConsoleOutputW", reinterpret_cast<void*>(&seen_write));
    ASSERT_NE(unhooked_, nullptr) << "WriteConsoleOutputW is not among this program's imports";
  }
  void TearDown() override {
    if (unhooked_ != nullptr) hook_import("WriteConsoleOutputW", unhooked_);
  }

  Console console_;
  void* unhooked_ = nullptr;
};

TEST_P(LargeWindow, WrittenInCallsOfAtMost8192Cells) {
  const WholeWindow& c = GetParam();
  // 300 x 100, or the largest window the screen takes when that is smaller and still over
  // one call's cells.
  int rows = 100, cols = 300;
  std::string found;
  if (!console_.set_size(rows, cols, rows, cols, 0, 0, found)) {
    const COORD largest = GetLargestConsoleWindowSize(console_.output());
    cols = std::min<int>(cols, largest.X);
    rows = std::min<int>(rows, largest.Y);
    if (cols * rows <= most_cells) {
      GTEST_SKIP() << "the console takes no window of more than " << most_cells
                   << " cells: " << found;
    }
    ASSERT_TRUE(console_.set_size(rows, cols, rows, cols, 0, 0, found)) << found;
  }
  console_.fill('.', driver::white_on_black);
  CONSOLE_SCREEN_BUFFER_INFO info = console_.info();
  {
    console::ConsoleWindow window(console_.input(), console_.output(), info);
    g_writes.clear();
    c.action(window, rows, cols);
    window.send_held();
    ASSERT_FALSE(window.failed());
  }
  const std::vector<SMALL_RECT> writes = g_writes;
  ASSERT_FALSE(writes.empty());
  // Each call within the limit; together, every cell of the window once.
  std::vector<int> times(static_cast<std::size_t>(rows * cols), 0);
  for (const SMALL_RECT& r : writes) {
    EXPECT_LE(cells_of(r), most_cells) << "a call of rows " << r.Top << " to " << r.Bottom
                                       << ", columns " << r.Left << " to " << r.Right;
    for (int row = std::max<int>(r.Top, 0); row <= std::min<int>(r.Bottom, rows - 1); ++row) {
      for (int col = std::max<int>(r.Left, 0); col <= std::min<int>(r.Right, cols - 1); ++col) {
        ++times[static_cast<std::size_t>(row * cols + col)];
      }
    }
  }
  EXPECT_EQ(std::count(times.begin(), times.end(), 1), rows * cols)
      << writes.size() << " calls do not cover each cell of the window once";
  const std::vector<std::string> shown = console_.rows();
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    std::string expected(static_cast<std::size_t>(cols), ' ');
    for (int col = 0; col < cols; ++col) {
      expected[static_cast<std::size_t>(col)] = c.cell(row, col, rows, cols);
    }
    ASSERT_EQ(shown[static_cast<std::size_t>(row)], expected) << "row " << row;
  }
}

const WholeWindow whole_windows[] = {
    {"Clear", [](console::ConsoleWindow& w, int, int) { w.clear(); },
     [](int, int, int, int) { return ' '; }},
    // A mark in each corner: the rectangle around them is the whole window.
    {"TwoCorners",
     [](console::ConsoleWindow& w, int rows, int cols) {
       w.draw({0, 0}, 'a');
       w.draw({rows - 1, cols - 1}, 'z');
     },
     [](int row, int col, int rows, int cols) {
       if (row == 0 && col == 0) return 'a';
       if (row == rows - 1 && col == cols - 1) return 'z';
       return '.';
     }},
    // The window's rows one up, a blank row at the bottom.
    {"ScrollUp",
     [](console::ConsoleWindow& w, int rows, int) {
       w.draw({rows - 1, 0}, 'x');
       w.scroll_up();
     },
     [](int row, int col, int rows, int) {
       if (row == rows - 2 && col == 0) return 'x';
       return row == rows - 1 ? ' ' : '.';
     }},
};

INSTANTIATE_TEST_SUITE_P(Console, LargeWindow, testing::ValuesIn(whole_windows), ByName());

// --- The window's console calls, seen and steered ---------------------------------------------
// The game's own window and console layer in this process, with its console calls through hooks
// that record them, can refuse a write, change the console at a given look at it, and hand it
// input records a step at a time: the moments between two calls that no test of the screen
// alone can pick.

// A console call the window made, in order. resized marks where the test changed the console.
struct Call {
  enum Kind { look, write, refused, cursor, resized } kind;
  SMALL_RECT region;  // write, refused
  COORD at;           // cursor
};

// Input the window is given: each step's records come once the window would wait for input
// (none pending), after the step's `before` has run; `after_look` runs when the first look at
// the window that follows the step's first record has returned.
struct Step {
  std::function<void()> before;
  Keys keys;
  std::function<void()> after_look;
};

struct Steering {
  std::vector<Call> calls;
  int refusals = 0;  // writes still to refuse
  // Run before each look, with how many looks have begun.
  std::function<void(int look)> before_look;
  int looks = 0;
  // Run before and after each write that is not refused, with how many have begun.
  std::function<void(int write)> before_write, after_write;
  int writes = 0;
  std::vector<Step> steps;
  std::size_t step = 0;    // the step whose records are being handed over, once started
  std::size_t record = 0;  // the next record of it
  bool started = false;
  std::function<void()> after_look;  // armed by a step's first record
  // Set while the test's own calls run from a hook: those pass straight through.
  bool inside = false;
};
Steering g_steer;

using GetInfo = BOOL(WINAPI*)(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO);
using SetCursor = BOOL(WINAPI*)(HANDLE, COORD);
GetInfo g_real_look = nullptr;
SetCursor g_real_cursor = nullptr;

// Runs the test's own console work from within a hook.
void run_as_test(const std::function<void()>& work) {
  g_steer.inside = true;
  work();
  g_steer.inside = false;
}

void mark_resized() {
  g_steer.calls.push_back({Call::resized, {}, {}});
}

BOOL WINAPI steered_look(HANDLE out, PCONSOLE_SCREEN_BUFFER_INFO info) {
  if (g_steer.inside) return g_real_look(out, info);
  ++g_steer.looks;
  if (g_steer.before_look) run_as_test([&] { g_steer.before_look(g_steer.looks); });
  g_steer.calls.push_back({Call::look, {}, {}});
  const BOOL done = g_real_look(out, info);
  if (const std::function<void()> after = std::exchange(g_steer.after_look, nullptr)) {
    run_as_test(after);
  }
  return done;
}

BOOL WINAPI steered_write(HANDLE out, const CHAR_INFO* cells, COORD size, COORD from,
                          PSMALL_RECT region) {
  if (g_steer.inside) return g_real_write(out, cells, size, from, region);
  if (g_steer.refusals > 0) {
    --g_steer.refusals;
    g_steer.calls.push_back({Call::refused, *region, {}});
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  ++g_steer.writes;
  if (g_steer.before_write) run_as_test([&] { g_steer.before_write(g_steer.writes); });
  g_steer.calls.push_back({Call::write, *region, {}});
  const BOOL done = g_real_write(out, cells, size, from, region);
  if (g_steer.after_write) run_as_test([&] { g_steer.after_write(g_steer.writes); });
  return done;
}

BOOL WINAPI steered_cursor(HANDLE out, COORD at) {
  if (!g_steer.inside) g_steer.calls.push_back({Call::cursor, {}, at});
  return g_real_cursor(out, at);
}

DWORD left_in_step() {
  if (!g_steer.started || g_steer.step >= g_steer.steps.size()) return 0;
  return static_cast<DWORD>(g_steer.steps[g_steer.step].keys.size() - g_steer.record);
}

BOOL WINAPI steered_count(HANDLE, LPDWORD count) {
  *count = left_in_step();
  return TRUE;
}

// A read with no step left fails: the window ends the line as at the end of input.
BOOL WINAPI steered_read(HANDLE, PINPUT_RECORD record, DWORD, LPDWORD read) {
  while (left_in_step() == 0) {
    if (g_steer.started) ++g_steer.step;
    g_steer.started = true;
    g_steer.record = 0;
    if (g_steer.step >= g_steer.steps.size()) return FALSE;
    if (g_steer.steps[g_steer.step].before) run_as_test(g_steer.steps[g_steer.step].before);
  }
  const Step& step = g_steer.steps[g_steer.step];
  if (g_steer.record == 0) g_steer.after_look = step.after_look;
  *record = step.keys[g_steer.record++];
  *read = 1;
  return TRUE;
}

bool inside_window(const SMALL_RECT& window, const SMALL_RECT& r) {
  return r.Left >= window.Left && r.Right <= window.Right && r.Top >= window.Top &&
         r.Bottom <= window.Bottom;
}

bool inside_window(const SMALL_RECT& window, COORD at) {
  return inside_window(window, SMALL_RECT{at.X, at.Y, at.X, at.Y});
}

std::string listed_calls(const std::vector<Call>& calls) {
  std::string out;
  for (const Call& c : calls) {
    const auto rect = [&] {
      return " rows " + std::to_string(c.region.Top) + "-" + std::to_string(c.region.Bottom) +
             ", columns " + std::to_string(c.region.Left) + "-" + std::to_string(c.region.Right);
    };
    switch (c.kind) {
      case Call::look:
        out += "  look\n";
        break;
      case Call::write:
        out += "  write" + rect() + "\n";
        break;
      case Call::refused:
        out += "  refused write" + rect() + "\n";
        break;
      case Call::cursor:
        out += "  cursor to " + std::to_string(c.at.Y) + "," + std::to_string(c.at.X) + "\n";
        break;
      case Call::resized:
        out += "  -- the console changed --\n";
        break;
    }
  }
  return out;
}

class Steered : public testing::Test {
 protected:
  void SetUp() override {
    g_steer = Steering{};
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const auto real = [&](const char* name) {
      return reinterpret_cast<void*>(GetProcAddress(kernel, name));
    };
    g_real_write = reinterpret_cast<WriteOutput>(real("WriteConsoleOutputW"));
    g_real_look = reinterpret_cast<GetInfo>(real("GetConsoleScreenBufferInfo"));
    g_real_cursor = reinterpret_cast<SetCursor>(real("SetConsoleCursorPosition"));
    hook("WriteConsoleOutputW", reinterpret_cast<void*>(&steered_write));
    hook("GetConsoleScreenBufferInfo", reinterpret_cast<void*>(&steered_look));
    hook("SetConsoleCursorPosition", reinterpret_cast<void*>(&steered_cursor));
    hook("ReadConsoleInputW", reinterpret_cast<void*>(&steered_read));
    hook("GetNumberOfConsoleInputEvents", reinterpret_cast<void*>(&steered_count));
  }
  void TearDown() override {
    for (auto it = unhook_.rbegin(); it != unhook_.rend(); ++it) {
      hook_import(it->first, it->second);
    }
  }

  // The console as the test sets it up, before the window is made: no call of it is the
  // window's.
  template <class Work>
  auto as_test(Work work) {
    g_steer.inside = true;
    auto done = work();
    g_steer.inside = false;
    return done;
  }

  // A window of rows x 80 at row top of a buffer of buffer_rows, blank, the cursor at its
  // top-left: the console's information then.
  CONSOLE_SCREEN_BUFFER_INFO start(int rows, int buffer_rows, int top) {
    return as_test([&] {
      std::string found;
      EXPECT_TRUE(console_.set_size(rows, 80, buffer_rows, 80, top, 0, found)) << found;
      console_.fill(' ', driver::white_on_black);
      SetConsoleCursorPosition(console_.output(), {0, static_cast<SHORT>(top)});
      return console_.info();
    });
  }

  Console console_;

 private:
  void hook(const char* name, void* to) {
    void* const was = hook_import(name, to);
    ASSERT_NE(was, nullptr) << name << " is not among this program's imports";
    unhook_.emplace_back(name, was);
  }

  std::vector<std::pair<const char*, void*>> unhook_;
};

// The window's rows without trailing blanks.
std::vector<std::string> trimmed(std::vector<std::string> rows) {
  for (std::string& row : rows) row = driver::without_trailing_blanks(row);
  return rows;
}

// A write refused once (as a console out of the heap its calls share refuses it) is tried
// again, after a look at the window, and the game goes on.
TEST_F(Steered, ARefusedWriteIsTriedAgainAfterALook) {
  const CONSOLE_SCREEN_BUFFER_INFO info = start(24, 24, 0);
  console::ConsoleWindow window(console_.input(), console_.output(), info);
  console::WindowConsole game(window);
  g_steer.steps = {{nullptr, driver::typed("42\r"), nullptr}};
  g_steer.refusals = 1;
  game.write("Game 1 - 10\r\n\r\nEnter A Guess: ");
  EXPECT_EQ(game.read_line(), "42");
  game.write("Too Low!");
  game.send_held();
  EXPECT_FALSE(window.failed());

  const std::vector<Call> calls = g_steer.calls;
  const auto refused = std::find_if(calls.begin(), calls.end(),
                                    [](const Call& c) { return c.kind == Call::refused; });
  ASSERT_NE(refused, calls.end()) << listed_calls(calls);
  // The same cells, once the window has been looked at again.
  ASSERT_GE(calls.end() - refused, 3) << listed_calls(calls);
  EXPECT_EQ(refused[1].kind, Call::look) << listed_calls(calls);
  EXPECT_EQ(refused[2].kind, Call::write) << listed_calls(calls);
  EXPECT_EQ(std::memcmp(&refused[2].region, &refused->region, sizeof(SMALL_RECT)), 0)
      << listed_calls(calls);

  std::vector<std::string> rows = as_test([&] { return trimmed(console_.rows()); });
  rows.resize(5);
  EXPECT_EQ(rows,
            (std::vector<std::string>{"Game 1 - 10", "", "Enter A Guess: 42", "Too Low!", ""}));
  EXPECT_EQ(as_test([&] { return console_.cursor(); }), (driver::Cursor{3, 8}));
}

// A window too large for one call, changed between two of the calls that write one drawing
// (as the console host cuts its rows to the cursor's, 10 rows fewer): the bands not yet
// written go to the new window, each row of it once, and no band already written goes again.
TEST_F(Steered, AWindowChangedBetweenTwoBandsGetsTheRestOnce) {
  int rows = 100, cols = 300;
  std::string found;
  const bool taken = as_test([&] {
    if (console_.set_size(rows, cols, rows, cols, 0, 0, found)) return true;
    const COORD largest = GetLargestConsoleWindowSize(console_.output());
    cols = std::min<int>(cols, largest.X);
    rows = std::min<int>(rows, largest.Y);
    return console_.set_size(rows, cols, rows, cols, 0, 0, found);
  });
  ASSERT_TRUE(taken) << found;
  const int band = most_cells / cols;
  if (rows <= 10 + band) {
    GTEST_SKIP() << "the console takes no window of more than " << 10 + band << " rows of " << cols
                 << ": " << found;
  }
  const CONSOLE_SCREEN_BUFFER_INFO info = as_test([&] {
    console_.fill(' ', driver::white_on_black);
    SetConsoleCursorPosition(console_.output(), {0, static_cast<SHORT>(rows - 1)});
    return console_.info();
  });
  console::ConsoleWindow window(console_.input(), console_.output(), info);
  // Every cell of a row shows which row it is.
  const auto letter = [](int row) { return static_cast<char>('a' + row % 26); };
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) window.draw({row, col}, letter(row));
  }
  window.set_cursor({rows - 1, 0});
  g_steer.before_look = [&](int look) {
    if (look != 2) return;
    ASSERT_TRUE(driver::cut(console_, rows - 10, cols));
    mark_resized();
  };
  window.send_held();
  EXPECT_FALSE(window.failed());
  const std::optional<console::Resize> resize = window.take_resize();
  ASSERT_TRUE(resize.has_value());
  EXPECT_EQ(resize->size, (console::Size{rows - 10, cols}));
  g_steer.before_look = nullptr;

  const std::vector<Call> calls = g_steer.calls;
  const auto changed = std::find_if(calls.begin(), calls.end(),
                                    [](const Call& c) { return c.kind == Call::resized; });
  ASSERT_NE(changed, calls.end()) << listed_calls(calls);
  // Before the change, the first band; after it, the rows of the later bands, moved up with
  // the cursor's row, each once.
  std::vector<int> times(static_cast<std::size_t>(rows - 10), 0);
  int writes_before = 0;
  for (auto c = calls.begin(); c != calls.end(); ++c) {
    if (c->kind == Call::refused) ADD_FAILURE() << "a write refused\n" << listed_calls(calls);
    if (c->kind != Call::write) continue;
    if (c < changed) {
      ++writes_before;
      EXPECT_EQ(c->region.Top, 0);
      EXPECT_EQ(c->region.Bottom, band - 1);
      continue;
    }
    EXPECT_TRUE(inside_window({0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 11)},
                              c->region))
        << listed_calls(calls);
    EXPECT_LE(cells_of(c->region), most_cells);
    for (int row = std::max<int>(c->region.Top, 0);
         row <= std::min<int>(c->region.Bottom, rows - 11); ++row) {
      ++times[static_cast<std::size_t>(row)];
    }
  }
  EXPECT_EQ(writes_before, 1) << listed_calls(calls);
  // Rows above the first band's end were written before the change.
  std::vector<int> once(static_cast<std::size_t>(rows - 10), 1);
  std::fill(once.begin(), once.begin() + (band - 10), 0);
  EXPECT_EQ(times, once) << "times each row of the new window was written after the change\n"
                         << listed_calls(calls);
  const std::vector<std::string> shown = as_test([&] { return console_.rows(); });
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(rows - 10));
  for (int row = 0; row < rows - 10; ++row) {
    ASSERT_EQ(shown[static_cast<std::size_t>(row)],
              std::string(static_cast<std::size_t>(cols), letter(row + 10)))
        << "row " << row;
  }
}

// A key that only moves the cursor, with the console changed (cut to 12 rows, as Windows
// Terminal cuts them) right after the game's look before the key: the cursor is set in the
// new window, after the line is drawn again in place (its rows are kept, up to the cursor's).
struct CursorKeyCase {
  const char* name;
  Keys key;
  int col;  // the cursor's on the line drawn again
};

void PrintTo(const CursorKeyCase& c, std::ostream* os) {
  *os << c.name;
}

class CursorKeyAfterAResize : public Steered, public testing::WithParamInterface<CursorKeyCase> {};

TEST_P(CursorKeyAfterAResize, SetsTheCursorInTheNewWindow) {
  const CursorKeyCase& c = GetParam();
  const CONSOLE_SCREEN_BUFFER_INFO info = start(24, 24, 0);
  console::ConsoleWindow window(console_.input(), console_.output(), info);
  console::WindowConsole game(window);
  for (int row = 0; row < 20; ++row) game.write("<" + std::to_string(row) + ">\r\n");
  game.write("Enter A Guess: ");
  std::size_t changed = 0;
  std::vector<std::string> rows;
  driver::Cursor cursor{};
  g_steer.steps = {{nullptr, driver::typed("123"), nullptr},
                   {nullptr, c.key,
                    [&] {
                      ASSERT_TRUE(driver::cut(console_, 12, 80));
                      mark_resized();
                      changed = g_steer.calls.size();
                    }},
                   {[&] {
                      rows = trimmed(console_.rows());
                      cursor = console_.cursor();
                    },
                    driver::typed("\r"), nullptr}};
  EXPECT_EQ(game.read_line(), "123");
  EXPECT_FALSE(window.failed());

  const std::vector<Call> calls = g_steer.calls;
  ASSERT_NE(changed, 0u) << listed_calls(calls);
  int cursors = 0, outside = 0;
  for (std::size_t i = changed; i < calls.size(); ++i) {
    if (calls[i].kind != Call::cursor) continue;
    ++cursors;
    if (!inside_window({0, 0, 79, 11}, calls[i].at)) ++outside;
  }
  EXPECT_GT(cursors, 0) << listed_calls(calls);
  EXPECT_EQ(outside, 0) << "cursors set outside the new window\n" << listed_calls(calls);
  // clang-format off
  EXPECT_EQ(rows, (std::vector<std::string>{
      "<9>", "<10>", "<11>", "<12>", "<13>", "<14>", "<15>", "<16>", "<17>", "<18>", "<19>",
      "Enter A Guess: 123"}));
  // clang-format on
  EXPECT_EQ(cursor, (driver::Cursor{11, c.col}));
}

const CursorKeyCase cursor_keys[] = {
    {"Left", driver::press(VK_LEFT, 0, ENHANCED_KEY), 17},
    {"Home", driver::press(VK_HOME, 0, ENHANCED_KEY), 15},
};

INSTANTIATE_TEST_SUITE_P(Console, CursorKeyAfterAResize, testing::ValuesIn(cursor_keys), ByName());

// The view scrolled back through the console host's history while the game waits at the
// prompt, then a key that leaves the cursor where it is (Home with nothing typed): the game
// still sets the cursor on its own rows, which is what brings the view back to them. Wine
// does not move the view to the cell its cursor is already on, so the call is what is checked.
TEST_F(Steered, AKeyThatLeavesTheCursorStillSetsItAfterTheViewMoved) {
  const CONSOLE_SCREEN_BUFFER_INFO info = start(24, 300, 150);
  console::ConsoleWindow window(console_.input(), console_.output(), info);
  console::WindowConsole game(window);
  game.write("Game 1 - 10\r\n\r\nEnter A Guess: ");
  std::size_t moved = 0, answered = 0;
  g_steer.steps = {{[&] {
                      const SMALL_RECT view{0, 50, 79, 73};
                      ASSERT_TRUE(SetConsoleWindowInfo(console_.output(), TRUE, &view));
                      mark_resized();
                      moved = g_steer.calls.size();
                    },
                    driver::press(VK_HOME, 0, ENHANCED_KEY), nullptr},
                   {[&] { answered = g_steer.calls.size(); }, driver::typed("5\r"), nullptr}};
  EXPECT_EQ(game.read_line(), "5");
  EXPECT_FALSE(window.failed());

  const std::vector<Call> calls = g_steer.calls;
  ASSERT_NE(moved, 0u) << listed_calls(calls);
  ASSERT_NE(answered, 0u) << listed_calls(calls);
  // Between the view's move and the next key: the cursor set where it stands, nothing written.
  bool set = false;
  for (std::size_t i = moved; i < answered; ++i) {
    if (calls[i].kind == Call::write) ADD_FAILURE() << "a write\n" << listed_calls(calls);
    if (calls[i].kind == Call::cursor) {
      EXPECT_EQ(calls[i].at.X, 15);
      EXPECT_EQ(calls[i].at.Y, 152);
      set = true;
    }
  }
  EXPECT_TRUE(set) << "no cursor set after Home\n" << listed_calls(calls);
}

// The prompt on the window's last row, the window made a row shorter at its bottom, then a key
// that leaves the cursor where it is (Home with nothing typed): the game's rows are moved down
// to the prompt's, and the console's cursor, outside the view, is set where it stands, which
// brings the view to it. Wine moves no view for that call, so the call is what is checked.
TEST_F(Steered, AKeyAfterTheWindowLostTheCursorsRowSetsTheCursor) {
  const CONSOLE_SCREEN_BUFFER_INFO info = start(24, 24, 0);
  console::ConsoleWindow window(console_.input(), console_.output(), info);
  console::WindowConsole game(window);
  for (int row = 0; row < 23; ++row) game.write("<" + std::to_string(row) + ">\r\n");
  game.write("Enter A Guess: ");
  std::size_t shortened = 0, answered = 0;
  g_steer.steps = {{[&] {
                      SMALL_RECT view = console_.info().srWindow;
                      --view.Bottom;
                      ASSERT_TRUE(SetConsoleWindowInfo(console_.output(), TRUE, &view));
                      mark_resized();
                      shortened = g_steer.calls.size();
                    },
                    driver::press(VK_HOME, 0, ENHANCED_KEY), nullptr},
                   {[&] { answered = g_steer.calls.size(); }, driver::typed("5\r"), nullptr}};
  EXPECT_EQ(game.read_line(), "5");
  EXPECT_FALSE(window.failed());

  const std::vector<Call> calls = g_steer.calls;
  ASSERT_NE(shortened, 0u) << listed_calls(calls);
  ASSERT_NE(answered, 0u) << listed_calls(calls);
  bool set = false;
  for (std::size_t i = shortened; i < answered; ++i) {
    if (calls[i].kind == Call::write) ADD_FAILURE() << "a write\n" << listed_calls(calls);
    if (calls[i].kind == Call::cursor) {
      EXPECT_EQ(calls[i].at.X, 15);
      EXPECT_EQ(calls[i].at.Y, 23);
      set = true;
    }
  }
  EXPECT_TRUE(set) << "no cursor set after Home\n" << listed_calls(calls);
}

// On a window the game cleared, so that it knows every row, "500" typed, then a drag through
// 40 columns to 60 that the console tells by its buffer-size events (window-input mode): every
// width held every row, and the line's lies at 60 columns as it did at 80, so the change writes
// nothing; Home then moves the cursor alone.
TEST_F(Steered, ADragThatCutNothingWritesNothing) {
  const CONSOLE_SCREEN_BUFFER_INFO info = start(24, 24, 0);
  DWORD mode = 0;
  ASSERT_TRUE(as_test([&] {
    return GetConsoleMode(console_.input(), &mode) &&
           SetConsoleMode(console_.input(), mode | ENABLE_WINDOW_INPUT);
  }));
  console::ConsoleWindow window(console_.input(), console_.output(), info);
  console::WindowConsole game(window);
  game.clear_window();
  game.write("Game 1 - 1000\r\n\r\nEnter A Guess: ");
  const auto told = [](SHORT cols) {
    INPUT_RECORD record{};
    record.EventType = WINDOW_BUFFER_SIZE_EVENT;
    record.Event.WindowBufferSizeEvent.dwSize = {cols, 24};
    return record;
  };
  std::size_t dragged = 0, entered = 0;
  g_steer.steps = {{nullptr, driver::typed("500"), nullptr},
                   {[&] {
                      ASSERT_TRUE(driver::cut(console_, 24, 40));
                      ASSERT_TRUE(driver::cut(console_, 24, 60));
                      mark_resized();
                      dragged = g_steer.calls.size();
                    },
                    Keys{told(40), told(60)} + driver::press(VK_HOME, 0, ENHANCED_KEY), nullptr},
                   {[&] { entered = g_steer.calls.size(); }, driver::typed("\r"), nullptr}};
  EXPECT_EQ(game.read_line(), "500");
  EXPECT_FALSE(window.failed());
  as_test([&] { return SetConsoleMode(console_.input(), mode); });

  const std::vector<Call> calls = g_steer.calls;
  ASSERT_NE(dragged, 0u) << listed_calls(calls);
  ASSERT_NE(entered, 0u) << listed_calls(calls);
  int cursors = 0;
  for (std::size_t i = dragged; i < entered; ++i) {
    if (calls[i].kind == Call::write) ADD_FAILURE() << "a write\n" << listed_calls(calls);
    if (calls[i].kind == Call::cursor) {
      ++cursors;
      EXPECT_EQ(calls[i].at.X, 15);
      EXPECT_EQ(calls[i].at.Y, 2);
    }
  }
  EXPECT_EQ(cursors, 1) << listed_calls(calls);
  EXPECT_EQ(as_test([&] { return trimmed(console_.rows()); })[2], "Enter A Guess: 500");
}

// The prompt on the last row of a window in the middle of a tall buffer, an answer that
// scrolls the whole window, and the window made 12 rows shorter (its bottom row kept) right
// after the scroll's write: the rows above the new window keep what the game wrote there. A
// change right before that write leaves the console, and the game's look after the write,
// just as this one does, so no look after the write can tell which rows to put back; putting
// them back breaks this order instead.
TEST_F(Steered, ARowScrolledOutJustBeforeTheWindowShrankKeepsWhatWasWritten) {
  const CONSOLE_SCREEN_BUFFER_INFO info = start(24, 600, 288);
  as_test([&] {
    driver::mark_rows(console_, 0, 287);
    driver::mark_rows(console_, 312, 599);
    return 0;
  });
  console::ConsoleWindow window(console_.input(), console_.output(), info);
  console::WindowConsole game(window);
  for (int row = 0; row < 23; ++row) game.write("<" + std::to_string(row) + ">\r\n");
  game.write("Enter A Guess: ");
  game.send_held();
  std::vector<std::string> above;
  g_steer.writes = 0;
  g_steer.after_write = [&](int write) {
    if (write != 1) return;
    SMALL_RECT view = console_.info().srWindow;
    view.Top = static_cast<SHORT>(view.Top + 12);
    ASSERT_TRUE(SetConsoleWindowInfo(console_.output(), TRUE, &view));
    mark_resized();
    above = console_.buffer_rows();
    above.resize(300);
  };
  game.write("abc\r\nIncorrect Input - Please Try Again\r\n\r\nEnter A Guess: ");
  game.send_held();
  g_steer.after_write = nullptr;
  ASSERT_EQ(above.size(), 300u) << listed_calls(g_steer.calls);
  // What the scroll wrote there, not what the rows held before it.
  ASSERT_EQ(driver::without_trailing_blanks(above[288]), "<3>");
  std::vector<std::string> now = as_test([&] { return console_.buffer_rows(); });
  now.resize(300);
  const auto changed = static_cast<std::size_t>(
      std::mismatch(now.begin(), now.end(), above.begin()).first - now.begin());
  EXPECT_EQ(changed, now.size()) << "buffer row " << changed << " above the new window, \""
                                 << driver::without_trailing_blanks(above[changed])
                                 << "\", was changed\n"
                                 << listed_calls(g_steer.calls);
}

}  // namespace
