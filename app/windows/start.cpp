/*
 * Runs the given function on a window console when is_console accepts the standard handles, and on
 * a stream console otherwise.
 */
#include "app/start.hpp"

#include <windows.h>

#include "console/stream_console.hpp"
#include "console/windows/console_window.hpp"

namespace app {

void start(void (*run)(console::Console&)) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console::is_console(in, out, info)) {
    console::ConsoleWindow window(in, out, info);
    // on_window dies with this block, so run must not keep the reference.
    console::WindowConsole on_window(window);
    run(on_window);
  } else {
    console::StreamConsole on_streams(in, out);
    run(on_streams);
  }
}

}  // namespace app
