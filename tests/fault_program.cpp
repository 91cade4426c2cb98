// Fails on purpose, in the way its first argument names, with the fatal error report armed as
// the game arms it. run_fault() stands for the game procedure: main() marks the trace
// boundary right before calling it.
//
//   null-write  a write through a null pointer in run_fault() itself
//   divide      an integer division by zero in run_fault() itself (only some processors trap)
//   fpe-sent    SIGFPE sent to itself from run_fault(), with the code of an integer division
//               by zero: that fault on processors whose division never traps
//   alloc SIZE  an allocation of SIZE bytes, which must fail
//   recurse     runaway recursion
//   recurse-no-frame-size   the same, on the alternate stack armed where the kernel gives
//               no signal frame size
//   larger-stack  a null write in run_fault() after a 1 MiB alternate stack was asked for,
//               more than the one armed
//   deep        a null write three calls below run_fault()
//   console     a failure found by the code: fatal_report("EInOutError", "End of input")
//   throw       an exception that nothing catches
//   held        a null write in run_fault() with console output held, not yet written, the
//               report set for a terminal (report_for_terminal())
//   caught      an exception that main() catches and reports with fatal_report(), as the
//               game's start-up does with a console failure
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "app/fatal_report.hpp"
#include "app/posix/alternate_stack.hpp"
#include "console/held_output.hpp"

namespace {

// The sanitizers would catch these faults themselves, and report them on standard error.
#define DELIBERATE_FAULT __attribute__((noinline, no_sanitize("undefined")))

// What "caught" throws: main() catches it, as the start-up catches a console failure.
struct Caught {};

volatile int sink = 0;
volatile bool keep_going = true;
char* volatile kept = nullptr;

DELIBERATE_FAULT void write_null() {
  volatile int* volatile target = nullptr;
  *target = 1;
  sink = 3;
}

// Work after each call keeps the calls from becoming jumps, which would lose their frames.
DELIBERATE_FAULT void call_two_down() {
  write_null();
  sink = 2;
}

DELIBERATE_FAULT void call_three_down() {
  call_two_down();
  sink = 1;
}

DELIBERATE_FAULT void recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (keep_going) recurse(depth + 1);
  sink = frame[0];
}

DELIBERATE_FAULT int run_fault(std::string_view fault, const char* size) {
  if (fault == "null-write" || fault == "larger-stack") {
    volatile int* volatile target = nullptr;
    *target = 1;
  } else if (fault == "divide") {
    volatile int dividend = 1;
    volatile int divisor = 0;
    sink = dividend / divisor;
  } else if (fault == "fpe-sent") {
    // Only a signal a process sends itself may carry a fault's code.
    siginfo_t info{};
    info.si_signo = SIGFPE;
    info.si_code = FPE_INTDIV;
    syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), SIGFPE, &info);
  } else if (fault == "alloc" && size != nullptr) {
    // Kept in a volatile, or the compiler may leave the allocation out.
    kept = new char[std::strtoull(size, nullptr, 10)];
  } else if (fault == "recurse" || fault == "recurse-no-frame-size") {
    recurse(0);
  } else if (fault == "deep") {
    call_three_down();
  } else if (fault == "console") {
    app::fatal_report("EInOutError", "End of input");
  } else if (fault == "throw") {
    throw std::runtime_error("Nobody caught this");
  } else if (fault == "held") {
    // As the game in a terminal, which it writes CR LF to.
    app::report_for_terminal();
    console::HeldOutput held(STDOUT_FILENO);
    held.append("Game 1 - 10\r\n");
    held.append("\r\nEnter A Guess: ");
    volatile int* volatile target = nullptr;
    *target = 1;
  } else if (fault == "caught") {
    throw Caught{};
  } else {
    return 2;
  }
  return 1;  // the fault did not happen
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string_view fault = argv[1];
  if (fault.starts_with("recurse")) {
    // A bounded stack keeps the run short whatever the caller's limit.
    rlimit limit{};
    getrlimit(RLIMIT_STACK, &limit);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 8 * 1024 * 1024) {
      limit.rlim_cur = 8 * 1024 * 1024;
      setrlimit(RLIMIT_STACK, &limit);
    }
  }
  app::arm_fatal_report();
  if (fault == "recurse-no-frame-size") {
    // The stack armed with this kernel's figure given up first: only the new one counts.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    app::install_alternate_stack(0);
  }
  if (fault == "larger-stack") {
    // Its size is 64 KiB and four frames.
    app::install_alternate_stack((1024 * 1024 - 64 * 1024) / 4);
  }
  app::mark_trace_boundary();
  // Not a tail call: main's frame, the boundary, must stay below run_fault's.
  int status = 0;
  try {
    status = run_fault(fault, argc > 2 ? argv[2] : nullptr);
  } catch (const Caught&) {
    app::fatal_report("EInOutError", "End of input");
  }
  sink = status;
  return status;
}
