#include "tests/windows/console_driver.hpp"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "tests/screen.hpp"

namespace driver {

namespace {

std::string failure(const std::string& what) {
  return what + " failed, error " + std::to_string(GetLastError());
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(failure(what));
}

// Ctrl+C and Ctrl+Break reach every process of the console: this one stays. A handler, unlike
// ignoring the events outright, is not inherited by the program started.
BOOL WINAPI stay(DWORD) {
  return TRUE;
}

HANDLE open_console(const char* name) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherited, OPEN_EXISTING, 0, nullptr);
}

// The keypad's digit keys share their scan codes with the navigation keys they double as.
constexpr WORD keypad_scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

WORD scan_code(WORD vk) {
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return keypad_scan[vk - VK_NUMPAD0];
  return static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
}

DWORD modifier_flag(WORD modifier) {
  switch (modifier) {
    case VK_SHIFT:
      return SHIFT_PRESSED;
    case VK_CONTROL:
      return LEFT_CTRL_PRESSED;
    case VK_MENU:
      return LEFT_ALT_PRESSED;
    default:
      throw std::invalid_argument("not a modifier key");
  }
}

}  // namespace

Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INPUT_RECORD key_event(bool down, WORD vk, char ch, DWORD state, WORD repeat) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& k = r.Event.KeyEvent;
  k.bKeyDown = down ? TRUE : FALSE;
  k.wRepeatCount = repeat;
  k.wVirtualKeyCode = vk;
  k.wVirtualScanCode = scan_code(vk);
  k.uChar.AsciiChar = ch;
  k.dwControlKeyState = state;
  return r;
}

Keys press(WORD vk, char ch, DWORD state) {
  return {key_event(true, vk, ch, state), key_event(false, vk, ch, state)};
}

Keys holding(WORD modifier, const Keys& keys) {
  const DWORD flag = modifier_flag(modifier);
  Keys out;
  DWORD before = keys.empty() ? 0 : keys.front().Event.KeyEvent.dwControlKeyState;
  out.push_back(key_event(true, modifier, 0, before | flag));
  for (INPUT_RECORD r : keys) {
    r.Event.KeyEvent.dwControlKeyState |= flag;
    out.push_back(r);
  }
  DWORD after = keys.empty() ? 0 : keys.back().Event.KeyEvent.dwControlKeyState;
  out.push_back(key_event(false, modifier, 0, after));
  return out;
}

Keys alt_keypad(unsigned char ch) {
  // A leading 0 picks the ANSI code page for the code typed.
  std::string digits(1, '0');
  digits += std::to_string(ch);
  Keys out;
  out.push_back(key_event(true, VK_MENU, 0, LEFT_ALT_PRESSED | NUMLOCK_ON));
  for (const char d : digits) {
    const auto vk = static_cast<WORD>(VK_NUMPAD0 + (d - '0'));
    out = out + press(vk, 0, LEFT_ALT_PRESSED | NUMLOCK_ON);
  }
  out.push_back(key_event(false, VK_MENU, static_cast<char>(ch), NUMLOCK_ON));
  return out;
}

Keys typed(std::string_view text) {
  Keys out;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    switch (code) {
      case '\r':
        out = out + press(VK_RETURN, c);
        continue;
      case '\b':
        out = out + press(VK_BACK, c);
        continue;
      case '\t':
        out = out + press(VK_TAB, c);
        continue;
      case 0x1B:
        out = out + press(VK_ESCAPE, c);
        continue;
      case '\n':  // Ctrl+Enter
        out = out + holding(VK_CONTROL, press(VK_RETURN, c));
        continue;
      default:
        break;
    }
    if (code >= 1 && code <= 26) {
      out = out + holding(VK_CONTROL, press(static_cast<WORD>('A' + code - 1), c));
      continue;
    }
    const SHORT key = VkKeyScanA(c);
    if (key == -1 || code >= 0x80) {
      out = out + alt_keypad(code);
      continue;
    }
    Keys k = press(static_cast<WORD>(key & 0xFF), c);
    if (key & 0x0100) k = holding(VK_SHIFT, k);
    out = out + k;
  }
  return out;
}

Keys packets(std::wstring_view text) {
  Keys out;
  for (const wchar_t unit : text) {
    for (const bool down : {true, false}) {
      INPUT_RECORD r{};
      r.EventType = KEY_EVENT;
      r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
      r.Event.KeyEvent.wRepeatCount = 1;
      r.Event.KeyEvent.wVirtualKeyCode = VK_PACKET;
      r.Event.KeyEvent.uChar.UnicodeChar = unit;
      out.push_back(r);
    }
  }
  return out;
}

std::string listed(const std::vector<std::string>& rows) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const auto& row : rows) {
    out += "  \"";
    for (const unsigned char c : row) {
      if (c < 0x20 || c >= 0x7F) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
    }
    out += "\"\n";
  }
  return out;
}

Keys not_keys() {
  Keys out(4);
  out[0].EventType = MOUSE_EVENT;
  out[0].Event.MouseEvent.dwMousePosition = {3, 2};
  out[0].Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
  out[1].EventType = FOCUS_EVENT;
  out[1].Event.FocusEvent.bSetFocus = TRUE;
  out[2].EventType = MENU_EVENT;
  out[2].Event.MenuEvent.dwCommandId = 1;
  out[3].EventType = WINDOW_BUFFER_SIZE_EVENT;
  out[3].Event.WindowBufferSizeEvent.dwSize = {80, 24};
  return out;
}

namespace {

// Both ends of this process's console, each answering a query; a console half made or half
// gone leaves a handle that does not. What failed, or "" when both answer.
std::string open_both(HANDLE& in, HANDLE& out) {
  in = open_console("CONIN$");
  if (in == INVALID_HANDLE_VALUE) {
    // Started without a console (a service, a CI runner): make one.
    if (!AllocConsole()) return failure("AllocConsole");
    in = open_console("CONIN$");
    if (in == INVALID_HANDLE_VALUE) return failure("opening CONIN$");
  }
  out = open_console("CONOUT$");
  if (out == INVALID_HANDLE_VALUE) return failure("opening CONOUT$");
  DWORD events = 0;
  if (!GetNumberOfConsoleInputEvents(in, &events)) return failure("GetNumberOfConsoleInputEvents");
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return failure("GetConsoleScreenBufferInfo");
  return "";
}

}  // namespace

Console::Console() {
  // Under wine, the console is its server's and its console host's, which may still be
  // starting as a test starts: that, and only that, is tried again, and a console that never
  // answers is reported as wine's failure.
  const int tries = under_wine() ? 5 : 1;
  std::string why;
  for (int attempt = 1;; ++attempt) {
    why = open_both(in_, out_);
    if (why.empty()) break;
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
    in_ = out_ = INVALID_HANDLE_VALUE;
    if (attempt == tries) {
      if (!under_wine()) throw std::runtime_error("the console did not answer: " + why);
      // The game has not run: the status tells pty_run to start the test again.
      std::fprintf(stderr, "wine's console did not answer in %d tries: %s\n", tries, why.c_str());
      std::fflush(stderr);
      ExitProcess(wine_failed_to_start);
    }
    Sleep(100 * attempt);
  }
  if (!SetConsoleCtrlHandler(stay, TRUE)) fail("SetConsoleCtrlHandler");
  // Wine keeps the read of a program that ended while it waited for input and hands it the
  // next input record; Windows cancels it. Such reads are fed until a record stays.
  if (under_wine()) {
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    for (int i = 0; i < 64 && pending_input() == 0; ++i) write_input({focus});
  }
  FlushConsoleInputBuffer(in_);
  // The console's usual code pages, which differ from the ANSI one the game's text is in.
  SetConsoleOutputCP(GetOEMCP());
  SetConsoleCP(GetOEMCP());
  set_colours(white_on_black);
  fill(' ', white_on_black);
  SetConsoleCursorPosition(out_, {0, 0});
}

Console::~Console() {
  SetConsoleCtrlHandler(stay, FALSE);
  CloseHandle(in_);
  CloseHandle(out_);
}

bool Console::set_size(int rows, int cols, int buffer_rows, int buffer_cols, int top, int left,
                       std::string& found) {
  // The window must fit the buffer at every step: shrink it to one cell first.
  SMALL_RECT one{0, 0, 0, 0};
  SetConsoleWindowInfo(out_, TRUE, &one);
  SetConsoleScreenBufferSize(out_,
                             {static_cast<SHORT>(buffer_cols), static_cast<SHORT>(buffer_rows)});
  const SMALL_RECT window{static_cast<SHORT>(left), static_cast<SHORT>(top),
                          static_cast<SHORT>(left + cols - 1), static_cast<SHORT>(top + rows - 1)};
  SetConsoleWindowInfo(out_, TRUE, &window);
  const CONSOLE_SCREEN_BUFFER_INFO now = info();
  found = "buffer " + std::to_string(now.dwSize.X) + "x" + std::to_string(now.dwSize.Y) +
          ", window " + std::to_string(now.srWindow.Left) + "," + std::to_string(now.srWindow.Top) +
          " to " + std::to_string(now.srWindow.Right) + "," + std::to_string(now.srWindow.Bottom);
  return now.dwSize.X == buffer_cols && now.dwSize.Y == buffer_rows &&
         now.srWindow.Left == window.Left && now.srWindow.Top == window.Top &&
         now.srWindow.Right == window.Right && now.srWindow.Bottom == window.Bottom;
}

void Console::set_colours(WORD attributes) {
  if (!SetConsoleTextAttribute(out_, attributes)) fail("SetConsoleTextAttribute");
}

void Console::fill(char ch, WORD attributes) {
  const CONSOLE_SCREEN_BUFFER_INFO now = info();
  const DWORD cells = static_cast<DWORD>(now.dwSize.X) * static_cast<DWORD>(now.dwSize.Y);
  DWORD done = 0;
  FillConsoleOutputCharacterA(out_, ch, cells, {0, 0}, &done);
  FillConsoleOutputAttribute(out_, attributes, cells, {0, 0}, &done);
}

CONSOLE_SCREEN_BUFFER_INFO Console::info() const {
  CONSOLE_SCREEN_BUFFER_INFO i{};
  if (!GetConsoleScreenBufferInfo(out_, &i)) fail("GetConsoleScreenBufferInfo");
  return i;
}

namespace {

// The cells as the game's 8-bit text, in the ANSI code page: read as the characters they
// hold, since the A call would read them in whatever output code page is in force.
std::vector<std::string> read_rows(HANDLE out, SHORT left, SHORT top, int cols, int rows) {
  std::vector<std::string> out_rows;
  for (int r = 0; r < rows; ++r) {
    std::wstring cells(static_cast<std::size_t>(cols), L' ');
    DWORD got = 0;
    const COORD at{left, static_cast<SHORT>(top + r)};
    if (!ReadConsoleOutputCharacterW(out, cells.data(), static_cast<DWORD>(cols), at, &got)) {
      fail("ReadConsoleOutputCharacterW");
    }
    std::string row(got, '?');
    for (DWORD c = 0; c < got; ++c) {
      WideCharToMultiByte(CP_ACP, 0, &cells[c], 1, &row[c], 1, nullptr, nullptr);
    }
    out_rows.push_back(row);
  }
  return out_rows;
}

std::vector<std::vector<WORD>> read_attributes(HANDLE out, SHORT left, SHORT top, int cols,
                                               int rows) {
  std::vector<std::vector<WORD>> out_rows;
  for (int r = 0; r < rows; ++r) {
    std::vector<WORD> row(static_cast<std::size_t>(cols));
    DWORD got = 0;
    const COORD at{left, static_cast<SHORT>(top + r)};
    if (!ReadConsoleOutputAttribute(out, row.data(), static_cast<DWORD>(cols), at, &got)) {
      fail("ReadConsoleOutputAttribute");
    }
    row.resize(got);
    out_rows.push_back(row);
  }
  return out_rows;
}

}  // namespace

std::vector<std::string> Console::rows() const {
  const SMALL_RECT w = info().srWindow;
  return read_rows(out_, w.Left, w.Top, w.Right - w.Left + 1, w.Bottom - w.Top + 1);
}

std::vector<std::vector<WORD>> Console::attributes() const {
  const SMALL_RECT w = info().srWindow;
  return read_attributes(out_, w.Left, w.Top, w.Right - w.Left + 1, w.Bottom - w.Top + 1);
}

std::vector<std::string> Console::buffer_rows() const {
  const COORD size = info().dwSize;
  return read_rows(out_, 0, 0, size.X, size.Y);
}

std::vector<std::vector<WORD>> Console::buffer_attributes() const {
  const COORD size = info().dwSize;
  return read_attributes(out_, 0, 0, size.X, size.Y);
}

wchar_t Console::wide_cell(Cursor at) const {
  const SMALL_RECT w = info().srWindow;
  wchar_t cell = 0;
  DWORD got = 0;
  const COORD where{static_cast<SHORT>(w.Left + at.col), static_cast<SHORT>(w.Top + at.row)};
  if (!ReadConsoleOutputCharacterW(out_, &cell, 1, where, &got)) {
    fail("ReadConsoleOutputCharacterW");
  }
  return cell;
}

Cursor Console::cursor() const {
  const CONSOLE_SCREEN_BUFFER_INFO i = info();
  return {i.dwCursorPosition.Y - i.srWindow.Top, i.dwCursorPosition.X - i.srWindow.Left};
}

DWORD Console::pending_input() const {
  DWORD n = 0;
  if (!GetNumberOfConsoleInputEvents(in_, &n)) fail("GetNumberOfConsoleInputEvents");
  return n;
}

namespace {

// Every record, by WriteConsoleInputA or WriteConsoleInputW, which may take fewer at a time.
template <class Write>
void write_all(HANDLE in, Write write, const char* name, const Keys& keys) {
  std::size_t done = 0;
  while (done < keys.size()) {
    DWORD written = 0;
    if (!write(in, keys.data() + done, static_cast<DWORD>(keys.size() - done), &written)) {
      fail(name);
    }
    done += written;
  }
}

}  // namespace

void Console::write_input(const Keys& keys) {
  // A keyboard's character reaches an A record in the console's input code page; the cases
  // name characters in the ANSI code page.
  Keys sent = keys;
  const UINT input_code_page = GetConsoleCP();
  for (INPUT_RECORD& r : sent) {
    if (r.EventType != KEY_EVENT) continue;
    CHAR& ch = r.Event.KeyEvent.uChar.AsciiChar;
    if (static_cast<unsigned char>(ch) < 0x80) continue;
    WCHAR wide = 0;
    char in_page = '?';
    MultiByteToWideChar(CP_ACP, 0, &ch, 1, &wide, 1);
    WideCharToMultiByte(input_code_page, 0, &wide, 1, &in_page, 1, nullptr, nullptr);
    ch = in_page;
  }
  write_all(in_, WriteConsoleInputA, "WriteConsoleInputA", sent);
}

void Console::write_wide_input(const Keys& keys) {
  write_all(in_, WriteConsoleInputW, "WriteConsoleInputW", keys);
}

Program::Program(Console& console, const std::string& path) : Program(console, path, {}) {}

Program::Program(Console& console, const std::string& path, const std::string& environment,
                 const std::string& arguments, HANDLE input) {
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input != nullptr ? input : console.input();
  start.hStdOutput = console.output();
  start.hStdError = console.output();
  std::string command = "\"" + path + "\"";
  if (!arguments.empty()) command += " " + arguments;
  std::string block = environment;
  void* const env = block.empty() ? nullptr : block.data();
  // Wine fails now and then to make a process of a program that is there (an internal
  // error): that, and only that, is tried again; the program itself has not run.
  const int tries = under_wine() ? 3 : 1;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, env, nullptr,
                       &start, &process_)) {
      break;
    }
    const DWORD error = GetLastError();
    if (!under_wine() || error != ERROR_INTERNAL_ERROR) fail("CreateProcessA " + path);
    if (attempt == tries) {
      std::fprintf(stderr,
                   "wine could not start %s in %d tries: CreateProcessA failed, error %lu\n",
                   path.c_str(), tries, error);
      std::fflush(stderr);
      ExitProcess(wine_failed_to_start);
    }
    Sleep(100 * attempt);
  }
}

Program::~Program() {
  if (running()) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool Program::running() const {
  return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool Program::fault() {
  // The first page is never mapped: running there is an access violation.
  const auto nowhere = reinterpret_cast<LPTHREAD_START_ROUTINE>(std::uintptr_t{0x10});
  const HANDLE thread =
      CreateRemoteThread(process_.hProcess, nullptr, 0, nowhere, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}

namespace {

// ntdll's calls on a whole process, which the Windows headers do not declare.
using ProcessCall = LONG(NTAPI*)(HANDLE process);

ProcessCall ntdll_call(const char* name) {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  // By way of the function pointer type that converts to any other.
  return reinterpret_cast<ProcessCall>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name)));
}

}  // namespace

bool Program::suspend() {
  static const ProcessCall call = ntdll_call("NtSuspendProcess");
  if (call == nullptr || call(process_.hProcess) < 0) return false;
  // A suspension is asynchronous: the thread may still run on for a moment. Its context can
  // be read only once it has stopped.
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  return GetThreadContext(process_.hThread, &context) != 0;
}

bool Program::resume() {
  static const ProcessCall call = ntdll_call("NtResumeProcess");
  return call != nullptr && call(process_.hProcess) >= 0;
}

std::optional<DWORD> Program::wait_exit(std::chrono::milliseconds timeout) const {
  if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) !=
      WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD status = 0;
  GetExitCodeProcess(process_.hProcess, &status);
  return status;
}

bool taken(const Console& console, const Program& program) {
  if (program.running()) return console.pending_input() == 0;
  return program.wait_exit(0ms) == DWORD{0};
}

std::string shown(const Console& console) {
  const Cursor c = console.cursor();
  std::string out = "screen:\n" + listed(framed(console.rows())) + "cursor " +
                    std::to_string(c.row) + "," + std::to_string(c.col) + "\n";
  if (const DWORD n = console.pending_input()) {
    out += std::to_string(n) + " input records not taken\n";
  }
  return out;
}

void settle(const Console& console, std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  while (console.pending_input() != 0 && clock::now() < deadline) Sleep(2);
  std::vector<std::string> rows = console.rows();
  Cursor cursor = console.cursor();
  auto since = clock::now();
  while (clock::now() - since < 60ms && clock::now() < deadline) {
    Sleep(5);
    std::vector<std::string> now = console.rows();
    const Cursor at = console.cursor();
    if (now != rows || at != cursor) {
      rows = std::move(now);
      cursor = at;
      since = clock::now();
    }
  }
}

}  // namespace driver
