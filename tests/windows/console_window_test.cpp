// The console window of guess.exe in this process's own console, with every WriteConsoleOutputW
// it makes seen on its way: a call's cells, not only the screen they leave. Consoles before
// Windows 8 pass a call's cells through a heap of 64 KiB shared by the console calls, and
// refuse a call of more; wine and later Windows take any size, so the screen alone cannot
// tell.

#include "console/windows/console_window.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/case_name.hpp"
#include "tests/windows/console_driver.hpp"

namespace {

using driver::Console;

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

// This program's import of `name` from kernel32, pointed at `to` (nullptr to put it back).
// False when the import is not found.
bool hook_import(const char* name, void* to) {
  auto* const base = reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  static void* original = nullptr;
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
        return false;
      }
      if (to != nullptr) {
        original = reinterpret_cast<void*>(slots->u1.Function);
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(to);
      } else {
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(original);
      }
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
      return true;
    }
  }
  return false;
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
    ASSERT_TRUE(hook_import("WriteConsoleOutputW", reinterpret_cast<void*>(&seen_write)))
        << "WriteConsoleOutputW is not among this program's imports";
    hooked_ = true;
  }
  void TearDown() override {
    if (hooked_) hook_import("WriteConsoleOutputW", nullptr);
  }

  Console console_;
  bool hooked_ = false;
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

}  // namespace
