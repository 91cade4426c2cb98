#include "app/fatal_report.hpp"
#include "app/start.hpp"
#include "console/console.hpp"
#include "game/game.hpp"

namespace {

// The game proper. Back-traces end here, so a fault in the game flow shows no caller.
void run(console::Console& console) {
  app::mark_trace_boundary();
  try {
    game::play(console);
  } catch (const console::Failure&) {
    app::fatal_report("EInOutError", console.error_text());
  }
}

}  // namespace

int main() {
  app::arm_fatal_report();
  app::start(run);
  return 0;
}
