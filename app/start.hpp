#pragma once

#include "console/console.hpp"

namespace app {

// Prepares the process for the game and calls run with the console that the standard
// channels allow: the platform's console window when both input and output are an
// interactive console, plain text streams otherwise. The console lives until run returns.
void start(void (*run)(console::Console&));

}  // namespace app
