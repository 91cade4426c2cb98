#include <signal.h>
#include <unistd.h>

#include <optional>

#include "app/fatal_report.hpp"
#include "console/console.hpp"
#include "console/posix/terminal.hpp"
#include "console/stream_console.hpp"
#include "game/game.hpp"

namespace {

// The game proper, on whichever console fits the standard channels: the terminal's window
// when both input and output are a terminal, plain text streams otherwise.
void run() {
  std::optional<console::TerminalWindow> window;
  std::optional<console::WindowConsole> on_window;
  std::optional<console::StreamConsole> on_streams;
  console::Console* console = nullptr;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    window.emplace(STDIN_FILENO, STDOUT_FILENO);
    console = &on_window.emplace(*window);
  } else {
    console = &on_streams.emplace(STDIN_FILENO, STDOUT_FILENO);
  }
  app::mark_trace_boundary();
  try {
    game::play(*console);
    // What the game wrote since it last waited is still held; a write that fails is a
    // console error here too.
    console->send_held();
    if (console->error()) throw console::Failure("console error");
  } catch (const console::Failure&) {
    app::fatal_report("EInOutError", console->error_text());
  }
}

}  // namespace

int main() {
  app::arm_fatal_report();
  // A write to a closed pipe or terminal must fail as a console error, not kill us quietly.
  signal(SIGPIPE, SIG_IGN);
  run();
  return 0;
}
