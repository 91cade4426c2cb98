#pragma once

#include <string_view>

// The fatal error report: the last thing a failed run writes. First what the console held
// (console::write_held_output()), then the report, on standard output (fd 1, with write(2)
// alone, never through the console layer), every line ended as the rest of the output's: by
// LF on plain streams, by CR LF in a terminal in the game's mode (report_for_terminal()),
// which adds no CR itself:
//
//   An unhandled exception occurred at $0000128C :
//   EAccessViolation : Access violation
//     $0000128C
//     $000012F1
//   (empty line)
//
// The first back-trace line is the address where the failure was found, the others are the
// calls in the calling frames, at most 16 of them, found by the compiler run-time's unwinder
// (_Unwind_Backtrace) in the unwind tables: code that should show up in a trace must have
// them for every routine (-fasynchronous-unwind-tables; 32-bit ARM leaves them out of
// routines that cannot throw otherwise). After a processor fault the walk passes through the
// signal's frame, which the kernel (or the C library) describes to the unwinder. A call is shown
// by the byte before its return address, which addr2line maps to the line of the call. An
// address is printed as its offset from the load address of the object holding it, so that
// `addr2line -e guess 0x128C` names the line; an address outside the executable is followed
// by the name of its shared object, and one outside every object loaded at arm time is
// printed as it is (its low 32 bits).
//
// After the report the terminal modes are restored (console::restore_terminal()) and the
// process ends with exit status 217. Nothing goes to standard error. A fault while the report
// itself is being written ends the process by that signal; a failed write drops the rest.
//
// Kinds and messages:
//   EAccessViolation : Access violation        SIGSEGV
//   EStackOverflow : Stack overflow            SIGSEGV in the guard gap below the stack's
//                                              lowest address, or just above it
//   EBusError : Bus error                      SIGBUS
//   EIllegalInstruction : Illegal instruction  SIGILL
//   EDivByZero : Division by zero              SIGFPE, integer division by zero (on 32-bit
//                                              ARM also SIGFPE raised by the process itself,
//                                              as the run-time's division routines do)
//   EIntOverflow : Arithmetic overflow         SIGFPE, integer overflow
//   EMathError : Arithmetic error              SIGFPE, anything else
//   EOutOfMemory : Out of memory               new-handler, or std::bad_alloc escaping
//   EUnhandledException : what()               any other exception escaping
// and whatever the caller of fatal_report() names.
//
// The address of a processor fault is the program counter in the signal's context, read for
// x86-64, i386, AArch64, 32-bit ARM, s390x, 64-bit POWER and RISC-V. On another processor it
// is taken from the unwinder's signal frame; when not even that is found, the report has its
// first two lines, with the address 00000000, and no back-trace line.
//
// On Windows (app/windows/) the same report comes from an unhandled-exception filter and is
// written with WriteFile to the standard output handle, its lines ended by CR LF as all of
// the game's output there is. Callers are found from the x64 unwind
// data, so frame pointers are not needed; an address is its offset from the image base of the
// module holding it, so addr2line wants the image's preferred base (objdump -p: ImageBase)
// added back. A stack overflow is reported from a fiber with a stack of its own. Windows has
// its own exception codes, so its kinds differ in part (EIntOverflow is STATUS_INTEGER_OVERFLOW,
// EPrivilege, the floating-point kinds, and "EExternalException : External exception $code"
// for a code with no name here), and the C runtime's abort() is reported too, as
// "EAbort : Abnormal termination", so that it neither writes to standard error nor shows a box.
// What the console window held is written first (console::restore_console()); the process
// ends with TerminateProcess and status 217; no error box
// is ever shown. A failure while the report is being written ends the process with status 217 at
// once.
namespace app {

// Installs the report for processor faults (on an alternate signal stack, so that running out
// of stack is reported too), for exhausted memory (as new-handler) and for exceptions that
// escape (as terminate handler). Records here what the handlers need later, so that they
// allocate nothing: the stack bounds and the loaded objects. Call once at start-up, on the
// main thread, before any other thread exists.
void arm_fatal_report();

// Sets where back-traces end: at the frame of the routine that calls this. Call it in the
// routine that calls the game procedure, right before the call. A trace then lists frames up
// to the game procedure and never beyond it: a failure in the game procedure itself shows no
// caller, so its report has exactly four lines. Without a boundary a trace runs until the
// frame chain ends or 16 callers are listed. The game procedure must not be called in tail
// position (a try block around it will do): a tail call may become a jump that gives up the
// calling routine's frame.
void mark_trace_boundary();

// POSIX: from now on the report's lines end in CR LF, for the terminal the game is about to
// put in its mode. Call it right before that; until then they end in LF.
void report_for_terminal();

// Reports a failure found by the code itself, such as a console error ("EInOutError",
// "End of input"), at the address of this call, then ends the run as above.
[[noreturn]] void fatal_report(std::string_view kind, std::string_view message);

}  // namespace app
