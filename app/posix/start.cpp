#include "app/start.hpp"

#include <signal.h>
#include <unistd.h>

#include <optional>

#include "app/fatal_report.hpp"
#include "console/posix/terminal.hpp"
#include "console/stream_console.hpp"

namespace app {

void start(void (*run)(console::Console&)) {
  // A write to a closed pipe or terminal must fail as a console error, not kill us quietly.
  signal(SIGPIPE, SIG_IGN);
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    report_for_terminal();
    console::TerminalWindow window(STDIN_FILENO, STDOUT_FILENO);
    console::WindowConsole on_window(window);
    run(on_window);
  } else {
    console::StreamConsole on_streams(STDIN_FILENO, STDOUT_FILENO);
    run(on_streams);
  }
}

}  // namespace app
