#include "app/start.hpp"

#include <windows.h>

#include "console/stream_console.hpp"
#include "console/windows/console_window.hpp"

namespace app {

void start(void (*run)(console::Console&)) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (console::is_console(in, out)) {
    console::ConsoleWindow window(in, out);
    console::WindowConsole on_window(window);
    run(on_window);
  } else {
    console::StreamConsole on_streams(in, out);
    run(on_streams);
  }
}

}  // namespace app
