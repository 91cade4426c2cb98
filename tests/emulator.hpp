#pragma once

// The emulator that runs the target's programs in a cross build (CMAKE_CROSSCOMPILING_EMULATOR,
// such as qemu-aarch64), empty where they run as they are. A test that starts a program of
// the build starts it through this too.
inline constexpr const char* emulator = GUESS_EMULATOR;

inline bool under_emulator() {
  return emulator[0] != '\0';
}
