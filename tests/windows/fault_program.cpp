// Fails on purpose, in the way its first argument names, with the fatal error report armed as
// the game arms it. run_fault() stands for the game procedure: main() marks the trace
// boundary right before calling it.
//
//   null-write  a write through a null pointer in run_fault() itself
//   divide      an integer division by zero in run_fault() itself
//   overflow    the one integer division that overflows, in run_fault() itself
//   int-overflow  EXCEPTION_INT_OVERFLOW raised, as the processor's overflow trap raises it
//   misaligned  EXCEPTION_DATATYPE_MISALIGNMENT raised, as a processor that checks alignment
//               raises it
//   illegal     an instruction the processor does not have (ud2), in run_fault() itself
//   alloc SIZE  an allocation of SIZE bytes, which must fail
//   recurse     runaway recursion
//   deep        a null write three calls below run_fault()
//   console     a failure found by the code: fatal_report("EInOutError", "End of input")
//   throw       an exception that nothing catches
//   caught      an exception that main() catches and reports with fatal_report(), as the
//               game's start-up does with a console failure
//   raise       a Windows exception that has no name of its own
//   abort       a call of std::abort()
//   held        a null write in run_fault() with output held, not yet written
//   drawn       a null write in run_fault() with the console window's cells drawn and its
//               cursor set, not yet written (exit status 2 when the output is no console)
#include <windows.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "app/fatal_report.hpp"
#include "console/held_output.hpp"
#include "console/windows/console_window.hpp"

namespace {

// What "caught" throws: main() catches it, as the start-up catches a console failure.
struct Caught {};

volatile int sink = 0;
volatile bool keep_going = true;
char* volatile kept = nullptr;

// The routines are called through these, so that none is inlined into its caller.
void (*volatile write_null_through)() = nullptr;
void (*volatile call_two_down_through)() = nullptr;
void (*volatile call_three_down_through)() = nullptr;
void (*volatile recurse_through)(int) = nullptr;

void write_null() {
  volatile int* volatile target = nullptr;
  *target = 1;
  sink = 3;
}

// Work after each call keeps the calls from becoming jumps, which would lose their frames.
void call_two_down() {
  write_null_through();
  sink = 2;
}

void call_three_down() {
  call_two_down_through();
  sink = 1;
}

void recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (keep_going) recurse_through(depth + 1);
  sink = frame[0];
}

int run_fault(std::string_view fault, const char* size) {
  if (fault == "null-write") {
    volatile int* volatile target = nullptr;
    *target = 1;
  } else if (fault == "divide") {
    volatile int dividend = 1;
    volatile int divisor = 0;
    sink = dividend / divisor;
  } else if (fault == "overflow") {
    volatile int dividend = INT_MIN;
    volatile int divisor = -1;
    sink = dividend / divisor;
  } else if (fault == "int-overflow") {
    RaiseException(EXCEPTION_INT_OVERFLOW, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  } else if (fault == "misaligned") {
    RaiseException(EXCEPTION_DATATYPE_MISALIGNMENT, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  } else if (fault == "illegal") {
    __builtin_trap();
  } else if (fault == "alloc" && size != nullptr) {
    // Kept in a volatile, or the compiler may leave the allocation out.
    kept = new char[std::strtoull(size, nullptr, 10)];
  } else if (fault == "recurse") {
    recurse_through(0);
  } else if (fault == "deep") {
    call_three_down_through();
  } else if (fault == "console") {
    app::fatal_report("EInOutError", "End of input");
  } else if (fault == "throw") {
    throw std::runtime_error("Nobody caught this");
  } else if (fault == "caught") {
    throw Caught{};
  } else if (fault == "raise") {
    RaiseException(0xE0000001, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  } else if (fault == "abort") {
    std::abort();
  } else if (fault == "held") {
    console::HeldOutput held(GetStdHandle(STD_OUTPUT_HANDLE));
    held.append("Game 1 - 10\r\n");
    held.append("\r\nEnter A Guess: ");
    volatile int* volatile target = nullptr;
    *target = 1;
  } else if (fault == "drawn") {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!console::is_console(in, out, info)) return 2;
    console::ConsoleWindow window(in, out, info);
    window.clear();
    const auto draw = [&](int row, std::string_view text) {
      for (int col = 0; col < static_cast<int>(text.size()); ++col) {
        window.draw({row, col}, static_cast<unsigned char>(text[static_cast<std::size_t>(col)]));
      }
    };
    draw(0, "Game 1 - 10");
    draw(2, "Enter A Guess: ");
    window.set_cursor({2, 15});
    volatile int* volatile target = nullptr;
    *target = 1;
  } else {
    return 2;
  }
  return 1;  // the fault did not happen
}

// Not inlined into main: main's frame, the boundary, must stay below run_fault's.
int (*volatile run_fault_through)(std::string_view, const char*) = &run_fault;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  write_null_through = &write_null;
  call_two_down_through = &call_two_down;
  call_three_down_through = &call_three_down;
  recurse_through = &recurse;
  app::arm_fatal_report();
  app::mark_trace_boundary();
  // Not a tail call: the status is used after it.
  int status = 0;
  try {
    status = run_fault_through(argv[1], argc > 2 ? argv[2] : nullptr);
  } catch (const Caught&) {
    app::fatal_report("EInOutError", "End of input");
  }
  sink = status;
  return status;
}
