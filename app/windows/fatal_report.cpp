#include "app/fatal_report.hpp"

#include <windows.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

#include "app/escaped_exception.hpp"
#include "app/report_text.hpp"
#include "console/held_output.hpp"
#include "console/windows/console_window.hpp"

// The registers and the unwind data read below are x64's.
#if !defined(_M_X64) && !defined(__x86_64__)
#error "the Windows fatal report is written for x64"
#endif

// Everything reached from the exception filter below reads only what arm_fatal_report()
// recorded, allocates nothing and writes with WriteFile: the heap or the C runtime may be
// what failed.

namespace app {
namespace {

// Stack kept back for the exception dispatch when the thread runs out of it; the report
// itself then runs on a fiber of its own, with this much stack.
constexpr ULONG overflow_reserve = 32 * 1024;
constexpr SIZE_T report_stack = 64 * 1024;

// Written by arm_fatal_report() and mark_trace_boundary() only, before any failure.
struct ArmedState {
  HANDLE output = INVALID_HANDLE_VALUE;
  HMODULE executable = nullptr;
  Address stack_low = 0;
  Address stack_high = 0;
  Address boundary = 0;  // the establisher frame of the routine that calls the game
  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
  void* report_fiber = nullptr;  // runs the report of a stack overflow
  void* first_chance = nullptr;  // the vectored handler, added once
};

ArmedState armed;

// The overflow that the report fiber reports: where it happened, and the registers then.
struct Overflow {
  Address pc = 0;
  CONTEXT context = {};
};

Overflow overflow;

// Set on entering the report: a failure while it is being written ends the process at once.
volatile LONG reporting = 0;

// The report collects its text here and writes it with as few WriteFile calls as it can.
class Writer : public ReportText<Writer> {
 public:
  Writer() : broken_(armed.output == INVALID_HANDLE_VALUE || armed.output == nullptr) {}

  std::string_view line_end() const { return "\r\n"; }

  // The address as an offset from the image base of the module holding it; outside the
  // executable, the module's file name too. One outside every module is printed as it is.
  void put_address(Address address, bool with_module) {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(address), &module) == 0 ||
        module == nullptr) {
      put_hex8(static_cast<std::uint32_t>(address));
      return;
    }
    put_hex8(static_cast<std::uint32_t>(address - reinterpret_cast<Address>(module)));
    if (!with_module || module == armed.executable) return;
    char path[MAX_PATH];
    const DWORD size = GetModuleFileNameA(module, path, MAX_PATH);
    if (size == 0 || size >= MAX_PATH) return;
    DWORD name = 0;
    for (DWORD i = 0; i < size; ++i) {
      if (path[i] == '\\' || path[i] == '/') name = i + 1;
    }
    put(" ");
    put({path + name, size - name});
  }

  // A write that fails drops the rest of the report.
  void write_out(const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (!broken_ && done < size) {
      DWORD written = 0;
      if (WriteFile(armed.output, bytes + done, static_cast<DWORD>(size - done), &written,
                    nullptr) == 0 ||
          written == 0) {
        broken_ = true;
      }
      done += written;
    }
  }

 private:
  bool broken_;
};

bool on_stack(Address stack_pointer) {
  return stack_pointer >= armed.stack_low && stack_pointer < armed.stack_high;
}

// Moves `context` from a routine to its caller, by the unwind data of the routine's image;
// a routine without unwind data is a leaf, its return address on top of the stack. Gives the
// routine's establisher frame, or 0 when the stack ends or is not to be trusted.
Address unwind(CONTEXT& context) {
  const Address stack_pointer = context.Rsp;
  if (!on_stack(stack_pointer)) return 0;
  DWORD64 image_base = 0;
  PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
  Address establisher = 0;
  if (function == nullptr) {
    if (!on_stack(stack_pointer + sizeof(Address))) return 0;
    context.Rip = *reinterpret_cast<const DWORD64*>(stack_pointer);
    context.Rsp += sizeof(DWORD64);
    establisher = stack_pointer;
  } else {
    PVOID handler_data = nullptr;
    DWORD64 frame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                     &frame, nullptr);
    establisher = static_cast<Address>(frame);
  }
  if (context.Rip == 0 || context.Rsp <= stack_pointer || !on_stack(context.Rsp)) return 0;
  return establisher;
}

// The establisher frame of the routine `context` is in, or 0 when it cannot be found.
Address establisher_of(const CONTEXT& context) {
  CONTEXT copy = context;
  return unwind(copy);
}

[[noreturn]] void end_process(UINT status) {
  // Nothing of the process (its heap, the C runtime, the loader) is trusted to run after a
  // failure, so no DLL is told of the end.
  TerminateProcess(GetCurrentProcess(), status);
  ExitProcess(status);  // not reached: TerminateProcess ends its own process at once
}

// `context` is the routine in which the failure was found; `pc` the address where.
[[noreturn]] void report(std::string_view kind, std::string_view message, Address pc,
                         CONTEXT& context) {
  if (InterlockedExchange(&reporting, 1) != 0) end_process(exit_status);

  // What the game wrote since it last waited comes first, then the report.
  console::write_held_output();
  console::restore_console();
  Writer out;
  out.head(kind, message, pc);
  for (int callers = 0; callers < max_callers; ++callers) {
    // The routine that calls the game marks the boundary: its callers are beyond it, and so
    // is the routine itself when it is the game's caller being reached.
    const Address frame = unwind(context);
    if (frame == 0 || frame == armed.boundary) break;
    if (armed.boundary != 0 && establisher_of(context) == armed.boundary) break;
    // A call is shown by its last byte, which addr2line maps to the line of the call.
    out.caller(context.Rip - 1);
  }
  out.end_line();
  out.flush();
  end_process(exit_status);
}

// For failures found by code: `context` was captured in the routine that found it, which is
// left out, so the failure's address is the call of that routine.
[[noreturn]] void report_from_caller(std::string_view kind, std::string_view message,
                                     CONTEXT& context) {
  if (unwind(context) == 0) end_process(exit_status);
  report(kind, message, context.Rip - 1, context);
}

struct Failure {
  std::string_view kind;
  std::string_view message;
};

Failure failure_of(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_GUARD_PAGE:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return {"EAccessViolation", "Access violation"};
    case EXCEPTION_IN_PAGE_ERROR:
      return {"EInPageError", "In-page error"};
    case EXCEPTION_STACK_OVERFLOW:
      return {"EStackOverflow", "Stack overflow"};
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return {"EBusError", "Bus error"};
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return {"EIllegalInstruction", "Illegal instruction"};
    case EXCEPTION_PRIV_INSTRUCTION:
      return {"EPrivilege", "Privileged instruction"};
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return {"EDivByZero", "Division by zero"};
    case EXCEPTION_INT_OVERFLOW:
      return {"EIntOverflow", "Arithmetic overflow"};
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      return {"EZeroDivide", "Floating point division by zero"};
    case EXCEPTION_FLT_OVERFLOW:
      return {"EOverflow", "Floating point overflow"};
    case EXCEPTION_FLT_UNDERFLOW:
      return {"EUnderflow", "Floating point underflow"};
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_STACK_CHECK:
      return {"EInvalidOp", "Invalid floating point operation"};
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_SINGLE_STEP:
      return {"EBreakpoint", "Breakpoint"};
    case static_cast<DWORD>(STATUS_NO_MEMORY):
      return {"EOutOfMemory", "Out of memory"};
    default:
      return {"EExternalException", ""};
  }
}

// The C++ runtimes' own exceptions. GCC's unwinder raises one for each throw and, when
// nothing catches it, expects it back so that it can call std::terminate; Microsoft's runtime
// hands an uncaught one to std::terminate from the filter that was there before ours.
constexpr DWORD gcc_throw = 0x20474343;   // "CCG" with GCC's throw flag
constexpr DWORD msvc_throw = 0xE06D7363;  // "msc" with the customer bit

LONG WINAPI on_exception(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (record.ExceptionCode == gcc_throw &&
      (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (record.ExceptionCode == msvc_throw && armed.previous_filter != nullptr) {
    return armed.previous_filter(pointers);
  }
  Failure failure = failure_of(record.ExceptionCode);
  char message[] = "External exception $00000000";
  if (failure.message.empty()) {
    hex8(record.ExceptionCode, message + sizeof message - 1 - 8);
    failure.message = {message, sizeof message - 1};
  }
  CONTEXT& context = *pointers->ContextRecord;
  report(failure.kind, failure.message, reinterpret_cast<Address>(record.ExceptionAddress),
         context);
}

void CALLBACK report_overflow(void*) {
  report("EStackOverflow", "Stack overflow", overflow.pc, overflow.context);
}

// Two kinds of exception are reported as soon as they are raised, before any frame handler:
// - A thread out of stack has too little left even for the report, on Windows; under wine not
//   even for the dispatch that would reach the filter. So its report runs on a stack of its
//   own.
// - After these the MinGW runtime's frame handler, which the dispatch reaches before the
//   filter, says to continue: a fault would be met again and again, a raised one would turn
//   into another.
LONG WINAPI on_first_chance(EXCEPTION_POINTERS* pointers) {
  switch (pointers->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_STACK_OVERFLOW:
      // Only the fiber made at arm time can switch; any other thread is left to the filter.
      if (armed.report_fiber == nullptr || !IsThreadAFiber()) return EXCEPTION_CONTINUE_SEARCH;
      overflow.pc = reinterpret_cast<Address>(pointers->ExceptionRecord->ExceptionAddress);
      overflow.context = *pointers->ContextRecord;
      SwitchToFiber(armed.report_fiber);
      return EXCEPTION_CONTINUE_SEARCH;  // not reached: the report ends the process
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_FLT_STACK_CHECK:
      return on_exception(pointers);
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
}

void on_out_of_memory() {
  CONTEXT context;
  RtlCaptureContext(&context);
  report_from_caller("EOutOfMemory", "Out of memory", context);
}

void on_terminate() {
  CONTEXT context;
  RtlCaptureContext(&context);
  const EscapedException e = escaped_exception();
  report_from_caller(e.kind, e.message, context);
}

// The C runtime's abort() raises SIGABRT first; ending here keeps its message off standard
// error and its error box off the screen.
void on_abort(int) {
  CONTEXT context;
  RtlCaptureContext(&context);
  report_from_caller("EAbort", "Abnormal termination", context);
}

}  // namespace

void arm_fatal_report() {
  // No error box of Windows': neither for a fault nor for a missing disk.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  armed.output = GetStdHandle(STD_OUTPUT_HANDLE);
  armed.executable = GetModuleHandleW(nullptr);
  // The thread's stack, as GetCurrentThreadStackLimits would give it (but that needs Windows
  // 8): the regions of the one reservation that holds this frame.
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(&region, &region, sizeof region) == sizeof region) {
    const PVOID reservation = region.AllocationBase;
    auto end = reinterpret_cast<Address>(reservation);
    while (VirtualQuery(reinterpret_cast<LPCVOID>(end), &region, sizeof region) == sizeof region &&
           region.AllocationBase == reservation) {
      end = reinterpret_cast<Address>(region.BaseAddress) + region.RegionSize;
    }
    armed.stack_low = reinterpret_cast<Address>(reservation);
    armed.stack_high = end;
  }
  // Only a fiber can switch to another; a thread that is one already stays as it is.
  if (armed.report_fiber == nullptr &&
      (ConvertThreadToFiber(nullptr) != nullptr || GetLastError() == ERROR_ALREADY_FIBER)) {
    armed.report_fiber = CreateFiber(report_stack, &report_overflow, nullptr);
  }
  if (armed.first_chance == nullptr) {
    armed.first_chance = AddVectoredExceptionHandler(1, &on_first_chance);
  }
  // Stack kept back for the dispatch of a stack overflow, which runs on what is left; set
  // after the conversion, as the guarantee belongs to the fiber running.
  ULONG reserve = overflow_reserve;
  SetThreadStackGuarantee(&reserve);
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(&on_exception);
  if (previous != &on_exception) armed.previous_filter = previous;
  std::set_new_handler(&on_out_of_memory);
  std::set_terminate(&on_terminate);
  std::signal(SIGABRT, &on_abort);
}

void mark_trace_boundary() {
  CONTEXT context;
  RtlCaptureContext(&context);
  // From this routine to its caller, and that caller's frame is the boundary.
  if (unwind(context) == 0) return;
  armed.boundary = establisher_of(context);
}

void fatal_report(std::string_view kind, std::string_view message) {
  CONTEXT context;
  RtlCaptureContext(&context);
  report_from_caller(kind, message, context);
}

}  // namespace app
