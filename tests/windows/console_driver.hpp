#pragma once

// Drives a console program through the real console: its screen buffer is read cell by cell,
// and keys reach it as input records in the shape a keyboard makes them. The program shares
// this process's console, so both see the same buffer and the same input queue.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/windows/under_wine.hpp"

namespace driver {

using namespace std::chrono_literals;

// Long enough for wine's console server on a loaded machine; a pass never waits for it.
constexpr std::chrono::milliseconds default_timeout = 10s;

// The exit status of a test for which wine made no console that answers, or no process of
// the game (under wine only): the game has not run, and pty_run starts the test again
// (EX_TEMPFAIL).
constexpr UINT wine_failed_to_start = 75;

// The colours the driver's console starts in.
constexpr WORD white_on_black = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

struct Cursor {
  int row;  // from the window's top-left cell
  int col;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// Input records, in the order a keyboard sends them.
using Keys = std::vector<INPUT_RECORD>;
Keys operator+(Keys a, const Keys& b);

// One record of a key going down or up, with the scan code the keyboard gives for vk.
INPUT_RECORD key_event(bool down, WORD vk, char ch, DWORD state, WORD repeat = 1);
// A key pressed and released; state holds the modifier and lock flags then in force.
Keys press(WORD vk, char ch = 0, DWORD state = 0);
// The modifier (VK_SHIFT, VK_CONTROL, VK_MENU) held around keys: its own down and up records,
// its flag in the state of every record between.
Keys holding(WORD modifier, const Keys& keys);
// Text typed on the keyboard: each character by the key that makes it (Shift for capitals,
// Ctrl for control codes); one with no key of its own by Alt and the keypad digits of its
// code in the ANSI code page, the character coming with the Alt key's release.
Keys typed(std::string_view text);
Keys alt_keypad(unsigned char ch);
// Records that are no key: mouse, focus, menu and buffer-size events.
Keys not_keys();
// A character sent as a keyboard without a key for it sends it (an input method, a paste, an
// on-screen keyboard): VK_PACKET events carrying UTF-16 units, two for a surrogate pair. Write
// them with Console::write_wide_input().
Keys packets(std::wstring_view text);

// Rows one a line, quoted, each byte outside printable ASCII as \xHH: for failure messages.
std::string listed(const std::vector<std::string>& rows);

// Polls until done() holds, or the deadline passes.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout = default_timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(2);
  }
}

class Console {
 public:
  // Opens this process's console (making one when there is none) and puts it in a known
  // state: default colours, the OEM output and input code pages (the console's usual ones,
  // which differ from the ANSI one the game's text is in), an empty buffer, the cursor at the
  // top. Under wine, a console that does not answer ends the process with
  // wine_failed_to_start.
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // A buffer of buffer_cols x buffer_rows with a window of cols x rows whose top-left is the
  // buffer's cell (left, top). False, with the size found, when the console will not take it.
  bool set_size(int rows, int cols, int buffer_rows, int buffer_cols, int top, int left,
                std::string& found);
  void set_colours(WORD attributes);
  // Every cell of the whole buffer.
  void fill(char ch, WORD attributes);

  HANDLE input() const { return in_; }
  HANDLE output() const { return out_; }
  CONSOLE_SCREEN_BUFFER_INFO info() const;
  // The window's rows, as ReadConsoleOutputCharacterA gives them (bytes in the console's output
  // code page of the moment), and their attributes.
  std::vector<std::string> rows() const;
  std::vector<std::vector<WORD>> attributes() const;
  // Rows of the whole buffer.
  std::vector<std::string> buffer_rows() const;
  std::vector<std::vector<WORD>> buffer_attributes() const;
  // One cell of the window as the console holds it, in UTF-16.
  wchar_t wide_cell(Cursor at) const;
  Cursor cursor() const;
  DWORD pending_input() const;
  void write_input(const Keys& keys);
  // Records whose characters are UTF-16 (uChar.UnicodeChar), written as they are.
  void write_wide_input(const Keys& keys);

 private:
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
};

// A program started in the console, its standard input, output and error the console's.
class Program {
 public:
  // Under wine, a process that wine does not make ends this one with wine_failed_to_start.
  Program(Console& console, const std::string& path);
  // With environment: a block of NAME=value strings, each ended by a NUL, the block by
  // another, that the program gets in place of this one's ("" for this one's); arguments
  // after the program's name on its command line; input for its standard input in place of
  // the console's.
  Program(Console& console, const std::string& path, const std::string& environment,
          const std::string& arguments = "", HANDLE input = nullptr);
  ~Program();  // one still running is ended
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool running() const;
  // Makes the program fail as a processor fault does: a thread started in it at an address
  // where no code is. False when the thread could not be made.
  bool fault();
  // The exit status, or nothing when it is still running after the timeout.
  std::optional<DWORD> wait_exit(std::chrono::milliseconds timeout = default_timeout) const;
  // Every thread of the program stopped where it is (its first thread, which makes the
  // console calls, stopped when suspend() returns), and let go on again (ntdll's
  // NtSuspendProcess and NtResumeProcess), so that the console can be changed between two of
  // its calls. False when the call failed.
  bool suspend();
  bool resume();

 private:
  PROCESS_INFORMATION process_{};
};

// Every key the program will read is taken. After its normal end records may be left (the
// release of the Enter that ended it); after any other end the screen counts for nothing.
bool taken(const Console& console, const Program& program);

// For a failure message: the window's rows, framed and listed, the cursor, and the input
// records not yet taken.
std::string shown(const Console& console);

// Waits until every input record is taken and the window's rows and cursor have not changed
// for 60 ms, or the timeout has passed.
void settle(const Console& console, std::chrono::milliseconds timeout = default_timeout);

}  // namespace driver
