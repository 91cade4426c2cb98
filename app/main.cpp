#include <unistd.h>

#include "console/console.hpp"
#include "console/terminal.hpp"
#include "game/game.hpp"

int main() {
  console::TerminalWindow window(STDIN_FILENO, STDOUT_FILENO);
  console::WindowConsole console(window);
  try {
    game::play(console);
  } catch (const console::Failure&) {
    console::restore_terminal();
    return 217;
  }
  return 0;
}
