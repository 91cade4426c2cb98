#pragma once

// A program running in a pseudo-terminal, watched through libvterm as a user would see it in
// a real terminal: the harness of the end-to-end tests, also usable for timing whole runs.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

struct Cursor {
  int row;
  int col;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// The cursor position requests (ESC [ 6 n) in output from the offset from on.
std::size_t cursor_requests(std::string_view output, std::size_t from);

// Whether the process is blocked in a wait for input without a time limit, as the kernel
// tells (/proc/<pid>/syscall): nothing where it cannot tell, as for a program under an
// emulator (whose calls are the emulator's) or one this process may not look at.
std::optional<bool> waits_for_input(pid_t pid);

// Written to a terminal after a program's last bytes, where it comes out after them; taken
// out again before anything reads the output. A device control string, which no program of
// the build writes, and which libvterm and tmux would pass over.
inline constexpr std::string_view caught_up_mark = "\x1bPguess-test-caught-up\x1b\\";

class PtySession {
 public:
  static constexpr std::chrono::milliseconds default_timeout{5000};
  // Longer than the 50 ms in which the game tells a lone Esc from the start of a sequence.
  static constexpr std::chrono::milliseconds lone_esc_pause{150};

  // Whether the pseudo-terminal says its size is the emulator's, as a terminal window does,
  // or 0x0, as one whose size nobody set does (so do some serial lines).
  enum class SizeSet { yes, no };

  // Starts program (no arguments) on the slave side of a new pseudo-terminal of the given
  // size, as a session leader with that terminal as its controlling terminal, every signal
  // at its default action. The terminal starts in the kernel's default modes.
  PtySession(const std::string& program, int rows, int cols, SizeSet size_set = SizeSet::yes);
  ~PtySession();  // a program still running is killed
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes, as a terminal sends them for keys.
  void send(std::string_view bytes);
  // Writes bytes to the terminal as another program sharing it would.
  void write_as_another_program(std::string_view bytes);
  // Reads whatever comes during the given time. The sanctioned pauses: what a lone Esc
  // needs before the next key, and the time between the resizes of a drag.
  void pump_for(std::chrono::milliseconds duration);
  // Reads until done() holds. False on timeout, or when the program ended without it.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = default_timeout);
  // Until text shows on one row of the screen.
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = default_timeout);
  // Until the program ends, reading all it wrote; its wait status, or nothing on timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = default_timeout);
  // Until the program waits for input without a time limit, then reads all it wrote before:
  // it has done all it would do without another byte of input or a signal. False where that
  // cannot be told (waits_for_input), on timeout, or when the program ended.
  bool wait_until_idle(std::chrono::milliseconds timeout = default_timeout);
  // Reads until the program has read every byte typed and waits for input without a time
  // limit again, for at most the given time: a lone Esc typed last is then the Esc key to
  // it, and a key after it comes on its own. Where that cannot be told (waits_for_input),
  // the whole time.
  void pump_until_taken(std::chrono::milliseconds at_most);

  // The terminal changes size as a window would: the emulator first, then the pty, which
  // sends SIGWINCH to the program.
  void resize(int rows, int cols);
  // The pty alone changes size, which sends SIGWINCH; the emulator keeps its own. So plays a
  // terminal that keeps its rows whole past a narrower width, as konsole does, with the
  // cursor answers the test sends itself (set_answering(false)).
  void resize_pty(int rows, int cols);
  // Whether the emulator's replies (cursor position reports ...) go back to the program.
  // On by default; off plays a terminal that never answers.
  void set_answering(bool on) { answering_ = on; }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Row r as UTF-8, one character per cell, empty cells as blanks.
  std::string row(int r) const;
  std::vector<std::string> screen() const;
  Cursor cursor() const;

  // Every byte the program wrote, and the count of them (which clear_output leaves alone).
  const std::string& output() const { return output_; }
  std::size_t bytes_read() const { return bytes_read_; }
  // The printed text alone, in the order written: output without control codes and escape
  // sequences. A prompt shows here whole even when it wraps or scrolls away.
  const std::string& printed() const { return printed_; }
  void clear_output();
  // Each sequence that libvterm did not recognise, described.
  const std::vector<std::string>& unrecognised() const { return unrecognised_; }

  // The terminal's modes when the program started, and now (tcgetattr on the master).
  const termios& initial_modes() const { return initial_modes_; }
  termios modes() const;

  pid_t pid() const { return pid_; }
  bool running() const { return !status_; }
  std::optional<int> status() const { return status_; }

 private:
  // One wait of at most timeout_ms for output or the program's end; reads all that is there.
  void read_once(int timeout_ms);
  void drain();
  // Reads until what the terminal has sent to this side is all read: bytes the program wrote
  // may still be on their way when it is back in its wait.
  bool catch_up();
  // The bytes typed that the program has not read yet.
  int unread() const;
  void take(const char* bytes, std::size_t n);
  void reap();
  static void on_reply(const char* s, std::size_t len, void* self);

  int master_ = -1;
  int slave_ = -1;  // kept open so the terminal outlives the program: its modes stay readable
  int pidfd_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  int rows_;
  int cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool answering_ = true;
  std::string replies_;
  std::string output_;
  std::string printed_;
  std::size_t bytes_read_ = 0;
  enum class Strip { text, escape, csi, one_more } strip_ = Strip::text;
  std::vector<std::string> unrecognised_;
  termios initial_modes_{};
};

}  // namespace e2e
